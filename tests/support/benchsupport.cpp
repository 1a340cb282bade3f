/*
 * Process figures, scratch settings, a filler for the device table, an event-loop stall meter and
 * a loopback snmpd for the benchmarks. The stall watch runs off its own timer in the constructing
 * thread, so it measures only while that thread's event loop runs. LoopbackSnmpd picks a free
 * port, starts the agents script as snmpd on it and probes it with synchronous gets until it
 * answers. waitForLoadObjects then waits for the load objects, and stop or the destructor ends the
 * process.
 */
#include "support/benchsupport.h"

#include "core/network/snmpcontrol.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <csignal>
#include <ctime>
#include <cstdio>
#include <utility>
#include <algorithm>

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User and system times are each seconds plus microseconds, and both are summed: 1 s 500000 us
    // of user time and 250000 us of system time give 1.75.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

qsizetype openFileDescriptors()
{
    // Each open descriptor shows up as a link in /proc/self/fd. System is in the filter so that
    // links to sockets and pipes are counted too.
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files).size();
}

quint16 freeUdpPort()
{
    QUdpSocket socket;
    // Port 0 lets the system pick the port, and 0 comes back when binding fails. The socket closes
    // on return, so the port is free but not held.
    if (!socket.bind(QHostAddress::AnyIPv4, 0))
        return 0;
    return socket.localPort();
}

void useScratchSettings(const QTemporaryDir &scratch)
{
    // Both settings formats and both scopes point into the scratch folder, so no real settings are
    // read or written.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Mirelant"));
    QCoreApplication::setApplicationName(QStringLiteral("MirelantBench"));
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, scratch.filePath(QStringLiteral("settings")));
        QSettings::setPath(format, QSettings::SystemScope, scratch.filePath(QStringLiteral("settings-system")));
    }
}

void writeDeviceRows(const QString &path, int count, const std::function<qint32(int)> &typeOf,
                     const std::function<QString(int)> &addressOf)
{
    const QString connection = QStringLiteral("bench-fill");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.open();
        // All rows go in one transaction, committed once after the loop.
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("Insert Into NetDevices (DeviceType, IP, Community, SysObjectID, SysName, "
                                      "SysDescr, SysContact, SysLocation, LastBoot, Processors, Vendor) "
                                      "Values (?, ?, 'public', ' ', ' ', ' ', ' ', ' ', 0, 1, ' ')"));
        for (int i = 0; i < count; ++i) {
            // Only the type and the address are bound; every other column gets a fixed blank, zero
            // or one.
            insert.addBindValue(typeOf(i));
            insert.addBindValue(addressOf(i));
            insert.exec();
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

namespace {
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // CPU time of the calling thread alone, in milliseconds.
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}
} // namespace

EventLoopStallWatch::EventLoopStallWatch()
{
    mTimer.setTimerType(Qt::PreciseTimer);
    // Each timeout counts the wall time since the last timeout less the interval as that gap's
    // stall: a 25 ms gap on the 5 ms timer counts 20 ms. The thread's CPU time over the same gap
    // is counted as well. A timeout with no valid start only begins the next gap.
    QObject::connect(&mTimer, &QTimer::timeout, &mTimer, [this] {
        const double cpu = threadCpuMs();
        if (mSince.isValid()) {
            mLongestMs = std::max(mLongestMs, double(mSince.nsecsElapsed()) / 1e6 - IntervalMs);
            mLongestCpuMs = std::max(mLongestCpuMs, cpu - mCpuSinceMs);
        }
        mSince.start();
        mCpuSinceMs = cpu;
    });
    mTimer.start(IntervalMs);
}

double EventLoopStallWatch::takeLongestMs()
{
    // Invalidating the start makes the next timeout open a fresh gap instead of counting the time
    // before this call, and this resets both measures.
    mSince.invalidate();
    return std::exchange(mLongestMs, 0.0);
}

double EventLoopStallWatch::takeLongestCpuMs()
{
    mSince.invalidate();
    return std::exchange(mLongestCpuMs, 0.0);
}

bool snmpAgentAnswers(quint16 port, const QString &address)
{
    SnmpControl snmp;
    // A synchronous get with one try and a 300 ms timeout; an empty value means no answer.
    snmp.setAsync(false);
    snmp.setPort(port);
    snmp.setTimeout(300);
    snmp.setRetries(0);
    snmp.setCommunity(QStringLiteral("public"));
    snmp.setOID(QStringLiteral("1.3.6.1.2.1.1.2.0"));
    snmp.Get(address);
    return !snmp.Value().isEmpty();
}

LoopbackSnmpd::~LoopbackSnmpd()
{
    stop();
}

bool LoopbackSnmpd::start(const QString &folder, const QString &probeAddress, int receiveBuffer)
{
    // The port is chosen first and handed to the agents script along with the folder for its
    // files. Output and errors both go to snmpd.out there.
    mPort = freeUdpPort();
    const QString log = QDir(folder).filePath(QStringLiteral("snmpd.out"));
    QDir().mkpath(folder);
    mProcess.setProgram(QStringLiteral("/bin/sh"));
    mProcess.setArguments({QStringLiteral(MIRELANT_AGENTS_DIR "/agents.sh"), QStringLiteral("snmpd"),
                           QDir(folder).filePath(QStringLiteral("agent")), QString::number(mPort),
                           QStringLiteral("any")});
    // The receive buffer reaches the script only through SNMPD_RECEIVE_BUFFER, and the environment
    // is set only when a buffer is asked for.
    if (receiveBuffer > 0) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SNMPD_RECEIVE_BUFFER"), QString::number(receiveBuffer));
        mProcess.setProcessEnvironment(environment);
    }
    mProcess.setStandardOutputFile(log);
    mProcess.setStandardErrorFile(log, QIODevice::Append);
    // The started shell gets SIGTERM when its parent goes, so a crashed benchmark does not leave
    // it running.
    mProcess.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    mProcess.start();
    // Up to 30 probes, each waiting at most 300 ms, give the agent about nine seconds when every
    // probe times out.
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (snmpAgentAnswers(mPort, probeAddress))
            return true;
    }
    std::fprintf(stderr, "snmpd did not come up on port %u\n", unsigned(mPort));
    return false;
}

bool LoopbackSnmpd::waitForLoadObjects(const QString &address, int limitMs)
{
    // Asked the way the families ask: the NetSNMP host's idle share, and the
    // first row of the processor table that the Windows family walks.
    const QString idle = QStringLiteral("1.3.6.1.4.1.2021.11.11.0");
    const QString loadColumn = QStringLiteral("1.3.6.1.2.1.25.3.3.1.2");
    SnmpControl snmp;
    snmp.setAsync(false);
    snmp.setPort(mPort);
    snmp.setTimeout(500);
    snmp.setRetries(1);
    snmp.setCommunity(QStringLiteral("public"));
    QString answeredOid;
    QObject::connect(&snmp, &SnmpControl::Reply, &snmp,
                     [&answeredOid](const QString &, const QString &oid) { answeredOid = oid; });
    QElapsedTimer waited;
    waited.start();
    // Each round asks for both objects and succeeds only when both are served. Otherwise it waits
    // a second and tries again until limitMs has passed.
    while (waited.elapsed() < limitMs) {
        snmp.setOID(idle);
        snmp.Get(address);
        const bool idleServed = snmp.ReplyCode() == SnmpControl::ReplyCodeOK;
        snmp.setOID(loadColumn);
        answeredOid.clear();
        snmp.GetNext(address);
        // GetNext on the column answers the first object after it. Only an OID under the column,
        // such as the column plus .1, shows that the table has rows.
        const bool tableServed =
            snmp.ReplyCode() == SnmpControl::ReplyCodeOK && answeredOid.startsWith(loadColumn + QLatin1Char('.'));
        if (idleServed && tableServed) {
            std::fprintf(stderr, "the agent serves every family's load objects after %.0f s\n",
                         double(waited.elapsed()) / 1000.0);
            return true;
        }
        // The pause runs a local event loop instead of sleeping, so timers and queued events keep
        // being handled.
        QEventLoop pause;
        QTimer::singleShot(1000, &pause, &QEventLoop::quit);
        pause.exec();
    }
    std::fprintf(stderr, "the agent on port %u does not serve every family's load objects\n", unsigned(mPort));
    return false;
}

void LoopbackSnmpd::stop()
{
    if (mProcess.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(mProcess.processId()), SIGCONT); // in case it was paused
    // After the SIGCONT, the process gets SIGTERM and up to 5 s to finish.
    mProcess.terminate();
    mProcess.waitForFinished(5000);
}
