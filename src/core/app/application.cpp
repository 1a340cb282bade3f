#include "core/app/application.h"

#include "core/common/apppaths.h"
#include "core/common/clock.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"
#include "core/network/icmpcontrol.h"
#include "core/settings/settings.h"
#include "core/storage/databasename.h"
#include "core/storage/statsconnection.h"
#include "core/storage/statsstore.h"
#include "core/storage/statsdatabase.h"
#include "core/storage/writerlock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcApplication, "mirelant.application")

Application::Application(class Settings &settings, QObject *parent)
    : QObject(parent)
    , mSettings(settings)
    , mDatabase(std::make_unique<StatsConnection>(connectionName()))
    , mNetDevices(std::make_unique<class NetDevices>(settings, *mDatabase))
    , mMonitor(std::make_unique<Monitor>(settings, *mNetDevices, *mDatabase))
{
}

Application::~Application() = default;

QString Application::connectionName()
{
    return QStringLiteral("Mirelant.Statistics");
}

QSqlDatabase Application::DB() const
{
    return mDatabase->database();
}

void Application::ArchiveData()
{
    mMonitor->ArchiveData();
}

namespace {

// Opens `db` on `filename` and checks that it is a statistics database.
bool openStatistics(QSqlDatabase &db, const QString &filename, StatsDatabase::Error &error)
{
    db.setDatabaseName(filename);
    // The engine waits only briefly for a lock held by another program: the
    // writes run on the event loop, and what a lock holds back stays queued
    // and is tried again later.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
    if (!StatsDatabase::checkFileBeforeOpen(filename, error))
        return false;
    if (!db.open()) {
        error.number = db.lastError().nativeErrorCode().toInt();
        error.description = db.lastError().databaseText();
        return false;
    }
    if (!StatsDatabase::checkSchema(db, error)) {
        db.close();
        return false;
    }
    return true;
}

// Checks `filename` on a connection of its own, so that a file that is not a
// statistics database never costs the user the one that is open.
bool probeStatistics(const QString &filename, StatsDatabase::Error &error)
{
    const QString probeName = QStringLiteral("Mirelant.Statistics.Probe");
    bool good = false;
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), probeName);
        good = openStatistics(probe, filename, error);
        probe.close();
    }
    QSqlDatabase::removeDatabase(probeName);
    return good;
}

// Why nothing may be written to the freshly opened `db`, or empty when it takes
// writes: a damaged file is left exactly as it is, and a read-only one would
// refuse every write anyway.
QString writeProtection(const QSqlDatabase &db, const QString &filename, bool &readOnly)
{
    readOnly = false;
    const QString file = QDir::toNativeSeparators(filename);
    QSqlQuery check(db);
    check.setForwardOnly(true);
    const bool checked = check.exec(QStringLiteral("PRAGMA quick_check(1)")) && check.next();
    const QString verdict = checked ? check.value(0).toString() : check.lastError().text();
    check.finish();
    if (!checked || verdict != u"ok") {
        return QStringLiteral("The statistics database ") + file + QStringLiteral(" is damaged (") + verdict.simplified()
            + QStringLiteral("). Mirelant leaves the file as it is and writes nothing to it: the devices that "
                             "could be read are shown, but devices cannot be added or removed and no loads are "
                             "stored. Keep a copy of the file and open another database to record again.");
    }
    // A statement that would write (and changes nothing) tells whether the
    // file takes writes at all.
    QSqlDatabase connection = db;
    const bool transaction = connection.transaction();
    QSqlQuery probe(db);
    const bool writable = probe.exec(QStringLiteral("DELETE FROM NetDevices WHERE 0"));
    bool ok = false;
    const int code = probe.lastError().nativeErrorCode().toInt(&ok);
    probe.finish();
    if (transaction)
        connection.rollback();
    constexpr int sqliteReadOnly = 8; // SQLITE_READONLY and its extended codes
    if (!writable && ok && (code & 0xff) == sqliteReadOnly) {
        readOnly = true;
        return QStringLiteral("The statistics database ") + file
            + QStringLiteral(" is read-only. The devices are shown and polled, but devices cannot be added or "
                             "removed and no loads are stored. Open a copy that can be written to record again.");
    }
    return {};
}

} // namespace

bool Application::OpenDatabase(const QString &filename, bool showErrors, QString *errorText)
{
    if (DatabaseName::isServer(filename))
        return openServerDatabase(filename, showErrors, errorText);
    StatsDatabase::Error error;
    bool opened = probeStatistics(filename, error);
    // One file has one writer: a file another program writes is refused
    // with its name. The open file keeps its lock when it is opened again.
    std::unique_ptr<WriterLock> lock;
    QString refusal;
    if (opened && mWriterLock && mWriterLock->held()
        && WriterLock::lockPath(mWriterLock->databasePath()) == WriterLock::lockPath(filename)) {
        lock = std::move(mWriterLock);
    } else if (opened) {
        lock = std::make_unique<WriterLock>();
        switch (lock->acquire(filename)) {
        case WriterLock::Result::Acquired:
            break;
        case WriterLock::Result::Held:
            opened = false;
            refusal = QStringLiteral("Cannot open ") + filename + QStringLiteral("\r\nIt is being written by ")
                      + lock->holder()
                      + QStringLiteral(". A statistics database has one writer at a time: stop that program first, or "
                                       "open a copy of the file.");
            break;
        case WriterLock::Result::Unavailable:
            qCWarning(lcApplication).noquote()
                << "Cannot lock" << WriterLock::lockPath(filename) << "(" << lock->holder()
                << "): another program could write to the same database unnoticed.";
            break;
        }
    }
    if (opened) {
        CloseDatabase();
        QSqlDatabase db = mDatabase->handle();
        opened = openStatistics(db, filename, error);
    }
    if (!opened) {
        const QString message = !refusal.isEmpty()
                                    ? refusal
                                    : QStringLiteral("Cannot open ") + filename + QStringLiteral("\r\nError #")
                                          + QString::number(error.number) + QStringLiteral("\r\n") + error.description;
        if (showErrors)
            showMessage(UserInterface::Icon::Exclamation, message);
        if (errorText)
            *errorText = message;
        return false;
    }
    mWriterLock = std::move(lock);

    protectDatabase(filename);
    return databaseOpened(filename, showErrors);
}

bool Application::databaseOpened(const QString &filename, bool showErrors)
{
    const QString protection = mNetDevices->writeProtection();
    mSettings.setDatabaseFilename(filename);
    mNetDevices->Refresh();
    if (!protection.isEmpty()) {
        // A program without windows gives its own advice.
        if (mUserInterface)
            qCWarning(lcApplication).noquote() << protection;
        if (showErrors)
            showMessage(UserInterface::Icon::Exclamation, protection);
    }
    mMonitor->loadAlerts();
    Q_EMIT DatabaseOpened(mDatabase->database());
    return true;
}

bool Application::openServerDatabase(const QString &uri, bool showErrors, QString *errorText)
{
    // Tried on a connection of its own first, so that a server that cannot be
    // reached (or a database it refuses) never costs the user the open one.
    QString error;
    const QString probeName = QStringLiteral("Mirelant.Statistics.Probe");
    bool opened = openStatsStore(uri, probeName, &error) != nullptr;
    if (opened) {
        CloseDatabase();
        opened = mDatabase->openServer(uri, &error);
    }
    if (!opened) {
        // The reason names the database itself (never with a password).
        const QString message = error;
        if (showErrors)
            showMessage(UserInterface::Icon::Exclamation, message);
        if (errorText)
            *errorText = message;
        return false;
    }
    // The schema is Mirelant's own and up to date; a role that may only
    // read is shown the devices and writes nothing.
    QSqlDatabase db = mDatabase->database();
    mDatabaseReadOnly = false;
    if (db.transaction()) {
        QSqlQuery probe(db);
        mDatabaseReadOnly = !probe.exec(QStringLiteral("DELETE FROM NetDevices WHERE FALSE"))
                            && probe.lastError().nativeErrorCode() == QLatin1String("42501");
        probe.finish();
        db.rollback();
    }
    mNetDevices->setWriteProtection(
        mDatabaseReadOnly ? QStringLiteral("The statistics database ") + uri
                                + QStringLiteral(" takes no writes from this user. The devices are shown and polled, "
                                                 "but devices cannot be added or removed and no loads are stored.")
                          : QString());
    return databaseOpened(uri, showErrors);
}

void Application::protectDatabase(const QString &filename)
{
    StatsDatabase::Error error;
    mDatabase->rememberFile();
    const QString protection = writeProtection(mDatabase->database(), filename, mDatabaseReadOnly);
    mNetDevices->setWriteProtection(protection);
    // Older files get the index the history graph reads through; one that cannot
    // take it is still used, only its graphs read more slowly.
    if (protection.isEmpty() && !StatsDatabase::ensureGraphIndex(mDatabase->database(), error))
        qCWarning(lcApplication).noquote() << "Cannot add the graph index to" << filename << ":" << error.description;
    // Older files get the columns of the SNMP version and credential profile;
    // their devices keep the program's version either way.
    if (protection.isEmpty() && !StatsDatabase::ensureAccessColumns(mDatabase->database(), error))
        qCWarning(lcApplication).noquote()
            << "Cannot add the SNMP version columns to" << filename << ":" << error.description;
}

bool Application::ReopenDatabase(QString *errorText)
{
    const QSqlDatabase open = mDatabase->database();
    if (!open.isValid()) {
        *errorText = QStringLiteral("No statistics database is open.");
        return false;
    }
    if (mDatabase->isServer()) {
        // A server database has no file to put back; its connection is made again.
        mDatabase->connectionSuspect();
        return mDatabase->ensureConnected(errorText);
    }
    const QString filename = open.databaseName();
    StatsDatabase::Error error;
    if (!probeStatistics(filename, error)) {
        *errorText = error.description;
        return false;
    }
    // The lock file may have gone with the database: it is taken afresh.
    auto lock = std::make_unique<WriterLock>();
    mWriterLock.reset();
    if (lock->acquire(filename) == WriterLock::Result::Held) {
        *errorText = QStringLiteral("It is being written by ") + lock->holder() + QStringLiteral(".");
        return false;
    }
    mWriterLock = std::move(lock);
    mDatabase->close();
    QSqlDatabase db = mDatabase->handle();
    if (!openStatistics(db, filename, error)) {
        *errorText = error.description;
        return false;
    }
    protectDatabase(filename);
    return true;
}

void Application::CreateDatabase(const QString &filename, bool overwrite)
{
    // A file another program writes is not overwritten: opening it next
    // tells who holds it.
    if (overwrite && QFileInfo::exists(filename)) {
        WriterLock probe;
        if (probe.acquire(filename) == WriterLock::Result::Held) {
            qCWarning(lcApplication).noquote()
                << "Not overwriting" << filename << ": it is being written by" << probe.holder();
            return;
        }
    }
    StatsDatabase::createFromTemplate(AppPaths::resourcePath(QStringLiteral("Mirelant.Template")), filename,
                                      overwrite);
}

QString Application::OpenStartupDatabase()
{
    const QString filename = mSettings.DatabaseFilename();
    if (DatabaseName::isServer(filename)) {
        // A server that cannot be reached is told in a box; the program
        // starts without a database (File, Open picks one).
        QString error;
        if (!OpenDatabase(filename, true, &error))
            return QStringLiteral("No statistics database is open: ") + error.simplified();
        return DatabaseProtection().isEmpty() ? QStringLiteral("Statistics database: ") + filename
                                              : DatabaseProtection();
    }
    bool created = false;
    if (!QFileInfo::exists(filename)
        && QDir::cleanPath(QDir::fromNativeSeparators(filename))
            == QDir::cleanPath(QDir::fromNativeSeparators(::Settings::DefaultDatabaseFilename()))) {
        QDir().mkpath(QFileInfo(filename).absolutePath());
        CreateDatabase(filename, false);
        created = QFileInfo::exists(filename);
    }
    QString error;
    if (OpenDatabase(filename, false, &error)) {
        if (!DatabaseProtection().isEmpty())
            return DatabaseProtection();
        return (created ? QStringLiteral("Created a new statistics database: ")
                        : QStringLiteral("Statistics database: "))
            + filename;
    }
    if (!QFileInfo::exists(filename)) {
        return QStringLiteral("No statistics database is open: ") + filename
            + QStringLiteral(" was not found. Use File, New or Open to choose one.");
    }
    return QStringLiteral("No statistics database is open: ") + error.simplified();
}

QString Application::DatabaseFilename() const
{
    if (mDatabase->isServer())
        return mDatabase->location();
    const QSqlDatabase db = DB();
    return db.isValid() && db.isOpen() ? QDir::toNativeSeparators(db.databaseName()) : QString();
}

QString Application::DatabaseDialogFolder() const
{
    for (const QString &file : {DatabaseFilename(), mSettings.DatabaseFilename()}) {
        if (file.isEmpty())
            continue;
        const QFileInfo info(file);
        if (info.absoluteDir().exists())
            return QDir::toNativeSeparators(info.absolutePath());
    }
    return AppPaths::userDataFolder();
}

bool Application::SaveDatabaseCopy(const QString &filename, QString *error) const
{
    QString reason;
    if (mDatabase->isServer()) {
        if (error)
            *error = QStringLiteral("A database on a server is copied to a file with mirelant-collector --export.");
        return false;
    }
    if (mDatabase->saveCopy(filename, reason))
        return true;
    if (error)
        *error = QStringLiteral("Cannot save the database to ") + QDir::toNativeSeparators(filename)
            + QStringLiteral(": ") + reason;
    return false;
}

QString Application::DatabaseProtection() const
{
    return mNetDevices->writeProtection();
}

void Application::CloseDatabase()
{
    mMonitor->flushAlerts();
    mNetDevices->Clear();
    mNetDevices->setWriteProtection(QString());
    mDatabaseReadOnly = false;
    mDatabase->close();
    mWriterLock.reset();
    mMonitor->loadAlerts();
    Q_EMIT DatabaseClosed();
}

void Application::Unload()
{
    mNetDevices->Sync();
    mMonitor->flushAlerts();
    std::exit(0);
}

QString Application::Name()
{
    return QStringLiteral("Mirelant");
}

QString Application::Version()
{
    return QStringLiteral("Version %1.%2.%3")
        .arg(MIRELANT_VERSION_MAJOR)
        .arg(MIRELANT_VERSION_MINOR)
        .arg(MIRELANT_VERSION_PATCH);
}

QString Application::Copyright()
{
    return QStringLiteral("Copyright \u00A9 2026 the Mirelant developers. All rights reserved.");
}

void Application::showMessage(UserInterface::Icon icon, const QString &text, const QString &title) const
{
    if (mUserInterface) {
        mUserInterface->ShowMessage(icon, text, title.isEmpty() ? Name() : title);
        return;
    }
    qCWarning(lcApplication).noquote() << text;
}

QString Application::noDeviceMessage()
{
    return QStringLiteral("You must select as device first.");
}

void Application::ShowAboutDialog()
{
    if (mUserInterface)
        mUserInterface->ShowAboutDialog();
}

void Application::ShowSettingsDialog()
{
    if (mUserInterface)
        mUserInterface->ShowSettingsDialog();
}

void Application::ShowAddDeviceDialog()
{
    if (mUserInterface)
        mUserInterface->ShowAddDeviceDialog();
}

void Application::showDeviceWindow(NetDevice *device, UserInterface::DeviceWindow window)
{
    if (!device || !mUserInterface)
        return;
    if (window == UserInterface::DeviceWindow::Processors
        || window == UserInterface::DeviceWindow::WindowsProcesses) {
        // The load of each processor of a device that reads processor rows
        // of its own (a profile's table, a Cisco stack) is listed from them;
        // the design's windows serve the rest.
        const bool ownRows = device->DeviceType() != DEVICETYPE_WINDOWS_SERVER
                             && device->DeviceType() != DEVICETYPE_NETSNMP_SERVER && device->Processors() > 1;
        if (window != UserInterface::DeviceWindow::Processors || !ownRows) {
            switch (device->DeviceType()) {
            case DEVICETYPE_CISCO_ROUTER:
                window = UserInterface::DeviceWindow::CiscoProcesses;
                break;
            case DEVICETYPE_WINDOWS_SERVER:
            case DEVICETYPE_NETSNMP_SERVER:
                break;
            default:
                return;
            }
        }
    }
    mUserInterface->ShowDeviceWindow(window, *device);
}

void Application::ShowProcessors(NetDevice *device)
{
    showDeviceWindow(device, UserInterface::DeviceWindow::Processors);
}

void Application::ShowProcesses(NetDevice *device)
{
    showDeviceWindow(device, UserInterface::DeviceWindow::WindowsProcesses);
}

void Application::ShowHistoricalGraph(NetDevice *device)
{
    showDeviceWindow(device, UserInterface::DeviceWindow::HistoricalGraph);
}

void Application::ShowWindowsPackages(NetDevice *device)
{
    showDeviceWindow(device, UserInterface::DeviceWindow::WindowsPackages);
}

void Application::ShowClientSessions(NetDevice *device)
{
    showDeviceWindow(device, UserInterface::DeviceWindow::ClientSessions);
}

void Application::ShowWindowsServices(NetDevice *device)
{
    showDeviceWindow(device, UserInterface::DeviceWindow::WindowsServices);
}

void Application::ShowDeviceDetailsDialog(NetDevice *device)
{
    if (!device) {
        showMessage(UserInterface::Icon::Exclamation, noDeviceMessage());
        return;
    }
    showDeviceWindow(device, UserInterface::DeviceWindow::DeviceDetails);
}

void Application::Ping(NetDevice *device)
{
    if (!device) {
        showMessage(UserInterface::Icon::Exclamation, noDeviceMessage());
        return;
    }
    IcmpControl *icmp = mNetDevices->IcmpControl();
    if (!icmp)
        return;
    icmp->setAsync(true);
    icmp->setRequestTag(QStringLiteral("PING:") + device->Name());
    icmp->Ping(device->IP());
}
