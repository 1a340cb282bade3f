// The headless collector, run as the real program against the test agents.
#include "core/alerts/alertevaluator.h"
#include "core/alerts/alertrule.h"
#include "core/app/application.h"
#include "core/app/collector.h"
#include "core/devices/netsnmpserver.h"
#include "core/monitor/monitor.h"
#include "support/manualclock.h"
#include "core/common/apppaths.h"
#include "core/monitor/monitor.h"
#include "core/credentials/snmpaccess.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/settings/settings.h"
#include "core/storage/statsdatabase.h"
#include "support/testagents.h"
#include "support/testenvironment.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QUdpSocket>
#include <QTest>

#include <csignal>
#include <functional>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Another program's write lock on a database file (as sqlite3 holding
// BEGIN IMMEDIATE): readers go on, every writer is refused while it lasts.
class HeldLock
{
public:
    explicit HeldLock(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        db.setDatabaseName(path);
        mHeld = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~HeldLock()
    {
        release();
        QSqlDatabase::removeDatabase(name());
    }
    bool held() const { return mHeld; }
    void release()
    {
        if (!QSqlDatabase::contains(name()))
            return;
        QSqlDatabase db = QSqlDatabase::database(name(), false);
        if (mHeld)
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        mHeld = false;
        db.close();
    }

private:
    static QString name() { return QStringLiteral("another program"); }
    bool mHeld = false;
};

// A disk that is full, and then has room again: a small tmpfs of the test's
// own (in a mount namespace of its own, so nothing outlives the test), filled
// up by a filler file; where the test cannot mount one, a file-size limit on
// the collector (the database cannot grow) that the test lifts later.
class FullDisk
{
public:
    // `folder` is where the database goes; it becomes the tmpfs when one can be had.
    explicit FullDisk(const QString &folder)
        : mFolder(folder)
    {
        QDir().mkpath(folder);
        mTmpfs = ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                 && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=2m") == 0;
    }
    ~FullDisk()
    {
        if (mTmpfs)
            ::umount2(QFile::encodeName(mFolder).constData(), MNT_DETACH);
    }
    bool tmpfs() const { return mTmpfs; }

    // Fills the disk (tmpfs), or makes `process` unable to grow any file past
    // the database's present size (the limit).
    void fill(QProcess &process, const QString &database)
    {
        if (mTmpfs) {
            QFile filler(mFolder + QStringLiteral("/filler"));
            if (!filler.open(QIODevice::WriteOnly))
                return;
            const QByteArray block(4096, '\0');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
            return;
        }
        const rlim_t limit = rlim_t(QFileInfo(database).size());
        process.setChildProcessModifier([limit] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit size{limit, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &size);
        });
    }
    void free(const QProcess &process)
    {
        if (mTmpfs) {
            QFile::remove(mFolder + QStringLiteral("/filler"));
            return;
        }
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::prlimit(pid_t(process.processId()), RLIMIT_FSIZE, &unlimited, nullptr);
    }

private:
    QString mFolder;
    bool mTmpfs = false;
};

} // namespace

class TestCollector : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    int mRun = 0;

    struct Enrolled
    {
        QString database;
        QList<qint32> ids;
    };

    // A fresh database holding one device per family given (no request is sent here).
    Enrolled enrol(const QList<std::pair<TestAgents::Family, qint32>> &devices)
    {
        QList<std::tuple<QString, QString, qint32>> rows;
        for (const auto &[family, type] : devices) {
            const TestAgents::Agent agent = TestAgents::agent(family);
            rows.append({agent.address, agent.community, type});
        }
        return enrol(rows);
    }
    // The same for devices at (address, community, family type).
    Enrolled enrol(const QList<std::tuple<QString, QString, qint32>> &devices)
    {
        Enrolled result;
        result.database = mEnv.path(QStringLiteral("stats-%1.mdb").arg(++mRun));
        Settings settings;
        Application application(settings);
        application.CreateDatabase(result.database, true);
        if (!application.OpenDatabase(result.database, false))
            return {};
        for (const auto &[address, community, type] : devices) {
            NetDevice *device = application.NetDevices().Add(address, community, type);
            if (device)
                result.ids.append(device->ID());
        }
        application.CloseDatabase();
        return result;
    }

    // A UDP port on `address` that nothing listens on.
    static quint16 unusedPort(const QString &address)
    {
        QUdpSocket probe;
        return probe.bind(QHostAddress(address), 0) ? probe.localPort() : 0;
    }

    // The loads logged, in time order, per device.
    static QHash<qint32, QList<int>> loadsPerDevice(const QString &path)
    {
        QHash<qint32, QList<int>> loads;
        for (const auto &[id, load] :
             rows(path, QStringLiteral("Select NetDeviceID, Load From CPULoad Order By DateTime, NetDeviceID")))
            loads[id.toInt()].append(load.toInt());
        return loads;
    }

    // The collector with its settings in the test's own folder.
    void prepare(QProcess &process)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), mEnv.path(QStringLiteral("collector-settings")));
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(MIRELANT_COLLECTOR));
    }

    // The first two columns of every row `statement` returns from the database at `path`.
    static QList<std::pair<QVariant, QVariant>> rows(const QString &path, const QString &statement)
    {
        QList<std::pair<QVariant, QVariant>> result;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery query(db);
                query.exec(statement);
                while (query.next())
                    result.append({query.value(0), query.value(1)});
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return result;
    }

    static QHash<qint32, int> samplesPerDevice(const QString &path)
    {
        QHash<qint32, int> counts;
        for (const auto &[id, count] :
             rows(path, QStringLiteral("Select NetDeviceID, Count(*) From CPULoad Group By NetDeviceID")))
            counts.insert(id.toInt(), count.toInt());
        return counts;
    }

    static QStringList systemNames(const QString &path)
    {
        QStringList names;
        for (const auto &[name, id] :
             rows(path, QStringLiteral("Select SysName, NetDeviceID From NetDevices Order By NetDeviceID")))
            names.append(name.toString().trimmed());
        return names;
    }

    // The collector on `database` (with the agents' port) and `arguments`, started.
    void start(QProcess &collector, const QString &database, QStringList arguments)
    {
        prepare(collector);
        arguments.prepend(database);
        arguments.prepend(QStringLiteral("--database"));
        arguments << QStringLiteral("--port") << QString::number(TestAgents::agent(TestAgents::Foundry).port);
        collector.setArguments(arguments);
        collector.start();
    }

    // What the collector wrote to `channel` so far, gathered into `text`.
    static bool saw(QProcess &collector, QByteArray &text, const QByteArray &part,
                    QProcess::ProcessChannel channel = QProcess::StandardError)
    {
        collector.setReadChannel(channel);
        text += collector.readAll();
        return text.contains(part);
    }

    // Alerts on any load, at the first sample.
    static void alertOnEveryLoad(const QString &database)
    {
        Settings settings;
        Application application(settings);
        QVERIFY(application.OpenDatabase(database, false));
        AlertRule rule;
        rule.warningLevel = 1;
        rule.criticalLevel = 2;
        rule.clearMargin = 0.5;
        rule.durationSamples = 1;
        QVERIFY(application.monitor().saveAlertRule(0, rule));
        application.CloseDatabase();
    }

    static int count(const QString &path, const QString &table)
    {
        const auto result = rows(path, QStringLiteral("Select Count(*), 0 From ") + table);
        return result.isEmpty() ? -1 : result.first().first.toInt();
    }

    static QByteArray fileHash(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                              : QByteArray();
    }

    static const QList<std::pair<TestAgents::Family, qint32>> &families()
    {
        static const QList<std::pair<TestAgents::Family, qint32>> list{
            {TestAgents::CiscoProcess, DEVICETYPE_CISCO_ROUTER},
            {TestAgents::Windows, DEVICETYPE_WINDOWS_SERVER},
            {TestAgents::NetSnmp, DEVICETYPE_NETSNMP_SERVER},
            {TestAgents::Foundry, DEVICETYPE_FOUNDRY_ROUTER},
            {TestAgents::RapidCity, DEVICETYPE_RAPID_CITY_ROUTER},
            {TestAgents::Extreme, DEVICETYPE_EXTREME_ROUTER},
        };
        return list;
    }

private Q_SLOTS:
    void cleanup() { Clock::install(nullptr); }

    void onceWritesOneSamplePerDevice()
    {
        MIRELANT_REQUIRE_AGENTS();
        const Enrolled enrolled = enrol(families());
        QCOMPARE(enrolled.ids.size(), families().size());

        QProcess collector;
        prepare(collector);
        collector.setArguments({QStringLiteral("--database"), enrolled.database, QStringLiteral("--port"),
                                QString::number(TestAgents::agent(TestAgents::Foundry).port),
                                QStringLiteral("--once"), QStringLiteral("--verbose")});
        collector.start();
        QVERIFY(collector.waitForFinished(120000));
        const QString out = QString::fromUtf8(collector.readAllStandardOutput());
        const QString err = QString::fromUtf8(collector.readAllStandardError());
        QCOMPARE(collector.exitStatus(), QProcess::NormalExit);
        QVERIFY2(collector.exitCode() == 0, qPrintable(err));

        const QHash<qint32, int> samples = samplesPerDevice(enrolled.database);
        for (qint32 id : enrolled.ids)
            QCOMPARE(samples.value(id), 1);
        QCOMPARE(samples.size(), enrolled.ids.size());
        // The rediscovery's answers reached the device rows.
        const QStringList names = systemNames(enrolled.database);
        QCOMPARE(names.size(), enrolled.ids.size());
        QVERIFY2(!names.contains(QString()), qPrintable(names.join(u',')));
        // One summary line for the one cycle, after a line for each device
        // that failed a request (the Windows recording lacks an object).
        QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.takeLast().startsWith(QStringLiteral("cycle 1: %1 devices, ").arg(enrolled.ids.size())),
                 qPrintable(out));
        for (const QString &line : std::as_const(lines))
            QVERIFY2(line.contains(QStringLiteral(": failed: ")), qPrintable(out));
    }

    // A host whose agent is down (the address answers ping, nothing listens on
    // the SNMP port): every family logs its load as unknown, never a made-up 0.
    void onceLogsUnknownForAHostWhoseAgentIsDown()
    {
        const QString silent = QStringLiteral("127.0.0.63");
        QList<std::tuple<QString, QString, qint32>> devices;
        for (qint32 type = DEVICETYPE_CISCO_ROUTER; type <= DEVICETYPE_EXTREME_ROUTER; ++type)
            devices.append({silent, QStringLiteral("public"), type});
        const Enrolled enrolled = enrol(devices);
        QCOMPARE(enrolled.ids.size(), devices.size());

        QProcess collector;
        prepare(collector);
        collector.setArguments({QStringLiteral("--database"), enrolled.database, QStringLiteral("--port"),
                                QString::number(unusedPort(silent)), QStringLiteral("--once"),
                                QStringLiteral("--verbose")});
        collector.start();
        QVERIFY(collector.waitForFinished(120000));
        const QString out = QString::fromUtf8(collector.readAllStandardOutput());
        QVERIFY2(collector.exitCode() == 0, qPrintable(QString::fromUtf8(collector.readAllStandardError())));
        // A line per failing device, then the summary.
        const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 7);
        QVERIFY2(lines.last().startsWith(QStringLiteral("cycle 1: 6 devices, 0 answered, 6 failed, ")), qPrintable(out));
        const QHash<qint32, QList<int>> loads = loadsPerDevice(enrolled.database);
        for (qint32 id : enrolled.ids)
            QCOMPARE(loads.value(id), QList<int>{-1});
    }

    // A Net-SNMP host whose agent stops while the host still answers ping,
    // followed poll by poll: the collector in process, on its real controls,
    // with time moved by hand. The load (set on the agent) follows every
    // answer; once the agent is gone the load is unknown and logged as -1,
    // "SNMP not responding" is raised after as many silent polls as lost
    // pings raise "not responding", the critical load alert it replaces stays
    // quiet, and the agent's first answer clears it.
    void agentStoppedMidRun()
    {
        const QString missing = TestAgents::missingPrograms();
        if (!missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("snmpd not installed: ") + missing));
        mEnv.clearSettings();
        ManualClock *clock = mEnv.installClock(QDateTime(QDate::currentDate(), QTime(10, 0)));
        V3TestAgent agent(V3TestAgent::Snmpd, QStringLiteral("127.0.0.61"));
        agent.serveWritableInteger(NetSNMPServer::CpuIdle, 37);
        QString error;
        QVERIFY2(agent.start(&error), qPrintable(error));

        const Enrolled enrolled = enrol({std::tuple<QString, QString, qint32>{agent.address(), QStringLiteral("public"),
                                                                              DEVICETYPE_NETSNMP_SERVER}});
        QCOMPARE(enrolled.ids.size(), 1);
        const qint32 id = enrolled.ids.constFirst();
        Settings settings;
        settings.setSNMPTimeout(300);
        settings.setSNMPRetries(1);
        settings.setStatSyncInterval(1);
        Application application(settings);
        CollectorOptions options;
        options.database = enrolled.database;
        options.port = agent.port();
        Collector collector(application, options);
        QSignalSpy lines(&collector, &Collector::AlertLogged);
        QVERIFY2(collector.start(&error), qPrintable(error));
        Monitor &monitor = application.monitor();
        monitor.pollTimer()->stop(); // the test moves time
        AlertRule rule;
        rule.durationSamples = 1;
        QVERIFY(monitor.saveAlertRule(0, rule));
        const auto settle = [&monitor] { return QTest::qWaitFor([&monitor] { return !monitor.busy(); }, 15000); };
        const auto nextPoll = [&] {
            clock->advanceSeconds(settings.PollInterval() + 1);
            monitor.PollTimerTick();
            return settle();
        };
        NetDevice *device = application.NetDevices().ItemById(id);
        QVERIFY(device);
        QVERIFY(settle());
        QCOMPARE(device->CurrentLoad(), qint16(63));
        QVERIFY(device->ICMPOK());

        // 63, 19, 40: every answer updates the row.
        QSignalSpy updates(&application.NetDevices(), &NetDevices::UpdateDevice);
        for (const auto &[idle, load] : {std::pair{81, 19}, std::pair{60, 40}, std::pair{5, 95}}) {
            QVERIFY(agent.setInteger(NetSNMPServer::CpuIdle, idle));
            updates.clear();
            QVERIFY(nextPoll());
            QCOMPARE(device->CurrentLoad(), qint16(load));
            QVERIFY(!updates.isEmpty());
        }
        QVERIFY(nextPoll()); // its sample of 95 % raises the critical alert

        agent.stop();
        for (int poll = 0; poll < 4; ++poll)
            QVERIFY(nextPoll());
        QCOMPARE(device->CurrentLoad(), qint16(-1));
        QVERIFY(device->ICMPOK());
        QVERIFY(!device->SNMPOK());
        QCOMPARE(monitor.alerts().state(id).severity(), AlertSeverity::SnmpNotResponding);

        QVERIFY2(agent.start(&error), qPrintable(error)); // serves 37 again
        QVERIFY(nextPoll());
        QCOMPARE(device->CurrentLoad(), qint16(63));
        QVERIFY(nextPoll());
        collector.stop();

        const QString name = device->Name();
        QStringList told;
        for (const QList<QVariant> &line : std::as_const(lines)) {
            const QString text = line.at(0).toString();
            told.append(text.mid(text.indexOf(QStringLiteral(" alert: ")) + 8));
        }
        QCOMPARE(told, (QStringList{name + QStringLiteral(": critical, load 95 %"),
                                    name + QStringLiteral(": SNMP not responding"),
                                    name + QStringLiteral(": recovered from SNMP not responding")}));
        // Each sample is taken as its poll goes out: the load the last answer gave.
        QCOMPARE(loadsPerDevice(enrolled.database).value(id), (QList<int>{63, 19, 40, 95, 95, -1, -1, -1, -1, 63}));
    }

    // Stopped in the middle of its first cycle, the collector still writes
    // what it had gathered and waiting to be written, and ends normally.
    void terminationWritesWhatIsPending_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void terminationWritesWhatIsPending()
    {
        QFETCH(int, signalNumber);
        MIRELANT_REQUIRE_AGENTS();
        const Enrolled enrolled = enrol(families());
        QProcess collector;
        prepare(collector);
        collector.setArguments({QStringLiteral("--database"), enrolled.database, QStringLiteral("--port"),
                                QString::number(TestAgents::agent(TestAgents::Foundry).port),
                                QStringLiteral("--verbose")});
        collector.start();
        QVERIFY(collector.waitForStarted());
        // Every device row is written about a second after its answers come in
        // (in one batch); the signal arrives as soon as the first cycle ends.
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += collector.readAllStandardOutput()).contains("cycle 1:"), 60000);
        ::kill(pid_t(collector.processId()), signalNumber);
        QVERIFY(collector.waitForFinished(30000));
        QCOMPARE(collector.exitStatus(), QProcess::NormalExit);
        QCOMPARE(collector.exitCode(), 0);
        QVERIFY2(!systemNames(enrolled.database).contains(QString()),
                 qPrintable(systemNames(enrolled.database).join(u',')));
    }

    void credentialsFile_data()
    {
        QTest::addColumn<int>("permissions");
        QTest::addColumn<bool>("accepted");
        const int owner =
            int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        QTest::newRow("0600") << owner << true;
        QTest::newRow("0640") << (owner | int(QFileDevice::ReadGroup)) << false;
        QTest::newRow("0644") << (owner | int(QFileDevice::ReadGroup) | int(QFileDevice::ReadOther)) << false;
    }

    // The collector starts only with a credentials file private to its owner.
    void credentialsFile()
    {
        QFETCH(int, permissions);
        QFETCH(bool, accepted);
        const QString database = mEnv.path(QStringLiteral("credentials.CPUDB"));
        QVERIFY(StatsDatabase::createFromTemplate(AppPaths::resourcePath(QStringLiteral("Mirelant.Template")), database,
                                                  true));
        const QString path = mEnv.path(QStringLiteral("collector.credentials"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[core]\nuser = monitor\nauth = SHA\nauth-passphrase = auth-Secret-4711\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::Permissions(permissions)));

        QProcess collector;
        prepare(collector);
        collector.setArguments(
            {QStringLiteral("--database"), database, QStringLiteral("--credentials"), path, QStringLiteral("--once")});
        collector.start();
        QVERIFY(collector.waitForFinished(30000));
        const QString err = QString::fromUtf8(collector.readAllStandardError());
        QVERIFY2(!err.contains(QStringLiteral("auth-Secret-4711")), qPrintable(err));
        if (accepted) {
            QCOMPARE(collector.exitCode(), 0);
        } else {
            QCOMPARE(collector.exitCode(), 1);
            QVERIFY2(err.startsWith(QStringLiteral("mirelant-collector: The credentials file ") + path
                                    + QStringLiteral(" is refused")),
                     qPrintable(err));
        }
    }

    // An SNMPv3 device whose credentials the collector does not have sends
    // nothing; the cycle counts it as failed rather than leaving it out.
    void v3DeviceWithoutCredentialsFails()
    {
        const QString database = mEnv.path(QStringLiteral("v3.CPUDB"));
        {
            Settings settings;
            Application application(settings);
            application.CreateDatabase(database, true);
            QVERIFY(application.OpenDatabase(database, false));
            SnmpAccess access;
            access.version = QStringLiteral("3");
            access.profile = QStringLiteral("core");
            QVERIFY(application.NetDevices().Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"),
                                                 DEVICETYPE_NETSNMP_SERVER, access));
            application.CloseDatabase();
        }
        QProcess collector;
        prepare(collector);
        collector.setArguments(
            {QStringLiteral("--database"), database, QStringLiteral("--once"), QStringLiteral("--verbose")});
        collector.start();
        QVERIFY(collector.waitForFinished(30000));
        const QString out = QString::fromUtf8(collector.readAllStandardOutput());
        QCOMPARE(collector.exitCode(), 0);
        // Why it failed, then the summary.
        const QStringList lines = out.split(u'\n');
        QVERIFY2(lines.size() > 2, qPrintable(out));
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("127.0.0.1: failed: ")), qPrintable(out));
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("cycle 1: 1 devices, 0 answered, 1 failed, ")), qPrintable(out));
        // Its load was never read: logged as unknown.
        QCOMPARE(loadsPerDevice(database).values(), QList<QList<int>>{QList<int>{-1}});
    }

    // Another program holds a write lock across an alert: the alert is told at
    // once, waits with the sample, and both are stored once the lock is gone.
    void alertDuringLockIsStored()
    {
        MIRELANT_REQUIRE_AGENTS();
        const Enrolled enrolled = enrol({{TestAgents::Foundry, DEVICETYPE_FOUNDRY_ROUTER}});
        QCOMPARE(enrolled.ids.size(), 1);
        alertOnEveryLoad(enrolled.database);
        HeldLock lock(enrolled.database);
        QVERIFY(lock.held());

        QProcess collector;
        start(collector, enrolled.database, {QStringLiteral("--once")});
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT(saw(collector, err, " alert: "), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(saw(collector, err, "Alert events not stored yet: "), 20000);
        lock.release();
        QVERIFY(collector.waitForFinished(30000));
        err += collector.readAllStandardError();
        QVERIFY2(collector.exitCode() == 0, err.constData());
        QCOMPARE(count(enrolled.database, QStringLiteral("AlertHistory")), 1);
        QCOMPARE(count(enrolled.database, QStringLiteral("AlertState")), 1);
        QCOMPARE(samplesPerDevice(enrolled.database).value(enrolled.ids.first()), 1);
    }

    // The disk is full when the collector starts on an older database (no
    // alert tables yet): the tables and the sample the cycle took wait, and
    // are written once there is room again.
    void fullDiskAtStartThenRoom()
    {
        MIRELANT_REQUIRE_AGENTS();
        const Enrolled enrolled = enrol({{TestAgents::Foundry, DEVICETYPE_FOUNDRY_ROUTER}});
        QCOMPARE(enrolled.ids.size(), 1);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
            db.setDatabaseName(enrolled.database);
            QVERIFY(db.open());
            QSqlQuery query(db);
            for (const char *table : {"AlertRules", "AlertState", "AlertHistory"})
                QVERIFY(query.exec(QStringLiteral("Drop Table ") + QLatin1String(table)));
            QVERIFY(query.exec(QStringLiteral("VACUUM"))); // no free pages left to grow into
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older"));
        FullDisk disk(mEnv.path(QStringLiteral("disk-%1").arg(++mRun)));
        const QString database = mEnv.path(QStringLiteral("disk-%1/stats.CPUDB").arg(mRun));
        QVERIFY(QFile::copy(enrolled.database, database));
        qInfo() << (disk.tmpfs() ? "a full tmpfs" : "a file-size limit");

        QProcess collector;
        disk.fill(collector, database);
        start(collector, database, {QStringLiteral("--once"), QStringLiteral("--verbose")});
        QByteArray err;
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT(saw(collector, err, "Cannot add the alert tables: "), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(saw(collector, out, "cycle 1:", QProcess::StandardOutput), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(saw(collector, err, "Writing to the statistics database failed:"), 20000);
        disk.free(collector);
        QVERIFY(collector.waitForFinished(30000));
        err += collector.readAllStandardError();
        QVERIFY2(collector.exitCode() == 0, err.constData());
        QCOMPARE(samplesPerDevice(database).value(enrolled.ids.first()), 1);
        QCOMPARE(count(database, QStringLiteral("AlertHistory")), 0);
        QCOMPARE(count(database, QStringLiteral("AlertRules")), 0);
    }

    // Stopped while another program holds the lock, the collector waits a
    // while for it, then names what it could not write and fails.
    void terminationUnderLockFails()
    {
        MIRELANT_REQUIRE_AGENTS();
        const Enrolled enrolled = enrol(families());
        HeldLock lock(enrolled.database);
        QVERIFY(lock.held());
        QProcess collector;
        start(collector, enrolled.database, {QStringLiteral("--verbose")});
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT(saw(collector, out, "cycle 1:", QProcess::StandardOutput), 60000);
        QElapsedTimer waited;
        waited.start();
        ::kill(pid_t(collector.processId()), SIGTERM);
        QVERIFY(collector.waitForFinished(30000));
        QVERIFY(waited.elapsed() >= 9000);
        const QString err = QString::fromUtf8(collector.readAllStandardError());
        QCOMPARE(collector.exitStatus(), QProcess::NormalExit);
        QCOMPARE(collector.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("mirelant-collector: Could not write to the statistics database ")
                              + enrolled.database + QStringLiteral(" (database is locked")),
                 qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("Not written: ")), qPrintable(err));
    }

    // A run that could not store what it gathered says why and fails; a
    // damaged file is left exactly as it was.
    void onceThatStoresNothingFails_data()
    {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("told");
        QTest::newRow("read-only") << QStringLiteral("read-only") << QStringLiteral("is read-only for this collector");
        QTest::newRow("damaged") << QStringLiteral("damaged") << QStringLiteral("is damaged: the collector leaves");
        QTest::newRow("write lock") << QStringLiteral("lock") << QStringLiteral("(database is locked");
    }

    void onceThatStoresNothingFails()
    {
        QFETCH(QString, problem);
        QFETCH(QString, told);
        MIRELANT_REQUIRE_AGENTS();
        const Enrolled enrolled = enrol({{TestAgents::Foundry, DEVICETYPE_FOUNDRY_ROUTER}});
        if (problem != u"lock") {
            // History enough for pages of its own, then the damage.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("history"));
            db.setDatabaseName(enrolled.database);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("BEGIN")));
            for (int i = 0; i < 3000; ++i)
                QVERIFY(
                    query.exec(QStringLiteral("Insert Into CPULoad (NetDeviceID, Load, DateTime) Values (%1, 5, %2)")
                                   .arg(enrolled.ids.first())
                                   .arg(46000 + i / 1000.0)));
            QVERIFY(query.exec(QStringLiteral("COMMIT")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("history"));
        if (problem != u"lock") {
            QFile file(enrolled.database);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray content = file.readAll();
            if (problem == u"read-only") {
                content[18] = char(3); // a write version above the engine's: read-only, even for root
            } else {
                const qsizetype middle = content.size() / 2;
                for (qsizetype i = 0; i < 4096; ++i)
                    content[middle + i] = char(QRandomGenerator::global()->bounded(256));
            }
            QVERIFY(file.seek(0));
            QCOMPARE(file.write(content), content.size());
        }
        const QByteArray before = fileHash(enrolled.database);
        HeldLock lock(enrolled.database);
        if (problem != u"lock")
            lock.release();

        QProcess collector;
        start(collector, enrolled.database, {QStringLiteral("--once")});
        QVERIFY(collector.waitForFinished(60000));
        const QString err = QString::fromUtf8(collector.readAllStandardError());
        QCOMPARE(collector.exitCode(), 1);
        QVERIFY2(err.contains(told), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("mirelant-collector: Could not write to the statistics database ")),
                 qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("Open a copy")), qPrintable(err));
        if (problem == u"lock")
            return;
        QCOMPARE(err.count(told), 1);
        QCOMPARE(fileHash(enrolled.database), before);
    }

    // The file deleted under a running collector is noticed; a copy put back
    // at its path is used from then on, and nothing gathered meanwhile is lost.
    void deletedFileIsNoticedAndTakenBack()
    {
        MIRELANT_REQUIRE_AGENTS();
        const Enrolled enrolled = enrol(families());
        const QString copy = enrolled.database + QStringLiteral(".copy");
        QVERIFY(QFile::copy(enrolled.database, copy)); // rows without the rediscovery's names
        QProcess collector;
        start(collector, enrolled.database, {QStringLiteral("--verbose")});
        QByteArray out;
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT(saw(collector, out, "cycle 1:", QProcess::StandardOutput), 60000);
        QVERIFY(QFile::remove(enrolled.database));
        QTRY_VERIFY_WITH_TIMEOUT(saw(collector, err, "was deleted or replaced"), 10000);
        QVERIFY(QFile::copy(copy, enrolled.database));
        QTRY_VERIFY_WITH_TIMEOUT(saw(collector, err, "is back; the collector writes to it again"), 10000);
        ::kill(pid_t(collector.processId()), SIGTERM);
        QVERIFY(collector.waitForFinished(30000));
        err += collector.readAllStandardError();
        QVERIFY2(collector.exitCode() == 0, err.constData());
        const QStringList names = systemNames(enrolled.database);
        QCOMPARE(names.size(), enrolled.ids.size());
        QVERIFY2(!names.contains(QString()), qPrintable(names.join(u',')));
    }

    // One file, one writer: a second collector (or a window) is told who
    // writes the file and refused while the first runs, however it ends.
    void secondWriterIsRefused_data()
    {
        QTest::addColumn<int>("ending");
        QTest::newRow("first ends") << int(SIGTERM);
        QTest::newRow("first killed") << int(SIGKILL);
    }

    void secondWriterIsRefused()
    {
        QFETCH(int, ending);
        const QString database = mEnv.path(QStringLiteral("writers-%1.CPUDB").arg(++mRun));
        QVERIFY(StatsDatabase::createFromTemplate(AppPaths::resourcePath(QStringLiteral("Mirelant.Template")), database,
                                                  true));
        QProcess first;
        prepare(first);
        first.setArguments({QStringLiteral("--database"), database, QStringLiteral("--verbose")});
        first.start();
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT(saw(first, out, "cycle 1:", QProcess::StandardOutput), 30000);

        const QString holder = QStringLiteral("It is being written by mirelant-collector (process %1 on %2, since ")
                                   .arg(first.processId())
                                   .arg(QHostInfo::localHostName());
        QProcess second;
        prepare(second);
        second.setArguments({QStringLiteral("--database"), database, QStringLiteral("--once")});
        second.start();
        QVERIFY(second.waitForFinished(30000));
        const QString err = QString::fromUtf8(second.readAllStandardError());
        QCOMPARE(second.exitCode(), 1);
        QVERIFY2(err.startsWith(QStringLiteral("mirelant-collector: Cannot open ") + database + u'\n' + holder),
                 qPrintable(err));
        {
            Settings settings;
            Application window(settings);
            QString message;
            QVERIFY(!window.OpenDatabase(database, false, &message));
            QVERIFY2(message.contains(holder), qPrintable(message));
            // Nor does the window's New command overwrite it.
            const QByteArray before = fileHash(database);
            window.CreateDatabase(database, true);
            QCOMPARE(fileHash(database), before);
        }

        ::kill(pid_t(first.processId()), ending);
        QVERIFY(first.waitForFinished(30000));
        QProcess third;
        prepare(third);
        third.setArguments({QStringLiteral("--database"), database, QStringLiteral("--once")});
        third.start();
        QVERIFY(third.waitForFinished(30000));
        QVERIFY2(third.exitCode() == 0, third.readAllStandardError().constData());
    }

    void databaseThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("missing file") << mEnv.path(QStringLiteral("no-such-folder/stats.mdb"));
        const QString text = mEnv.path(QStringLiteral("notes.txt"));
        QFile notes(text);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not a database\n");
        QTest::newRow("not a database") << text;
    }

    void databaseThatCannotBeOpened()
    {
        QFETCH(QString, file);
        QProcess collector;
        prepare(collector);
        collector.setArguments({QStringLiteral("--database"), file, QStringLiteral("--once")});
        collector.start();
        QVERIFY(collector.waitForFinished(30000));
        QCOMPARE(collector.exitStatus(), QProcess::NormalExit);
        QCOMPARE(collector.exitCode(), 1);
        const QString err = QString::fromUtf8(collector.readAllStandardError());
        QVERIFY2(err.startsWith(QStringLiteral("mirelant-collector: Cannot open ") + file + u'\n'), qPrintable(err));
        QVERIFY(collector.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCollector)
#include "tst_collector.moc"
