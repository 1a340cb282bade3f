// The headless collector, run as the real program against the test agents.
#include "core/alerts/alertevaluator.h"
#include "core/app/application.h"
#include "core/app/collector.h"
#include "core/devices/netsnmpserver.h"
#include "core/monitor/monitor.h"
#include "support/manualclock.h"
#include "core/common/apppaths.h"
#include "core/credentials/snmpaccess.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/settings/settings.h"
#include "core/storage/statsdatabase.h"
#include "support/testagents.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QUdpSocket>
#include <QTest>

#include <csignal>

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
        // One summary line for the one cycle.
        QVERIFY2(out.startsWith(QStringLiteral("cycle 1: %1 devices, ").arg(enrolled.ids.size())), qPrintable(out));
        QCOMPARE(out.count(u'\n'), 1);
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
        QVERIFY2(out.startsWith(QStringLiteral("cycle 1: 6 devices, 0 answered, 6 failed, ")), qPrintable(out));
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
        QTRY_VERIFY_WITH_TIMEOUT((out += collector.readAllStandardOutput()).startsWith("cycle 1:"), 60000);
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
        QVERIFY2(out.startsWith(QStringLiteral("cycle 1: 1 devices, 0 answered, 1 failed, ")), qPrintable(out));
        // Its load was never read: logged as unknown.
        QCOMPARE(loadsPerDevice(database).values(), QList<QList<int>>{QList<int>{-1}});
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
