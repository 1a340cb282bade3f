// Polls N loopback "devices" over SNMPv3 (authPriv, SHA and AES) and the same
// devices over v2c, in one run, a few cycles each through one shared control:
// the first v3 cycle finds every agent's engine and derives the keys, the
// later ones are the steady state. Device i is 127.x.y.z on the port of engine
// i mod K: K snmpd processes, each listening on every local address with its
// own engine ID. A last cycle gives every device its own pass phrase (the
// agents answer wrongDigests) to show that thousands of key derivations do not
// hold the event loop. Prints per cycle the wall time, CPU seconds, the
// longest event-loop pass and the answers; for v3 the key-derivation time.
//
//   bench_snmpv3 [N] [K] [cycles]      (default: 1000 4 3)

#include "support/benchsupport.h"
#include "core/network/snmpcontrol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>
#include <memory>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <csignal>
#include <ctime>
#include <vector>

namespace {

const char *const AuthPassphrase = "mirelant-auth-secret";
const char *const PrivPassphrase = "mirelant-priv-secret";

QString deviceAddress(int i)
{
    const int z = 1 + i % 254;
    const int y = 1 + (i / 254) % 254;
    const int x = 1 + i / (254 * 254);
    return QStringLiteral("127.%1.%2.%3").arg(x).arg(y).arg(z);
}

quint16 freePort()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto candidate = quint16(QRandomGenerator::global()->bounded(20000, 60000));
        QUdpSocket probe;
        if (probe.bind(QHostAddress::AnyIPv4, candidate))
            return candidate;
    }
    return 0;
}


qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The longest stretch the event loop went without turning, seen by a timer
// that wants to run every millisecond: in wall time (which includes the time
// other processes of a busy machine had the processor) and in this thread's
// processor time (the program's own work).
class PassWatch
{
public:
    PassWatch()
    {
        mTimer.setTimerType(Qt::PreciseTimer);
        mTimer.setInterval(1);
        mTimer.callOnTimeout([this] { tick(); });
    }
    void start()
    {
        mLongestNs = 0;
        mLongestCpuNs = 0;
        mSince.start();
        mCpuSince = threadCpuNs();
        mTimer.start();
    }
    void stop()
    {
        tick();
        mTimer.stop();
    }
    double longestMs() const { return double(mLongestNs) / 1e6; }
    double longestCpuMs() const { return double(mLongestCpuNs) / 1e6; }

private:
    void tick()
    {
        const qint64 cpu = threadCpuNs();
        mLongestNs = std::max(mLongestNs, mSince.nsecsElapsed());
        mLongestCpuNs = std::max(mLongestCpuNs, cpu - mCpuSince);
        mSince.restart();
        mCpuSince = cpu;
    }

    QTimer mTimer;
    QElapsedTimer mSince;
    qint64 mCpuSince = 0;
    qint64 mLongestNs = 0;
    qint64 mLongestCpuNs = 0;
};

struct Cycle
{
    double seconds = 0;
    double cpu = 0;
    double longestPassMs = 0;
    double longestPassCpuMs = 0;
    double submitCpuMs = 0;
    double derivationMs = 0;
    int ok = 0;
    int failed = 0;
    QString firstFailure;
};

enum class Mode { V2c, V3, V3OwnPassphrases };

SnmpSecurityPtr credentials(int device, Mode mode)
{
    auto s = std::make_shared<SnmpSecurity>();
    if (mode == Mode::V3OwnPassphrases) {
        s->userName = QStringLiteral("v3sha");
        s->level = SnmpSecurity::Level::AuthNoPriv;
        s->auth = SnmpSecurity::Auth::SHA1;
        s->authPassphrase =
            QByteArrayLiteral("device-") + QByteArray::number(device) + QByteArrayLiteral("-passphrase");
        return s;
    }
    s->userName = QStringLiteral("v3shaaes");
    s->level = SnmpSecurity::Level::AuthPriv;
    s->auth = SnmpSecurity::Auth::SHA1;
    s->authPassphrase = AuthPassphrase;
    s->privacy = SnmpSecurity::Privacy::AES128;
    s->privPassphrase = PrivPassphrase;
    return s;
}

Cycle cycle(SnmpControl &snmp, const std::vector<quint16> &ports, int n, Mode mode,
            const std::vector<SnmpSecurityPtr> &security)
{
    Cycle c;
    int outstanding = 0;
    QEventLoop loop;
    QObject context;
    QObject::connect(
        &snmp, &SnmpControl::Reply, &context,
        [&](const QString &, const QString &, int code, const SnmpValue &, const QString &, const QString &status) {
            if (code == SnmpControl::ReplyCodeOK) {
                ++c.ok;
            } else {
                if (c.failed++ == 0)
                    c.firstFailure = status;
            }
            if (--outstanding == 0)
                loop.quit();
        });
    PassWatch watch;
    const double cpuBefore = cpuSeconds();
    const qint64 derivedBefore = snmp.keyDerivationNs();
    QElapsedTimer t;
    t.start();
    const qint64 submitCpu = threadCpuNs();
    for (int i = 0; i < n; ++i) {
        snmp.setPort(ports[size_t(i) % ports.size()]);
        snmp.setRequestTag(QStringLiteral("ND:%1").arg(i + 1));
        snmp.setOID(QStringLiteral("1.3.6.1.4.1.2021.10.1.5.1"));
        snmp.setCommunity(QStringLiteral("public"));
        snmp.setSecurity(mode == Mode::V2c ? nullptr : security[size_t(i)]);
        snmp.Get(deviceAddress(i));
        ++outstanding;
    }
    // The caller's own loop over the devices is one pass of its own; the
    // watch looks at the passes after it.
    c.submitCpuMs = double(threadCpuNs() - submitCpu) / 1e6;
    watch.start();
    loop.exec();
    watch.stop();
    c.longestPassMs = watch.longestMs();
    c.longestPassCpuMs = watch.longestCpuMs();
    c.seconds = double(t.nsecsElapsed()) / 1e9;
    c.cpu = cpuSeconds() - cpuBefore;
    c.derivationMs = double(snmp.keyDerivationNs() - derivedBefore) / 1e6;
    return c;
}

void print(const char *label, int index, const Cycle &c, bool v3)
{
    std::printf("  %-26s cycle %d: %.3f s, CPU %.3f s, requesting all %.1f ms CPU, then longest event-loop pass %.1f ms "
                "(%.1f ms CPU)",
                label, index, c.seconds, c.cpu, c.submitCpuMs, c.longestPassMs, c.longestPassCpuMs);
    if (v3)
        std::printf(", key derivation %.1f ms", c.derivationMs);
    std::printf("; %d ok / %d failed", c.ok, c.failed);
    if (!c.firstFailure.isEmpty())
        std::printf(" (first: %s)", qPrintable(c.firstFailure));
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;
    const int engines = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 4;
    const int cycles = argc > 3 ? std::max(2, QString::fromLocal8Bit(argv[3]).toInt()) : 3;

    QTemporaryDir dir;
    std::vector<std::unique_ptr<QProcess>> agents;
    std::vector<quint16> ports;
    for (int k = 0; k < engines; ++k) {
        const quint16 port = freePort();
        auto p = std::make_unique<QProcess>();
        p->setProgram(QStringLiteral("/bin/sh"));
        p->setArguments({QStringLiteral(MIRELANT_AGENTS_DIR "/agents.sh"), QStringLiteral("snmpd-v3"),
                         dir.filePath(QStringLiteral("engine%1").arg(k)), QString::number(port),
                         QStringLiteral("any")});
        p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        p->start();
        QDeadlineTimer deadline(20000);
        while (!snmpAgentAnswers(port)) {
            if (deadline.hasExpired() || p->state() == QProcess::NotRunning) {
                std::fprintf(stderr, "snmpd did not start on port %u\n", unsigned(port));
                return 1;
            }
        }
        agents.push_back(std::move(p));
        ports.push_back(port);
    }
    std::printf("%d devices over %d snmpd engines (each on every local address)\n", n, engines);

    std::vector<SnmpSecurityPtr> shared(static_cast<size_t>(n));
    std::vector<SnmpSecurityPtr> own(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        shared[size_t(i)] = credentials(i, Mode::V3);
        own[size_t(i)] = credentials(i, Mode::V3OwnPassphrases);
    }

    // Warm up the agents with one v2c cycle.
    {
        SnmpControl warm;
        warm.setTimeout(2500);
        cycle(warm, ports, n, Mode::V2c, shared);
    }

    // Each mode on a control of its own; the CPU of the cycles after the
    // first (the steady ones) is summed.
    const auto run = [&](const char *label, Mode mode, const auto &access, int count, bool v3) {
        SnmpControl snmp;
        snmp.setTimeout(2500);
        snmp.setRetries(2);
        double steadyCpu = 0;
        for (int i = 1; i <= count; ++i) {
            const Cycle c = cycle(snmp, ports, n, mode, access);
            print(label, i, c, v3);
            if (i > 1)
                steadyCpu += c.cpu;
        }
        return steadyCpu;
    };
    const double v2cCpu = run("v2c", Mode::V2c, shared, cycles, false);
    const double v3Cpu = run("v3 authPriv SHA/AES", Mode::V3, shared, cycles, true);
    run("v3, a pass phrase each", Mode::V3OwnPassphrases, own, 1, true);
    std::printf("steady cycles: v3 uses %.2fx the CPU of v2c\n", v3Cpu / std::max(v2cCpu, 1e-9));
    std::fflush(stdout);
    for (auto &p : agents) {
        p->terminate();
        p->waitForFinished(5000);
    }
    return 0;
}
