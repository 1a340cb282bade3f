#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <memory>

#include "core/app/userinterface.h"

class Monitor;
class NetDevice;
class NetDevices;
class Settings;
class StatsConnection;
class WriterLock;

// The program's top-level object: owns the statistics-database connection,
// the device collection and the monitor that polls it, hands out the
// settings, and opens the windows through the installed UserInterface.
class Application : public QObject
{
    Q_OBJECT

public:
    // `settings` must outlive the application object.
    explicit Application(class Settings &settings, QObject *parent = nullptr);
    ~Application() override;

    // The open statistics database, or an invalid handle when none is open.
    QSqlDatabase DB() const;

    // Deletes load samples older than the retention and schedules the next run
    // (the monitor's archive step).
    void ArchiveData();
    // Opens a statistics database (closing the current one first); on failure
    // reports it when `showErrors`, hands the message to `error` when given,
    // and leaves no database open.
    bool OpenDatabase(const QString &filename, bool showErrors, QString *error = nullptr);
    // Creates a database file from the template; an existing file stays unless
    // `overwrite`, and always while another program writes it.
    void CreateDatabase(const QString &filename, bool overwrite);
    void CloseDatabase();

    // Start-up: opens the configured statistics database without messages. When
    // that is the default database and it does not exist yet (the first start),
    // it is created from the template first, so the user can add devices at
    // once. A configured database elsewhere that is missing is not replaced by
    // an empty one (it may sit on a drive that is not mounted). Returns the
    // line for the status bar: where the database lives, or why none is open.
    QString OpenStartupDatabase();
    // Why the open database takes no writes (it is read-only or damaged; the
    // user is told at open), or empty when it takes them.
    QString DatabaseProtection() const;
    // True when the open database is a file this program may not write
    // (rather than a damaged one).
    bool DatabaseReadOnly() const { return mDatabaseReadOnly; }
    // Opens again the file at the open database's path, keeping the devices
    // and the writes still waiting: for a file that was deleted and put
    // back. False with the reason in `error` when no statistics database is
    // there (yet); the connection then stays as it was.
    bool ReopenDatabase(QString *error);
    // Saves the open database, as the open connection sees it, to the new file
    // `filename`; this works after the original file was deleted. False with
    // the reason in `error` otherwise.
    bool SaveDatabaseCopy(const QString &filename, QString *error = nullptr) const;
    // Path of the open statistics database; empty while none is open.
    QString DatabaseFilename() const;
    // Where the New and Open file dialogs start: the folder of the open
    // database, else that of the configured one when it exists, else the
    // user's data folder. Never the process's working folder.
    QString DatabaseDialogFolder() const;

    class NetDevices &NetDevices() const { return *mNetDevices; }
    // The polling engine: shared controls, poll timer, archive step.
    class Monitor &monitor() const { return *mMonitor; }
    class Settings &Settings() const { return mSettings; }

    // Writes every device row and ends the process at once.
    [[noreturn]] void Unload();

    // Windows and dialogs, opened through the installed UserInterface. The
    // device members take the device the user chose (null when none is).
    void ShowAboutDialog();
    void ShowSettingsDialog();
    void ShowAddDeviceDialog();
    void ShowProcessors(NetDevice *device);
    void ShowProcesses(NetDevice *device);
    void ShowHistoricalGraph(NetDevice *device);
    void ShowWindowsPackages(NetDevice *device);
    void ShowClientSessions(NetDevice *device);
    void ShowWindowsServices(NetDevice *device);
    void ShowDeviceDetailsDialog(NetDevice *device);
    // Sends one echo to the device, tagged "PING:" + its name; the main window
    // shows the answer. Without a device it says so.
    void Ping(NetDevice *device);
    // Telnet and the five device tools. Each starts its program from an
    // argument list (never a shell) and says so when the program is missing.
    void Telnet(NetDevice *device);
    void BrowseDevice(NetDevice *device);
    void SecureShell(NetDevice *device);
    void TraceRoute(NetDevice *device);
    void ContinuousPing(NetDevice *device);
    void WalkDevice(NetDevice *device);

    static QString Name();
    static QString Version();
    static QString Copyright();

    void setUserInterface(UserInterface *ui) { mUserInterface = ui; }
    UserInterface *userInterface() const { return mUserInterface; }
    // Shows a message box through the window layer (or logs it when there is none).
    void showMessage(UserInterface::Icon icon, const QString &text, const QString &title = QString()) const;

    // Text shown when a device command has no device to act on.
    static QString noDeviceMessage();

    // Name of the Qt SQL connection that DB() hands out.
    static QString connectionName();

Q_SIGNALS:
    // Raised by OpenDatabase after a successful open, once the devices are loaded.
    void DatabaseOpened(const QSqlDatabase &db);
    // Raised at the end of every CloseDatabase call, open database or not.
    void DatabaseClosed();

private:
    // Opens `window` for `device` through the window layer; does nothing without
    // a device or a window layer. The processor and process views depend on the
    // device's kind: a Cisco router shows both in its process table, the servers
    // in the window asked for, and other devices have neither.
    void showDeviceWindow(NetDevice *device, UserInterface::DeviceWindow window);

    // OpenDatabase for a database on a server (a postgresql:// name).
    bool openServerDatabase(const QString &uri, bool showErrors, QString *errorText);
    // The steps after a database (file or server) was opened: its name kept
    // in the settings, the devices and alerts read, the user told of a write
    // protection, DatabaseOpened raised.
    bool databaseOpened(const QString &filename, bool showErrors);
    // Sets the write protection the freshly opened database needs.
    void protectDatabase(const QString &filename);

    class Settings &mSettings;
    std::unique_ptr<StatsConnection> mDatabase;
    // Held while a database is open: one writer per file.
    std::unique_ptr<WriterLock> mWriterLock;
    bool mDatabaseReadOnly = false;
    std::unique_ptr<class NetDevices> mNetDevices;
    std::unique_ptr<Monitor> mMonitor;
    UserInterface *mUserInterface = nullptr;
};
