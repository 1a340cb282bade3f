#pragma once

#include <QHash>
#include <QSet>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <memory>

#include "gui/mainwindow/devicegridmodel.h"
#include "core/devices/netdevice.h"

class Application;
class DeviceGridDelegate;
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
class VendorPixmapList;

// The program's main window: the live device grid with its columns, sorting
// and in-place editing, the menus, toolbar and popup menus with every command,
// and the user's commands. Monitoring itself (the SNMP and ICMP controls and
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
    QTableView *Table() const { return mTable; }
    DeviceGridModel *gridModel() const { return mModel; }
    QMenu *toolsMenu() const { return mToolsMenu; }
    QMenu *toolsPopup() const { return mToolsPopup; }
    QMenu *helpMenu() const { return mHelpMenu; }
    QTimer *pollTimer() const;

    // The device of the grid's current row, or null.
    NetDevice *GetSelectedNetDevice() const;
    NetDevice *currentDevice() const { return mCurrentDevice; }
    qint16 sortOrder() const { return mSortOrder; }

    // Removes the rows of the devices that left and rewrites the rows of the
    // devices whose UpdateDevice arrived since the last time (the window does
    // it on its own as soon as the event loop runs).
    void flushPendingUpdates();
    bool updatesPending() const { return !mPendingUpdates.isEmpty() || !mPendingRemovals.isEmpty(); }

    // Grid operations.
    void RefreshDeviceList();
    void LayoutGrid();
    int FindDeviceRow(NetDevice *device);
    void FillDeviceRow(NetDevice *device);
    void LoadColumnsMenu();

    // Commands and menu state.
    void UpdateDatabaseState();
    void UpdateDeviceMenus();
    void CopySelection();
    void CopyAll();
    void RemoveSelectedDevices();
    void NewDatabase();
    void OpenDatabase();
    // The text Copy Selection puts on the clipboard for the current selection.
    QString selectionText(bool withHeader) const;

    // Header commands, as a click or a right-click on header column `column` does them.
    void sortColumn(int column);
    void showColumnsMenu(int column, const QPoint &globalPos);
    // A right-click on a grid cell (row, column are model coordinates).
    void rightClickCell(int row, int column, const QPoint &globalPos);
    // Chooses column menu entry for column id `id` (as clicking it does).
    void chooseColumnMenuItem(int id);
    // Status bar text about database writes ("" while they work).
    QString databaseStatusText() const;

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
    class Pictures;

    void createActions();
    void createToolbar();
    void createGrid();
    QAction *addAction(QMenu *menu, const QString &objectName, const QString &caption);
    QAction *action(const QString &objectName) const;
    void wireHandlers();

    void onSettingsChanged(const QString &key, const QVariant &value);
    void onDatabaseOpened();
    void onDatabaseClosed();
    void onNewDevice(NetDevice *device);
    void onUpdateDevice(NetDevice *device);
    void onRemoveDevice(NetDevice *device);
    void onIcmpReply(const QString &host, qint32 milliseconds, int failed, const QString &tag);
    void onCurrentRowChanged(const QModelIndex &current);
    void onColumnMoved();
    void onCellEdited(qint32 rowKey, int columnId, const QString &text);
    void onDatabaseWriteFailed(const QString &error);
    void onDatabaseWritesRecovered();
    void onTableContextMenu(const QPoint &pos);
    void onHeaderContextMenu(const QPoint &pos);
    void applyRowHeight(int row);
    void applyAllRowHeights();
    NetDevice *deviceOfRow(int row) const;
    int textHeight(const QString &text) const;
    void unload();

    Application &mApplication;
    Settings &mSettings;
    NetDevices &mNetDevices;
    Monitor &mMonitor;

    std::unique_ptr<Pictures> mPictures;
    QTableView *mTable = nullptr;
    DeviceGridModel *mModel = nullptr;
    DeviceGridDelegate *mDelegate = nullptr;
    QTimer *mUpdateTimer = nullptr;
    QHash<qint32, QPointer<NetDevice>> mPendingUpdates;
    QSet<qint32> mPendingRemovals;
    QToolBar *mToolbar = nullptr;
    QLabel *mDatabaseStatus = nullptr;

    QMenu *mFileMenu = nullptr;
    QMenu *mExportMenu = nullptr;
    QMenu *mSendToMenu = nullptr;
    QMenu *mEditMenu = nullptr;
    QMenu *mDevicesMenu = nullptr;
    QMenu *mToolsMenu = nullptr;
    QMenu *mHelpMenu = nullptr;
    QMenu *mWebMenu = nullptr;
    QMenu *mDevicePopup = nullptr;
    QMenu *mToolsPopup = nullptr;
    QMenu *mColumnsMenu = nullptr;
    QHash<QString, QAction *> mActions;

    QPointer<NetDevice> mCurrentDevice;
    qint16 mSortOrder = 0;
    qint16 mSortColumn = 0;
    int mMenuColumn = -1;
    int mTextSortColumn = -1;
    Qt::SortOrder mTextSortOrder = Qt::DescendingOrder;
    bool mLoaded = false;
    bool mUnloaded = false;
    bool mColumnMovePending = false;
    bool mLayingOut = false;
    int mWriteFailures = 0;
    QString mLastWriteError;
};
