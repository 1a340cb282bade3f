// The collector monitoring into a database on a PostgreSQL server: the
// devices, samples, alerts and archive on the server as on a file; a server
// that cannot be reached at start; a server lost while the collector runs.
#include "core/alerts/alertevaluator.h"
#include "core/alerts/alertrule.h"
#include "core/app/application.h"
#include "core/app/collector.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"
#include "core/settings/settings.h"
#include "core/storage/statsconnection.h"
#include "core/storage/statsstore.h"
#include "support/manualclock.h"
#include "support/pgtestserver.h"
#include "support/testagents.h"
#include "support/testenvironment.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

class TestCollectorServer : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    PgTestServer mServer;
    int mRun = 0;

    // A fresh server database with a device of two agents that always answer; their ids.
    QList<qint32> enrol(const QString &uri)
    {
        QList<qint32> ids;
        Settings settings;
        Application application(settings);
        QString error;
        if (!application.OpenDatabase(uri, false, &error)) {
            qWarning().noquote() << error;
            return {};
        }
        for (const auto &[family, type] : {std::pair{TestAgents::Foundry, DEVICETYPE_FOUNDRY_ROUTER},
                                           std::pair{TestAgents::RapidCity, DEVICETYPE_RAPID_CITY_ROUTER}}) {
            const TestAgents::Agent agent = TestAgents::agent(family);
            if (NetDevice *device = application.NetDevices().Add(agent.address, agent.community, type))
                ids.append(device->ID());
        }
        application.CloseDatabase();
        return ids;
    }

    QString newDatabase()
    {
        const QString name = QStringLiteral("collector%1").arg(++mRun);
        QString error;
        if (!mServer.createDatabase(name, &error))
            qWarning().noquote() << error;
        return mServer.uri(name);
    }

    static qint64 sampleCount(const QString &uri)
    {
        QString error;
        const std::unique_ptr<StatsStore> store = openStatsStore(uri, QStringLiteral("check"), &error);
        return store ? store->sampleCount() : -1;
    }

    // The collector in this process on `uri`, polled by hand with a manual clock.
    struct Run
    {
        Settings settings;
        std::unique_ptr<Application> application;
        std::unique_ptr<Collector> collector;
        ManualClock *clock = nullptr;

        bool start(TestEnvironment &env, const QString &uri, QString *error)
        {
            clock = env.installClock(QDateTime(QDate::currentDate(), QTime(10, 0)));
            settings.setStatSyncInterval(1);
            application = std::make_unique<Application>(settings);
            CollectorOptions options;
            options.database = uri;
            options.port = TestAgents::agent(TestAgents::Foundry).port;
            collector = std::make_unique<Collector>(*application, options);
            if (!collector->start(error))
                return false;
            application->monitor().pollTimer()->stop(); // the test moves time
            return settle();
        }
        bool settle() const
        {
            Monitor &monitor = application->monitor();
            return QTest::qWaitFor([&monitor] { return !monitor.busy(); }, 15000);
        }
        // The next poll (a sample of every device), once its answers are in.
        bool nextPoll()
        {
            clock->advanceSeconds(settings.PollInterval() + 1);
            application->monitor().PollTimerTick();
            return settle();
        }
        bool written() const
        {
            Monitor &monitor = application->monitor();
            return QTest::qWaitFor([&monitor] { return !monitor.hasPendingWrites(); }, 15000);
        }
    };

private Q_SLOTS:
    void init() { mEnv.clearSettings(); }
    void cleanup() { Clock::install(nullptr); }

    // An address the program refuses, or a server that does not answer: one
    // line on standard error and exit code 1, the password never repeated.
    void unusableServerAtStart_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("told");
        const QString nowhere = mEnv.path(QStringLiteral("no-server-here"));
        QTest::newRow("no server") << QStringLiteral("postgresql:///stats?host=%1&user=monitor").arg(nowhere)
                                   << QStringLiteral("Cannot connect to postgresql:///stats");
        QTest::newRow("password in address")
            << QStringLiteral("postgresql://monitor:Secret42@localhost/stats") << QStringLiteral("holds a password");
        QTest::newRow("password option") << QStringLiteral("postgresql://monitor@localhost/stats?password=Secret42")
                                         << QStringLiteral("holds a password");
    }
    void unusableServerAtStart()
    {
        if (!PgTestServer::missing().isEmpty())
            QSKIP(qPrintable(PgTestServer::missing()));
        QFETCH(QString, uri);
        QFETCH(QString, told);
        QProcess collector;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), mEnv.path(QStringLiteral("collector-settings")));
        collector.setProcessEnvironment(env);
        collector.setProgram(QStringLiteral(MIRELANT_COLLECTOR));
        collector.setArguments({QStringLiteral("--database"), uri, QStringLiteral("--once")});
        collector.start();
        QVERIFY(collector.waitForFinished(60000));
        const QString err = QString::fromUtf8(collector.readAllStandardError());
        QCOMPARE(collector.exitCode(), 1);
        const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() == 1, qPrintable(err));
        QVERIFY2(lines.first().startsWith(QStringLiteral("mirelant-collector: ")), qPrintable(err));
        QVERIFY2(err.contains(told), qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("Secret42")), qPrintable(err));
    }

    // Devices, samples, alerts and the archive on the server, as on a file;
    // the boot times come back as they were written.
    void monitorsIntoServer()
    {
        MIRELANT_REQUIRE_PG(mServer);
        MIRELANT_REQUIRE_AGENTS();
        const QString uri = newDatabase();
        const QList<qint32> ids = enrol(uri);
        QCOMPARE(ids.size(), 2);

        QDateTime boot;
        {
            Run run;
            QString error;
            QVERIFY2(run.start(mEnv, uri, &error), qPrintable(error));
            QCOMPARE(run.application->DatabaseFilename(), uri);
            AlertRule rule;
            rule.warningLevel = 1;
            rule.criticalLevel = 2;
            rule.clearMargin = 0.5;
            rule.durationSamples = 1;
            QVERIFY(run.application->monitor().saveAlertRule(0, rule));
            for (int poll = 0; poll < 3; ++poll)
                QVERIFY(run.nextPoll());
            QVERIFY(run.written());
            NetDevice *device = run.application->NetDevices().ItemById(ids.first());
            QVERIFY(device);
            QVERIFY2(!device->SysName().isEmpty(), "the rediscovery's answers reach the row");
            boot = device->LastBoot();
            QVERIFY(boot.isValid());
            run.collector->stop();
            QVERIFY(run.written());
        }
        QCOMPARE(sampleCount(uri), qint64(2 * 3));

        // Read back by a new program: rows, boot time, alert rule and history.
        Settings settings;
        Application application(settings);
        QVERIFY(application.OpenDatabase(uri, false));
        QCOMPARE(application.NetDevices().ItemById(ids.first())->LastBoot(), boot);
        QCOMPARE(application.monitor().alerts().rule(ids.first()).criticalLevel, 2.0);
        QString error;
        const std::unique_ptr<StatsStore> store = openStatsStore(uri, QStringLiteral("check"), &error);
        QVERIFY2(store, qPrintable(error));
        QVERIFY(!store->alerts().history(-1).isEmpty());
        // The archive with a retention of one day keeps today's samples.
        application.ArchiveData();
        QCOMPARE(store->sampleCount(), qint64(2 * 3));
    }

    // The server stopped for several polls and started again: the samples of
    // those polls wait in memory, the collector connects again and writes
    // them all, once each. With a bound smaller than the outage the oldest
    // are dropped and told.
    void serverStoppedMidRun_data()
    {
        QTest::addColumn<int>("bound");
        QTest::addColumn<int>("dropped");
        QTest::newRow("within the bound") << int(NetDevices::DefaultSampleBacklog) << 0;
        QTest::newRow("bound passed") << 4 << 2; // 2 devices x 3 polls held, 4 kept
    }
    void serverStoppedMidRun()
    {
        QFETCH(int, bound);
        QFETCH(int, dropped);
        MIRELANT_REQUIRE_PG(mServer);
        MIRELANT_REQUIRE_AGENTS();
        const QString uri = newDatabase();
        const QList<qint32> ids = enrol(uri);
        QCOMPARE(ids.size(), 2);

        Run run;
        QString error;
        QVERIFY2(run.start(mEnv, uri, &error), qPrintable(error));
        NetDevices &devices = run.application->NetDevices();
        devices.setSampleBacklogLimit(bound);
        QSignalSpy failed(&devices, &NetDevices::DatabaseWriteFailed);
        QSignalSpy recovered(&devices, &NetDevices::DatabaseWritesRecovered);
        QSignalSpy told(&devices, &NetDevices::SamplesDropped);
        QVERIFY(run.nextPoll());
        QVERIFY(run.written());
        QCOMPARE(sampleCount(uri), qint64(2));

        QVERIFY(mServer.stop(&error));
        for (int poll = 0; poll < 3; ++poll)
            QVERIFY(run.nextPoll());
        QCOMPARE(failed.size(), 1); // told once, not per poll
        QVERIFY2(failed.first().first().toString().startsWith(QStringLiteral("The database server cannot be reached")),
                 qPrintable(failed.first().first().toString()));
        QCOMPARE(devices.pendingWrites().samples, qsizetype(std::min(6, bound)));
        QCOMPARE(devices.droppedSamples(), qint64(dropped));

        // Back once the back-off allows: the held samples are written first,
        // before a new poll adds to them.
        QVERIFY2(mServer.start(&error), qPrintable(error));
        run.clock->advanceSeconds(StatsConnection::LastRetryMs / 1000);
        run.application->monitor().flush();
        QVERIFY(run.written());
        QCOMPARE(recovered.size(), 1);
        QCOMPARE(sampleCount(uri), qint64(2 + 6 - dropped));
        QVERIFY(run.nextPoll());
        QVERIFY(run.written());
        QCOMPARE(told.size(), dropped > 0 ? 1 : 0);
        if (dropped > 0)
            QVERIFY2(told.first().first().toString().startsWith(QStringLiteral("2 load samples taken from ")),
                     qPrintable(told.first().first().toString()));
        run.collector->stop();
        QVERIFY(run.written());
        QCOMPARE(sampleCount(uri), qint64(2 * 5 - dropped));
    }

    // After a loss the connection is tried again at once, then after 1 s,
    // 2 s, 4 s ... (Clock time), never in between.
    void reconnectionBacksOff()
    {
        MIRELANT_REQUIRE_PG(mServer);
        const QString uri = newDatabase();
        ManualClock *clock = mEnv.installClock(QDateTime(QDate::currentDate(), QTime(10, 0)));
        StatsConnection connection(QStringLiteral("backoff"));
        QString error;
        QVERIFY2(connection.openServer(uri, &error), qPrintable(error));
        QVERIFY(connection.ensureConnected(&error));

        QVERIFY(mServer.stop(&error));
        connection.connectionSuspect();
        QVERIFY(!connection.ensureConnected(&error)); // tried at once
        QVERIFY2(error.contains(QStringLiteral("Cannot connect")), qPrintable(error));
        QVERIFY2(mServer.start(&error), qPrintable(error));
        clock->advanceSeconds(0);
        QVERIFY(!connection.ensureConnected(&error)); // 1 s not over
        QVERIFY2(error.contains(QStringLiteral("next attempt")), qPrintable(error));
        clock->advanceSeconds(1);
        QVERIFY2(connection.ensureConnected(&error), qPrintable(error));
        QCOMPARE(connection.location(), uri);
        QSqlQuery query(connection.database());
        QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM NetDevices")));
    }

    // Two collector processes on one database share its devices out: once
    // the second has joined, each cycle of each polls one of the two devices,
    // and no device has two samples of one slot.
    void sharedAmongCollectors()
    {
        MIRELANT_REQUIRE_PG(mServer);
        MIRELANT_REQUIRE_AGENTS();
        const QString uri = newDatabase();
        const QList<qint32> ids = enrol(uri);
        QCOMPARE(ids.size(), 2);
        QString error;
        {
            // Far apart among the shards, so each collector's share holds one.
            const std::unique_ptr<StatsStore> store = openStatsStore(uri, QStringLiteral("move"), &error);
            QVERIFY2(store, qPrintable(error));
            QSqlQuery query(store->database());
            QVERIFY(query.exec(QStringLiteral("UPDATE NetDevices SET NetDeviceID = NetDeviceID + 200 WHERE "
                                              "NetDeviceID = %1")
                                   .arg(ids.last())));
        }
        struct Process
        {
            std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
            QString out;
            // Devices polled in each finished cycle, from the summary lines.
            QList<int> cycles()
            {
                out += QString::fromUtf8(process->readAllStandardOutput());
                static const QRegularExpression line(QStringLiteral("cycle \\d+: (\\d+) devices"));
                QList<int> devices;
                for (auto it = line.globalMatch(out); it.hasNext();)
                    devices.append(it.next().captured(1).toInt());
                return devices;
            }
        };
        const auto launch = [&](const QString &name) {
            Process run;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), mEnv.path(QStringLiteral("settings-") + name));
            env.insert(QStringLiteral("MIRELANT_TEST_LEASE_MS"), QStringLiteral("1200"));
            run.process->setProcessEnvironment(env);
            run.process->setProgram(QStringLiteral(MIRELANT_COLLECTOR));
            run.process->setArguments({QStringLiteral("--database"), uri, QStringLiteral("--port"),
                                       QString::number(TestAgents::agent(TestAgents::Foundry).port),
                                       QStringLiteral("--verbose"), QStringLiteral("--poll-interval"),
                                       QStringLiteral("30"), QStringLiteral("--stat-sync-interval"),
                                       QStringLiteral("1")});
            run.process->start();
            return run;
        };
        Process first = launch(QStringLiteral("first"));
        QVERIFY(first.process->waitForStarted());
        // Alone, the first holds every shard.
        QVERIFY2(QTest::qWaitFor([&] { return !first.cycles().isEmpty(); }, 20000),
                 qPrintable(first.out + QString::fromUtf8(first.process->readAllStandardError())));
        QCOMPARE(first.cycles().first(), 2);
        Process second = launch(QStringLiteral("second"));
        QVERIFY(second.process->waitForStarted());
        QVERIFY2(QTest::qWaitFor([&] { return first.cycles().size() >= 2 && second.cycles().size() >= 2; }, 50000),
                 qPrintable(first.out + u'|' + second.out));
        QCOMPARE(first.cycles().at(1), 1);
        QCOMPARE(second.cycles().at(1), 1);
        for (Process *run : {&first, &second}) {
            run->process->terminate();
            QVERIFY(run->process->waitForFinished(20000));
            QCOMPARE(run->process->exitCode(), 0);
        }
        const std::unique_ptr<StatsStore> store = openStatsStore(uri, QStringLiteral("check"), &error);
        QVERIFY2(store, qPrintable(error));
        QSqlQuery query(store->database());
        QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM (SELECT NetDeviceID FROM CPULoad GROUP BY "
                                          "NetDeviceID, floor(extract(epoch FROM DateTime) / 15) "
                                          "HAVING COUNT(*) > 1) twice")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 0);
        // Both stopped in order: no heartbeat and no lease is left.
        QVERIFY(query.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM Collectors) + (SELECT COUNT(*) FROM "
                                          "ShardLeases WHERE Owner IS NOT NULL)")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCollectorServer)
#include "tst_collectorserver.moc"
