// The collector's alert lines, in process: the evaluator the monitor feeds
// raises, the collector writes one line per raise and clear.
#include "core/alerts/alertevaluator.h"
#include "core/app/application.h"
#include "core/app/collector.h"
#include "core/monitor/monitor.h"
#include "core/settings/settings.h"
#include "support/manualclock.h"
#include "support/testenvironment.h"

#include <QSignalSpy>
#include <QTest>

class TestCollectorAlerts : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;

private Q_SLOTS:
    void cleanup() { Clock::install(nullptr); }

    void oneLinePerRaiseAndClear()
    {
        mEnv.installClock(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
        Settings settings;
        Application application(settings);
        Collector collector(application, CollectorOptions());
        QSignalSpy lines(&collector, &Collector::AlertLogged);
        AlertEvaluator &alerts = application.monitor().alerts();
        AlertRule rule;
        rule.durationSamples = 1;
        alerts.setDefaultRule(rule);

        alerts.addSample(41, 95);
        alerts.acknowledge(41);
        alerts.addSample(41, 20);
        alerts.setMaintenance(42, QDateTime(), Clock::now().addSecs(60));
        alerts.addSample(42, 85);

        QStringList written;
        for (const QList<QVariant> &line : lines)
            written.append(line.at(0).toString());
        QCOMPARE(written, (QStringList{
                              QStringLiteral("2026-05-04 09:00:00 alert: device 41: critical, load 95 %"),
                              QStringLiteral("2026-05-04 09:00:00 alert: device 41: recovered from critical, load 20 %"),
                              QStringLiteral("2026-05-04 09:00:00 alert: device 42: warning, load 85 % (no notice)"),
                          }));
    }
};

QTEST_GUILESS_MAIN(TestCollectorAlerts)
#include "tst_collectoralerts.moc"
