/*
 * Drives Monitor through a real Application built on Settings. It covers starting and stopping the
 * poll timer, and how settings changes and a port override for the run reach its SnmpControl while
 * it runs. It also covers binding the ICMP and SNMP controls to the device collection, when a poll
 * tick moves the next archive time, and how raised alert events reach the database in slices. init
 * clears the stored settings before each test, so every case starts from the defaults.
 */
#include "core/alerts/alertstore.h"
#include "core/app/application.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"
#include "core/settings/settings.h"
#include "support/testenvironment.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

class TestMonitor : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;

private Q_SLOTS:
    void init() { mEnv.clearSettings(); }

    void startAppliesTheSnmpSettingsAndRunsTheTimer()
    {
        Settings settings;
        settings.setSNMPPort(16161);
        settings.setSNMPVersion(QStringLiteral("1"));
        settings.setSNMPTimeout(1500);
        settings.setSNMPRetries(3);
        Application application(settings);
        Monitor &monitor = application.monitor();
        // With cleared settings the poll interval is 20,000 ms, and the monitor does not run until
        // Start.
        QCOMPARE(monitor.pollTimer()->interval(), 20000);
        QVERIFY(!monitor.isRunning());

        monitor.Start();
        QVERIFY(monitor.isRunning());
        QCOMPARE(monitor.SNMP().Port(), quint16(16161));
        QCOMPARE(monitor.SNMP().SnmpVersion(), SnmpControl::Version::V1);
        QCOMPARE(monitor.SNMP().Timeout(), 1500);
        QCOMPARE(monitor.SNMP().Retries(), 3);

        // Changes reach the running control; a port given for the run wins over the settings.
        settings.setSNMPTimeout(800);
        settings.setSNMPRetries(1);
        QCOMPARE(monitor.SNMP().Timeout(), 800);
        QCOMPARE(monitor.SNMP().Retries(), 1);
        // The override replaces the settings port until it is reset with nullopt, which brings
        // back 16161 from the settings.
        monitor.setSnmpPortOverride(quint16(20161));
        QCOMPARE(monitor.SNMP().Port(), quint16(20161));
        monitor.setSnmpPortOverride(std::nullopt);
        QCOMPARE(monitor.SNMP().Port(), quint16(16161));
        // So do a new port and version (the settings dialog writes them).
        settings.setSNMPPort(17161);
        settings.setSNMPVersion(QStringLiteral("2c"));
        QCOMPARE(monitor.SNMP().Port(), quint16(17161));
        QCOMPARE(monitor.SNMP().SnmpVersion(), SnmpControl::Version::V2c);
        // While the override is set, a new settings port of 18161 is stored, but the control keeps
        // 20161.
        monitor.setSnmpPortOverride(quint16(20161));
        settings.setSNMPPort(18161);
        QCOMPARE(monitor.SNMP().Port(), quint16(20161));
        monitor.setSnmpPortOverride(std::nullopt);

        monitor.Stop();
        QVERIFY(!monitor.isRunning());
        // A second Stop on a stopped monitor must do no harm.
        monitor.Stop();
    }

    void attachBindsTheControlsToTheCollection()
    {
        Settings settings;
        Application application(settings);
        Monitor &monitor = application.monitor();
        // Before Attach the collection holds no SNMP control, and Detach restores that for both
        // controls.
        QCOMPARE(application.NetDevices().SnmpControl(), nullptr);
        monitor.Attach();
        QCOMPARE(application.NetDevices().SnmpControl(), &monitor.SNMP());
        QCOMPARE(application.NetDevices().IcmpControl(), &monitor.ICMP());
        monitor.Detach();
        QCOMPARE(application.NetDevices().SnmpControl(), nullptr);
        QCOMPARE(application.NetDevices().IcmpControl(), nullptr);
    }

    // The archive step runs at the first firing after its time, not earlier.
    void tickArchivesOnlyWhenDue_data()
    {
        QTest::addColumn<int>("secondsAfterDue");
        QTest::addColumn<bool>("archives");
        QTest::newRow("a second early") << -1 << false;
        QTest::newRow("a second late") << 1 << true;
    }

    void tickArchivesOnlyWhenDue()
    {
        QFETCH(int, secondsAfterDue);
        QFETCH(bool, archives);
        Settings settings;
        Application application(settings);
        const QDateTime due = settings.NextArchive();
        // The installed clock fixes now one second before or after the archive time, so the tick
        // sees a known side of it.
        const QDateTime now = due.addSecs(secondsAfterDue);
        mEnv.installClock(now);
        QSignalSpy ticked(&application.monitor(), &Monitor::Ticked);
        application.monitor().PollTimerTick();
        QCOMPARE(ticked.size(), 1);
        // A tick emits Ticked once either way. NextArchive moves to an hour after now only once
        // due has passed; otherwise it stays at due.
        QCOMPARE(settings.NextArchive(), archives ? now.addSecs(3600) : due);
    }

    // Thousands of devices stop answering together: their alert events are
    // written a transaction a pass, each once, and a flush
    // (closing, the Alerts window) writes what is left at once.
    void manyAlertEventsWrittenOverPasses()
    {
        mEnv.installClock(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
        Settings settings;
        Application application(settings);
        const QString path = mEnv.path(QStringLiteral("alerts.CPUDB"));
        application.CreateDatabase(path, true);
        QVERIFY(application.OpenDatabase(path, false));
        Monitor &monitor = application.monitor();
        // A small write slice keeps one pass from storing all ten new events, which the check
        // after a single processEvents relies on.
        monitor.setAlertWriteSlice(4, 0);
        AlertEvaluator &alerts = monitor.alerts();
        AlertRule rule;
        // With one sample required, a single addSample of 95 raises an event for that device.
        rule.durationSamples = 1;
        alerts.setDefaultRule(rule);
        // Reads the stored history back and sorts its device ids, so it can be compared with the
        // raised list whatever the write order; a duplicate write would show as a repeated id.
        const auto storedDevices = [&] {
            AlertStore store(application.DB());
            QList<qint32> ids;
            for (const AlertEvent &event : store.history(1000))
                ids.append(event.deviceId);
            std::sort(ids.begin(), ids.end());
            return ids;
        };
        QList<qint32> raised;
        for (qint32 id = 1; id <= 10; ++id) {
            alerts.addSample(id, 95);
            raised << id;
        }
        // QTRY_COMPARE keeps the event loop running, so the slices for the first ten events finish
        // over several passes.
        QTRY_COMPARE(storedDevices(), raised);

        for (qint32 id = 11; id <= 20; ++id) {
            alerts.addSample(id, 95);
            raised << id;
        }
        QCoreApplication::processEvents(); // one slice
        // After one pass only part of the second ten is stored; flushAlerts must then write the
        // rest at once.
        QVERIFY(storedDevices().size() < raised.size());
        monitor.flushAlerts();
        QCOMPARE(storedDevices(), raised);
    }
};

QTEST_GUILESS_MAIN(TestMonitor)
#include "tst_monitor.moc"
