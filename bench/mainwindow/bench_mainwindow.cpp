// Times the device grid of the main window with 10,000 devices: building the
// grid from the collection (the window's load step), one full poll cycle of
// replies (every device answers its ping and its load request, each answer
// updating the device's row), the same cycle as bare UpdateDevice signals,
// sorting by address, painting the visible rows and closing the database.
// The two cycles also give the processor time the program spent in them,
// which holds on a busy machine where the wall times do not.
//
// Usage: bench_mainwindow [devices]   (default 10000; offscreen platform)

#include "support/benchsupport.h"
#include "core/app/application.h"
#include "core/settings/settings.h"
#include "core/common/clock.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/storage/discoverydb.h"
#include "gui/mainwindow/mainform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

const QString kFoundryLoad = QStringLiteral("1.3.6.1.4.1.1991.1.1.2.1.52.0");

void createDevices(Application &application, const QString &file, int count)
{
    application.CreateDatabase(file, true);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(file);
        db.open();
        db.transaction();
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO NetDevices (DeviceType, IP, Community, SysObjectID, SysName, "
                                     "SysDescr, SysContact, SysLocation, LastBoot, Processors, Vendor) "
                                     "VALUES (?, ?, 'public ', ?, ?, 'FastIron ', ' ', 'Rack 1 ', 45000, 1, ?)"));
        for (int i = 0; i < count; ++i) {
            query.addBindValue(DEVICETYPE_FOUNDRY_ROUTER);
            query.addBindValue(QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256));
            query.addBindValue(QStringLiteral("1.3.6.1.4.1.1991.1.3.%1 ").arg(i % 40));
            query.addBindValue(QStringLiteral("switch-%1 ").arg(i));
            query.addBindValue(QStringLiteral("Foundry Networks "));
            query.exec();
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir scratch;
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, scratch.path());
        QSettings::setPath(format, QSettings::SystemScope, scratch.path());
    }
    QCoreApplication::setOrganizationName(QStringLiteral("Mirelant"));
    QCoreApplication::setApplicationName(QStringLiteral("Mirelant"));
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    QTextStream out(stdout);

    OpenDiscoveryDB();
    Settings settings;
    Application application(settings);
    MainForm form(application);
    // No packets leave: the devices are made up.
    application.NetDevices().setControls(nullptr, nullptr);
    const QString file = scratch.filePath(QStringLiteral("Bench.CPUDB"));
    createDevices(application, file, count);

    QElapsedTimer timer;
    timer.start();
    application.OpenDatabase(file, false);
    const qint64 openMs = timer.elapsed();

    timer.restart();
    form.Load();
    const qint64 buildMs = timer.elapsed();
    const int rows = form.gridModel()->rowCount();

    form.resize(1280, 800);
    form.show();
    QCoreApplication::processEvents();
    timer.restart();
    form.grab();
    const qint64 paintMs = timer.elapsed();

    // One poll cycle: every device answers its ping and its load request.
    QList<NetDevice *> devices;
    for (NetDevice *device : application.NetDevices())
        devices << device;
    int updates = 0;
    QObject::connect(&application.NetDevices(), &NetDevices::UpdateDevice, [&updates] { ++updates; });
    timer.restart();
    double cpuStart = cpuSeconds();
    int i = 0;
    for (NetDevice *device : devices) {
        device->ICMPReply(1 + i % 50, QStringLiteral("OK"));
        device->SNMPReply(kFoundryLoad, QString::number(i % 101), QStringLiteral("OK"));
        ++i;
    }
    form.flushPendingUpdates();
    form.gridModel()->flushChangedRows(); // the views hear of the rewritten rows
    const qint64 repliesMs = timer.elapsed();
    const double repliesCpuMs = (cpuSeconds() - cpuStart) * 1000;
    timer.restart();
    QCoreApplication::processEvents(); // the row writes the answered pings asked for
    const qint64 syncMs = timer.elapsed();

    // The grid's share alone: one UpdateDevice per device.
    timer.restart();
    cpuStart = cpuSeconds();
    for (NetDevice *device : devices)
        Q_EMIT application.NetDevices().UpdateDevice(device);
    form.flushPendingUpdates();
    form.gridModel()->flushChangedRows();
    const qint64 signalsMs = timer.elapsed();
    const double signalsCpuMs = (cpuSeconds() - cpuStart) * 1000;

    timer.restart();
    form.grab();
    const qint64 repaintMs = timer.elapsed();

    timer.restart();
    // As a click on the address header does it.
    Q_EMIT form.Table()->horizontalHeader()->sectionClicked(0);
    const qint64 sortMs = timer.elapsed();

    out << "devices in the grid:                  " << rows << "\n"
        << "open database (load devices):         " << openMs << " ms\n"
        << "build the grid (window load step):    " << buildMs << " ms\n"
        << "first paint of the window:            " << paintMs << " ms\n"
        << "poll cycle, ping + load reply each:   " << repliesMs << " ms, CPU " << qRound(repliesCpuMs) << " ms ("
        << updates << " UpdateDevice signals)\n"
        << "  row writes that followed:           " << syncMs << " ms\n"
        << "poll cycle as bare UpdateDevice:      " << signalsMs << " ms, CPU " << qRound(signalsCpuMs) << " ms\n"
        << "paint after the cycle:                " << repaintMs << " ms\n"
        << "sort by address:                      " << sortMs << " ms\n";
    out.flush();
    timer.restart();
    application.CloseDatabase();
    out << "close database (rows removed):        " << timer.elapsed() << " ms\n";
    return 0;
}
