// Polls N loopback "devices" 127.x.y.z, all answered by one snmpd listening on
// every local address, the way a poll cycle does it: one ping and one get of
// the load object each, all sent at once through the shared controls. Prints
// the wall time of the cycle, CPU seconds, peak memory and open descriptors,
// next to what a plain Net-SNMP client gets out of the same snmpd, which is
// the agent's own capacity.
//
//   bench_network [N ...]          (default: 1000 10000)

#include "support/benchsupport.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdio>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

// CPU is user plus system seconds; peakKb is the kernel's peak resident size, in kilobytes on
// Linux.
struct Usage {
    double cpu = 0;
    long peakKb = 0;
};

// Reads the usage of the whole process; the peak is a high-water mark and never falls between
// calls.
Usage usage()
{
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    Usage u;
    u.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    u.peakKb = ru.ru_maxrss;
    return u;
}

// Counts the entries of /proc/self/fd, so it works only on Linux.
int openFds()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files).size());
}

QString deviceAddress(int i)
{
    // 127.1.0.1 upwards, skipping .0 and .255 in the last two places.
    const int z = 1 + i % 254;
    const int y = 1 + (i / 254) % 254;
    const int x = 1 + i / (254 * 254);
    return QStringLiteral("127.%1.%2.%3").arg(x).arg(y).arg(z);
}

// The agent's capacity: a plain Net-SNMP client with one session, keeping a
// window of requests outstanding, until n answers have come back.
struct PlainResult {
    double seconds = 0;
    int answered = 0;
    int failed = 0;
};

// Shared with plainCallback through callback_magic; the send loop reads it to decide when to send
// and when to stop.
struct PlainState {
    int outstanding = 0;
    int answered = 0;
    int failed = 0;
};

// Runs once for each request that ends. Only a received reply with no error status counts as
// answered; timeouts and error replies count as failed. Either way one slot of the window is
// freed.
int plainCallback(int operation, netsnmp_session *, int, netsnmp_pdu *pdu, void *magic)
{
    auto *state = static_cast<PlainState *>(magic);
    --state->outstanding;
    if (operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu->errstat == SNMP_ERR_NOERROR)
        ++state->answered;
    else
        ++state->failed;
    return 1;
}

// Keeps up to window gets in flight on one session until n requests have ended, then returns the
// wall time and the counts.
PlainResult plainClient(quint16 port, int n, int window)
{
    static const oid sysObjectId[] = {1, 3, 6, 1, 2, 1, 1, 2, 0};
    netsnmp_session session;
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_2c;
    const QByteArray peer = QStringLiteral("udp:127.0.0.1:%1").arg(port).toLatin1();
    // peer stays alive for the whole function, so the pointer stays valid while the session is in
    // use.
    session.peername = const_cast<char *>(peer.constData());
    session.community = reinterpret_cast<u_char *>(const_cast<char *>("public"));
    session.community_len = 6;
    // Net-SNMP takes microseconds, so this is 2.5 s with 2 retries, the same as the settings in
    // cycle.
    session.timeout = 2500 * 1000;
    session.retries = 2;
    PlainState state;
    session.callback = plainCallback;
    session.callback_magic = &state;
    netsnmp_session *ss = snmp_open(&session);
    PlainResult result;
    // If the session cannot be opened, an all-zero result is returned and nothing is sent.
    if (!ss)
        return result;
    QElapsedTimer t;
    t.start();
    int sent = 0;
    // A failed send counts as ended at once, so the loop still stops after n requests even if
    // sends fail.
    while (state.answered + state.failed < n) {
        while (sent < n && state.outstanding < window) {
            netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_GET);
            snmp_add_null_var(pdu, sysObjectId, sizeof sysObjectId / sizeof(oid));
            if (snmp_send(ss, pdu)) {
                ++state.outstanding;
            } else {
                snmp_free_pdu(pdu);
                ++state.failed;
            }
            ++sent;
        }
        // snmp_select_info fills in the session's sockets and next timeout; block stays 1 when
        // nothing is waiting on a timeout, and select then waits with no time limit.
        int fds = 0, block = 1;
        fd_set set;
        FD_ZERO(&set);
        timeval timeout {};
        snmp_select_info(&fds, &set, &timeout, &block);
        // Ready sockets are read and their callbacks run; a timeout lets snmp_timeout resend or
        // expire requests; an error from select just goes round the loop again.
        const int count = select(fds, &set, nullptr, nullptr, block ? nullptr : &timeout);
        if (count > 0)
            snmp_read(&set);
        else if (count == 0)
            snmp_timeout();
    }
    result.seconds = double(t.nsecsElapsed()) / 1e9;
    result.answered = state.answered;
    result.failed = state.failed;
    snmp_close(ss);
    return result;
}

struct CycleResult {
    double seconds = 0;
    int snmpOk = 0, snmpFailed = 0, pingOk = 0, pingFailed = 0;
    // Descriptors are counted right after every request is sent, while all of them are still
    // outstanding.
    int fds = 0;
};

// Sends every device's get, and its ping if asked, without waiting, then runs an event loop until
// each request has had its Reply.
CycleResult cycle(quint16 port, int n, bool ping)
{
    SnmpControl snmp;
    IcmpControl icmp;
    snmp.setPort(port);
    snmp.setCommunity(QStringLiteral("public"));
    snmp.setTimeout(2500);
    snmp.setRetries(2);
    icmp.setTimeout(2500);
    CycleResult r;
    int outstanding = 0;
    // The loop ends when the last outstanding reply arrives.
    QEventLoop loop;
    QObject::connect(&snmp, &SnmpControl::Reply, &loop, [&](const QString &, const QString &, int code) {
        (code == SnmpControl::ReplyCodeOK ? r.snmpOk : r.snmpFailed)++;
        if (--outstanding == 0)
            loop.quit();
    });
    QObject::connect(&icmp, &IcmpControl::Reply, &loop, [&](const QString &, qint32, int failed) {
        (failed ? r.pingFailed : r.pingOk)++;
        if (--outstanding == 0)
            loop.quit();
    });
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        const QString host = deviceAddress(i);
        // Tag and OID are set before each request, so each request carries its own device's tag.
        const QString tag = QStringLiteral("ND:%1").arg(i + 1);
        if (ping) {
            icmp.setRequestTag(tag);
            icmp.Ping(host);
            ++outstanding;
        }
        snmp.setRequestTag(tag);
        snmp.setOID(QStringLiteral("1.3.6.1.2.1.1.2.0"));
        snmp.Get(host);
        ++outstanding;
    }
    r.fds = openFds();
    loop.exec();
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    return r;
}


} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    // Each argument is a size; text that is not a number becomes 0.
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {1000, 10000};

    QTemporaryDir dir;
    quint16 port = 0;
    // Tries up to 20 random ports in 20000 to 59999; the probe socket closes at the end of each
    // pass, so the port is free again for snmpd.
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
        const auto candidate = quint16(QRandomGenerator::global()->bounded(20000, 60000));
        QUdpSocket probe;
        if (probe.bind(QHostAddress::AnyIPv4, candidate))
            port = candidate;
    }
    QProcess snmpd;
    snmpd.setProcessChannelMode(QProcess::ForwardedChannels);
    snmpd.start(QStringLiteral("/bin/sh"), {QStringLiteral(MIRELANT_AGENTS_DIR "/agents.sh"), QStringLiteral("snmpd"),
                                            dir.path(), QString::number(port), QStringLiteral("any")});
    QDeadlineTimer deadline(20000);
    // Polls until the agent answers; gives up with exit code 1 after 20 s or if the process has
    // exited.
    while (!snmpAgentAnswers(port)) {
        if (deadline.hasExpired() || snmpd.state() == QProcess::NotRunning) {
            std::fprintf(stderr, "snmpd did not start on port %u\n", unsigned(port));
            return 1;
        }
    }
    std::printf("snmpd listening on udp:%u (all local addresses)\n", unsigned(port));

    // Warm up the agent (its first answers include one-off work).
    plainClient(port, 500, 64);

    for (int n : sizes) {
        const PlainResult plain = plainClient(port, n, 64);
        std::printf("\nN = %d\n", n);
        std::printf("  agent capacity, plain Net-SNMP client (1 session, 64 outstanding): %.3f s, %d answered, %d failed, %.0f gets/s\n",
                    plain.seconds, plain.answered, plain.failed, plain.answered / std::max(plain.seconds, 1e-9));
        // Each size runs twice, first with gets only, then with a ping and a get for each device.
        for (bool ping : {false, true}) {
            const Usage before = usage();
            const CycleResult c = cycle(port, n, ping);
            const Usage after = usage();
            // The CPU figure is the difference across the cycle, while the peak RSS is the process
            // peak so far, not that of this cycle alone.
            std::printf("  Mirelant cycle, %-16s %.3f s (%.2fx agent), CPU %.3f s, peak RSS %ld KiB, open fds %d; "
                        "SNMP %d ok / %d failed",
                        ping ? "ping + get each:" : "get each:", c.seconds, c.seconds / std::max(plain.seconds, 1e-9),
                        after.cpu - before.cpu, after.peakKb, c.fds, c.snmpOk, c.snmpFailed);
            if (ping)
                std::printf(", ping %d ok / %d failed", c.pingOk, c.pingFailed);
            std::printf("\n");
        }
    }
    std::fflush(stdout);
    // Asks snmpd to stop and waits up to 5 s for it to exit.
    snmpd.terminate();
    snmpd.waitForFinished(5000);
    return 0;
}
