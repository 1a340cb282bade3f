/*
 * Drives AlertEvaluator with step strings that run parses: each step moves a ManualClock or feeds
 * a load sample, a ping answer, an SNMP answer, an acknowledgement or a maintenance window. Every
 * AlertEventRaised is collected as "<kind> <severity>" text and compared with the expected list.
 * Further tests cover per-device rules, maintenance for all devices and AlertRule::isValid.
 */
#include "core/alerts/alertevaluator.h"
#include "support/manualclock.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Sequences of what a device reports, written as words:
//   a number   one load sample, one minute after the previous step
//   x / o      one unanswered / answered ping
//   s / a      one poll whose SNMP agent stays silent / answers
//   +N         N minutes pass
//   ack        the user acknowledges the device's alert
//   maint      a maintenance window of one hour starts now
// and the events they must raise, as "<kind> <severity>", with " (silent)"
// for an event that is recorded but gives no notice.
class TestAlertEvaluator : public QObject
{
    Q_OBJECT

    static constexpr qint32 Device = 7;
    // Reinstalled for each test at 10:00, so every sequence starts from the same time.
    ManualClock *mClock = nullptr;

    static QString eventText(const AlertEvent &event)
    {
        // The " (silent)" suffix marks events whose notify flag is false, so the expected lists
        // tell recorded events apart from told ones.
        return AlertEvaluator::kindText(event.kind) + QLatin1Char(' ') + AlertEvaluator::severityText(event.severity)
            + (event.notify ? QString() : QStringLiteral(" (silent)"));
    }

    QStringList run(AlertEvaluator &evaluator, const QString &steps)
    {
        QStringList events;
        // The lambda also checks that each event names Device, the only device these steps ever
        // feed.
        connect(&evaluator, &AlertEvaluator::AlertEventRaised, this, [&events](const AlertEvent &event) {
            QCOMPARE(event.deviceId, Device);
            events.append(eventText(event));
        });
        const QStringList words = steps.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &word : words) {
            bool isNumber = false;
            const int load = word.toInt(&isNumber);
            // This must come before the number test: "+29" also parses as the integer 29 and would
            // otherwise be taken for a load sample.
            if (word.startsWith(QLatin1Char('+'))) {
                mClock->advanceSeconds(word.mid(1).toLongLong() * 60);
            } else if (isNumber) {
                // The minute is advanced before the sample, so "85 85 85" puts samples at +1, +2
                // and +3 minutes.
                mClock->advanceSeconds(60);
                evaluator.addSample(Device, qint16(load));
            } else if (word == u"x" || word == u"o") {
                evaluator.addAnswer(Device, word == u"o");
            } else if (word == u"s" || word == u"a") {
                evaluator.addSnmpAnswer(Device, word == u"a");
            } else if (word == u"ack") {
                evaluator.acknowledge(Device);
            } else if (word == u"maint") {
                // The window is given no start and an end one hour from now.
                evaluator.setMaintenance(Device, QDateTime(), mClock->now().addSecs(3600));
            } else {
                qFatal("unknown step");
            }
        }
        return events;
    }

private Q_SLOTS:
    void init() { mClock = ManualClock::installNew(QDateTime(QDate(2026, 3, 2), QTime(10, 0))); }
    void cleanup() { Clock::install(nullptr); }

    void sequences_data()
    {
        QTest::addColumn<int>("durationSamples");
        QTest::addColumn<int>("durationMinutes");
        QTest::addColumn<int>("renotifyMax");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("expected");

        const auto list = [](std::initializer_list<const char *> items) {
            QStringList out;
            for (const char *item : items)
                out.append(QString::fromUtf8(item));
            return out;
        };

        // The default levels are 80 warning and 90 critical with a clear margin of 5. A load of 79
        // never reaches the warning level.
        QTest::newRow("below the level: nothing") << 3 << 0 << 3 << u"50 79 79 79 79"_s << QStringList();
        QTest::newRow("raised after three samples, not before")
            << 3 << 0 << 3 << u"85 85"_s << QStringList();
        QTest::newRow("raised after the duration") << 3 << 0 << 3 << u"85 85 85"_s << list({"raised warning"});
        // The 70 breaks the run of three, and the two 85s that follow do not reach three again.
        QTest::newRow("a dip restarts the count") << 3 << 0 << 3 << u"85 85 70 85 85"_s << QStringList();
        QTest::newRow("critical after its own duration")
            << 3 << 0 << 3 << u"85 85 85 95 95 95"_s << list({"raised warning", "raised critical"});
        QTest::newRow("straight to critical") << 2 << 0 << 3 << u"95 95"_s << list({"raised critical"});
        // With critical clear at 85 (90 − 5), every value from 86 to 93 keeps the critical alert,
        // so it is raised only once.
        QTest::newRow("wobbling around the level does not flap")
            << 2 << 0 << 3 << u"92 92 89 91 88 90 86 93"_s << list({"raised critical"});
        // 84 is below 85 but still at or above 80, so the alert eases to warning instead of
        // clearing.
        QTest::newRow("eases below the critical clear level")
            << 2 << 0 << 3 << u"92 92 84 81"_s << list({"raised critical", "eased warning"});
        // Warning clears below 75 (80 − 5): 78 and 76 hold the alert, and the 74 clears it.
        QTest::newRow("clears with a recovery below the clear level")
            << 2 << 0 << 3 << u"85 85 78 76 74"_s << list({"raised warning", "cleared warning"});
        QTest::newRow("raised again after a recovery")
            << 2 << 0 << 3 << u"85 85 60 85 85"_s << list({"raised warning", "cleared warning", "raised warning"});
        // Samples one minute apart: five span 4 minutes from the first, one short of 5, and the
        // sixth reaches it.
        QTest::newRow("duration in minutes") << 1 << 5 << 3 << u"85 85 85 85 85"_s << QStringList();
        QTest::newRow("raised once the minutes have passed")
            << 1 << 5 << 3 << u"85 85 85 85 85 85"_s << list({"raised warning"});
        // -1 neither counts toward the duration nor breaks the run, so the two 85s still make a
        // count of two.
        QTest::newRow("unknown load is ignored") << 2 << 0 << 3 << u"85 -1 85"_s << list({"raised warning"});

        // Repeats every 30 minutes, at most renotifyMax times.
        QTest::newRow("repeated at the interval up to the limit")
            << 1 << 0 << 2 << u"85 +29 85 +29 85 +29 85 +29 85"_s
            << list({"raised warning", "repeated warning", "repeated warning"});
        QTest::newRow("no repeats with a limit of none")
            << 1 << 0 << 0 << u"85 +40 85 +40 85"_s << list({"raised warning"});

        // After the acknowledgement, even a rise to critical is recorded silently; the recovery to
        // 60 ends it and is told.
        QTest::newRow("acknowledged: silent until the recovery")
            << 1 << 0 << 3 << u"85 ack +40 85 95 +40 95 60"_s
            << list({"raised warning", "acknowledged warning (silent)", "raised critical (silent)", "cleared critical"});
        QTest::newRow("acknowledgement ends with the recovery")
            << 1 << 0 << 3 << u"85 ack 60 85"_s
            << list({"raised warning", "acknowledged warning (silent)", "cleared warning", "raised warning"});
        QTest::newRow("nothing to acknowledge") << 1 << 0 << 3 << u"ack 50"_s << QStringList();

        QTest::newRow("maintenance: judged but silent")
            << 1 << 0 << 3 << u"maint 85 95 60"_s
            << list({"raised warning (silent)", "raised critical (silent)", "cleared critical (silent)"});
        // +60 plus the sample's minute passes the end of the hour, so the alert still standing is
        // told as a repeat.
        QTest::newRow("an alert standing after maintenance is told")
            << 1 << 0 << 3 << u"maint 85 +60 85 85"_s << list({"raised warning (silent)", "repeated warning"});
        QTest::newRow("a recovery after maintenance of an untold alert is silent")
            << 1 << 0 << 3 << u"maint 85 +60 60"_s << list({"raised warning (silent)", "cleared warning (silent)"});

        // The o resets the count, so only the last three x raise the alert.
        QTest::newRow("not responding after three misses")
            << 1 << 0 << 3 << u"x x o x x x"_s << list({"raised not responding"});
        QTest::newRow("not responding clears on an answer")
            << 1 << 0 << 3 << u"x x x o"_s << list({"raised not responding", "cleared not responding"});
        QTest::newRow("not responding suppresses load alerts")
            << 1 << 0 << 3 << u"x x x 95 95 +40 x"_s << list({"raised not responding", "repeated not responding"});
        QTest::newRow("a load alert is folded into not responding")
            << 1 << 0 << 3 << u"85 x x x o 85"_s
            << list({"raised warning", "raised not responding", "cleared not responding", "raised warning"});

        // The host answers ping, its SNMP agent does not (the agent stopped).
        QTest::newRow("SNMP not responding after three silent polls")
            << 1 << 0 << 3 << u"o s o s o a o s o s o s"_s << list({"raised SNMP not responding"});
        QTest::newRow("SNMP not responding clears when the agent answers")
            << 1 << 0 << 3 << u"o s s s o a a"_s << list({"raised SNMP not responding", "cleared SNMP not responding"});
        // The load samples and the -1 raise nothing while the SNMP alert stands; +40 then lets the
        // next silent poll repeat it.
        QTest::newRow("SNMP not responding suppresses load alerts and repeats")
            << 1 << 0 << 3 << u"o s s s 95 -1 95 +40 s"_s
            << list({"raised SNMP not responding", "repeated SNMP not responding"});
        QTest::newRow("a critical load alert is folded into SNMP not responding")
            << 1 << 0 << 3 << u"95 o s s s -1 a 95"_s
            << list(
                   {"raised critical", "raised SNMP not responding", "cleared SNMP not responding", "raised critical"});
        // With pings failing as well, the silent polls are covered by the not responding alert.
        QTest::newRow("no SNMP alert while pings fail too")
            << 1 << 0 << 3 << u"x s x s x s s"_s << list({"raised not responding"});
        QTest::newRow("a host that stops answering ping replaces the SNMP alert")
            << 1 << 0 << 3 << u"o s s s x x x o s"_s
            << list({"raised SNMP not responding", "raised not responding", "cleared not responding",
                     "raised SNMP not responding"});
        // The a resets the count each time, so neither run of silent polls reaches three.
        QTest::newRow("an agent that answers again before the third poll raises nothing")
            << 1 << 0 << 3 << u"o s s a s s a"_s << QStringList();
    }

    void sequences()
    {
        QFETCH(int, durationSamples);
        QFETCH(int, durationMinutes);
        QFETCH(int, renotifyMax);
        QFETCH(QString, steps);
        QFETCH(QStringList, expected);

        AlertEvaluator evaluator;
        AlertRule rule;
        rule.durationSamples = durationSamples;
        rule.durationMinutes = durationMinutes;
        rule.renotifyMax = renotifyMax;
        // No device rule is set, so the default rule applies to Device.
        evaluator.setDefaultRule(rule);
        QCOMPARE(run(evaluator, steps), expected);
    }

    void deviceRuleReplacesTheDefault()
    {
        AlertEvaluator evaluator;
        AlertRule strict;
        strict.warningLevel = 50;
        strict.criticalLevel = 60;
        strict.durationSamples = 1;
        evaluator.setDeviceRule(Device, strict);
        // With critical at 60 and one sample needed, a single 65 goes straight to critical.
        QCOMPARE(run(evaluator, u"65"_s), QStringList{u"raised critical"_s});
        QCOMPARE(evaluator.state(Device).severity(), AlertSeverity::Critical);
        QCOMPARE(evaluator.activeDevices(), QList<qint32>{Device});

        evaluator.clearDeviceRule(Device);
        // Once the device rule is cleared, rule reports a default-constructed AlertRule, since
        // setDefaultRule was never called here.
        QCOMPARE(evaluator.rule(Device), AlertRule());
    }

    void everyDeviceMaintenanceSilencesAll()
    {
        AlertEvaluator evaluator;
        // Device 0 stands for every device, so the window also covers Device; it ends exactly at
        // +600 s.
        evaluator.setMaintenance(0, QDateTime(), mClock->now().addSecs(600));
        QVERIFY(evaluator.inMaintenance(Device));
        mClock->advanceSeconds(600);
        QVERIFY(!evaluator.inMaintenance(Device));
    }

    void ruleValidity_data()
    {
        QTest::addColumn<double>("warning");
        QTest::addColumn<double>("critical");
        QTest::addColumn<double>("margin");
        QTest::addColumn<bool>("valid");
        QTest::newRow("defaults") << 80.0 << 90.0 << 5.0 << true;
        QTest::newRow("warning above critical") << 95.0 << 90.0 << 5.0 << false;
        QTest::newRow("above 100") << 80.0 << 101.0 << 5.0 << false;
        // A warning level of 5 less a margin of 5 puts the clear level at 0, which the rule
        // rejects.
        QTest::newRow("margin reaches zero") << 5.0 << 90.0 << 5.0 << false;
        QTest::newRow("no margin") << 80.0 << 90.0 << 0.0 << true;
    }

    void ruleValidity()
    {
        QFETCH(double, warning);
        QFETCH(double, critical);
        QFETCH(double, margin);
        QFETCH(bool, valid);
        AlertRule rule;
        rule.warningLevel = warning;
        rule.criticalLevel = critical;
        rule.clearMargin = margin;
        QCOMPARE(rule.isValid(), valid);
    }
};

QTEST_GUILESS_MAIN(TestAlertEvaluator)
#include "tst_alertevaluator.moc"
