#pragma once

#include <QHash>
#include <QSet>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <memory>

#include "core/devices/netdevice.h"
#include "gui/mainwindow/devicegridmodel.h"
#include "gui/mainwindow/devicegridpictures.h"
#include "gui/mainwindow/devicegridview.h"
#include "gui/mainwindow/mainactions.h"

class AlertCommands;
class Application;
class ExportHook;
class IcmpControl;
class Monitor;
class NetDevices;
class QAction;
class QLabel;
class QMenu;
class QTableView;
class QTimer;
class QToolBar;
class Settings;
class SnmpControl;

// The program's main window: the device grid, the menus, toolbar and popups
// (built from the action table) and the user's commands. The grid's own
// behaviour lives in DeviceGridView, its data in DeviceGridModel. Monitoring itself (the SNMP and ICMP controls and
// the poll timer) belongs to the application's Monitor: the window starts it
// at load, stops it at unload and reaches its controls through it.
//
// Construction binds the monitor's controls to the device collection;
// Load() wires the event handlers, fills the grid and starts the monitor,
// and must run once the settings, the application and the collection all exist.
class MainForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainForm(Application &application, QWidget *parent = nullptr);
    ~MainForm() override;

    // The window's load step.
    void Load();

    SnmpControl &SNMP() const;
    IcmpControl &ICMP() const;
    DeviceGridView *Table() const { return mTable; }
    DeviceGridModel *gridModel() const { return mModel; }
    AlertCommands *alertCommands() const { return mAlertCommands; }
    QMenu *toolsMenu() const;
    QMenu *toolsPopup() const;
    QMenu *helpMenu() const;
    QTimer *pollTimer() const;

    // The device the single-device commands act on: the highlighted one (the
    // current row's when several are), or null when nothing is highlighted.
    NetDevice *GetSelectedNetDevice() const;
    NetDevice *currentDevice() const { return GetSelectedNetDevice(); }

    // Removes the rows of the devices that left and rewrites the rows of the
    // devices whose UpdateDevice arrived since the last time (the window does
    // it on its own as soon as the event loop runs).
    void flushPendingUpdates();
    bool updatesPending() const { return !mPendingUpdates.isEmpty() || !mPendingRemovals.isEmpty(); }

    // Grid operations.
    void RefreshDeviceList();
    int FindDeviceRow(NetDevice *device);
    void FillDeviceRow(NetDevice *device);

    // Commands and menu state.
    void UpdateDatabaseState();
    void UpdateDeviceMenus();
    void CopySelection();
    void CopyAll();
    void RemoveSelectedDevices();
    void NewDatabase();
    void OpenDatabase();
    // File › Open's "Connect to a server": asks for a server address and opens it.
    void ConnectServerDatabase();
    // The status bar's database line: the failing write while writes fail,
    // else the last text shown with showDatabaseStatus (which file is open).
    void refreshDatabaseStatus();
    QString databaseStatusText() const;
    void showDatabaseStatus(const QString &text);

Q_SIGNALS:
    // A popup menu is about to be shown (tests answer it instead of a user).
    void popupRequested(QMenu *menu, const QPoint &globalPos);

protected:
    // The file chosen in the New or Open dialog; empty when cancelled.
    virtual QString chooseDatabaseFile(bool create);
    // Shows a popup menu at a screen position.
    virtual void popup(QMenu *menu, const QPoint &globalPos);
    void closeEvent(QCloseEvent *event) override;

private:
    void createToolbar();
    void run(MainCommand command);
    QAction *action(const QString &objectName) const;
    void wireHandlers();
    void attachExportHook();

    void onSettingsChanged(const QString &key, const QVariant &value);
    void onDatabaseOpened();
    void onDatabaseClosed();
    void onNewDevice(NetDevice *device);
    void onUpdateDevice(NetDevice *device);
    void onRemoveDevice(NetDevice *device);
    void onIcmpReply(const QString &host, qint32 milliseconds, int failed, const QString &tag);
    void onCellEdited(qint32 rowKey, int columnId, const QString &text);
    void onDatabaseWriteFailed(const QString &error);
    void onDatabaseWritesRecovered();
    // Offers to save what the lost file held to a new database.
    void onDatabaseFileLost(const QString &message);
    void onRowMenu(const QPoint &globalPos);
    void reportRefusedSet(NetDevice *device);
    NetDevice *deviceOfKey(qint32 key) const;
    void unload();

    Application &mApplication;
    Settings &mSettings;
    NetDevices &mNetDevices;
    Monitor &mMonitor;

    std::unique_ptr<DeviceGridPictures> mPictures;
    std::unique_ptr<MainActions> mActions;
    DeviceGridModel *mModel = nullptr;
    DeviceGridView *mTable = nullptr;
    QTimer *mUpdateTimer = nullptr;
    QHash<qint32, QPointer<NetDevice>> mPendingUpdates;
    QSet<qint32> mPendingRemovals;
    QToolBar *mToolbar = nullptr;
    QLabel *mDatabaseStatus = nullptr;
    QLabel *mPollStatus = nullptr;
    ExportHook *mExportHook = nullptr;
    AlertCommands *mAlertCommands = nullptr;

    bool mLoaded = false;
    bool mUnloaded = false;
    int mWriteFailures = 0;
    // Samples dropped while the database took no writes, told until another status replaces it.
    QString mDroppedReport;
    QString mLastWriteError;
    QString mDatabaseText;
};
