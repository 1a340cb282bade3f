#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "gui/views/exportmenu.h"

class MibTableControl;
class NetDevice;
class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class Settings;
class SnmpControl;

// What the MIB table windows share: a MibTableControl ("MIBTable") reading
// through the given SNMP control, the toolbar ("Toolbar": Export, Print,
// Refresh, Help), a small busy indicator ("Animation"), the status bar's
// "Status" panel, an optional one-second "RefreshTimer", and the menus with
// the shared commands: File (Export submenu "ExportMethod", Publish, Print
// Preview, Print, Exit), Edit (Copy Selected, Copy All, Refresh Entire List)
// and Help (Contents, Help on Mirelant, the web pages, About).
//
// The window keeps its own copy of the device's address, community, system
// name and type, so it goes on working when the device is removed or the
// database closes; the live device (for its current load) is held weakly.
// Windows delete themselves when closed; several may be open at once.
class MibTableWindow : public QMainWindow
{
    Q_OBJECT

public:
    ~MibTableWindow() override;

    MibTableControl *table() const { return mTable; }
    QString statusText() const;
    QTimer *refreshTimer() const { return mRefreshTimer; }

protected:
    MibTableWindow(NetDevice &device, SnmpControl &snmp, Settings &settings, bool withRefreshTimer,
                   QWidget *parent = nullptr);

    // "&Refresh Entire List" and the toolbar's Refresh: the window's Show
    // method again for the same device.
    virtual void refreshEntireList() = 0;
    // The heading of a column read from `object` ("Index" for the index
    // column); returning `object` keeps the control's heading.
    virtual QString heading(const QString &object) const = 0;
    // The status text while the table is read; empty leaves the status alone.
    virtual QString busyText() const { return {}; }
    // Runs after every successful read (a load or a column re-read). A failed
    // read says why in the status bar instead and changes nothing else; in a
    // window with a refresh timer the countdown stops until the device
    // answers a poll again after failing one (then the window reads again:
    // the whole list when it has none) or the user reloads.
    virtual void tableRead() = 0;

    // The refresh timer's step: when the next refresh time has passed, moves
    // it on by MIBTableRefreshRate seconds and re-reads the columns headed
    // `headings`. Returns the whole seconds to the next refresh.
    qint64 refreshWhenDue(const QStringList &headings);

    // Copies the device into the control: address, community, system name.
    void setUpTable(const QString &mibName);
    void setStatusText(const QString &text);
    void startAnimation();
    void stopAnimation();
    // The first column whose heading (row 0) is `heading`, or -1.
    int findColumn(const QString &heading) const;

    // The device as it was when the window opened, and the live one (may be gone).
    QString mIP, mCommunity, mSysName;
    int mDeviceType = 0;
    QPointer<NetDevice> mDevice;
    Settings &mSettings;
    MibTableControl *mTable = nullptr;
    QTimer *mRefreshTimer = nullptr;
    // When the timer next re-reads the table's columns.
    QDateTime mNextRefresh;

private:
    void onBusy(bool busy);
    void onDeviceChanged();
    void buildMenus();
    void copySelected();
    void copyAll();
    void runExport(ExportMenu::TableExport::Kind kind, const QString &method);

    QLabel *mStatus = nullptr;
    QProgressBar *mAnimation = nullptr;
    QMenu *mExportMenu = nullptr;
    // A read failed: waiting for the device to answer again.
    bool mAwaitingDevice = false;
    bool mDeviceFailedSince = false;
};
