/*
 * Tests Settings against a QSettings store that is emptied before each test, with a manual clock
 * installed so values derived from Clock::now are exact. store() opens the same store and group
 * Settings uses. Tests write raw text into it before building a Settings, or read back what a
 * setter wrote. The tests cover first-run writes, defaults, clamping setters and their Changed
 * signals, refusals of bad stored values with their logged lines, the held retention, column names
 * and database path separators.
 */
#include "support/manualclock.h"
#include "core/settings/settings.h"
#include "core/alerts/alertcommand.h"
#include "core/common/clock.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <functional>

class TestSettings : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    // Returned by installClock in init; tests advance it to move Clock::now.
    ManualClock *mClock = nullptr;

    // Each call returns its own QSettings on the "Settings" group, so what Settings wrote is read
    // back through the backing store.
    static std::unique_ptr<QSettings> store()
    {
        auto s = std::make_unique<QSettings>(QStringLiteral("Mirelant"), QStringLiteral("Mirelant"));
        s->beginGroup(QStringLiteral("Settings"));
        return s;
    }

private Q_SLOTS:
    void init()
    {
        // Cleared before every test and every data row, so no value carries over from one to the
        // next.
        mEnv.clearSettings();
        mClock = mEnv.installClock(QDateTime(QDate(2026, 6, 1), QTime(10, 0)));
    }

    // On a first run only the retention ("90") and the database path are written; the options
    // checked in the loop stay absent, so they come from defaults when read.
    void firstRunWritesRetentionAndDatabasePathOnly()
    {
        Settings settings;
        const auto s = store();
        QCOMPARE(s->value(QStringLiteral("Statistics Retention")).toString(), QStringLiteral("90"));
        const QString path = s->value(QStringLiteral("Database Filename")).toString();
        // The stored path is full, ending in a separator and the file name, while DatabaseName
        // gives the bare file name.
        QVERIFY(path.endsWith(QDir::separator() + QStringLiteral("Mirelant.CPUDB")));
        QCOMPARE(settings.DatabaseName(), QStringLiteral("Mirelant.CPUDB"));
        for (const char *key : {"Poll Interval", "ReDiscovery Interval", "Stat Sync Interval",
                                "MIB Table Refresh Rate", "SNMP Timeout", "SNMP Retries", "Columns"})
            QVERIFY2(!s->contains(QString::fromLatin1(key)), key);
    }

    // Read from an empty store; NextArchive is one hour after the manual clock's time, so it can
    // be compared exactly.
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

    // Each row pairs an input with the value kept after clamping, e.g. a poll of 10 becomes 30 and
    // 9000 becomes 7200; a sync of 0 becomes 1 and 31 becomes 30; a retention of 5000 becomes
    // 1825.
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
    // Each setter clamps, writes the clamped text to the store and emits Changed once with the key
    // and the clamped value.
    void cachedSetterClamps()
    {
        QFETCH(QString, key);
        QFETCH(int, input);
        QFETCH(int, stored);
        Settings settings;
        QSignalSpy changed(&settings, &Settings::Changed);
        // Every input is at most 9000, so the conversion to qint16 keeps it unchanged.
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

    // The first 300 is set before the spy. The second 300 matches the cache and emits nothing.
    // 9000 clamps to 7200 and emits once. 7200 then matches the cached clamped value and emits
    // nothing, so the count is 1.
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

    // Unlike the cached options, these emit Changed on every set, even an unchanged one. The
    // clamps read back as 50→100, 99999→5000, retries 0→1 and 9→5, port 0→1 and 70000→65535. A
    // version of "3" is not accepted, so "2c" is read back.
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

    // The values are written through another QSettings after the Settings is built, yet the
    // getters see them, because these options are read from the store on each call.
    void alwaysReadOptionsFollowTheStore()
    {
        Settings settings;
        store()->setValue(QStringLiteral("SNMP Timeout"), QStringLiteral("1234"));
        store()->setValue(QStringLiteral("Columns"), QStringLiteral("0,1"));
        QCOMPARE(settings.SNMPTimeout(), 1234);
        QCOMPARE(settings.Columns(), QStringLiteral("0,1"));
    }

    // A stored value that is not a number, or out of its range, is refused:
    // the option takes its default, the store keeps the text as it was, and one
    // line names the key, the value and the range.
    void refusedStoredValue_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // the value in use afterwards
        QTest::addColumn<QString>("refusal");
        // Builds the expected refusal, e.g. Poll Interval "5" gives: Poll Interval "5" refused: it
        // must be a whole number of seconds from 30 to 7200. Using 120. Out-of-range stored values
        // fall back to the default, not to the nearest bound as the setters do.
        const auto row = [](const char *key, const char *stored, const char *expected, const char *range) {
            QTest::addRow("%s=%s", key, stored)
                << QString::fromLatin1(key) << QString::fromLatin1(stored) << QString::fromLatin1(expected)
                << QStringLiteral("%1 \"%2\" refused: it must be %3. Using %4.")
                       .arg(QLatin1String(key), QLatin1String(stored), QLatin1String(range), QLatin1String(expected));
        };
        row("Poll Interval", "often", "120", "a whole number of seconds from 30 to 7200");
        row("Poll Interval", "5", "120", "a whole number of seconds from 30 to 7200");
        row("Poll Interval", "70000", "120", "a whole number of seconds from 30 to 7200");
        // A fraction is refused even though it lies within the range.
        row("Poll Interval", "60.5", "120", "a whole number of seconds from 30 to 7200");
        row("ReDiscovery Interval", "-1", "3600", "a whole number of seconds from 60 to 32767");
        row("Stat Sync Interval", "31", "2", "a whole number of minutes from 1 to 30");
        row("MIB Table Refresh Rate", "", "60", "a whole number of seconds from 30 to 7200");
        row("SNMP Timeout", "2147483647", "2500", "a whole number of milliseconds from 100 to 5000");
        // 20 digits is more than a 64-bit integer holds; that text is refused just as an in-range
        // type with an out-of-range value is.
        row("SNMP Timeout", "99999999999999999999", "2500", "a whole number of milliseconds from 100 to 5000");
        row("SNMP Retries", "", "2", "a whole number from 1 to 5");
        row("SNMP Retries", "0", "2", "a whole number from 1 to 5");
        row("SNMP Port", "70000", "161", "a whole number from 1 to 65535");
        row("SNMP Version", "3", "2c", "one of \"2c\", \"1\"");
        // 2147484 seconds is far above the 86400 allowed, so the default of 30 is used.
        row("AlertCommandTimeout", "2147484", "30", "a whole number of seconds from 1 to 86400");
        row("AlertCommandRate", "lots", "10", "a whole number from 1 to 1000 (runs a minute)");
    }
    // The raw text is stored before Settings is built. Each key maps to the getter that reads it;
    // the alert rows read through AlertCommandConfig::fromSettings, with timeoutMs turned into
    // seconds for the comparison.
    void refusedStoredValue()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QFETCH(QString, refusal);
        store()->setValue(key, stored);
        Settings settings;
        const QMap<QString, std::function<QString()>> readers{
            {QStringLiteral("Poll Interval"), [&] { return QString::number(settings.PollInterval()); }},
            {QStringLiteral("ReDiscovery Interval"), [&] { return QString::number(settings.ReDiscoveryInterval()); }},
            {QStringLiteral("Stat Sync Interval"), [&] { return QString::number(settings.StatSyncInterval()); }},
            {QStringLiteral("MIB Table Refresh Rate"), [&] { return QString::number(settings.MIBTableRefreshRate()); }},
            {QStringLiteral("SNMP Timeout"), [&] { return QString::number(settings.SNMPTimeout()); }},
            {QStringLiteral("SNMP Retries"), [&] { return QString::number(settings.SNMPRetries()); }},
            {QStringLiteral("SNMP Port"), [&] { return QString::number(settings.SNMPPort()); }},
            {QStringLiteral("SNMP Version"), [&] { return settings.SNMPVersion(); }},
            {QStringLiteral("AlertCommandTimeout"),
             [&] { return QString::number(AlertCommandConfig::fromSettings(settings).timeoutMs / 1000); }},
            {QStringLiteral("AlertCommandRate"),
             [&] { return QString::number(AlertCommandConfig::fromSettings(settings).perMinute); }},
        };
        QCOMPARE(readers.value(key)(), expected);
        QCOMPARE(readers.value(key)(), expected); // read twice: told once
        const QStringList lines = settings.Refusals();
        QCOMPARE(lines.size(), 1);
        // The refusal line starts with the store's file name and ends with ": " and the refusal
        // text.
        QVERIFY2(lines.constFirst().endsWith(QStringLiteral(": ") + refusal), qPrintable(lines.constFirst()));
        QVERIFY(lines.constFirst().startsWith(store()->fileName()));
        // A refusal never rewrites the store; the bad text stays for the user to correct.
        QCOMPARE(store()->value(key).toString(), stored);
    }

    // Surrounding spaces in " 300 " are accepted, and the upper bounds 5000 and 1825 are
    // inclusive.
    void goodStoredValuesAreTakenWithoutRefusal()
    {
        store()->setValue(QStringLiteral("Poll Interval"), QStringLiteral(" 300 "));
        store()->setValue(QStringLiteral("SNMP Timeout"), QStringLiteral("5000"));
        store()->setValue(QStringLiteral("Statistics Retention"), QStringLiteral("1825"));
        Settings settings;
        QCOMPARE(settings.PollInterval(), qint16(300));
        QCOMPARE(settings.SNMPTimeout(), 5000);
        QCOMPARE(settings.StatRetention(), qint16(1825));
        QVERIFY(!settings.RetentionHeld());
        QVERIFY(settings.Refusals().isEmpty());
    }

    // A retention that would delete history is never replaced by a guess: the
    // store keeps its text, nothing is pruned until a valid value is set.
    void refusedRetentionIsHeld_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("negative") << QStringLiteral("-7");
        QTest::newRow("zero") << QStringLiteral("0");
        QTest::newRow("text") << QStringLiteral("a week");
        // 65537 is above 32767, the largest qint16.
        QTest::newRow("beyond 16 bits") << QStringLiteral("65537");
    }
    // A held retention reads back as the upper bound 1825 and keeps the stored text. Its refusal
    // says nothing is deleted instead of naming a default. Setting 30 ends the hold and writes
    // "30".
    void refusedRetentionIsHeld()
    {
        QFETCH(QString, stored);
        store()->setValue(QStringLiteral("Statistics Retention"), stored);
        Settings settings;
        QVERIFY(settings.RetentionHeld());
        QCOMPARE(settings.StatRetention(), qint16(1825));
        QCOMPARE(store()->value(QStringLiteral("Statistics Retention")).toString(), stored);
        QCOMPARE(settings.Refusals().size(), 1);
        QVERIFY2(settings.Refusals().constFirst().contains(
                     QStringLiteral("Statistics Retention \"%1\" refused: it must be a whole number of days from 1 "
                                    "to 1825. The stored value is kept and no load samples are deleted")
                         .arg(stored)),
                 qPrintable(settings.Refusals().constFirst()));
        // A value chosen by the user ends the hold.
        settings.setStatRetention(30);
        QVERIFY(!settings.RetentionHeld());
        QCOMPARE(store()->value(QStringLiteral("Statistics Retention")).toString(), QStringLiteral("30"));
    }

    // With the clock 600 s later, setting the unchanged retention 90 emits no Changed but still
    // moves NextArchive to the new now plus 3600 s, so 4200 s after the start.
    void retentionWithSameValueStillMovesNextArchive()
    {
        Settings settings;
        QSignalSpy changed(&settings, &Settings::Changed);
        mClock->advanceSeconds(600);
        settings.setStatRetention(90);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(settings.NextArchive(), Clock::now().addSecs(3600));
    }

    // Ids 0 to 21 have names; 22 and -1 give an empty string.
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

    // On Windows, forward or mixed slashes are stored as backslashes. Elsewhere, a backslash is
    // kept as part of the name.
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
    // Setting the already converted path a second time emits nothing, so Changed fires once. A new
    // Settings then reads the same path and name back from the store.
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

    // For a bare file name with no folder, the path is stored as given and DatabaseName keeps its
    // earlier value.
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
