// Bad option values given to the real collector program, in its settings
// file or on its command line: each is refused with a line naming the key,
// the value and the range, and none is used as it is.
#include "core/app/application.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/settings/settings.h"
#include "support/testenvironment.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUdpSocket>

class TestCollectorSettings : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    int mRun = 0;

    // A database with one device whose agent never answers (a bound UDP
    // socket nobody reads), so a cycle lasts as long as the SNMP time-out says.
    QString silentDeviceDatabase()
    {
        const QString path = mEnv.path(QStringLiteral("silent-%1.CPUDB").arg(++mRun));
        Settings settings;
        Application application(settings);
        application.CreateDatabase(path, true);
        if (!application.OpenDatabase(path, false))
            return {};
        application.NetDevices().Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"), DEVICETYPE_NETSNMP_SERVER);
        application.CloseDatabase();
        return path;
    }

    static int sampleCount(const QString &path)
    {
        int count = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
            db.setDatabaseName(path);
            QSqlQuery query(db);
            if (db.open() && query.exec(QStringLiteral("Select Count(*) From CPULoad")) && query.next())
                count = query.value(0).toInt();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("count"));
        return count;
    }

private Q_SLOTS:
    void badValue_data()
    {
        QTest::addColumn<QString>("key");         // a settings-file key, or empty
        QTest::addColumn<QString>("stored");      // its value in the settings file
        QTest::addColumn<QStringList>("options"); // command-line options besides the database and --once
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line"); // expected on standard error

        QTest::newRow("retention below one day")
            << "Statistics Retention"
            << "-7" << QStringList() << 0
            << "Statistics Retention \"-7\" refused: it must be a whole number of days from 1 to 1825. The stored "
               "value is kept and no load samples are deleted until it is set to a valid number of days.";
        QTest::newRow("retention as text")
            << "Statistics Retention"
            << "ninety" << QStringList() << 0
            << "Statistics Retention \"ninety\" refused: it must be a whole number of days from 1 to 1825.";
        QTest::newRow("SNMP time-out of 24 days")
            << "SNMP Timeout"
            << "2147483647" << QStringList() << 0
            << "SNMP Timeout \"2147483647\" refused: it must be a whole number of milliseconds from 100 to 5000. "
               "Using 2500.";
        QTest::newRow("retries as text") << "SNMP Retries"
                                         << "three" << QStringList() << 0
                                         << "SNMP Retries \"three\" refused: it must be a whole number from 1 to 5. "
                                            "Using 2.";
        QTest::newRow("poll interval as text")
            << "Poll Interval"
            << "often" << QStringList() << 0
            << "Poll Interval \"often\" refused: it must be a whole number of seconds from 30 to 7200. Using 120.";
        QTest::newRow("alert time-out overflowing a timer")
            << "AlertCommandTimeout"
            << "2147484" << QStringList() << 0
            << "AlertCommandTimeout \"2147484\" refused: it must be a whole number of seconds from 1 to 86400. "
               "Using 30.";
        QTest::newRow("SNMP version 3 in the settings")
            << "SNMP Version"
            << "3" << QStringList() << 0 << "SNMP Version \"3\" refused: it must be one of \"2c\", \"1\". Using 2c.";
        QTest::newRow("command line alert time-out overflowing a timer")
            << QString() << QString() << QStringList{QStringLiteral("--alert-timeout"), QStringLiteral("2147484")} << 1
            << "--alert-timeout \"2147484\" refused: it must be a whole number of seconds from 1 to 86400.";
        QTest::newRow("command line rate as text")
            << QString() << QString() << QStringList{QStringLiteral("--alert-rate"), QStringLiteral("many")} << 1
            << "--alert-rate \"many\" refused: it must be a whole number from 1 to 1000 (runs a minute).";
        QTest::newRow("command line port beyond 64 bits")
            << QString() << QString() << QStringList{QStringLiteral("--port"), QStringLiteral("99999999999999999999")}
            << 1 << "--port \"99999999999999999999\" refused: it must be a whole number from 1 to 65535.";
        QTest::newRow("command line port zero")
            << QString() << QString() << QStringList{QStringLiteral("--port"), QStringLiteral("0")} << 1
            << "--port \"0\" refused: it must be a whole number from 1 to 65535.";
    }

    void badValue()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, line);

        const QString database = silentDeviceDatabase();
        QVERIFY(!database.isEmpty());
        const int samplesBefore = sampleCount(database);
        // The agent's port: bound, never read, so every request times out.
        QUdpSocket silentAgent;
        QVERIFY(silentAgent.bind(QHostAddress::LocalHost, 0));

        const QString configHome = mEnv.path(QStringLiteral("config-%1").arg(mRun));
        const QString settingsFile = configHome + QStringLiteral("/Mirelant/Mirelant.conf");
        if (!key.isEmpty()) {
            QSettings file(settingsFile, QSettings::IniFormat);
            file.setValue(QStringLiteral("Settings/") + key, stored);
            // One second per try, so the row with the refused time-out shows the default at work.
            if (key != QLatin1String("SNMP Retries"))
                file.setValue(QStringLiteral("Settings/SNMP Retries"), QStringLiteral("1"));
        }

        QProcess collector;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        collector.setProcessEnvironment(env);
        QStringList arguments{QStringLiteral("--database"), database, QStringLiteral("--once")};
        if (!options.contains(QStringLiteral("--port")))
            arguments << QStringLiteral("--port") << QString::number(silentAgent.localPort());
        collector.start(QStringLiteral(MIRELANT_COLLECTOR), arguments + options);
        QElapsedTimer elapsed;
        elapsed.start();
        // The default time-out with two retries lasts 7.5 s; a time-out taken as
        // it was written would keep the cycle running for 24 days.
        QVERIFY2(collector.waitForFinished(30000), "the collector's one cycle did not end");
        const QString errors = QString::fromUtf8(collector.readAllStandardError());
        QCOMPARE(collector.exitStatus(), QProcess::NormalExit);
        QVERIFY2(collector.exitCode() == exitCode, qPrintable(errors));
        QVERIFY2(errors.contains(line), qPrintable(errors));
        if (!key.isEmpty()) {
            // The line names the settings file, and only once.
            QVERIFY2(errors.contains(settingsFile + QStringLiteral(": ") + line), qPrintable(errors));
            QCOMPARE(errors.count(line), 1);
            // The file keeps what was written in it.
            QCOMPARE(QSettings(settingsFile, QSettings::IniFormat).value(QStringLiteral("Settings/") + key).toString(),
                     stored);
            // The cycle ended and stored its sample.
            QCOMPARE(sampleCount(database), samplesBefore + 1);
        } else {
            QCOMPARE(sampleCount(database), samplesBefore);
        }
    }
};

QTEST_GUILESS_MAIN(TestCollectorSettings)
#include "tst_collectorsettings.moc"
