// Fills a statistics database with five weeks of a server's load logged every
// minute (a working-day curve, quiet weekends, noise, failed polls and a gap of
// a few hours while the device was down), opens the history graph window on
// it and writes a picture of the window for each period asked for, with the
// data table shown.
//
// Usage: graphshot OUTPUT_FOLDER [PERIOD ...]   (default: Today, This Week, This Year)

#include "core/app/application.h"
#include "core/common/commonfunctions.h"
#include "core/devices/netdevices.h"
#include "core/settings/settings.h"
#include "gui/graphs/cpugraph.h"
#include "gui/graphs/cpugraphform.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// A working day: low at night, a morning climb, a lunch dip, an evening tail.
double dailyLoad(const QDateTime &when, QRandomGenerator &random)
{
    const double hour = when.time().hour() + when.time().minute() / 60.0;
    const bool weekend = when.date().dayOfWeek() >= 6;
    double load = 8 + 4 * std::sin(hour / 24.0 * 2 * std::numbers::pi);
    if (!weekend) {
        load += 45 * std::exp(-std::pow((hour - 10.5) / 2.2, 2));
        load += 38 * std::exp(-std::pow((hour - 15.0) / 2.0, 2));
    }
    if (when.time().hour() == 2 && when.time().minute() < 20)
        load += 50; // the nightly backup
    load += random.bounded(10.0) - 5;
    return std::clamp(load, 0.0, 100.0);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication qtApp(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTextStream err(stderr);
    if (argc < 2) {
        err << "usage: graphshot OUTPUT_FOLDER [PERIOD ...]\n";
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QStringList periods;
    for (int i = 2; i < argc; ++i)
        periods << QString::fromLocal8Bit(argv[i]);
    if (periods.isEmpty())
        periods = {QStringLiteral("Today"), QStringLiteral("This Week"), QStringLiteral("This Year")};

    QTemporaryDir scratch;
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, scratch.path());
    Settings settings;
    Application app(settings);
    const QString path = scratch.filePath(QStringLiteral("Shots.CPUDB"));
    app.CreateDatabase(path, true);
    if (!app.OpenDatabase(path, false)) {
        err << "cannot open " << path << "\n";
        return 1;
    }
    QSqlDatabase db = app.DB();
    db.transaction();
    QSqlQuery device(db);
    device.exec(QStringLiteral("INSERT INTO NetDevices (DeviceType, IP, Community, SysName) VALUES "
                               "(2, '192.0.2.10 ', 'public ', 'fileserver-01 ')"));
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO CPULoad (NetDeviceID, Load, DateTime) VALUES (1, ?, ?)"));
    QRandomGenerator random(12);
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime downFrom = now.addDays(-3).addSecs(-5 * 3600);
    const QDateTime downUntil = downFrom.addSecs(4 * 3600);
    for (QDateTime when = now.addDays(-35); when <= now; when = when.addSecs(60)) {
        if (when >= downFrom && when < downUntil)
            continue;
        const bool failed = random.bounded(500) == 0;
        insert.addBindValue(failed ? -1 : int(std::lround(dailyLoad(when, random))));
        insert.addBindValue(ToDaySerial(when));
        insert.exec();
    }
    db.commit();
    app.OpenDatabase(path, false);

    QDir().mkpath(output);
    auto *form = new CPUGraphForm(app);
    form->resize(1100, 720);
    form->GraphCPULoad(app.NetDevices().Item(1));
    form->findChild<QAction *>(QStringLiteral("TableButton"))->trigger();
    for (const QString &period : periods) {
        form->SetPeriod(period);
        QCoreApplication::processEvents();
        const QString file = QDir(output).filePath(SafeFileName(period, QStringLiteral("period")) + QStringLiteral(".png"));
        if (!form->grab().save(file)) {
            err << "cannot write " << file << "\n";
            return 1;
        }
        err << file << "\n";
    }
    delete form;
    return 0;
}
