// Fills a statistics database with one year of one-minute samples for 20
// devices, then times, for one device: the history graph's bucket read of every
// period beside a bare scan of the same rows through the sqlite3 library itself,
// and opening the graph window (offscreen) until its chart is shown; then the
// hourly archive run removing the oldest month.
//
// Usage: bench_database [folder]   (default: a temporary folder)

#include "support/manualclock.h"
#include "core/app/application.h"
#include "core/common/clock.h"
#include "core/common/commonfunctions.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/history/graphperiod.h"
#include "core/history/loadhistory.h"
#include "core/settings/settings.h"
#include "gui/graphs/cpugraph.h"
#include "gui/graphs/cpugraphform.h"

#include <QApplication>
#include <QChartView>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <algorithm>

namespace {

// Rows written per minute of the year.
constexpr int kDevices = 20;
// 525,600 minutes in a 365-day year.
constexpr int kMinutesPerYear = 365 * 24 * 60;
// The one device whose graph is read and scanned.
constexpr int kDevice = 7;
// Every timed read is repeated this many times and the fastest kept.
constexpr int kRuns = 3;

struct Scan
{
    double msecs = 0;
    qint64 rows = 0;
};

// The rows of one device in a range, stepped to the end through the sqlite3
// library with nothing done to them: the floor any range read stands on.
Scan bareScan(const QString &path, const PlotRange &range)
{
    // The huge start makes the first run always the best so far.
    Scan best{1e18, 0};
    sqlite3 *db = nullptr;
    // A separate read-only handle, outside Qt SQL; on failure the handle is still closed, and an
    // empty Scan (0 ms, 0 rows) is returned.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {};
    }
    sqlite3_stmt *statement = nullptr;
    // Bounds are day serials from ToDaySerial, the same form the fill stores in DateTime.
    sqlite3_prepare_v2(db, "SELECT DateTime, Load FROM CPULoad WHERE NetDeviceID=? AND DateTime BETWEEN ? AND ?", -1,
                       &statement, nullptr);
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        // Reset before rebinding, so each run steps the statement again from its first row.
        sqlite3_reset(statement);
        sqlite3_bind_int(statement, 1, kDevice);
        sqlite3_bind_double(statement, 2, ToDaySerial(range.begin));
        sqlite3_bind_double(statement, 3, ToDaySerial(range.end));
        qint64 rows = 0;
        double sink = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // Reading both columns into sink makes each step fetch the values, not only move past
            // the row.
            sink += sqlite3_column_double(statement, 0) + sqlite3_column_int(statement, 1);
            ++rows;
        }
        const double msecs = double(timer.nsecsElapsed()) / 1e6;
        if (msecs < best.msecs)
            best = {msecs, rows + (sink < 0 ? 1 : 0)};
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return best;
}

// Fastest of kRuns bucket reads; filled comes from the last run.
double bucketRead(const QSqlDatabase &db, const PlotRange &range, int &filled)
{
    double best = 1e18;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        const LoadHistory::Result result = LoadHistory::ReadBuckets(db, kDevice, range);
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
        filled = result.filled;
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    // The platform has to be chosen before QApplication is built, so the window opens with no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir scratch;
    // A folder given on the command line keeps the database; otherwise it lives in the scratch
    // folder.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, scratch.path());
    QTextStream out(stdout);

    const QDateTime yearStart(QDate(2025, 1, 1), QTime(0, 0));
    // 525,600 minutes after 2025-01-01 00:00 is 2026-01-01 00:00, where the clock starts.
    const QDateTime yearEnd = yearStart.addSecs(qint64(kMinutesPerYear) * 60);
    ManualClock *clock = ManualClock::installNew(yearEnd);

    Settings settings;
    Application app(settings);
    const QString path = folder + QStringLiteral("/bench.CPUDB");
    app.CreateDatabase(path, true);
    if (!app.OpenDatabase(path, false)) {
        out << "cannot open " << path << "\n";
        return 1;
    }
    QSqlDatabase db = app.DB();

    QElapsedTimer timer;
    timer.start();
    // One transaction around all 10,512,000 inserts (525,600 minutes × 20 devices).
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO CPULoad (NetDeviceID, Load, DateTime) VALUES (?, ?, ?)"));
    const double startSerial = ToDaySerial(yearStart);
    for (int minute = 0; minute < kMinutesPerYear; ++minute) {
        // Minutes become day fractions: minute 90 adds 0.0625 day, 01:30.
        const double serial = startSerial + minute / 1440.0;
        for (int device = 1; device <= kDevices; ++device) {
            insert.bindValue(0, device);
            // Loads run 0 to 100: minute 0 of device 7 gets 91.
            insert.bindValue(1, (minute * 7 + device * 13) % 101);
            insert.bindValue(2, serial);
            insert.exec();
        }
    }
    QSqlQuery devices(db);
    devices.prepare(QStringLiteral("INSERT INTO NetDevices (DeviceType, IP, Community, SysName) VALUES (3, ?, ?, ?)"));
    for (int device = 1; device <= kDevices; ++device) {
        devices.addBindValue(QStringLiteral("127.0.0.%1 ").arg(device));
        devices.addBindValue(QStringLiteral("public "));
        devices.addBindValue(QStringLiteral("router-%1 ").arg(device));
        devices.exec();
    }
    db.commit();
    // The fill time includes the device rows and the commit.
    const qint64 fillMs = timer.elapsed();
    out << "rows inserted:           " << qint64(kMinutesPerYear) * kDevices << " in " << fillMs << " ms\n";
    // Whole MiB, rounded down by integer division.
    out << "database size:           " << QFileInfo(path).size() / (1024 * 1024) << " MiB\n";

    // The graph, on the year's last evening: "This Year" spans the whole year.
    clock->set(QDateTime(QDate(2025, 12, 31), QTime(23, 30)));
    out << "\nhistory graph of 1 device, best of " << kRuns << " (bucket read: the graph's statement;"
        << " bare scan: sqlite3 stepping the same rows)\n";
    out << qSetFieldWidth(16) << Qt::left << "period" << qSetFieldWidth(8) << Qt::right << "points" << "filled"
        << qSetFieldWidth(10) << "rows" << qSetFieldWidth(14) << "bucket ms" << "bare scan ms" << qSetFieldWidth(8)
        << "ratio" << qSetFieldWidth(0) << "\n";
    const std::pair<qint16, const char *> periods[] = {
        {GraphPeriod::PastHour, "Past Hour"},         {GraphPeriod::Today, "Today"},
        {GraphPeriod::Yesterday, "Yesterday"},        {GraphPeriod::ThisWeek, "This Week"},
        {GraphPeriod::ThisMonth, "This Month"},       {GraphPeriod::Last30Days, "Last 30 days"},
        {GraphPeriod::Last3Months, "Last 3 months"},  {GraphPeriod::Last12Months, "Last 12 months"},
        {GraphPeriod::ThisYear, "This Year"},
    };
    for (const auto &[code, name] : periods) {
        // The range comes from the manual clock set just above, so every period ends on the year's
        // last evening.
        const PlotRange range = GraphPeriod::RangeFor(code, Clock::now(), PlotRange{});
        int filled = 0;
        const double bucketMs = bucketRead(db, range, filled);
        const Scan scan = bareScan(path, range);
        out << qSetFieldWidth(16) << Qt::left << QString::fromLatin1(name) << qSetFieldWidth(8) << Qt::right
            << range.sampleCount() << filled << qSetFieldWidth(10) << scan.rows << qSetFieldWidth(14)
            << QString::number(bucketMs, 'f', 2) << QString::number(scan.msecs, 'f', 2) << qSetFieldWidth(8)
            << QString::number(scan.msecs > 0 ? bucketMs / scan.msecs : 0, 'f', 2) << qSetFieldWidth(0) << "\n";
    }

    // The window as a user opens it: created, shown, "Today" read and drawn.
    app.OpenDatabase(path, false);
    // A device missing after the reopen ends the program, since the window needs one to draw.
    NetDevice *device = app.NetDevices().Item(NetDevice::KeyFor(kDevice));
    if (!device) {
        out << "device " << kDevice << " not loaded\n";
        return 1;
    }
    timer.restart();
    auto *form = new CPUGraphForm(app);
    // The form deletes itself when closed below.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->GraphCPULoad(device);
    // Events run before the timer is read, so the open time includes showing and drawing the
    // chart.
    QCoreApplication::processEvents();
    const qint64 openMs = timer.elapsed();
    out << "\ngraph window opened on Today until the chart is shown: " << openMs << " ms (chart "
        << (form->Graph()->ChartObject()->isVisible() ? "shown" : "NOT shown") << ")\n";
    for (const char *period : {"This Year", "Last 12 months", "Last 30 days", "This Week"}) {
        timer.restart();
        // Each switch is timed through the event pass that draws it.
        form->SetPeriod(QLatin1String(period));
        QCoreApplication::processEvents();
        out << "window switched to " << period << " and drawn: " << timer.elapsed() << " ms, "
            << form->Graph()->SampleCount() << " points\n";
    }
    form->close();
    QCoreApplication::processEvents();

    // Retention of 335 days from the end of the year removes the oldest 30 days.
    clock->set(yearEnd);
    // With the clock at year end, 335 days of retention leave about 335 × 1440 × 20 = 9,648,000
    // rows.
    settings.setStatRetention(335);
    // The connection is taken again after the reopen above, so the count below runs on the
    // application's current database.
    db = app.DB();
    timer.restart();
    // Only the archive run is timed; the count after it is not.
    app.ArchiveData();
    const qint64 archiveMs = timer.elapsed();
    QSqlQuery count(db);
    count.exec(QStringLiteral("SELECT COUNT(*) FROM CPULoad"));
    count.next();
    out << "\nArchiveData (oldest month): " << archiveMs << " ms, rows left " << count.value(0).toLongLong() << "\n";
    return 0;
}
