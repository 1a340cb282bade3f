// The statistics database on both engines side by side, in one run: an SQLite
// file and a PostgreSQL database on a server this program starts for itself
// (fsync on). For each engine:
//   fill       a year of one-minute samples of every device, written through
//              the storage interface in batches of 100,000 (one transaction
//              and, on the server, one statement each);
//   graph      one device's year read as the history graph reads it (the
//              "This Year" and "Last 3 months" periods), beside a bare scan
//              of the same rows through the same driver that does nothing
//              with them: the floor any range read stands on;
//   archive    retention removing the oldest month;
//   cycle      one cycle of 100,000 devices: 100,000 samples written;
//   held       (server) 15 minutes of a 10,000-device cycle held through an
//              outage, 150,000 samples, written as the collector writes them
//              when the server is back (DeviceStore::appendSamples).
//
// Usage: bench_storage [devices]   (default 10)

#include "core/common/apppaths.h"
#include "core/history/graphperiod.h"
#include "core/storage/devicestore.h"
#include "core/storage/statsdatabase.h"
#include "core/storage/statsstore.h"
#include "support/pgtestserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <ctime>

namespace {

constexpr int kMinutesPerYear = 365 * 24 * 60;
int kDevice = 1; // the device whose graph is read: the middle one
constexpr int kRuns = 3;
constexpr int kBatch = 100000;
const QDateTime kYearStart(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);

struct Figures
{
    double fillS = 0;
    qint64 rows = 0;
    struct Graph
    {
        QString period;
        int points = 0;
        qint64 rows = 0;
        double bucketMs = 0;
        double scanMs = 0;
    };
    QList<Graph> graphs;
    double archiveMs = 0;
    qint64 left = 0;
    double cycleMs = 0;
    double heldMs = -1;
};

// The rows of the range stepped to the end through Qt SQL, nothing done with them.
double bareScan(StatsStore &store, const PlotRange &range, qint64 &rows)
{
    double best = 1e18;
    for (int run = 0; run < kRuns; ++run) {
        QSqlQuery query(store.database());
        query.setForwardOnly(true);
        query.prepare(QStringLiteral(
            "SELECT DateTime, Load FROM CPULoad WHERE NetDeviceID = ? AND DateTime >= ? AND DateTime <= ?"));
        query.addBindValue(kDevice);
        query.addBindValue(store.dialect().time(range.begin));
        query.addBindValue(store.dialect().time(range.end));
        QElapsedTimer timer;
        timer.start();
        query.exec();
        rows = 0;
        while (query.next())
            ++rows;
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

double bucketRead(StatsStore &store, const PlotRange &range)
{
    double best = 1e18;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        store.readBuckets(kDevice, range);
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

Figures measure(StatsStore &store, int devices, QTextStream &out)
{
    Figures figures;
    QElapsedTimer timer;
    timer.start();
    QList<LoadSample> batch;
    batch.reserve(kBatch);
    for (int minute = 0; minute < kMinutesPerYear; ++minute) {
        const QDateTime when = kYearStart.addSecs(qint64(minute) * 60);
        for (int device = 1; device <= devices; ++device)
            batch.append({device, qint16((minute * 7 + device * 13) % 101), when});
        if (batch.size() >= kBatch || minute + 1 == kMinutesPerYear) {
            if (!store.appendSamples(batch))
                out << "fill failed: " << store.error() << "\n";
            figures.rows += batch.size();
            batch.clear();
        }
    }
    figures.fillS = double(timer.elapsed()) / 1000.0;

    const QDateTime evening(QDate(2025, 12, 31), QTime(23, 30), Qt::UTC);
    for (const auto &[code, name] : {std::pair<qint16, const char *>{GraphPeriod::ThisYear, "This Year"},
                                     {GraphPeriod::Last3Months, "Last 3 months"},
                                     {GraphPeriod::Last30Days, "Last 30 days"}}) {
        const PlotRange range = GraphPeriod::RangeFor(code, evening.toLocalTime(), PlotRange{});
        Figures::Graph graph;
        graph.period = QLatin1String(name);
        graph.points = range.sampleCount();
        graph.bucketMs = bucketRead(store, range);
        graph.scanMs = bareScan(store, range, graph.rows);
        figures.graphs.append(graph);
    }

    timer.restart();
    if (!store.archive(kYearStart.addDays(30)))
        out << "archive failed: " << store.error() << "\n";
    figures.archiveMs = double(timer.nsecsElapsed()) / 1e6;
    figures.left = store.sampleCount();

    QList<LoadSample> cycle;
    const QDateTime now = kYearStart.addDays(365);
    for (int device = 1; device <= kBatch; ++device)
        cycle.append({device, qint16(device % 101), now.addMSecs(device % 20000)});
    store.prepareSpan(now, now.addSecs(20)); // the partitions ahead, as a running collector has them
    double best = 1e18;
    for (int run = 0; run < kRuns; ++run) {
        timer.restart();
        if (!store.appendSamples(cycle))
            out << "cycle failed: " << store.error() << "\n";
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    figures.cycleMs = best;

    if (store.dialect().isPostgres()) {
        QList<LoadSample> held;
        for (int minute = 0; minute < 15; ++minute)
            for (int device = 1; device <= 10000; ++device)
                held.append({device, qint16(device % 101), now.addSecs(60 + minute * 60)});
        DeviceStore writer(store.database());
        timer.restart();
        if (!writer.appendSamples(held))
            out << "held samples failed: " << writer.error() << "\n";
        figures.heldMs = double(timer.nsecsElapsed()) / 1e6;
    }
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    qputenv("TZ", "UTC");
    ::tzset();
    const int devices = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    kDevice = (devices + 1) / 2;
    QTextStream out(stdout);
    QTemporaryDir scratch;

    const QString file = scratch.path() + QStringLiteral("/bench.CPUDB");
    StatsDatabase::createFromTemplate(AppPaths::resourcePath(QStringLiteral("Mirelant.Template")), file, true);
    PgTestServer server;
    QString error;
    if (!server.start(&error, true) || !server.createDatabase(QStringLiteral("bench"), &error)) {
        out << "no PostgreSQL server: " << error << "\n";
        return 1;
    }

    QList<std::pair<QString, Figures>> results;
    for (const auto &[engine, name] : {std::pair<QString, QString>{QStringLiteral("SQLite"), file},
                                       {QStringLiteral("PostgreSQL"), server.uri(QStringLiteral("bench"))}}) {
        auto store = openStatsStore(name, engine, &error);
        if (!store) {
            out << engine << ": " << error << "\n";
            return 1;
        }
        out << engine << ": filling " << devices << " devices x 1 year of minutes..." << Qt::endl;
        results.append({engine, measure(*store, devices, out)});
    }

    out << "\n" << qSetFieldWidth(34) << Qt::left << "" << qSetFieldWidth(14) << Qt::right;
    for (const auto &[engine, figures] : results)
        out << engine;
    out << qSetFieldWidth(0) << "\n";
    const auto line = [&](const QString &label, const std::function<QString(const Figures &)> &value) {
        out << qSetFieldWidth(34) << Qt::left << label << qSetFieldWidth(14) << Qt::right;
        for (const auto &[engine, figures] : results)
            out << value(figures);
        out << qSetFieldWidth(0) << "\n";
    };
    line(QStringLiteral("fill: rows"), [](const Figures &f) { return QString::number(f.rows); });
    line(QStringLiteral("fill: seconds"), [](const Figures &f) { return QString::number(f.fillS, 'f', 1); });
    for (qsizetype i = 0; i < results.first().second.graphs.size(); ++i) {
        const auto &graph = results.first().second.graphs.at(i);
        const QString label = graph.period + QStringLiteral(" (%1 points, %2 rows)").arg(graph.points).arg(graph.rows);
        out << label << "\n";
        line(QStringLiteral("  graph read ms"),
             [i](const Figures &f) { return QString::number(f.graphs.at(i).bucketMs, 'f', 1); });
        line(QStringLiteral("  bare scan ms"),
             [i](const Figures &f) { return QString::number(f.graphs.at(i).scanMs, 'f', 1); });
        line(QStringLiteral("  ratio"), [i](const Figures &f) {
            return QString::number(f.graphs.at(i).bucketMs / std::max(0.001, f.graphs.at(i).scanMs), 'f', 2);
        });
    }
    line(QStringLiteral("archive of the oldest month: ms"),
         [](const Figures &f) { return QString::number(f.archiveMs, 'f', 1); });
    line(QStringLiteral("  rows left"), [](const Figures &f) { return QString::number(f.left); });
    line(QStringLiteral("100,000 samples written: ms"),
         [](const Figures &f) { return QString::number(f.cycleMs, 'f', 1); });
    line(QStringLiteral("150,000 held samples written: ms"),
         [](const Figures &f) { return f.heldMs < 0 ? QStringLiteral("-") : QString::number(f.heldMs, 'f', 1); });
    return 0;
}
