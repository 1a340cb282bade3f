/*
 * Ties the device grid, the menus and toolbar, the status bar and the monitor into the main
 * window. The constructor builds the widgets and menus. Load connects to the application,
 * settings, device collection and monitor, then starts monitoring. unload stops monitoring once,
 * on close, and the destructor removes the grid first and disconnects everything before it
 * detaches the monitor. Device updates and removals are gathered by device ID and reach the grid
 * in one pass from a zero-interval single-shot timer. Commands go through run, and
 * UpdateDeviceMenus sets each entry's enabled state, visibility and caption from the highlighted
 * device and from the database state.
 */
#include "gui/mainwindow/mainform.h"

#include "core/alerts/alertevaluator.h"
#include "core/app/application.h"
#include "core/common/apppaths.h"
#include "core/common/clock.h"
#include "core/common/ipfunctions.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"
#include "core/settings/settings.h"
#include "core/storage/databasename.h"
#include "gui/alerts/alertcommands.h"
#include "gui/common/appicons.h"
#include "gui/common/gridcolumns.h"
#include "gui/common/widgetplacement.h"
#include "gui/mainwindow/devicegriddelegate.h"
#include "gui/mainwindow/serverdatabasedialog.h"
#include "gui/output/exporthook.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <memory>

#include <utility>

MainForm::MainForm(Application &application, QWidget *parent)
    : QMainWindow(parent)
    , mApplication(application)
    , mSettings(application.Settings())
    , mNetDevices(application.NetDevices())
    , mMonitor(application.monitor())
    , mPictures(std::make_unique<DeviceGridPictures>())
    , mActions(std::make_unique<MainActions>(*this, [this](MainCommand command) { run(command); }))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(Application::Name());

    // Paired with Detach at the end of the destructor.
    mMonitor.Attach();

    // Single-shot with no interval: a start() from onUpdateDevice or onRemoveDevice schedules one
    // flush for when control returns to the event loop, so the signals raised while one batch of
    // replies is handled lead to one pass over the grid.
    mUpdateTimer = new QTimer(this);
    mUpdateTimer->setSingleShot(true);
    mUpdateTimer->setInterval(0);
    connect(mUpdateTimer, &QTimer::timeout, this, &MainForm::flushPendingUpdates);

    // The model is given the pictures object made in the initialiser list, which is why mPictures
    // is created before this line.
    mModel = new DeviceGridModel(*mPictures, this);
    mTable = new DeviceGridView(mSettings, *mModel, this);
    setCentralWidget(mTable);
    // The delegate calls this with the rejected text; the destructor clears the handler before the
    // grid goes.
    mTable->gridDelegate().setInvalidAddressHandler([this](const QString &text) {
        mApplication.showMessage(UserInterface::Icon::Exclamation,
                                 text + QStringLiteral(" is not a valid IP address."));
    });
    connect(mModel, &DeviceGridModel::cellEdited, this, &MainForm::onCellEdited);
    connect(mTable, &DeviceGridView::rowMenuRequested, this, &MainForm::onRowMenu);
    connect(mTable, &DeviceGridView::columnsMenuRequested, this,
            [this](int column, const QPoint &globalPos) { popup(mTable->columnsMenu(column), globalPos); });
    // Double-click and Enter run the same command as Edit Device Details, so nothing happens while
    // no device row is highlighted.
    connect(mTable, &DeviceGridView::detailsRequested, this, [this] { run(MainCommand::EditDevice); });
    connect(mTable, &DeviceGridView::commandRowsChanged, this, &MainForm::UpdateDeviceMenus);

    mActions->buildMenus(*menuBar());
    QMenu *devices = mActions->menu(QStringLiteral("DevicesMenu"));
    // Opening the Devices menu re-reads the highlighted device before its entries show.
    connect(devices, &QMenu::aboutToShow, this, &MainForm::UpdateDeviceMenus);
    // The popup's Tools submenu follows the Tools menu, entry for entry.
    QMenu *toolsPopup = mActions->menu(QStringLiteral("ToolsPopup"));
    // The popup gets the Tools menu's own QAction objects, so enabling a tool in one place enables
    // it in both. Those actions belong to the window, so clear() only takes them off the popup,
    // and clearing first keeps them from being added twice on the next opening.
    connect(toolsPopup, &QMenu::aboutToShow, this, [this, toolsPopup] {
        toolsPopup->clear();
        toolsPopup->addActions(toolsMenu()->actions());
    });
    // Placeholders until the export hook fills the Export and Send to menus.
    mActions->setEnabled({"ExportMethods", "SendToItem"}, false);
    createToolbar();

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar"));
    mDatabaseStatus = new QLabel(status);
    mDatabaseStatus->setObjectName(QStringLiteral("DatabaseStatus"));
    // Stretch 1 gives the database line the spare width; the poll count is a permanent widget at
    // the right.
    status->addWidget(mDatabaseStatus, 1);
    // Polls that wait because the devices' earlier requests are still
    // unanswered: the sign of an outage or of agents slower than the time-out.
    mPollStatus = new QLabel(status);
    mPollStatus->setObjectName(QStringLiteral("PollStatus"));
    status->addPermanentWidget(mPollStatus);
    setStatusBar(status);

    // Alerts: their column and row colours in the grid, their commands in the
    // Devices menu, their notices (the status bar stands in for a missing tray).
    mModel->setAlerts(&mMonitor.alerts());
    // The notice callback ignores its first argument and shows the text for 30000 ms, 30 seconds.
    mAlertCommands = new AlertCommands(
        mApplication, this, [this] { return GetSelectedNetDevice(); },
        [status](const QString &, const QString &text) { status->showMessage(text, 30000); });
    mAlertCommands->addTo(devices);
    connect(mAlertCommands, &AlertCommands::deviceChosen, this, [this](qint32 id) {
        // An ID that has no row (-1) is ignored.
        const int row = mModel->rowOf(id);
        if (row < 0)
            return;
        // Selecting the whole row and making it current raises commandRowsChanged, so the device
        // menus follow the chosen device.
        mTable->selectionModel()->setCurrentIndex(mModel->index(row, 0), QItemSelectionModel::ClearAndSelect
                                                                              | QItemSelectionModel::Rows);
        mTable->scrollTo(mModel->index(row, 0));
        activateWindow();
    });

    // Sets the starting state, with no row highlighted.
    UpdateDeviceMenus();
    resize(1000, 600);
}

MainForm::~MainForm()
{
    // The grid goes while the window is still whole: an open cell editor is
    // closed now, and nothing the grid raises while it is torn down (an
    // editor losing focus, the selection emptied) can reach the window after
    // its own part is gone.
    mTable->closeOpenEditor();
    mTable->gridDelegate().setInvalidAddressHandler({});
    mTable->disconnect(this);
    mModel->disconnect(this);
    delete mTable;
    mTable = nullptr;
    // The model goes after the view, which holds a reference to it.
    delete mModel;
    mModel = nullptr;
    // The same for everything else that reaches this window.
    mApplication.disconnect(this);
    mSettings.disconnect(this);
    mNetDevices.disconnect(this);
    mMonitor.ICMP().disconnect(this);
    // Without the window nothing sends requests on the user's behalf.
    mMonitor.Detach();
}

// Pass-throughs to the monitor's controls and its poll timer.
SnmpControl &MainForm::SNMP() const
{
    return mMonitor.SNMP();
}

IcmpControl &MainForm::ICMP() const
{
    return mMonitor.ICMP();
}

QTimer *MainForm::pollTimer() const
{
    return mMonitor.pollTimer();
}

// Looked up by object name on each call; these names come from the menu table.
QMenu *MainForm::toolsMenu() const
{
    return mActions->menu(QStringLiteral("ToolsMenu"));
}

QMenu *MainForm::toolsPopup() const
{
    return mActions->menu(QStringLiteral("ToolsPopup"));
}

QMenu *MainForm::helpMenu() const
{
    return mActions->menu(QStringLiteral("HelpMenu"));
}

QAction *MainForm::action(const QString &objectName) const
{
    return mActions->action(objectName);
}

// Each button becomes an action named after its key plus "Button", so "Refresh" becomes
// "RefreshButton"; UpdateDatabaseState enables and disables the buttons by those names. The Export
// and Tools buttons have no command and show their table menu instead.
void MainForm::createToolbar()
{
    mToolbar = addToolBar(QStringLiteral("Toolbar"));
    mToolbar->setObjectName(QStringLiteral("Toolbar"));
    mToolbar->setMovable(false);
    mToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    mToolbar->setIconSize(QSize(24, 24));

    struct Button
    {
        const char *key;
        const char *tip;
        AppIcons::Command icon;
        MainCommand command;
        const char *menu;
        const char *shortcut;
    };
    // The Help button is connected by the help module.
    static const Button buttons[] = {
        {"Export", "Export", AppIcons::Command::Export, MainCommand::None, "ExportMenu", nullptr},
        {"Print", "Print", AppIcons::Command::Print, MainCommand::None, nullptr, nullptr},
        {"Add", "Add device to monitor", AppIcons::Command::Add, MainCommand::AddDevice, nullptr, nullptr},
        {"Refresh", "Refresh details for all devices", AppIcons::Command::Refresh, MainCommand::Refresh, nullptr, "F5"},
        {"Tools", "Networking Tools", AppIcons::Command::Tools, MainCommand::None, "ToolsMenu", nullptr},
        {"Settings", "Applicaiton Settings", AppIcons::Command::Settings, MainCommand::Settings, nullptr, nullptr},
        {"Help", "Help", AppIcons::Command::Help, MainCommand::None, nullptr, nullptr},
    };
    for (const Button &button : buttons) {
        const QString key = QString::fromLatin1(button.key);
        QAction *item = mActions->create(key + QStringLiteral("Button"), key, button.command);
        item->setIcon(AppIcons::toolbar(button.icon));
        item->setToolTip(QString::fromLatin1(button.tip));
        // F5 on the Refresh button rediscovers every device through run.
        if (button.shortcut)
            item->setShortcut(QKeySequence(QString::fromLatin1(button.shortcut)));
        mToolbar->addAction(item);
        if (button.menu) {
            item->setMenu(mActions->menu(QString::fromLatin1(button.menu)));
            // InstantPopup opens the menu on a plain click instead of requiring the arrow.
            if (auto *tool = qobject_cast<QToolButton *>(mToolbar->widgetForAction(item)))
                tool->setPopupMode(QToolButton::InstantPopup);
        }
    }
}

// Called only from Load, which runs once, so these connections are never made twice.
void MainForm::wireHandlers()
{
    connect(&mApplication, &Application::DatabaseOpened, this, &MainForm::onDatabaseOpened);
    connect(&mApplication, &Application::DatabaseClosed, this, &MainForm::onDatabaseClosed);
    connect(&mSettings, &Settings::Changed, this, &MainForm::onSettingsChanged);
    connect(&mNetDevices, &NetDevices::Refreshed, this, &MainForm::RefreshDeviceList);
    connect(&mNetDevices, &NetDevices::NewDevice, this, &MainForm::onNewDevice);
    connect(&mNetDevices, &NetDevices::UpdateDevice, this, &MainForm::onUpdateDevice);
    connect(&mNetDevices, &NetDevices::RemoveDevice, this, &MainForm::onRemoveDevice);
    connect(&mNetDevices, &NetDevices::DatabaseWriteFailed, this, &MainForm::onDatabaseWriteFailed);
    connect(&mNetDevices, &NetDevices::DatabaseWritesRecovered, this, &MainForm::onDatabaseWritesRecovered);
    // While writes fail the line counts the samples dropped so far, poll by poll.
    connect(&mMonitor, &Monitor::Ticked, this, [this] {
        if (!mLastWriteError.isEmpty())
            refreshDatabaseStatus();
    });
    connect(&mNetDevices, &NetDevices::SamplesDropped, this, [this](const QString &report) {
        // Kept until showDatabaseStatus sets a new base text and clears it.
        mDroppedReport = report;
        refreshDatabaseStatus();
    });
    // Asked after the write that found the file gone has finished, not inside it.
    connect(&mNetDevices, &NetDevices::DatabaseFileLost, this, &MainForm::onDatabaseFileLost, Qt::QueuedConnection);
    connect(&mMonitor.ICMP(), &IcmpControl::Reply, this, &MainForm::onIcmpReply);
    // Said once per engine ID, after the answer that showed it has been handled.
    connect(
        &mMonitor.SNMP(), &SnmpControl::engineIdShared, this,
        [this](const QString &firstHost, const QString &secondHost, const QString &engineId) {
            mApplication.showMessage(
                UserInterface::Icon::Exclamation,
                QStringLiteral("The devices at %1 and %2 answer with the same SNMPv3 engine ID (%3). SNMPv3 keeps "
                               "its clock per engine ID, so their requests can fail with time errors. Give each "
                               "agent its own engine ID.")
                    .arg(firstHost, secondHost, engineId));
        },
        Qt::QueuedConnection);
    // The label is the context object, so the connection ends when the label is deleted.
    connect(&mNetDevices, &NetDevices::PollsDeferred, mPollStatus, [this](int devices) {
        // 0 clears the text; 1 uses the singular line; any other count goes into the plural line,
        // so 3 gives "3 devices still wait ...".
        mPollStatus->setText(devices == 0 ? QString()
                             : devices == 1
                                 ? QStringLiteral("1 device still waits for answers to its previous poll: its next poll waits")
                                 : QStringLiteral("%1 devices still wait for answers to their previous poll: their next polls wait")
                                       .arg(devices));
    });
    // The raised alert rewrites the device's row through the batched update path. A device missing
    // from the collection arrives as null, and onUpdateDevice ignores it.
    connect(&mMonitor.alerts(), &AlertEvaluator::AlertEventRaised, this, [this](const AlertEvent &event) {
        onUpdateDevice(mNetDevices.Item(NetDevice::KeyFor(event.deviceId)));
    });
}

// The export engine fills the Export and Send to menus and serves Publish,
// Print Preview, Print and the toolbar's Print with the grid as it is shown.
void MainForm::attachExportHook()
{
    ExportHookSetup setup;
    setup.exportMenu = mActions->menu(QStringLiteral("ExportMenu"));
    setup.sendToMenu = mActions->menu(QStringLiteral("SendTo"));
    setup.publish = action(QStringLiteral("PublishSelection"));
    setup.printPreview = action(QStringLiteral("PrintPreviewSelection"));
    setup.print = action(QStringLiteral("PrintSelection"));
    setup.printButton = action(QStringLiteral("PrintButton"));
    setup.table = mModel;
    setup.ui = mApplication.userInterface();
    // Called when an export runs, so the title carries the date (in the locale's short format) and
    // the time (as "hh:mm AP") of that export.
    setup.titles = [] {
        const QDateTime now = Clock::now();
        return ExportTitles{AppPaths::join(ExportEngine::defaultFolder(), QStringLiteral("CPU-Load")),
                            QStringLiteral("CPU Load at ") + QLocale().toString(now.date(), QLocale::ShortFormat)
                                + QLatin1Char(' ') + now.time().toString(QStringLiteral("hh:mm AP")),
                            QString(), true};
    };
    // May be null; UpdateDatabaseState then keeps the export and print entries disabled.
    mExportHook = ExportHook::attach(*this, setup);
}

// ---------------------------------------------------------------------------
// Load and unload

void MainForm::Load()
{
    // A second call does nothing.
    if (mLoaded)
        return;
    mLoaded = true;
    wireHandlers();
    attachExportHook();
    // Runs after attachExportHook, so the export and print entries are enabled only once the hook
    // exists. The rows are filled before the monitor starts.
    UpdateDatabaseState();
    RefreshDeviceList();
    // Applies the SNMP settings, rediscovers every device and starts the poll timer.
    mMonitor.Start();
    RestoreFormPlacement(this);
}

void MainForm::closeEvent(QCloseEvent *event)
{
    // unload runs before the base handler, so monitoring stops and the placement is saved while
    // the window is still whole.
    unload();
    QMainWindow::closeEvent(event);
}

void MainForm::unload()
{
    // Runs at most once and only after Load, so Stop never comes without an earlier Start.
    if (mUnloaded || !mLoaded)
        return;
    mUnloaded = true;
    // Stops the poll timer, writes every device row and cancels what is outstanding.
    mMonitor.Stop();
    SaveFormPlacement(this);
}

// ---------------------------------------------------------------------------
// Event handlers

void MainForm::onSettingsChanged(const QString &key, const QVariant &value)
{
    Q_UNUSED(value);
    // The SNMP time-out and retries reach the control through the monitor.
    if (key == QLatin1String("Columns"))
        RefreshDeviceList();
}

void MainForm::showDatabaseStatus(const QString &text)
{
    mDatabaseText = text;
    // A new base text drops the earlier report of dropped samples.
    mDroppedReport.clear();
    refreshDatabaseStatus();
}

void MainForm::refreshDatabaseStatus()
{
    mDatabaseStatus->setText(databaseStatusText());
    // A database that takes no writes stays marked as long as it is open.
    const bool alarming = !mLastWriteError.isEmpty() || !mApplication.DatabaseProtection().isEmpty();
    mDatabaseStatus->setStyleSheet(alarming ? QStringLiteral("color: rgb(255, 0, 0);") : QString());
}

void MainForm::onDatabaseOpened()
{
    const QString protection = mApplication.DatabaseProtection();
    // A non-empty protection text replaces the file name line.
    showDatabaseStatus(protection.isEmpty() ? QStringLiteral("Statistics database: ") + mApplication.DatabaseFilename()
                                            : protection);
    UpdateDatabaseState();
    RefreshDeviceList();
    // Rediscovery starts after the rows for the new database are in the grid.
    mNetDevices.ReDiscover();
}

void MainForm::onDatabaseClosed()
{
    showDatabaseStatus(QStringLiteral("No statistics database is open. Use File, New or Open to choose one."));
    UpdateDatabaseState();
    RefreshDeviceList();
}

void MainForm::onNewDevice(NetDevice *device)
{
    FillDeviceRow(device);
}

void MainForm::onUpdateDevice(NetDevice *device)
{
    // One answer changes several values, each raising UpdateDevice: the row is
    // rewritten once, when the replies at hand have been handled.
    if (!device || device->ID() == 0)
        return;
    // Keyed by device ID, so repeated updates of one device before the flush leave one entry, the
    // row is written once, and a device deleted meanwhile reads as null in the flush.
    mPendingUpdates.insert(device->ID(), device);
    if (!mUpdateTimer->isActive())
        mUpdateTimer->start();
}

void MainForm::flushPendingUpdates()
{
    // Stops the timer too when the method is called directly, so no second flush follows.
    mUpdateTimer->stop();
    if (!mPendingRemovals.isEmpty()) {
        // Removals go first. std::exchange empties each member before the work, so signals raised
        // during the pass start a new batch instead of changing the one being walked.
        mModel->removeDeviceRows(std::exchange(mPendingRemovals, {}));
        mTable->applyAllRowHeights();
        UpdateDeviceMenus();
    }
    const auto pending = std::exchange(mPendingUpdates, {});
    for (const QPointer<NetDevice> &device : pending) {
        // Skips devices that were deleted, have ID 0, or are no longer the collection's item for
        // their key.
        if (device && device->ID() != 0 && mNetDevices.Item(device->Key()) == device)
            FillDeviceRow(device);
    }
}

void MainForm::onRemoveDevice(NetDevice *device)
{
    if (!device)
        return;
    // Rows leave in one batch: emptying a large collection removes its
    // devices one at a time, and row by row that would cost a pass over the
    // grid for every device.
    mPendingUpdates.remove(device->ID());
    mPendingRemovals.insert(device->ID());
    if (!mUpdateTimer->isActive())
        mUpdateTimer->start();
}

void MainForm::onIcmpReply(const QString &host, qint32 milliseconds, int failed, const QString &tag)
{
    Q_UNUSED(host)
    if (!tag.startsWith(QLatin1String("PING:")))
        return;
    // Text after the five characters of "PING:" is the name: tag "PING:router1" gives name
    // "router1" and title "PING router1".
    const QString name = tag.mid(5);
    const QString title = QStringLiteral("PING ") + name;
    if (failed == 0) {
        mApplication.showMessage(UserInterface::Icon::Information,
                                 name + QStringLiteral(" responded in ") + QString::number(milliseconds)
                                     + QStringLiteral(" milliseconds"),
                                 title);
    } else {
        mApplication.showMessage(
            UserInterface::Icon::Exclamation,
            QStringLiteral("No response from ") + name + QStringLiteral("\r\n") + mMonitor.ICMP().ReplyStatus(), title);
    }
}

void MainForm::onDatabaseWriteFailed(const QString &error)
{
    // One line in the status bar instead of a box per failed write.
    ++mWriteFailures;
    // Only the last error is shown; the count keeps growing.
    mLastWriteError = error;
    refreshDatabaseStatus();
}

void MainForm::onDatabaseWritesRecovered()
{
    mLastWriteError.clear();
    refreshDatabaseStatus();
}

void MainForm::onDatabaseFileLost(const QString &message)
{
    UserInterface *ui = mApplication.userInterface();
    // Without a user interface, or when the user answers No, nothing is saved.
    if (!ui
        || !ui->AskYesNo(message + QStringLiteral("\r\n\r\nSave the devices and their history to a new database now?"),
                         QStringLiteral("Statistics Database Lost")))
        return;
    const QString file = chooseDatabaseFile(true);
    if (file.isEmpty())
        return;
    // The dialog asked before an existing file is replaced.
    QFile::remove(file);
    QString error;
    // If the copy fails, the error is shown and the new file is not opened.
    if (!mApplication.SaveDatabaseCopy(file, &error)) {
        mApplication.showMessage(UserInterface::Icon::Exclamation, error);
        return;
    }
    // Opened only after the copy has been saved.
    mApplication.OpenDatabase(file, true);
    UpdateDatabaseState();
}

QString MainForm::databaseStatusText() const
{
    // With no write error: the base text, plus the dropped-samples report when there is one. With
    // one: the error and the total number of dropped samples.
    if (mLastWriteError.isEmpty())
        return mDroppedReport.isEmpty() ? mDatabaseText : mDatabaseText + u' ' + mDroppedReport;
    // The samples wait in memory meanwhile, within their bound.
    QString text = QStringLiteral("Cannot write to the database: ") + mLastWriteError;
    if (const qint64 dropped = mNetDevices.droppedSamples(); dropped > 0)
        text += QStringLiteral(" %1 load samples dropped so far.").arg(dropped);
    return text;
}

// ---------------------------------------------------------------------------
// The grid

void MainForm::RefreshDeviceList()
{
    // The rows are rebuilt from the collection, so waiting updates and removals are dropped.
    mPendingUpdates.clear();
    mPendingRemovals.clear();
    mTable->LayoutGrid();
    // Without a valid database the columns are still laid out, but the grid stays empty.
    if (!mApplication.DB().isValid()) {
        mModel->clearRows();
        return;
    }
    QList<NetDevice *> devices;
    devices.reserve(mNetDevices.Count());
    for (NetDevice *device : mNetDevices)
        devices << device;
    // Painting is held off while the rows and their heights are set, then turned back on.
    mTable->setUpdatesEnabled(false);
    mModel->fillDevices(devices);
    mTable->applyAllRowHeights();
    mTable->setUpdatesEnabled(true);
    UpdateDeviceMenus();
}

int MainForm::FindDeviceRow(NetDevice *device)
{
    return device ? mModel->FindDeviceRow(*device) : -1;
}

void MainForm::FillDeviceRow(NetDevice *device)
{
    if (!device)
        return;
    mModel->FillDeviceRow(*device);
    // rowOf gives -1 for a device with no row, and applyRowHeight ignores that.
    mTable->applyRowHeight(mModel->rowOf(device->ID()));
}

NetDevice *MainForm::deviceOfKey(qint32 key) const
{
    // Only positive keys name a device; commandRowKey gives 0 when no row is highlighted.
    return key > 0 ? mNetDevices.Item(NetDevice::KeyFor(key)) : nullptr;
}

NetDevice *MainForm::GetSelectedNetDevice() const
{
    return deviceOfKey(mTable->commandRowKey());
}

void MainForm::onRowMenu(const QPoint &globalPos)
{
    // No popup without a device; the menus are refreshed for that device before it shows.
    if (!GetSelectedNetDevice())
        return;
    UpdateDeviceMenus();
    popup(mActions->devicePopup(), globalPos);
}

void MainForm::popup(QMenu *menu, const QPoint &globalPos)
{
    // Emitted before the menu opens.
    Q_EMIT popupRequested(menu, globalPos);
    menu->popup(globalPos);
}

void MainForm::onCellEdited(qint32 rowKey, int columnId, const QString &text)
{
    // Edits for an unknown row key, or for any column other than the four below, change nothing
    // and start no rediscovery.
    NetDevice *device = mNetDevices.Item(NetDevice::KeyFor(rowKey));
    if (!device)
        return;
    switch (columnId) {
    case GridColumns::IPAddress:
        if (!IsValidIPAddress(text)) {
            // The editor was closed with a wrong address (the window lost
            // focus, say): the cell goes back to the device's own address.
            FillDeviceRow(device);
            return;
        }
        device->setIP(text);
        break;
    case GridColumns::Contact:
        // Connected before the set is sent, so an answer raised during the call is still caught.
        reportRefusedSet(device);
        device->SetContact(text);
        break;
    case GridColumns::Location:
        reportRefusedSet(device);
        device->SetLocation(text);
        break;
    case GridColumns::Community:
        device->setCommunity(text);
        break;
    default:
        return;
    }
    // Every accepted change is followed by rediscovery of the device.
    device->ReDiscover();
}

void MainForm::reportRefusedSet(NetDevice *device)
{
    // The agent's answer to the change comes later; a refusal is told to the
    // user (the device also keeps it as its Last Error).
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection =
        connect(device, &NetDevice::SetAnswered, this,
                [this, device, connection](const QString &oid, bool accepted, const QString &status) {
                    QObject::disconnect(*connection);
                    if (!accepted)
                        mApplication.showMessage(UserInterface::Icon::Exclamation, device->SetRefusalText(oid, status));
                });
}

// ---------------------------------------------------------------------------
// Commands

void MainForm::run(MainCommand command)
{
    // Looked up for every command; null while no device row is highlighted.
    NetDevice *device = GetSelectedNetDevice();
    switch (command) {
    case MainCommand::None:
        break;
    case MainCommand::NewDatabase:
        NewDatabase();
        break;
    case MainCommand::OpenDatabase:
        OpenDatabase();
        break;
    case MainCommand::ConnectServer:
        ConnectServerDatabase();
        break;
    case MainCommand::CloseDatabase:
        mApplication.CloseDatabase();
        break;
    case MainCommand::Settings:
        mApplication.ShowSettingsDialog();
        // The grid is rebuilt after the dialog closes, whatever was changed.
        RefreshDeviceList();
        break;
    case MainCommand::Exit:
        // Closing runs the window's unload step: the placement is kept and
        // every pending write reaches the database before the program ends.
        close();
        break;
    case MainCommand::Copy:
        CopySelection();
        break;
    case MainCommand::CopyAll:
        CopyAll();
        break;
    case MainCommand::AddDevice:
        mApplication.ShowAddDeviceDialog();
        break;
    case MainCommand::RemoveDevices:
        RemoveSelectedDevices();
        break;
    case MainCommand::Refresh:
        mNetDevices.ReDiscover();
        break;
    case MainCommand::About:
        mApplication.ShowAboutDialog();
        break;
    case MainCommand::EditDevice:
    case MainCommand::HistoricalGraph:
    case MainCommand::Processors:
    case MainCommand::Processes:
    case MainCommand::ClientSessions:
    case MainCommand::Services:
    case MainCommand::Packages:
    case MainCommand::Ping:
        // Commands on one device act on the highlighted one only.
        if (!device)
            return;
        switch (command) {
        case MainCommand::EditDevice:
            mApplication.ShowDeviceDetailsDialog(device);
            break;
        case MainCommand::HistoricalGraph:
            mApplication.ShowHistoricalGraph(device);
            break;
        case MainCommand::Processors:
            mApplication.ShowProcessors(device);
            break;
        case MainCommand::Processes:
            mApplication.ShowProcesses(device);
            break;
        case MainCommand::ClientSessions:
            mApplication.ShowClientSessions(device);
            break;
        case MainCommand::Services:
            mApplication.ShowWindowsServices(device);
            break;
        case MainCommand::Packages:
            mApplication.ShowWindowsPackages(device);
            break;
        // Ping is the only command left in this group.
        default:
            mApplication.Ping(device);
            break;
        }
        break;
    }
}

void MainForm::UpdateDatabaseState()
{
    const bool open = mApplication.DB().isValid();
    const bool exports = mExportHook != nullptr;
    // "AddButton" is in both this list and the last one. The last call wins, so an open but
    // protected database leaves it disabled.
    mActions->setEnabled({"CloseSelection", "DevicesMenu", "EditMenu", "SettingsSelection", "AddButton",
                          "RefreshButton", "ToolsButton", "SettingsButton"},
                         open);
    mActions->setEnabled({"PrintSelection", "PrintPreviewSelection", "SendTo", "ExportMenu", "PublishSelection",
                          "ExportButton", "PrintButton"},
                         open && exports);
    // A read-only or damaged database takes no new devices.
    mActions->setEnabled({"AddButton", "AddDeviceSelection", "AddDevicePopup"},
                         open && mApplication.DatabaseProtection().isEmpty());
    // With no database open, the grid is hidden.
    mTable->setVisible(open);
    setWindowTitle(open ? Application::Name() + QStringLiteral(" [") + mSettings.DatabaseName() + QLatin1Char(']')
                        : Application::Name());
    UpdateDeviceMenus();
}

void MainForm::UpdateDeviceMenus()
{
    // Everything is reset to disabled with its default captions first, then re-enabled below for
    // the highlighted device.
    mActions->setEnabled({"ServicesSelection", "ProcsSelection", "PackagesSelection", "ProcessorSelection",
                          "RemoveSelection", "ToolsPopup", "ToolsMenu", "EditDeviceSelection", "GraphSelection",
                          "SessionsSelection", "SessionsPopup", "PingSelection", "TelnetSelection", "CopySelection"},
                         false);
    action(QStringLiteral("ServicesSelection"))->setText(QStringLiteral("&Services ..."));
    action(QStringLiteral("PackagesSelection"))->setText(QStringLiteral("Software &Packages ..."));
    action(QStringLiteral("ProcsSelection"))->setText(QStringLiteral("&Running Processes ..."));

    NetDevice *device = GetSelectedNetDevice();
    // The tools other modules add act on the highlighted device too.
    for (QAction *tool : toolsMenu()->actions())
        tool->setEnabled(device != nullptr);
    // Alert commands are found by object name among the window's children; missing ones are
    // skipped.
    for (const char *name : {"DeviceAlertLevelsAction", "DeviceMaintenanceAction"}) {
        if (auto *command = findChild<QAction *>(QLatin1String(name)))
            command->setEnabled(device != nullptr);
    }
    if (!device)
        return;

    mActions->setEnabled({"EditDeviceSelection", "EditDevicePopup", "ToolsMenu", "ToolsPopup", "RemoveSelection",
                          "GraphSelection", "PingSelection", "TelnetSelection", "CopySelection"},
                         true);
    // Removing and editing write to the database; one that takes no writes refuses them.
    if (!mApplication.DatabaseProtection().isEmpty())
        mActions->setEnabled({"RemoveSelection", "EditDeviceSelection", "EditDevicePopup"}, false);
    // Processor entries only for more than one processor: 2 enables them, 1 does not.
    const bool processors = device->Processors() > 1;
    mActions->setEnabled({"ProcessorSelection", "ProcessorPopup"}, processors);

    const QString name = device->Name();
    const auto windowsItems = {"SessionsSelection", "SessionsPopup",     "ServicesSelection",
                               "ProcsSelection",    "PackagesSelection", "ProcsPopup"};
    // The device type decides which per-device entries are enabled, which popup entries show, and
    // how the captions name the device.
    switch (device->DeviceType()) {
    case DEVICETYPE_CISCO_ROUTER:
        mActions->setEnabled({"ProcsSelection", "ProcsPopup"}, true);
        action(QStringLiteral("ProcsSelection"))
            ->setText(QStringLiteral("Processes &Running on ") + name + QStringLiteral(" ..."));
        action(QStringLiteral("ServicesPopup"))->setVisible(false);
        action(QStringLiteral("PackagesPopup"))->setVisible(false);
        break;
    case DEVICETYPE_WINDOWS_SERVER:
        mActions->setEnabled(windowsItems, true);
        action(QStringLiteral("ServicesPopup"))->setVisible(true);
        action(QStringLiteral("PackagesPopup"))->setVisible(true);
        action(QStringLiteral("ProcsSelection"))
            ->setText(QStringLiteral("Processes &Running on ") + name + QStringLiteral(" ..."));
        action(QStringLiteral("ServicesSelection"))
            ->setText(QStringLiteral("&Services on ") + name + QStringLiteral(" ..."));
        action(QStringLiteral("PackagesSelection"))
            ->setText(QStringLiteral("Software &Packages Installed on ") + name + QStringLiteral(" ..."));
        break;
    case DEVICETYPE_NETSNMP_SERVER:
        // A Net-SNMP agent serves the same HOST-RESOURCES tables as a Windows
        // server (processes, installed software, a row per processor), but
        // not the LAN Manager ones (services, sessions).
        mActions->setEnabled(windowsItems, false);
        mActions->setEnabled({"ProcsSelection", "ProcsPopup", "PackagesSelection", "PackagesPopup",
                              "ProcessorSelection", "ProcessorPopup"},
                             true);
        action(QStringLiteral("ServicesPopup"))->setVisible(false);
        action(QStringLiteral("PackagesPopup"))->setVisible(true);
        action(QStringLiteral("ProcsSelection"))
            ->setText(QStringLiteral("Processes &Running on ") + name + QStringLiteral(" ..."));
        action(QStringLiteral("ServicesSelection"))->setText(QStringLiteral("&Services  ..."));
        action(QStringLiteral("PackagesSelection"))
            ->setText(QStringLiteral("Software &Packages Installed on ") + name + QStringLiteral(" ..."));
        break;
    default:
        mActions->setEnabled(windowsItems, false);
        action(QStringLiteral("ServicesPopup"))->setVisible(false);
        action(QStringLiteral("PackagesPopup"))->setVisible(false);
        action(QStringLiteral("ProcsSelection"))->setText(QStringLiteral("Processes  ..."));
        action(QStringLiteral("ServicesSelection"))->setText(QStringLiteral("&Services  ..."));
        action(QStringLiteral("PackagesSelection"))->setText(QStringLiteral("Software ..."));
        break;
    }
}

void MainForm::CopySelection()
{
    QClipboard *clipboard = QApplication::clipboard();
    // Cleared first, then set to the tab-separated cells; an empty selection puts empty text.
    clipboard->clear();
    clipboard->setText(mTable->selectionText(false));
}

void MainForm::CopyAll()
{
    // Selects every cell first, so after Copy All the highlight, and every command, covers all
    // rows.
    mTable->selectAll();
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(mTable->selectionText(true));
}

void MainForm::RemoveSelectedDevices()
{
    const QList<qint32> keys = mTable->selectedRowKeys();
    UserInterface *ui = mApplication.userInterface();
    // Keys come top to bottom; nothing is asked with no rows or no user interface.
    if (keys.isEmpty() || !ui)
        return;
    // The question names what goes: the count, and the devices themselves
    // while they fit in a few lines.
    constexpr int namesShown = 5;
    QStringList names;
    for (qint32 key : keys) {
        if (names.size() == namesShown)
            break;
        if (const NetDevice *device = deviceOfKey(key))
            names << QStringLiteral("  ") + device->Name() + QStringLiteral(" (") + device->IP() + QLatin1Char(')');
    }
    if (keys.size() > namesShown)
        names << QStringLiteral("  and %1 more").arg(keys.size() - namesShown);
    const QString count = keys.size() == 1 ? QStringLiteral("1 device") : QStringLiteral("%1 devices").arg(keys.size());
    const QString question = QStringLiteral("Are you sure you want to delete the selected Devices ?\r\n\r\n") + count
                             + QStringLiteral(" will be removed:\r\n") + names.join(QStringLiteral("\r\n"));
    if (!ui->AskYesNo(question, QStringLiteral("Remove Selected Devices")))
        return;
    // Each removal raises RemoveDevice, and onRemoveDevice collects those into one batch.
    for (qint32 key : keys)
        mNetDevices.Remove(NetDevice::KeyFor(key));
}

QString MainForm::chooseDatabaseFile(bool create)
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("cmd"));
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (create) {
        dialog.setWindowTitle(QStringLiteral("New Mirelant Database ..."));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters({QStringLiteral("Databases *.CPUDB (*.CPUDB *.cpudb)"), QStringLiteral("All Files (*)")});
        dialog.selectFile(QStringLiteral("Mirelant.CPUDB"));
    } else {
        dialog.setWindowTitle(QStringLiteral("Open Mirelant Database ..."));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(
            {QStringLiteral("Database Files *.CPUDB (*.CPUDB *.cpudb)"), QStringLiteral("All Files (*)")});
    }
    dialog.setDefaultSuffix(QStringLiteral("CPUDB"));
    dialog.setDirectory(mApplication.DatabaseDialogFolder());
    // A cancelled dialog, or one with no file, gives an empty string; callers treat that as no
    // choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void MainForm::NewDatabase()
{
    const QString file = chooseDatabaseFile(true);
    if (file.isEmpty())
        return;
    // The hourglass covers the copying and opening, not the file dialog.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The open database stays open unless it is the file being replaced.
    if (QFileInfo(file) == QFileInfo(mSettings.DatabaseFilename()) && mApplication.DB().isValid())
        mApplication.CloseDatabase();
    mApplication.CreateDatabase(file, true);
    mApplication.OpenDatabase(file, true);
    UpdateDatabaseState();
    RefreshDeviceList();
    // There is no return after the cursor is set, so it is always restored.
    QApplication::restoreOverrideCursor();
}

void MainForm::ConnectServerDatabase()
{
    const QString current = mApplication.DatabaseFilename();
    const QString configured = mSettings.DatabaseFilename();
    // Prefilled with the current database if it is on a server, else with the configured one if
    // that is, else left empty.
    ServerDatabaseDialog dialog(DatabaseName::isServer(current)      ? current
                                : DatabaseName::isServer(configured) ? configured
                                                                     : QString(),
                                this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A server that cannot be reached is told in a box; the database in use stays open.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    mApplication.OpenDatabase(dialog.address(), true);
    QApplication::restoreOverrideCursor();
    UpdateDatabaseState();
    RefreshDeviceList();
}

void MainForm::OpenDatabase()
{
    const QString file = chooseDatabaseFile(false);
    if (file.isEmpty())
        return;
    // A file that is not a statistics database is refused with its reason,
    // and the database in use stays open.
    mApplication.OpenDatabase(file, true);
    UpdateDatabaseState();
    RefreshDeviceList();
}
