// Fills a statistics database with one year of one-minute samples for 20
// devices, then times the hourly archive run removing the oldest month and the
// graph's range read of one device over the whole year.
//
// Usage: bench_database [folder]   (default: a temporary folder)

#include "support/manualclock.h"
#include "core/app/application.h"
#include "core/settings/settings.h"
#include "core/storage/statsdatabase.h"
#include "core/common/clock.h"
#include "core/common/commonfunctions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

namespace {
constexpr int kDevices = 20;
constexpr int kMinutesPerYear = 365 * 24 * 60;
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication qtApp(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir scratch;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, scratch.path());
    QTextStream out(stdout);

    const QDateTime yearStart(QDate(2025, 1, 1), QTime(0, 0));
    const QDateTime yearEnd = yearStart.addSecs(qint64(kMinutesPerYear) * 60);
    ManualClock::installNew(yearEnd);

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
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO CPULoad (NetDeviceID, Load, DateTime) VALUES (?, ?, ?)"));
    const double startSerial = ToDaySerial(yearStart);
    for (int minute = 0; minute < kMinutesPerYear; ++minute) {
        const double serial = startSerial + minute / 1440.0;
        for (int device = 1; device <= kDevices; ++device) {
            insert.bindValue(0, device);
            insert.bindValue(1, (minute * 7 + device * 13) % 101);
            insert.bindValue(2, serial);
            insert.exec();
        }
    }
    db.commit();
    const qint64 fillMs = timer.elapsed();
    out << "rows inserted:           " << qint64(kMinutesPerYear) * kDevices << " in " << fillMs << " ms\n";
    out << "database size:           " << QFileInfo(path).size() / (1024 * 1024) << " MiB\n";

    // Retention of 335 days from the end of the year removes the oldest 30 days.
    settings.setStatRetention(335);
    timer.restart();
    app.ArchiveData();
    const qint64 archiveMs = timer.elapsed();
    QSqlQuery count(db);
    count.exec(QStringLiteral("SELECT COUNT(*) FROM CPULoad"));
    count.next();
    out << "ArchiveData (oldest month): " << archiveMs << " ms, rows left " << count.value(0).toLongLong() << "\n";

    QList<StatsDatabase::Sample> samples;
    timer.restart();
    StatsDatabase::readHistory(db, 7, yearStart, yearEnd, samples);
    const qint64 readMs = timer.elapsed();
    out << "graph range read, 1 device, 1 year: " << readMs << " ms, " << samples.size() << " samples\n";

    timer.restart();
    StatsDatabase::readHistory(db, 7, yearEnd.addDays(-1), yearEnd, samples);
    out << "graph range read, 1 device, 1 day:  " << timer.elapsed() << " ms, " << samples.size() << " samples\n";
    return 0;
}
