// An outage: 10,000 devices of which half stop answering, polled by the
// headless monitor for ten cycles, then the same with every device silent.
//
//   bench_outage [devices] [cycles] [tick-ms]   (defaults 10000, 10, and the
//                                              time-out with its retries + 2 s)
//
// The silent devices' addresses (127.128.0.0/9) are dropped by a firewall
// rule in a private network namespace, so their requests and echoes vanish
// as they would on a real network; the live ones (127.1.0.0/16) are answered
// by one snmpd. Run as root with nft (Debian nftables) and unshare: the
// program starts itself again inside a new network namespace and sets up the
// rule there. Nothing outside the namespace is touched.
//
// Figures per cycle: the latest answer of a live device after the tick that
// polled it and after the device's own poll (the sweep reaches the last
// devices of a long list later, and at a cold start much later: it waits
// while more than a thousand requests are still unsent), the same for the
// time-outs of the silent devices (limit: time-out x (retries + 1) + 1 s),
// requests still pending when the next tick
// comes, resident memory, descriptors, and the longest the event loop stalled
// (a timer due every 5 ms kept waiting) with the most processor time the
// program spent between two runs of that timer (on a busy machine the stall
// also holds the time other programs had the processor). A second line gives the spread of
// the silent devices' time-outs after the tick.
#include "support/benchsupport.h"
#include "support/manualclock.h"
#include "core/app/application.h"
#include "core/common/clock.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"
#include "core/settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

namespace {

const char *const InsideVariable = "MIRELANT_BENCH_OUTAGE_NETNS";

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields.at(1).toLongLong()) * double(::sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess p;
    p.start(program, arguments);
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program), qPrintable(arguments.join(u' ')),
                     p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Live devices on 127.1.0.0/16, silent ones on 127.128.0.0/9.
QString liveAddress(int i)
{
    return QStringLiteral("127.1.%1.%2").arg(i / 250).arg(i % 250 + 1);
}

QString silentAddress(int i)
{
    return QStringLiteral("127.%1.%2.%3").arg(128 + i / 62500).arg(i / 250 % 250).arg(i % 250 + 1);
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet(InsideVariable)) {
        // Again, inside a network namespace of its own.
        if (::geteuid() != 0) {
            std::fprintf(stderr, "bench_outage needs root (a private network namespace and a firewall rule)\n");
            return 2;
        }
        qputenv(InsideVariable, "1");
        std::vector<char *> args{const_cast<char *>("unshare"), const_cast<char *>("--net"), const_cast<char *>("--")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("unshare", args.data());
        std::perror("unshare");
        return 2;
    }

    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int cycles = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 10;

    if (!run(QStringLiteral("ip"),
             {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")})
        || !run(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")},
                "table ip outage {\n"
                "  chain input { type filter hook input priority 0; policy accept;\n"
                "    ip daddr 127.128.0.0/9 drop\n"
                "  }\n"
                "}\n")) {
        std::fprintf(stderr, "cannot set up the private network (needs iproute2 and nftables)\n");
        return 2;
    }

    QTemporaryDir scratch;
    useScratchSettings(scratch);
    ManualClock *clock = ManualClock::installNew(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));

    LoopbackSnmpd snmpd;
    if (!snmpd.start(scratch.filePath(QStringLiteral("snmpd")), liveAddress(0))
        || !snmpd.waitForLoadObjects(liveAddress(0)))
        return 1;
    const quint16 port = snmpd.port();

    Settings settings;
    settings.setPollInterval(30); // the shortest
    const int timeoutMs = settings.SNMPTimeout();
    const int retries = settings.SNMPRetries();
    const int silentLimitMs = timeoutMs * (retries + 1) + 1000;
    const int tickMs = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : timeoutMs * (retries + 1) + 2000;

    Application application(settings);
    const QString path = scratch.filePath(QStringLiteral("bench.CPUDB"));
    application.CreateDatabase(path, true);
    QHash<QString, bool> silentByKey;
    // Net-SNMP hosts: the live ones are served by the agent in full.
    writeDeviceRows(
        path, count, [](int) { return DEVICETYPE_NETSNMP_SERVER; },
        [](int i) { return i % 2 ? silentAddress(i / 2) : liveAddress(i / 2); });
    if (!application.OpenDatabase(path, false)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    NetDevices &devices = application.NetDevices();
    for (NetDevice *device : devices)
        silentByKey.insert(device->Key(), device->IP().startsWith(QLatin1String("127.1.")) ? false : true);

    Monitor &monitor = application.monitor();
    monitor.Attach();
    monitor.setSnmpPortOverride(port);
    SnmpControl &snmp = monitor.SNMP();
    IcmpControl &icmp = monitor.ICMP();

    // Per cycle: latest live answer and latest silent time-out after the tick.
    QElapsedTimer sinceTick;
    double liveLatestMs = 0;
    double silentLatestMs = 0;
    // When each device (by its key) was last polled, on one clock for the whole run.
    QElapsedTimer runClock;
    runClock.start();
    QHash<QString, qint64> polledAtNs;
    QObject::connect(&devices, &NetDevices::Polled, &app,
                     [&](NetDevice *device) { polledAtNs.insert(device->Key(), runClock.nsecsElapsed()); });
    double liveAfterPollMs = 0;
    double silentAfterPollMs = 0;
    qint64 liveAnswers = 0;
    qint64 liveFailures = 0;
    qint64 silentTimeouts = 0;
    std::vector<double> silentTimes;
    QObject::connect(
        &snmp, &SnmpControl::Reply, &app,
        [&](const QString &, const QString &, int code, const SnmpValue &, const QString &tag, const QString &) {
            const double at = double(sinceTick.nsecsElapsed()) / 1e6;
            const double afterPoll = double(runClock.nsecsElapsed() - polledAtNs.value(tag)) / 1e6;
            if (silentByKey.value(tag, false)) {
                ++silentTimeouts;
                silentTimes.push_back(at);
                silentLatestMs = std::max(silentLatestMs, at);
                silentAfterPollMs = std::max(silentAfterPollMs, afterPoll);
            } else {
                ++(code == SnmpControl::ReplyCodeOK ? liveAnswers : liveFailures);
                liveLatestMs = std::max(liveLatestMs, at);
                liveAfterPollMs = std::max(liveAfterPollMs, afterPoll);
            }
        });

    EventLoopStallWatch passes;
    std::printf("devices: %d Net-SNMP hosts, half silent (dropped in a private network namespace); "
                "SNMP time-out %d ms, retries %d (silent limit %d ms); a tick every %d ms\n",
                devices.Count(), timeoutMs, retries, silentLimitMs, tickMs);
    std::printf("%-8s %5s %9s %9s %8s %8s %8s %9s %8s %6s %8s %8s %7s\n", "phase", "cycle", "live-max", "silent-max",
                "answers", "failed", "timeouts", "pending", "waiting", "RSS", "stalled", "busiest", "CPU");
    std::printf("%-8s %5s %9s %9s %8s %8s %8s %9s %8s %6s %8s %8s %7s\n", "", "", "ms", "ms", "", "", "", "at tick",
                "deferred", "MiB", "ms", "CPU-ms", "s");

    const auto runCycles = [&](const char *phase, int n) {
        for (int cycle = 1; cycle <= n; ++cycle) {
            const int pendingAtTick = snmp.PendingRequests() + icmp.PendingRequests();
            liveLatestMs = silentLatestMs = liveAfterPollMs = silentAfterPollMs = 0;
            liveAnswers = liveFailures = silentTimeouts = 0;
            passes.takeLongestMs();
            passes.takeLongestCpuMs();
            const double cpuStart = cpuSeconds();
            clock->advanceSeconds(settings.PollInterval() + 1);
            // The tick comes from the event loop, as the poll timer's does.
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [&] {
                sinceTick.start();
                monitor.PollTimerTick();
            });
            QTimer::singleShot(tickMs, &loop, &QEventLoop::quit);
            loop.exec();
            const double busiestCpuMs = passes.takeLongestCpuMs();
            std::printf("%-8s %5d %9.0f %9.0f %8lld %8lld %8lld %9d %8d %6.1f %8.1f %8.1f %7.2f\n", phase, cycle,
                        liveLatestMs, silentLatestMs, qlonglong(liveAnswers), qlonglong(liveFailures),
                        qlonglong(silentTimeouts), pendingAtTick, devices.deferredPolls(), residentMiB(),
                        passes.takeLongestMs(), busiestCpuMs, cpuSeconds() - cpuStart);
            std::sort(silentTimes.begin(), silentTimes.end());
            if (!silentTimes.empty()) {
                const auto at = [&silentTimes](int percent) {
                    return silentTimes[silentTimes.size() * size_t(percent) / 100];
                };
                std::printf("%14s silent time-outs after the tick: first %.0f ms, 10%% %.0f, 50%% %.0f, 90%% %.0f, "
                            "99%% %.0f\n",
                            "", silentTimes.front(), at(10), at(50), at(90), at(99));
            }
            std::printf(
                "%14s after the device's own poll: latest live answer %.0f ms, latest silent time-out %.0f ms\n", "",
                liveAfterPollMs, silentAfterPollMs);
            silentTimes.clear();
            std::fflush(stdout);
        }
    };

    runCycles("half", cycles);
    // Everything silent: the agent stops.
    ::kill(pid_t(snmpd.processId()), SIGSTOP);
    run(QStringLiteral("nft"), {QStringLiteral("add"), QStringLiteral("rule"), QStringLiteral("ip"),
                                QStringLiteral("outage"), QStringLiteral("input"), QStringLiteral("ip"),
                                QStringLiteral("daddr"), QStringLiteral("127.1.0.0/16"), QStringLiteral("drop")});
    for (auto it = silentByKey.begin(); it != silentByKey.end(); ++it)
        it.value() = true;
    runCycles("all", cycles);
    std::printf("descriptors at the end: %lld\n", qlonglong(openFileDescriptors()));

    monitor.Stop();
    monitor.Detach();
    application.CloseDatabase();
    snmpd.stop();
    return 0;
}
