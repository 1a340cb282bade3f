// Copies between a statistics database file and a server database: equal
// counts, rows and graph buckets after an import and an export, a copy
// interrupted and run again without a duplicate, and the collector's
// command line for both.
#include "core/app/collector.h"
#include "core/app/databasecopy.h"
#include "core/common/apppaths.h"
#include "core/storage/statsdatabase.h"
#include "core/storage/statsstore.h"
#include "core/storage/statstransfer.h"
#include "support/pgtestserver.h"
#include "support/testenvironment.h"

#include <QTest>
#include <QTextStream>

#include <ctime>

namespace {

const QDateTime kYearStart(QDate(2025, 1, 1), QTime(0, 0));
constexpr int kDevices = 3;

QString templatePath()
{
    return AppPaths::resourcePath(QStringLiteral("Mirelant.Template"));
}

} // namespace

class TestStatsTransfer : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    PgTestServer mServer;
    QString mSource;
    int mNames = 0;

    QString newServerDatabase()
    {
        const QString name = QStringLiteral("copy%1").arg(++mNames);
        return mServer.createDatabase(name) ? mServer.uri(name) : QString();
    }

    static std::unique_ptr<StatsStore> open(const QString &name, const QString &connection)
    {
        QString error;
        auto store = openStatsStore(name, connection, &error);
        if (!store)
            qWarning("%s", qPrintable(error));
        return store;
    }

    // Both hold the same devices and the same graph of every device over the
    // year and over one month.
    static void compareStores(StatsStore &a, StatsStore &b)
    {
        QList<NetDeviceRow> rowsA, rowsB;
        QVERIFY(a.readRows(rowsA));
        QVERIFY(b.readRows(rowsB));
        QCOMPARE(rowsA.size(), rowsB.size());
        for (qsizetype i = 0; i < rowsA.size(); ++i) {
            QCOMPARE(rowsB.at(i).id, rowsA.at(i).id);
            QCOMPARE(rowsB.at(i).sysName, rowsA.at(i).sysName);
            QCOMPARE(rowsB.at(i).sysDescr, rowsA.at(i).sysDescr);
            QCOMPARE(rowsB.at(i).community, rowsA.at(i).community);
            QCOMPARE(rowsB.at(i).lastBoot, rowsA.at(i).lastBoot);
        }
        QCOMPARE(b.sampleCount(), a.sampleCount());
        const PlotRange ranges[] = {
            {kYearStart, kYearStart.addDays(365), std::chrono::minutes(1440)},
            {kYearStart.addMonths(5), kYearStart.addMonths(6), std::chrono::minutes(60)},
        };
        for (const PlotRange &range : ranges) {
            for (int device = 1; device <= kDevices; ++device) {
                const LoadHistory::Result want = a.readBuckets(device, range);
                const LoadHistory::Result got = b.readBuckets(device, range);
                QVERIFY(want.ok && got.ok);
                QVERIFY(want.filled > 0);
                QCOMPARE(got.points, want.points);
            }
        }
        QCOMPARE(b.alerts().history(-1).size(), a.alerts().history(-1).size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        ::tzset();
        if (!PgTestServer::missing().isEmpty())
            QSKIP(qPrintable(PgTestServer::missing()));
        QString error;
        QVERIFY2(mServer.start(&error), qPrintable(error));

        // The source: devices with awkward texts, a year of hourly samples of
        // every device, an alert rule, a state and events.
        mSource = mEnv.path(QStringLiteral("source.CPUDB"));
        QVERIFY(StatsDatabase::createFromTemplate(templatePath(), mSource, true));
        auto store = open(mSource, QStringLiteral("fill"));
        QVERIFY(store);
        const QStringList names = {QStringLiteral("O'Reilly \"core\" ; DROP TABLE NetDevices; --"),
                                   QStringLiteral("Zürich – 東京 \\ back\\slash"), QStringLiteral("  ")};
        for (int device = 1; device <= kDevices; ++device) {
            NetDeviceRow row;
            row.deviceType = device;
            row.ip = QStringLiteral("10.0.0.%1").arg(device);
            row.community = QStringLiteral("com'%1").arg(device);
            row.sysName = names.at(device - 1);
            row.sysDescr = QStringLiteral("line one\r\nline two\t%1").arg(device);
            row.lastBoot = kYearStart.addSecs(device * 3601);
            qint32 id = 0;
            QVERIFY(store->writeRow(row, id));
            QCOMPARE(id, device);
        }
        QList<LoadSample> samples;
        for (int hour = 0; hour < 365 * 24; ++hour)
            for (int device = 1; device <= kDevices; ++device)
                samples.append({device, qint16((hour * 11 + device * 5) % 102 - 1),
                                kYearStart.addSecs(qint64(hour) * 3600 + device * 60)});
        QVERIFY(store->appendSamples(samples));
        AlertRule rule;
        rule.criticalLevel = 91.5;
        QVERIFY(store->alerts().saveRule(2, rule));
        AlertState state;
        state.loadSeverity = AlertSeverity::Warning;
        state.since = kYearStart.addDays(200);
        QVERIFY(store->alerts().saveState(2, state));
        for (int i = 0; i < 4; ++i) {
            AlertEvent event;
            event.deviceId = 2;
            event.when = kYearStart.addDays(i);
            event.kind = AlertEventKind::Raised;
            event.severity = AlertSeverity::Critical;
            event.load = 95;
            QVERIFY(store->alerts().appendEvent(event));
        }
    }

    void importThenExport()
    {
        const QString server = newServerDatabase();
        QVERIFY(!server.isEmpty());
        QString lines;
        QTextStream progress(&lines);
        QCOMPARE(RunDatabaseCopy(mSource, server, templatePath(), progress), 0);
        QVERIFY2(lines.contains(QStringLiteral("copying samples: 26280 of 26280 (100 %)")), qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("holds 3 devices and 26280 samples, as the source does.")),
                 qPrintable(lines));

        // Back out into a new file, which the copy makes from the template.
        const QString file = mEnv.path(QStringLiteral("exported.CPUDB"));
        QCOMPARE(RunDatabaseCopy(server, file, templatePath(), progress), 0);
        {
            auto source = open(mSource, QStringLiteral("a"));
            auto imported = open(server, QStringLiteral("b"));
            auto exported = open(file, QStringLiteral("c"));
            QVERIFY(source && imported && exported);
            compareStores(*source, *imported);
            compareStores(*source, *exported);
            AlertRule defaults;
            QHash<qint32, AlertRule> rules;
            QVERIFY(exported->alerts().loadRules(defaults, rules));
            QCOMPARE(rules.value(2).criticalLevel, 91.5);
            // A device added on the server gets an id after the copied ones.
            NetDeviceRow row;
            row.ip = QStringLiteral("10.0.0.9");
            qint32 id = 0;
            QVERIFY(imported->writeRow(row, id));
            QCOMPARE(id, kDevices + 1);
        }

        // Run again: nothing is added twice.
        QCOMPARE(RunDatabaseCopy(mSource, mEnv.path(QStringLiteral("exported.CPUDB")), templatePath(), progress), 0);
    }

    // A copy stopped part-way goes on where it stopped when run again.
    void interruptedAndResumed()
    {
        const QString server = newServerDatabase();
        auto source = open(mSource, QStringLiteral("source"));
        auto target = open(server, QStringLiteral("target"));
        QVERIFY(source && target);
        StatsTransfer first(*source, *target);
        first.setWindowHours(24 * 7);
        int windows = 0;
        QVERIFY(!first.run([&](qint64, qint64) { return ++windows < 5; }));
        QVERIFY2(first.error().contains(QStringLiteral("run the copy again")), qPrintable(first.error()));
        const qint64 partial = target->sampleCount();
        QVERIFY(partial > 0 && partial < source->sampleCount());

        StatsTransfer second(*source, *target);
        second.setWindowHours(24 * 7);
        QVERIFY2(second.run(), qPrintable(second.error()));
        QCOMPARE(second.copiedSamples(), source->sampleCount() - partial);
        compareStores(*source, *target);
    }

    // A copy into a database that holds samples of its own says so.
    void countsChecked()
    {
        const QString server = newServerDatabase();
        auto source = open(mSource, QStringLiteral("source"));
        auto target = open(server, QStringLiteral("target"));
        QVERIFY(source && target);
        QVERIFY(target->appendSamples({{1, 5, kYearStart.addSecs(-3600)}}));
        StatsTransfer transfer(*source, *target);
        QVERIFY(!transfer.run());
        QVERIFY2(transfer.error().startsWith(QStringLiteral("the counts differ: samples 26280 in the source, ")),
                 qPrintable(transfer.error()));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("import") << QStringList{QStringLiteral("--import"), QStringLiteral("a.CPUDB"),
                                               QStringLiteral("--database"), QStringLiteral("postgresql:///m")}
                                << QString();
        QTest::newRow("import without database") << QStringList{QStringLiteral("--import"), QStringLiteral("a.CPUDB")}
                                                 << QStringLiteral("--import needs a file name and --database");
        QTest::newRow("export") << QStringList{QStringLiteral("--export"), QStringLiteral("postgresql:///m"),
                                               QStringLiteral("--to"), QStringLiteral("b.CPUDB")}
                                << QString();
        QTest::newRow("export without file")
            << QStringList{QStringLiteral("--export"), QStringLiteral("postgresql:///m")}
            << QStringLiteral("--export needs the database to copy and --to");
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QString message;
        const auto options =
            parseCollectorOptions(QStringList{QStringLiteral("mirelant-collector")} + arguments, &message);
        QCOMPARE(options.has_value(), error.isEmpty());
        QVERIFY2(message.startsWith(error), qPrintable(message));
    }

    void unreachableServer()
    {
        QString lines;
        QTextStream progress(&lines);
        QCOMPARE(RunDatabaseCopy(mSource, QStringLiteral("postgresql:///m?host=") + mEnv.path(QStringLiteral("none")),
                                 templatePath(), progress),
                 1);
        QVERIFY2(lines.startsWith(QStringLiteral("mirelant-collector: Cannot connect to postgresql:///m")),
                 qPrintable(lines));
        QCOMPARE(lines.count(u'\n'), 1);
    }
};

QTEST_GUILESS_MAIN(TestStatsTransfer)
#include "tst_statstransfer.moc"
