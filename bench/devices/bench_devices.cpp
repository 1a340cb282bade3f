// Monitoring many devices (10,000 unless told): loads them from a statistics
// database, then runs poll-timer ticks against one snmpd on loopback that
// answers on every 127.x.y.z address, and prints what it cost.
//
//   bench_devices [devices]        (default 10000, up to 16,581,120)
//   BENCH_CYCLES=n                 plain poll cycles after the first two (default 2)
//   BENCH_COLLECTOR_CYCLES=n       cycles of the headless collector (default 2)
//   BENCH_PROFILE_SHARE=p          p % of the devices read through a device
//                                  profile that walks the processor table (GetBulk)
//
// Figures: load time; per cycle the tick, the time from Tick until the last
// reply is handled, CPU seconds, the longest event-loop pass (the longest a
// timer due every 5 ms was kept waiting, with the processor time spent in
// it; beside it what the dispatcher's awake/aboutToBlock pair saw, which
// misses passes that never block, as in the first cycle), the alert
// events, RSS and open descriptors; memory per device above the RSS before
// loading (at the peak, in the steady cycles, as live heap and after the free
// heap is handed back); the batched sample and row writes on their own.
//
// CPU seconds are the process's own (getrusage): the figures hold on a busy
// machine, the times in milliseconds do not.
#include "support/benchsupport.h"
#include "support/manualclock.h"
#include "core/app/application.h"
#include "core/settings/settings.h"
#include "core/alerts/alertevaluator.h"
#include "core/common/clock.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"

#include <QCoreApplication>
#include <QDir>
#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

long peakMemoryKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The resident set now (VmRSS), in KiB.
long residentMemoryKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A file under /proc has no size: read it whole rather than up to atEnd().
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toLong();
    }
    return 0;
}

// Heap memory in use now, in bytes: what is live, without the freed memory
// the allocator keeps (which RSS still counts after a peak).
double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

// Device i's address: 127.1.0.1 onwards over the rest of 127.0.0.0/8, hosts
// .1 to .254 in every third octet (no .0 or .255 that could read as a network
// or broadcast address). 127.0.x.y is left out: 127.0.0.1 is where the bench
// probes the agent, and resolvers and other services sit there.
constexpr int kHostsPerOctet = 254;
constexpr int kAddressCapacity = 255 * 256 * kHostsPerOctet;

QString deviceAddress(int i)
{
    const int host = i % kHostsPerOctet + 1;
    const int block = i / kHostsPerOctet;
    return QStringLiteral("127.%1.%2.%3").arg(block / 256 + 1).arg(block % 256).arg(host);
}

struct Cycle
{
    double tickMs = 0;      // Tick() itself: countdowns, requests sent, samples written
    double lastReplyMs = 0; // from Tick to the last reply handled
    double lastSnmpReplyMs = 0;
    double cpu = 0;
    double longestPassMs = 0; // the longest event-loop pass after the tick
    double stalledMs = 0;     // the longest a timer due every 5 ms waited
    double stalledCpuMs = 0;  // the most processor time spent between two of its runs
    qint64 snmpReplies = 0;
    qint64 snmpFailures = 0;
    qint64 pingReplies = 0;
    qint64 pingFailures = 0;
    qint64 alertEvents = 0; // each is written to the database on its own
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    if (count < 1 || count > kAddressCapacity) {
        std::fprintf(stderr, "devices: 1 to %d (the addresses of 127.1.0.0 to 127.255.255.255)\n", kAddressCapacity);
        return 1;
    }

    QTemporaryDir scratch;
    useScratchSettings(scratch);
    ManualClock *clock = ManualClock::installNew(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));

    // One snmpd for every loopback address.
    LoopbackSnmpd snmpd;
    if (!snmpd.start(scratch.filePath(QStringLiteral("snmpd")), QStringLiteral("127.0.0.1"))
        || !snmpd.waitForLoadObjects(QStringLiteral("127.0.0.1")))
        return 1;
    const quint16 port = snmpd.port();

    Settings settings;
    Application application(settings);
    const QString path = scratch.filePath(QStringLiteral("bench.CPUDB"));
    application.CreateDatabase(path, true);
    // The six families take turns.
    writeDeviceRows(path, count, [](int i) { return i % 6 + 1; }, deviceAddress);
    const int profileShare = std::clamp(qEnvironmentVariableIntValue("BENCH_PROFILE_SHARE"), 0, 100);
    if (profileShare > 0) {
        // A share of them is read through a profile that walks hrProcessorLoad.
        const QString folder = scratch.filePath(QStringLiteral("profiles"));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/bench.yaml"));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("name: Bench processors\nmatch: {object: 1.3.6.1.2.1.25.3.3.1.2}\n"
                   "load:\n  - walk: 1.3.6.1.2.1.25.3.3.1.2\n");
        file.close();
        application.NetDevices().deviceProfiles().load({folder});
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("profileshare"));
            db.setDatabaseName(path);
            QSqlQuery update(db);
            if (!db.open()
                || !update.exec(QStringLiteral("Update NetDevices Set DeviceType = 7, Profile = 'Bench "
                                               "processors' Where NetDeviceID % 100 < %1")
                                    .arg(profileShare)))
                return 1;
        }
        QSqlDatabase::removeDatabase(QStringLiteral("profileshare"));
    }

    // The bench's own controls for the first cycles; the collector's cycles
    // use the Monitor's, and these go before them: the program never holds
    // two pairs (each keeps what it learnt of every agent).
    auto ownSnmp = std::make_unique<SnmpControl>();
    auto ownIcmp = std::make_unique<IcmpControl>();
    SnmpControl &snmp = *ownSnmp;
    IcmpControl &icmp = *ownIcmp;
    snmp.setPort(port);
    snmp.setTimeout(settings.SNMPTimeout());
    snmp.setRetries(settings.SNMPRetries());
    NetDevices &devices = application.NetDevices();
    devices.setControls(&snmp, &icmp);

    const qsizetype fdsBefore = openFileDescriptors();
    const long rssBeforeLoad = residentMemoryKiB();
    const double heapBeforeLoad = heapInUse();
    QElapsedTimer timer;
    timer.start();
    const double cpuBeforeLoad = cpuSeconds();
    if (!application.OpenDatabase(path, false)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    const double loadMs = double(timer.nsecsElapsed()) / 1e6;
    const double loadCpu = cpuSeconds() - cpuBeforeLoad;
    const long rssLoaded = residentMemoryKiB();

    Cycle current;
    QElapsedTimer cycleTimer;
    // One event-loop pass: from waking up until the loop waits again.
    QElapsedTimer pass;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &app, [&] { pass.start(); });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &app, [&] {
        if (pass.isValid())
            current.longestPassMs = std::max(current.longestPassMs, double(pass.nsecsElapsed()) / 1e6);
        pass.invalidate();
    });
    EventLoopStallWatch stalls;
    // Counts the answers of a pair of controls into the current cycle.
    const auto watch = [&](SnmpControl &snmpControl, IcmpControl &icmpControl) {
        QObject::connect(&snmpControl, &SnmpControl::Reply, &app,
                         [&](const QString &, const QString &, int, const SnmpValue &, const QString &, const QString &status) {
                             ++current.snmpReplies;
                             if (status != NetDevice::StatusOK) {
                                 ++current.snmpFailures;
                                 if (qEnvironmentVariableIsSet("BENCH_STATUS"))
                                     std::fprintf(stderr, "%s\n", qPrintable(status));
                             }
                             current.lastReplyMs = double(cycleTimer.nsecsElapsed()) / 1e6;
                             current.lastSnmpReplyMs = current.lastReplyMs;
                         });
        QObject::connect(&snmpControl, &SnmpControl::BulkReply, &app,
                         [&](const QString &, const QString &, int, const QString &status, const auto &) {
                             ++current.snmpReplies;
                             if (status != NetDevice::StatusOK)
                                 ++current.snmpFailures;
                             current.lastReplyMs = double(cycleTimer.nsecsElapsed()) / 1e6;
                             current.lastSnmpReplyMs = current.lastReplyMs;
                         });
        QObject::connect(&icmpControl, &IcmpControl::Reply, &app, [&](const QString &, qint32, int failed, const QString &) {
            ++current.pingReplies;
            if (failed)
                ++current.pingFailures;
            current.lastReplyMs = double(cycleTimer.nsecsElapsed()) / 1e6;
        });
    };
    watch(snmp, icmp);
    QObject::connect(&application.monitor().alerts(), &AlertEvaluator::AlertEventRaised, &app,
                     [&](const AlertEvent &) { ++current.alertEvents; });

    // One cycle: tick, then run the event loop until nothing is outstanding.
    const auto runCycleOn = [&](const char *label, SnmpControl &snmpControl, IcmpControl &icmpControl,
                                const std::function<void()> &step) {
        current = Cycle{};
        stalls.takeLongestMs();
        stalls.takeLongestCpuMs();
        const double cpuStart = cpuSeconds();
        cycleTimer.start();
        step();
        current.tickMs = double(cycleTimer.nsecsElapsed()) / 1e6;
        QEventLoop loop;
        // Looked at every 10 ms: the end of a cycle is found a little later,
        // but a check every millisecond woke the event loop a thousand times
        // a second and was counted as the program's CPU time (the reply
        // times come from the reply handlers, not from this check).
        QTimer check;
        check.setInterval(10);
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (!devices.sweepInProgress() && snmpControl.PendingRequests() == 0
                && icmpControl.PendingRequests() == 0)
                loop.quit();
        });
        check.start();
        loop.exec();
        current.stalledMs = stalls.takeLongestMs();
        current.stalledCpuMs = stalls.takeLongestCpuMs();
        QElapsedTimer rowWrite;
        rowWrite.start();
        devices.flushPendingSyncs();
        const double rowWriteMs = double(rowWrite.nsecsElapsed()) / 1e6;
        current.cpu = cpuSeconds() - cpuStart;
        std::printf("%-26s tick %6.1f ms  last reply after %7.1f ms (last SNMP reply %7.1f ms)  CPU %5.2f s  "
                    "SNMP replies %6lld (failed %5lld)  pings %5lld (failed %5lld)  longest pass %6.1f ms (%5.1f ms "
                    "CPU; dispatcher pair %6.1f ms)  rows left to write %6.1f ms  alert events %6lld  RSS %.1f MiB  "
                    "fds %lld\n",
                    label, current.tickMs, current.lastReplyMs, current.lastSnmpReplyMs, current.cpu,
                    qlonglong(current.snmpReplies), qlonglong(current.snmpFailures), qlonglong(current.pingReplies),
                    qlonglong(current.pingFailures), current.stalledMs, current.stalledCpuMs, current.longestPassMs,
                    rowWriteMs, qlonglong(current.alertEvents), double(residentMemoryKiB()) / 1024.0,
                    qlonglong(openFileDescriptors()));
        std::fflush(stdout);
    };
    const auto runCycle = [&](const char *label) { runCycleOn(label, snmp, icmp, [&] { devices.Tick(); }); };

    std::printf("device profile share: %d %% walk the processor table\n", profileShare);
    std::printf("devices: %d (six families in turn), one snmpd on 127.x.y.z port %u, SNMP timeout %d ms, retries %d\n",
                devices.Count(), unsigned(port), snmp.Timeout(), snmp.Retries());
    std::printf("load from database: %.1f ms (CPU %.2f s), RSS %.1f MiB before, %.1f MiB after (%.0f bytes per device)\n",
                loadMs, loadCpu, double(rssBeforeLoad) / 1024.0, double(rssLoaded) / 1024.0,
                double(rssLoaded - rssBeforeLoad) * 1024.0 / count);

    // First tick: every device rediscovers (system group walk) and polls.
    clock->advanceSeconds(20);
    runCycle("rediscovery + poll cycle");
    // A poll cycle with the first load sample of every device.
    clock->advanceSeconds(settings.PollInterval() + 1);
    runCycle("poll cycle + samples");
    // Plain poll cycles (BENCH_CYCLES, default 2): the steady state.
    bool set = false;
    const int steadyCycles = std::max(1, qEnvironmentVariableIntValue("BENCH_CYCLES", &set));
    const int plainCycles = set ? steadyCycles : 2;
    double steadyCpu = 0;
    double steadyLongestPassMs = 0;
    double steadyLongestPassCpuMs = 0;
    for (int i = 0; i < plainCycles; ++i) {
        clock->advanceSeconds(settings.PollInterval() + 1);
        runCycle("poll cycle");
        steadyCpu += current.cpu;
        steadyLongestPassMs = std::max(steadyLongestPassMs, current.stalledMs);
        steadyLongestPassCpuMs = std::max(steadyLongestPassCpuMs, current.stalledCpuMs);
    }
    const long rssSteady = residentMemoryKiB();
    const double heapSteady = heapInUse();
    std::printf("steady poll cycle: CPU %.2f s per cycle; longest pass %.1f ms (%.1f ms CPU); heap in use above the "
                "empty program: %.0f bytes per device\n",
                steadyCpu / plainCycles, steadyLongestPassMs, steadyLongestPassCpuMs,
                (heapSteady - heapBeforeLoad) / count);

    // The headless collector's engine: the application's Monitor with its own
    // controls, stepped by its poll timer's handler (no window anywhere).
    Monitor &monitor = application.monitor();
    monitor.Attach();
    ownSnmp.reset();
    ownIcmp.reset();
    monitor.setSnmpPortOverride(port);
    watch(monitor.SNMP(), monitor.ICMP());
    double collectorCpu = 0;
    // BENCH_COLLECTOR_CYCLES, default 2.
    bool collectorSet = false;
    const int collectorCycles = std::max(0, qEnvironmentVariableIntValue("BENCH_COLLECTOR_CYCLES", &collectorSet));
    const int runCollectorCycles = collectorSet ? collectorCycles : 2;
    for (int i = 0; i < runCollectorCycles; ++i) {
        clock->advanceSeconds(settings.PollInterval() + 1);
        runCycleOn("collector poll cycle", monitor.SNMP(), monitor.ICMP(), [&] { monitor.PollTimerTick(); });
        collectorCpu += current.cpu;
    }
    if (runCollectorCycles > 0)
        std::printf("collector (headless Monitor): CPU %.2f s per cycle for %d devices\n",
                    collectorCpu / runCollectorCycles, devices.Count());

    // The two batched writes on their own: one sample of every device, then
    // every device's row, each in one transaction (the rows are unchanged, so
    // the second mostly reads and compares). The alert evaluation of the
    // samples is left out here: each alert event is written on its own (see
    // the alert events of the cycles).
    {
        QObject::disconnect(&devices, &NetDevices::SampleTaken, nullptr, nullptr);
        QElapsedTimer write;
        const double cpuStart = cpuSeconds();
        write.start();
        devices.SyncStats();
        const double samplesMs = double(write.nsecsElapsed()) / 1e6;
        const double samplesCpu = cpuSeconds() - cpuStart;
        write.restart();
        devices.Sync();
        std::printf("one transaction: %d samples %.1f ms (CPU %.2f s), %d unchanged rows %.1f ms\n", devices.Count(),
                    samplesMs, samplesCpu, devices.Count(), double(write.nsecsElapsed()) / 1e6);
    }

    QSqlQuery samples(application.DB());
    samples.exec(QStringLiteral("Select Count(*) From CPULoad"));
    samples.next();
    std::printf("samples written: %lld\n", qlonglong(samples.value(0).toLongLong()));
    std::printf("peak memory: %.1f MiB; above the RSS before loading: %.0f bytes per device at the peak, %.0f bytes per "
                "device in the steady cycles\n",
                double(peakMemoryKiB()) / 1024.0, double(peakMemoryKiB() - rssBeforeLoad) * 1024.0 / count,
                double(rssSteady - rssBeforeLoad) * 1024.0 / count);
    malloc_trim(0);
    std::printf("RSS after handing free heap pages back (malloc_trim): %.0f bytes per device above the RSS before "
                "loading\n",
                double(residentMemoryKiB() - rssBeforeLoad) * 1024.0 / count);
    std::printf("open file descriptors: %lld (before loading: %lld)\n", qlonglong(openFileDescriptors()),
                qlonglong(fdsBefore));

    monitor.Stop();
    monitor.Detach();
    application.CloseDatabase();
    snmpd.stop();
    return 0;
}
