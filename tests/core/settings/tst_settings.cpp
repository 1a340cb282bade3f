#include "support/manualclock.h"
#include "core/settings/settings.h"
#include "core/common/clock.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

class TestSettings : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    ManualClock *mClock = nullptr;

    static std::unique_ptr<QSettings> store()
    {
        auto s = std::make_unique<QSettings>(QStringLiteral("Mirelant"), QStringLiteral("Mirelant"));
        s->beginGroup(QStringLiteral("Settings"));
        return s;
    }

private Q_SLOTS:
    void init()
    {
        mEnv.clearSettings();
        mClock = mEnv.installClock(QDateTime(QDate(2026, 6, 1), QTime(10, 0)));
    }

    void firstRunWritesRetentionAndDatabasePathOnly()
    {
        Settings settings;
        const auto s = store();
        QCOMPARE(s->value(QStringLiteral("Statistics Retention")).toString(), QStringLiteral("90"));
        const QString path = s->value(QStringLiteral("Database Filename")).toString();
        QVERIFY(path.endsWith(QDir::separator() + QStringLiteral("Mirelant.CPUDB")));
        QCOMPARE(settings.DatabaseName(), QStringLiteral("Mirelant.CPUDB"));
        for (const char *key : {"Poll Interval", "ReDiscovery Interval", "Stat Sync Interval",
                                "MIB Table Refresh Rate", "SNMP Timeout", "SNMP Retries", "Columns"})
            QVERIFY2(!s->contains(QString::fromLatin1(key)), key);
    }

    void defaults()
    {
        Settings settings;
        QCOMPARE(settings.PollInterval(), qint16(120));
        QCOMPARE(settings.ReDiscoveryInterval(), qint16(3600));
        QCOMPARE(settings.StatSyncInterval(), qint16(2));
        QCOMPARE(settings.MIBTableRefreshRate(), qint16(60));
        QCOMPARE(settings.StatRetention(), qint16(90));
        QCOMPARE(settings.SNMPTimeout(), 2500);
        QCOMPARE(settings.SNMPRetries(), qint16(2));
        QCOMPARE(settings.SNMPPort(), quint16(161));
        QCOMPARE(settings.SNMPVersion(), QStringLiteral("2c"));
        QCOMPARE(settings.Columns(), QStringLiteral("0,16,1,8,7,14,19,15,13"));
        QCOMPARE(settings.NextArchive(), Clock::now().addSecs(3600));
    }

    void cachedSetterClamps_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("stored");
        QTest::newRow("poll low") << "Poll Interval" << 10 << 30;
        QTest::newRow("poll high") << "Poll Interval" << 9000 << 7200;
        QTest::newRow("poll in range") << "Poll Interval" << 300 << 300;
        QTest::newRow("mib low") << "MIB Table Refresh Rate" << 1 << 30;
        QTest::newRow("mib high") << "MIB Table Refresh Rate" << 8000 << 7200;
        QTest::newRow("sync low") << "Stat Sync Interval" << 0 << 1;
        QTest::newRow("sync high") << "Stat Sync Interval" << 31 << 30;
        QTest::newRow("rediscovery low") << "ReDiscovery Interval" << 5 << 60;
        QTest::newRow("retention low") << "Statistics Retention" << 0 << 1;
        QTest::newRow("retention high") << "Statistics Retention" << 5000 << 1825;
    }
    void cachedSetterClamps()
    {
        QFETCH(QString, key);
        QFETCH(int, input);
        QFETCH(int, stored);
        Settings settings;
        QSignalSpy changed(&settings, &Settings::Changed);
        const auto value = qint16(input);
        if (key == QLatin1String("Poll Interval"))
            settings.setPollInterval(value);
        else if (key == QLatin1String("MIB Table Refresh Rate"))
            settings.setMIBTableRefreshRate(value);
        else if (key == QLatin1String("Stat Sync Interval"))
            settings.setStatSyncInterval(value);
        else if (key == QLatin1String("ReDiscovery Interval"))
            settings.setReDiscoveryInterval(value);
        else
            settings.setStatRetention(value);
        QCOMPARE(store()->value(key).toString(), QString::number(stored));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toString(), key);
        QCOMPARE(changed.first().at(1).toInt(), stored);
    }

    void cachedSetterWithSameValueSavesNothing()
    {
        Settings settings;
        settings.setPollInterval(300);
        QSignalSpy changed(&settings, &Settings::Changed);
        settings.setPollInterval(300);
        settings.setPollInterval(9000);
        settings.setPollInterval(7200); // same as the clamped value above
        QCOMPARE(changed.count(), 1);
    }

    void alwaysReadOptionsSaveEveryTime()
    {
        Settings settings;
        QSignalSpy changed(&settings, &Settings::Changed);
        settings.setSNMPTimeout(2500);
        settings.setSNMPTimeout(2500);
        QCOMPARE(changed.count(), 2);
        settings.setSNMPTimeout(50);
        QCOMPARE(settings.SNMPTimeout(), 100);
        settings.setSNMPTimeout(99999);
        QCOMPARE(settings.SNMPTimeout(), 5000);
        settings.setSNMPRetries(0);
        QCOMPARE(settings.SNMPRetries(), qint16(1));
        settings.setSNMPRetries(9);
        QCOMPARE(settings.SNMPRetries(), qint16(5));
        settings.setSNMPPort(0);
        QCOMPARE(settings.SNMPPort(), quint16(1));
        settings.setSNMPPort(70000);
        QCOMPARE(settings.SNMPPort(), quint16(65535));
        settings.setSNMPVersion(QStringLiteral("1"));
        QCOMPARE(settings.SNMPVersion(), QStringLiteral("1"));
        settings.setSNMPVersion(QStringLiteral("3"));
        QCOMPARE(settings.SNMPVersion(), QStringLiteral("2c"));
    }

    void alwaysReadOptionsFollowTheStore()
    {
        Settings settings;
        store()->setValue(QStringLiteral("SNMP Timeout"), QStringLiteral("1234"));
        store()->setValue(QStringLiteral("Columns"), QStringLiteral("0,1"));
        QCOMPARE(settings.SNMPTimeout(), 1234);
        QCOMPARE(settings.Columns(), QStringLiteral("0,1"));
    }

    void unreadableStoredNumberFallsBackToDefault()
    {
        store()->setValue(QStringLiteral("Poll Interval"), QStringLiteral("often"));
        store()->setValue(QStringLiteral("SNMP Retries"), QStringLiteral(""));
        Settings settings;
        QCOMPARE(settings.PollInterval(), qint16(120));
        QCOMPARE(settings.SNMPRetries(), qint16(2));
    }

    void refreshDoesNotClampOrSave()
    {
        store()->setValue(QStringLiteral("Poll Interval"), QStringLiteral("5"));
        Settings settings;
        QCOMPARE(settings.PollInterval(), qint16(5));
        QCOMPARE(store()->value(QStringLiteral("Poll Interval")).toString(), QStringLiteral("5"));
    }

    void retentionWithSameValueStillMovesNextArchive()
    {
        Settings settings;
        QSignalSpy changed(&settings, &Settings::Changed);
        mClock->advanceSeconds(600);
        settings.setStatRetention(90);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(settings.NextArchive(), Clock::now().addSecs(3600));
    }

    void columnName_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "IP Address";
        QTest::newRow("8") << 8 << "Machine Type Icon";
        QTest::newRow("19") << 19 << "CPU Load BarGraph";
        QTest::newRow("20") << 20 << "Alert";
        QTest::newRow("21") << 21 << "Device Profile";
        QTest::newRow("22") << 22 << "";
        QTest::newRow("-1") << -1 << "";
    }
    void columnName()
    {
        QFETCH(int, id);
        QFETCH(QString, name);
        QCOMPARE(Settings::ColumnName(qint16(id)), name);
    }

    void databaseFilenameSeparators_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("name");
#ifdef Q_OS_WIN
        QTest::newRow("forward slashes") << QStringLiteral("C:/data/stats/x.CPUDB")
                                         << QStringLiteral("C:\\data\\stats\\x.CPUDB") << QStringLiteral("x.CPUDB");
        QTest::newRow("mixed") << QStringLiteral("C:/data\\stats/x.CPUDB")
                               << QStringLiteral("C:\\data\\stats\\x.CPUDB") << QStringLiteral("x.CPUDB");
#else
        // A backslash is part of a file or folder name here, never a separator.
        QTest::newRow("backslash in the file name") << QStringLiteral("/data/stats/a\\b.CPUDB")
                                                    << QStringLiteral("/data/stats/a\\b.CPUDB")
                                                    << QStringLiteral("a\\b.CPUDB");
        QTest::newRow("backslash in a folder name") << QStringLiteral("/data\\stats/x.CPUDB")
                                                    << QStringLiteral("/data\\stats/x.CPUDB") << QStringLiteral("x.CPUDB");
#endif
    }
    void databaseFilenameSeparators()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        QFETCH(QString, name);
        {
            Settings settings;
            QSignalSpy changed(&settings, &Settings::Changed);
            settings.setDatabaseFilename(given);
            QCOMPARE(settings.DatabaseFilename(), stored);
            QCOMPARE(settings.DatabaseName(), name);
            QCOMPARE(store()->value(QStringLiteral("Database Filename")).toString(), stored);
            settings.setDatabaseFilename(stored);
            QCOMPARE(changed.count(), 1);
        }
        // The next start reads the same path back.
        Settings next;
        QCOMPARE(next.DatabaseFilename(), stored);
        QCOMPARE(next.DatabaseName(), name);
    }

    void databaseNameKeptForPathWithoutFolder()
    {
        Settings settings;
        const QString before = settings.DatabaseName();
        settings.setDatabaseFilename(QStringLiteral("bare.CPUDB"));
        QCOMPARE(settings.DatabaseFilename(), QStringLiteral("bare.CPUDB"));
        QCOMPARE(settings.DatabaseName(), before);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
