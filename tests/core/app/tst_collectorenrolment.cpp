// mirelant-collector --add and --add-list, run as the real program against
// recordings of current devices served by snmpsimd, then --once on the
// database they filled.
#include "core/app/application.h"
#include "core/settings/settings.h"
#include "support/testagents.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

class TestCollectorEnrolment : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;

    struct Run
    {
        int code = -1;
        QString out;
        QString err;
    };

    Run collector(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), mEnv.path(QStringLiteral("collector-settings")));
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(MIRELANT_COLLECTOR));
        process.setArguments(arguments);
        process.start();
        Run run;
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
            return run;
        run.code = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    QString emptyDatabase()
    {
        const QString path = mEnv.path(QStringLiteral("enrol.CPUDB"));
        QFile::remove(path);
        Settings settings;
        Application application(settings);
        application.CreateDatabase(path, true);
        return path;
    }

    // Profile and last sample of every device, by address and community.
    static QMap<QString, std::pair<QString, int>> devices(const QString &path)
    {
        QMap<QString, std::pair<QString, int>> result;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery query(db);
                query.exec(QStringLiteral("Select d.Community, d.Profile, (Select Load From CPULoad c Where "
                                          "c.NetDeviceID = d.NetDeviceID Order By DateTime Desc Limit 1) "
                                          "From NetDevices d"));
                while (query.next())
                    result.insert(query.value(0).toString(),
                                  {query.value(1).toString(), query.value(2).isNull() ? -100 : query.value(2).toInt()});
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return result;
    }

private Q_SLOTS:
    void addThenOnce()
    {
        MIRELANT_REQUIRE_AGENTS();
        const TestAgents::Agent agent = TestAgents::agent(TestAgents::CiscoProcess);
        const QString port = QString::number(agent.port);
        const QString database = emptyDatabase();

        // One device: its name, profile and first load.
        Run run =
            collector({QStringLiteral("--database"), database, QStringLiteral("--add"), agent.address,
                       QStringLiteral("--community"), QStringLiteral("profile-junos"), QStringLiteral("--port"), port});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("mx-edge\tJunos\t5 %\n"));

        // The same address again is refused.
        run = collector({QStringLiteral("--database"), database, QStringLiteral("--add"), agent.address,
                         QStringLiteral("--community"), QStringLiteral("profile-fortigate"), QStringLiteral("--port"),
                         port});
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(QStringLiteral("is already being monitored.")), qPrintable(run.err));

        // A list: two devices on other simulated addresses, one unknown profile.
        const QString list = mEnv.path(QStringLiteral("devices.csv"));
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QString second = TestAgents::agent(TestAgents::CiscoAvgBusy).address;
        const QString third = TestAgents::agent(TestAgents::Foundry).address;
        const QString fourth = TestAgents::agent(TestAgents::RapidCity).address;
        file.write(QStringLiteral("address,community,port,profile\n%1,profile-huawei-vrp,%2,\n%3,profile-fortigate,,\n"
                                  "%4,profile-procurve,,NoSuchProfile\n")
                       .arg(second, port, third, fourth)
                       .toUtf8());
        file.close();
        run = collector({QStringLiteral("--database"), database, QStringLiteral("--add-list"), list,
                         QStringLiteral("--port"), port});
        QCOMPARE(run.code, 2);
        QCOMPARE(run.out, QStringLiteral("[1/3] agg-2\tHuawei VRP\t10 %\n[2/3] fw-branch\tFortiGate\t9 %\n"));
        QCOMPARE(run.err, QStringLiteral("[3/3] No device profile is named \"NoSuchProfile\"\n"));

        // A cycle of the collector reads them through their profiles.
        run = collector(
            {QStringLiteral("--database"), database, QStringLiteral("--port"), port, QStringLiteral("--once")});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const auto stored = devices(database);
        QCOMPARE(stored.size(), 3);
        QCOMPARE(stored.value(QStringLiteral("profile-junos")), std::make_pair(QStringLiteral("Junos"), 5));
        QCOMPARE(stored.value(QStringLiteral("profile-huawei-vrp")), std::make_pair(QStringLiteral("Huawei VRP"), 10));
        QCOMPARE(stored.value(QStringLiteral("profile-fortigate")), std::make_pair(QStringLiteral("FortiGate"), 9));
    }

    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no database") << QStringList{QStringLiteral("--add"), QStringLiteral("10.0.0.1"),
                                                    QStringLiteral("--community"), QStringLiteral("public")}
                                     << "need --database";
        QTest::newRow("no community") << QStringList{QStringLiteral("--database"), QStringLiteral("x"),
                                                     QStringLiteral("--add"), QStringLiteral("10.0.0.1")}
                                      << "--add needs an address and --community";
        QTest::newRow("both") << QStringList{QStringLiteral("--database"), QStringLiteral("x"),
                                             QStringLiteral("--add"),      QStringLiteral("10.0.0.1"),
                                             QStringLiteral("--add-list"), QStringLiteral("l.csv")}
                              << "either --add or --add-list";
        QTest::newRow("bad port") << QStringList{QStringLiteral("--database"),  QStringLiteral("x"),
                                                 QStringLiteral("--add"),       QStringLiteral("10.0.0.1"),
                                                 QStringLiteral("--community"), QStringLiteral("c"),
                                                 QStringLiteral("--port"),      QStringLiteral("0")}
                                  << "--port needs a number";
    }

    void badCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Run run = collector(arguments);
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TestCollectorEnrolment)
#include "tst_collectorenrolment.moc"
