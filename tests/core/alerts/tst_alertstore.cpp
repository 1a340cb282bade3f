/*
 * Checks that a database file made from the template without alert tables gets them when opened
 * through Application, and that alert rules, states, maintenance and history survive closing and
 * reopening. The test creates the file, probes it over a separate SQLite connection, then opens it
 * and drives Monitor and its AlertEvaluator while a manual clock sets the time. After closing, a
 * fresh Application reopens the same file, and the loaded rules, states and AlertStore history are
 * compared with what was saved. init installs the clock at a fixed time before each test and
 * cleanup removes it.
 */
#include "core/alerts/alertevaluator.h"
#include "core/alerts/alertstore.h"
#include "core/app/application.h"
#include "core/monitor/monitor.h"
#include "core/settings/settings.h"
#include "support/manualclock.h"
#include "support/testenvironment.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

// The alert tables through the application: a database made before alerts
// existed gets them on open, and rules, states and history outlive a reopen.
class TestAlertStore : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    ManualClock *mClock = nullptr;

    static bool hasTable(const QSqlDatabase &db, const QString &table)
    {
        return db.tables().contains(table);
    }

private Q_SLOTS:
    void init()
    {
        mEnv.clearSettings();
        // A fixed start time makes every elapsed-seconds check exact.
        mClock = mEnv.installClock(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
    }
    // Installing null removes the manual clock so no test inherits another's time.
    void cleanup() { Clock::install(nullptr); }

    void olderDatabaseGetsTheTablesAndKeepsWhatIsStored()
    {
        Settings settings;
        const QString path = mEnv.path(QStringLiteral("older.cpudb"));
        AlertRule strict;
        strict.warningLevel = 60;
        strict.criticalLevel = 70;
        strict.durationSamples = 1;
        AlertRule defaults;
        defaults.durationMinutes = 10;
        {
            Application app(settings);
            app.CreateDatabase(path, true);
            {
                // The file as the template makes it: no alert tables yet.
                QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
                probe.setDatabaseName(path);
                QVERIFY(probe.open());
                QVERIFY(hasTable(probe, QStringLiteral("NetDevices")));
                QVERIFY(!hasTable(probe, QStringLiteral("AlertRules")));
                probe.close();
            }
            // Runs after the block ends, so no QSqlDatabase copy for the "probe" connection is
            // still alive when it is removed.
            QSqlDatabase::removeDatabase(QStringLiteral("probe"));

            QVERIFY(app.OpenDatabase(path, false));
            for (const char *table : {"AlertRules", "AlertState", "AlertHistory"})
                QVERIFY2(hasTable(app.DB(), QString::fromLatin1(table)), table);

            Monitor &monitor = app.monitor();
            QVERIFY(monitor.saveAlertRule(0, defaults));
            QVERIFY(monitor.saveAlertRule(12, strict));
            AlertRule invalid;
            invalid.criticalLevel = 50;
            // A rule with only a critical level of 50 is refused, so device 13 has no rule of its
            // own after reopening.
            QVERIFY(!monitor.saveAlertRule(13, invalid));

            monitor.alerts().addSample(12, 75);
            mClock->advanceSeconds(60);
            QVERIFY(monitor.acknowledgeAlert(12));
            monitor.setMaintenance(14, QDateTime(), mClock->now().addSecs(3600));
            // Device 15 answers ping but its SNMP agent has stopped.
            mClock->advanceSeconds(60);
            // Three failed SNMP answers while ping still works leave device 15 in
            // SnmpNotResponding, not in notResponding.
            for (int poll = 0; poll < 3; ++poll)
                monitor.alerts().addSnmpAnswer(15, false);
            app.CloseDatabase();
            // After closing, the evaluator holds only defaults and no state, so the values checked
            // after reopening can only come from the file.
            QCOMPARE(monitor.alerts().defaultRule(), AlertRule());
            QVERIFY(!monitor.alerts().state(12).active());
        }
        Application app(settings);
        QVERIFY(app.OpenDatabase(path, false));
        const AlertEvaluator &alerts = app.monitor().alerts();
        QCOMPARE(alerts.defaultRule(), defaults);
        QCOMPARE(alerts.rule(12), strict);
        QVERIFY(!alerts.hasDeviceRule(13));

        const AlertState state = alerts.state(12);
        QCOMPARE(state.severity(), AlertSeverity::Critical);
        QVERIFY(state.acknowledged);
        // Raised at 09:00, acknowledged at 09:01, clock moved to 09:02; since keeps the raise
        // time, giving 120 seconds.
        QCOMPARE(state.since.secsTo(mClock->now()), 120); // the clock moved on a minute for device 15
        QVERIFY(alerts.inMaintenance(14));
        QVERIFY(!alerts.inMaintenance(12));
        QCOMPARE(alerts.state(15).severity(), AlertSeverity::SnmpNotResponding);
        QVERIFY(!alerts.state(15).notResponding);

        AlertStore store(app.DB());
        const QList<AlertEvent> history = store.history(10);
        // History comes newest first: index 2 is the raise on device 12, 1 its acknowledgment, 0
        // the SNMP raise on device 15.
        QCOMPARE(history.size(), 3);
        QCOMPARE(history.at(2).kind, AlertEventKind::Raised);
        QCOMPARE(history.at(2).severity, AlertSeverity::Critical);
        QCOMPARE(history.at(2).load, qint16(75));
        QCOMPARE(history.at(2).deviceId, 12);
        QCOMPARE(history.at(1).kind, AlertEventKind::Acknowledged);
        QCOMPARE(history.at(0).kind, AlertEventKind::Raised);
        QCOMPARE(history.at(0).severity, AlertSeverity::SnmpNotResponding);
        QCOMPARE(history.at(0).deviceId, 15);

        // Back to the default rule, also after the next open.
        QVERIFY(app.monitor().clearAlertRule(12));
        // Reopening reloads the rules from the file, so the cleared rule must stay cleared there
        // as well.
        QVERIFY(app.OpenDatabase(path, false));
        QCOMPARE(app.monitor().alerts().rule(12), defaults);
    }
};

QTEST_GUILESS_MAIN(TestAlertStore)
#include "tst_alertstore.moc"
