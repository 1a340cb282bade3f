#include "gui/mainwindow/mainform.h"

#include "core/app/application.h"
#include "core/settings/settings.h"
#include "core/common/clock.h"
#include "gui/mainwindow/devicegriddelegate.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"
#include "core/storage/discoverydb.h"
#include "gui/enrol/vendorpixmaplist.h"
#include "core/common/ipfunctions.h"
#include "gui/mainwindow/gridcolumns.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"

#include "gui/shell/widgetplacement.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cmath>
#include <utility>

// The grid's pictures: the status pictures drawn here and the vendor icons of
// the vendors file, with the icon key of each object identifier remembered.
class MainForm::Pictures : public GridPictures
{
public:
    Pictures()
    {
        mUp = statusPicture(QColor(0, 160, 0), true);
        mDown = statusPicture(QColor(210, 0, 0), false);
    }

    QString vendorIconKey(const QString &sysObjectID) override
    {
        const auto it = mKeyOfOID.constFind(sysObjectID);
        if (it != mKeyOfOID.cend())
            return it.value();
        const QString key = sysObjectID.isEmpty() ? VendorImageList::unknownKey()
                                                  : LookupVendorIcon(sysObjectID, mVendorIcons);
        mKeyOfOID.insert(sysObjectID, key);
        return key;
    }

    QPixmap picture(const QString &key) const override
    {
        if (key == QLatin1String("Up"))
            return mUp;
        if (key == QLatin1String("Down"))
            return mDown;
        return mVendorIcons.pixmap(key);
    }

private:
    // A round badge with an arrow pointing up (answering) or down (silent).
    static QPixmap statusPicture(const QColor &colour, bool up)
    {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(colour.darker(150));
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        QPainterPath arrow;
        if (up) {
            arrow.moveTo(8, 3);
            arrow.lineTo(13, 9);
            arrow.lineTo(10, 9);
            arrow.lineTo(10, 13);
            arrow.lineTo(6, 13);
            arrow.lineTo(6, 9);
            arrow.lineTo(3, 9);
        } else {
            arrow.moveTo(8, 13);
            arrow.lineTo(13, 7);
            arrow.lineTo(10, 7);
            arrow.lineTo(10, 3);
            arrow.lineTo(6, 3);
            arrow.lineTo(6, 7);
            arrow.lineTo(3, 7);
        }
        arrow.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPath(arrow);
        return pixmap;
    }

    VendorPixmapList mVendorIcons;
    QHash<QString, QString> mKeyOfOID;
    QPixmap mUp;
    QPixmap mDown;
};

MainForm::MainForm(Application &application, QWidget *parent)
    : QMainWindow(parent)
    , mApplication(application)
    , mSettings(application.Settings())
    , mNetDevices(application.NetDevices())
    , mMonitor(application.monitor())
    , mPictures(std::make_unique<Pictures>())
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(Application::Name());

    mMonitor.Attach();

    mUpdateTimer = new QTimer(this);
    mUpdateTimer->setSingleShot(true);
    mUpdateTimer->setInterval(0);
    connect(mUpdateTimer, &QTimer::timeout, this, &MainForm::flushPendingUpdates);

    createGrid();
    createActions();
    createToolbar();

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar"));
    mDatabaseStatus = new QLabel(status);
    mDatabaseStatus->setObjectName(QStringLiteral("DatabaseStatus"));
    status->addWidget(mDatabaseStatus, 1);
    setStatusBar(status);

    resize(1000, 600);
}

MainForm::~MainForm()
{
    // Without the window nothing sends requests on the user's behalf.
    mMonitor.Detach();
}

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

// ---------------------------------------------------------------------------
// Construction of the window's parts

void MainForm::createGrid()
{
    mModel = new DeviceGridModel(*mPictures, this);
    mTable = new QTableView(this);
    mTable->setObjectName(QStringLiteral("Table"));
    mTable->setModel(mModel);
    mDelegate = new DeviceGridDelegate(mTable);
    mTable->setItemDelegate(mDelegate);
    mTable->setSelectionMode(QAbstractItemView::ContiguousSelection);
    mTable->setSelectionBehavior(QAbstractItemView::SelectItems);
    mTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed);
    mTable->setContextMenuPolicy(Qt::CustomContextMenu);
    // Cells keep their own line breaks (descriptions) but never wrap: an
    // object identifier or an address must not break at its dots.
    mTable->setWordWrap(false);
    mTable->setAlternatingRowColors(false);
    mTable->verticalHeader()->hide();
    mTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    mTable->verticalHeader()->setMinimumSectionSize(8);

    QHeaderView *header = mTable->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    header->setStretchLastSection(false);
    header->setTextElideMode(Qt::ElideNone);

    mDelegate->setInvalidAddressHandler([this](const QString &text) {
        mApplication.showMessage(UserInterface::Icon::Exclamation,
                                 text + QStringLiteral(" is not a valid IP address."));
    });

    connect(mModel, &DeviceGridModel::cellEdited, this, &MainForm::onCellEdited);
    connect(mTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { onCurrentRowChanged(current); });
    connect(mTable, &QWidget::customContextMenuRequested, this, &MainForm::onTableContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, &MainForm::onHeaderContextMenu);
    connect(header, &QHeaderView::sectionClicked, this, &MainForm::sortColumn);
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        // The grid is rebuilt from the stored list; do it once the header has
        // finished its own work on the move.
        if (mColumnMovePending || mLayingOut)
            return;
        mColumnMovePending = true;
        QTimer::singleShot(0, this, &MainForm::onColumnMoved);
    });

    setCentralWidget(mTable);
}

QAction *MainForm::addAction(QMenu *menu, const QString &objectName, const QString &caption)
{
    auto *item = new QAction(caption, this);
    item->setObjectName(objectName);
    menu->addAction(item);
    mActions.insert(objectName, item);
    return item;
}

QAction *MainForm::action(const QString &objectName) const
{
    return mActions.value(objectName);
}

void MainForm::createActions()
{
    auto menuOf = [this](QMenu *menu, const QString &objectName) {
        menu->setObjectName(objectName);
        menu->menuAction()->setObjectName(objectName);
        mActions.insert(objectName, menu->menuAction());
        return menu;
    };

    // File
    mFileMenu = menuOf(menuBar()->addMenu(QStringLiteral("&File")), QStringLiteral("FileMenu"));
    connect(addAction(mFileMenu, QStringLiteral("NewSelection"), QStringLiteral("&New CPU-Load Database ...")),
            &QAction::triggered, this, &MainForm::NewDatabase);
    connect(addAction(mFileMenu, QStringLiteral("OpenSelection"), QStringLiteral("&Open CPU-Load Database ...")),
            &QAction::triggered, this, &MainForm::OpenDatabase);
    connect(addAction(mFileMenu, QStringLiteral("CloseSelection"), QStringLiteral("&Close CPU-Load Database ...")),
            &QAction::triggered, this, [this] { mApplication.CloseDatabase(); });
    mFileMenu->addSeparator();
    // Export, send and publish stay disabled until an export engine fills them.
    mExportMenu = menuOf(mFileMenu->addMenu(QStringLiteral("&Export")), QStringLiteral("ExportMenu"));
    addAction(mExportMenu, QStringLiteral("ExportMethods"), QStringLiteral("no export methods installed"))
        ->setEnabled(false);
    mSendToMenu = menuOf(mFileMenu->addMenu(QStringLiteral("Send to")), QStringLiteral("SendTo"));
    addAction(mSendToMenu, QStringLiteral("SendToItem"), QStringLiteral("no items installed"))->setEnabled(false);
    addAction(mFileMenu, QStringLiteral("PublishSelection"), QStringLiteral("Publish to the Web ..."));
    mFileMenu->addSeparator();
    addAction(mFileMenu, QStringLiteral("PrintPreviewSelection"), QStringLiteral("Print Pre&view ..."));
    addAction(mFileMenu, QStringLiteral("PrintSelection"), QStringLiteral("&Print ..."));
    mFileMenu->addSeparator();
    connect(addAction(mFileMenu, QStringLiteral("SettingsSelection"), QStringLiteral("&Settings ...")),
            &QAction::triggered, this, [this] {
                mApplication.ShowSettingsDialog();
                RefreshDeviceList();
            });
    mFileMenu->addSeparator();
    connect(addAction(mFileMenu, QStringLiteral("ExitSelection"), QStringLiteral("E&xit")), &QAction::triggered,
            this, [this] { mApplication.Unload(); });

    // Edit
    mEditMenu = menuOf(menuBar()->addMenu(QStringLiteral("&Edit")), QStringLiteral("EditMenu"));
    connect(addAction(mEditMenu, QStringLiteral("CopySelection"), QStringLiteral("&Copy Selection")),
            &QAction::triggered, this, &MainForm::CopySelection);
    connect(addAction(mEditMenu, QStringLiteral("CopyAllSelection"), QStringLiteral("Copy &All")),
            &QAction::triggered, this, &MainForm::CopyAll);

    // Devices
    auto device = [this] { return mCurrentDevice.data(); };
    mDevicesMenu = menuOf(menuBar()->addMenu(QStringLiteral("Devices")), QStringLiteral("DevicesMenu"));
    connect(mDevicesMenu, &QMenu::aboutToShow, this, &MainForm::UpdateDeviceMenus);
    const auto addDevice = [this] { mApplication.ShowAddDeviceDialog(); };
    const auto editDevice = [this, device] { mApplication.ShowDeviceDetailsDialog(device()); };
    const auto graph = [this, device] { mApplication.ShowHistoricalGraph(device()); };
    const auto processors = [this, device] { mApplication.ShowProcessors(device()); };
    const auto processes = [this, device] {
        if (device())
            mApplication.ShowProcesses(device());
    };
    const auto sessions = [this, device] { mApplication.ShowClientSessions(device()); };
    const auto services = [this, device] {
        if (device())
            mApplication.ShowWindowsServices(device());
    };
    const auto packages = [this, device] {
        if (device())
            mApplication.ShowWindowsPackages(device());
    };
    connect(addAction(mDevicesMenu, QStringLiteral("AddDeviceSelection"), QStringLiteral("Add &Device ...")),
            &QAction::triggered, this, addDevice);
    connect(addAction(mDevicesMenu, QStringLiteral("EditDeviceSelection"), QStringLiteral("&Edit Device Details ...")),
            &QAction::triggered, this, editDevice);
    connect(addAction(mDevicesMenu, QStringLiteral("RemoveSelection"), QStringLiteral("&Remove Selected Devices")),
            &QAction::triggered, this, &MainForm::RemoveSelectedDevices);
    mDevicesMenu->addSeparator();
    connect(addAction(mDevicesMenu, QStringLiteral("GraphSelection"), QStringLiteral("Historical &Graph ...")),
            &QAction::triggered, this, graph);
    mDevicesMenu->addSeparator();
    connect(addAction(mDevicesMenu, QStringLiteral("ProcessorSelection"), QStringLiteral("% &Load on each Processor ...")),
            &QAction::triggered, this, processors);
    connect(addAction(mDevicesMenu, QStringLiteral("ProcsSelection"), QStringLiteral("Running Processes ...")),
            &QAction::triggered, this, processes);
    connect(addAction(mDevicesMenu, QStringLiteral("SessionsSelection"), QStringLiteral("&Client Sessions ...")),
            &QAction::triggered, this, sessions);
    connect(addAction(mDevicesMenu, QStringLiteral("ServicesSelection"), QStringLiteral("&Services ...")),
            &QAction::triggered, this, services);
    connect(addAction(mDevicesMenu, QStringLiteral("PackagesSelection"), QStringLiteral("Software &Packages ...")),
            &QAction::triggered, this, packages);
    mDevicesMenu->addSeparator();
    mToolsMenu = menuOf(mDevicesMenu->addMenu(QStringLiteral("Tools")), QStringLiteral("ToolsMenu"));
    connect(addAction(mToolsMenu, QStringLiteral("PingSelection"), QStringLiteral("&Ping ...")), &QAction::triggered,
            this, [this, device] { mApplication.Ping(device()); });
    // Telnet and the sibling tools are connected by the tools module.
    addAction(mToolsMenu, QStringLiteral("TelnetSelection"), QStringLiteral("&Telnet ..."));

    // Help (the help pages, web pages and about box are connected by the help module)
    mHelpMenu = menuOf(menuBar()->addMenu(QStringLiteral("&Help")), QStringLiteral("HelpMenu"));
    addAction(mHelpMenu, QStringLiteral("ContentsSelection"), QStringLiteral("&Contents ..."));
    addAction(mHelpMenu, QStringLiteral("HelpSelection"), QStringLiteral("&Help on Mirelant ..."));
    mHelpMenu->addSeparator();
    mWebMenu = menuOf(mHelpMenu->addMenu(QStringLiteral("Tessaly &Web Site")), QStringLiteral("WebMenu"));
    addAction(mWebMenu, QStringLiteral("UpdatesSelection"), QStringLiteral("&Software Updates ..."));
    addAction(mWebMenu, QStringLiteral("FAQSelection"), QStringLiteral("&Frequently Asked Questions ..."));
    mWebMenu->addSeparator();
    addAction(mWebMenu, QStringLiteral("FeedbackSelection"), QStringLiteral("Provide &Feedback ..."));
    mHelpMenu->addSeparator();
    connect(addAction(mHelpMenu, QStringLiteral("AboutSelection"), QStringLiteral("&About Mirelant ...")),
            &QAction::triggered, this, [this] { mApplication.ShowAboutDialog(); });

    // Popup of a device row.
    mDevicePopup = new QMenu(this);
    mDevicePopup->setObjectName(QStringLiteral("DevicePopup"));
    connect(addAction(mDevicePopup, QStringLiteral("CopyPopup"), QStringLiteral("&Copy")), &QAction::triggered, this,
            &MainForm::CopySelection);
    connect(addAction(mDevicePopup, QStringLiteral("EditDevicePopup"), QStringLiteral("&Edit Device Details ...")),
            &QAction::triggered, this, editDevice);
    mDevicePopup->addSeparator();
    connect(addAction(mDevicePopup, QStringLiteral("AddDevicePopup"), QStringLiteral("&Add new Device ...")),
            &QAction::triggered, this, addDevice);
    connect(addAction(mDevicePopup, QStringLiteral("DeletePopup"), QStringLiteral("&Delete Selected Nodes")),
            &QAction::triggered, this, &MainForm::RemoveSelectedDevices);
    mDevicePopup->addSeparator();
    connect(addAction(mDevicePopup, QStringLiteral("GraphPopup"), QStringLiteral("Historical &Graph ...")),
            &QAction::triggered, this, graph);
    mDevicePopup->addSeparator();
    connect(addAction(mDevicePopup, QStringLiteral("ProcessorPopup"), QStringLiteral("% &Load on each Processor ...")),
            &QAction::triggered, this, processors);
    connect(addAction(mDevicePopup, QStringLiteral("ProcsPopup"), QStringLiteral("&Running Processes ...")),
            &QAction::triggered, this, processes);
    connect(addAction(mDevicePopup, QStringLiteral("SessionsPopup"), QStringLiteral("&Client Sessions ...")),
            &QAction::triggered, this, sessions);
    connect(addAction(mDevicePopup, QStringLiteral("ServicesPopup"), QStringLiteral("&Services ...")),
            &QAction::triggered, this, services);
    connect(addAction(mDevicePopup, QStringLiteral("PackagesPopup"),
                      QStringLiteral("&Installed Software Packages ...")),
            &QAction::triggered, this, packages);
    mDevicePopup->addSeparator();
    mToolsPopup = menuOf(mDevicePopup->addMenu(QStringLiteral("Tools")), QStringLiteral("ToolsPopup"));
    // The popup's Tools submenu follows the Tools menu, entry for entry.
    connect(mToolsPopup, &QMenu::aboutToShow, this, [this] {
        mToolsPopup->clear();
        mToolsPopup->addActions(mToolsMenu->actions());
    });
    mToolsPopup->addActions(mToolsMenu->actions());

    mColumnsMenu = new QMenu(this);
    mColumnsMenu->setObjectName(QStringLiteral("ColumnsMenu"));
}

void MainForm::createToolbar()
{
    mToolbar = addToolBar(QStringLiteral("Toolbar"));
    mToolbar->setObjectName(QStringLiteral("Toolbar"));
    mToolbar->setMovable(false);
    mToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    mToolbar->setIconSize(QSize(24, 24));

    auto button = [this](const QString &key, const QString &tip, QStyle::StandardPixmap icon) {
        auto *item = new QAction(style()->standardIcon(icon), key, this);
        item->setObjectName(key + QStringLiteral("Button"));
        item->setToolTip(tip);
        mToolbar->addAction(item);
        mActions.insert(item->objectName(), item);
        return item;
    };
    auto menuButton = [this](QAction *item, QMenu *menu) {
        item->setMenu(menu);
        if (auto *tool = qobject_cast<QToolButton *>(mToolbar->widgetForAction(item)))
            tool->setPopupMode(QToolButton::InstantPopup);
    };

    menuButton(button(QStringLiteral("Export"), QStringLiteral("Export"), QStyle::SP_DialogSaveButton), mExportMenu);
    button(QStringLiteral("Print"), QStringLiteral("Print"), QStyle::SP_FileDialogDetailedView);
    connect(button(QStringLiteral("Add"), QStringLiteral("Add device to monitor"), QStyle::SP_FileDialogNewFolder),
            &QAction::triggered, this, [this] { mApplication.ShowAddDeviceDialog(); });
    connect(button(QStringLiteral("Refresh"), QStringLiteral("Refresh details for all devices"),
                   QStyle::SP_BrowserReload),
            &QAction::triggered, this, [this] { mNetDevices.ReDiscover(); });
    QAction *tools = button(QStringLiteral("Tools"), QStringLiteral("Networking Tools"), QStyle::SP_ComputerIcon);
    menuButton(tools, mToolsMenu);
    connect(button(QStringLiteral("Settings"), QStringLiteral("Applicaiton Settings"),
                   QStyle::SP_FileDialogContentsView),
            &QAction::triggered, this, [this] { mApplication.ShowSettingsDialog(); });
    // Help on the program is connected by the help module.
    button(QStringLiteral("Help"), QStringLiteral("Help"), QStyle::SP_DialogHelpButton);
}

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
    connect(&mMonitor.ICMP(), &IcmpControl::Reply, this, &MainForm::onIcmpReply);
}

// ---------------------------------------------------------------------------
// Load and unload

void MainForm::Load()
{
    if (mLoaded)
        return;
    mLoaded = true;
    wireHandlers();
    UpdateDatabaseState();
    RefreshDeviceList();
    // Applies the SNMP settings, rediscovers every device and starts the poll timer.
    mMonitor.Start();
    RestoreFormPlacement(this);
}

void MainForm::closeEvent(QCloseEvent *event)
{
    unload();
    QMainWindow::closeEvent(event);
}

void MainForm::unload()
{
    if (mUnloaded || !mLoaded)
        return;
    mUnloaded = true;
    // Stops the poll timer, writes every device row and cancels what is outstanding.
    mMonitor.Stop();
    mCurrentDevice = nullptr;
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

void MainForm::onDatabaseOpened()
{
    UpdateDatabaseState();
    RefreshDeviceList();
    mNetDevices.ReDiscover();
}

void MainForm::onDatabaseClosed()
{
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
    mPendingUpdates.insert(device->ID(), device);
    if (!mUpdateTimer->isActive())
        mUpdateTimer->start();
}

void MainForm::flushPendingUpdates()
{
    mUpdateTimer->stop();
    if (!mPendingRemovals.isEmpty()) {
        mModel->removeDeviceRows(std::exchange(mPendingRemovals, {}));
        applyAllRowHeights();
    }
    const auto pending = std::exchange(mPendingUpdates, {});
    for (const QPointer<NetDevice> &device : pending) {
        if (device && device->ID() != 0 && mNetDevices.Item(device->Key()) == device)
            FillDeviceRow(device);
    }
}

void MainForm::onRemoveDevice(NetDevice *device)
{
    if (!device)
        return;
    if (mCurrentDevice == device)
        mCurrentDevice = nullptr;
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
    const QString name = tag.mid(5);
    const QString title = QStringLiteral("PING ") + name;
    if (failed == 0) {
        mApplication.showMessage(UserInterface::Icon::Information,
                                 name + QStringLiteral(" responded in ") + QString::number(milliseconds)
                                     + QStringLiteral(" milliseconds"),
                                 title);
    } else {
        mApplication.showMessage(UserInterface::Icon::Exclamation,
                                 QStringLiteral("No response from ") + name + QStringLiteral("\r\n")
                                     + mMonitor.ICMP().ReplyStatus(),
                                 title);
    }
}

void MainForm::onDatabaseWriteFailed(const QString &error)
{
    // One line in the status bar instead of a box per failed write.
    ++mWriteFailures;
    mLastWriteError = error;
    mDatabaseStatus->setText(databaseStatusText());
    mDatabaseStatus->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
}

void MainForm::onDatabaseWritesRecovered()
{
    mLastWriteError.clear();
    mDatabaseStatus->setText(databaseStatusText());
    mDatabaseStatus->setStyleSheet(QString());
}

QString MainForm::databaseStatusText() const
{
    if (mLastWriteError.isEmpty())
        return {};
    return QStringLiteral("Cannot write to the database: ") + mLastWriteError;
}

// ---------------------------------------------------------------------------
// The grid

int MainForm::textHeight(const QString &text) const
{
    return fontMetrics().boundingRect(text).height();
}

void MainForm::LayoutGrid()
{
    const QList<int> ids = GridColumns::parseColumns(mSettings.Columns());
    mModel->setColumns(ids);
    // The stored list is the column order: columns the user dragged go back to
    // their places in the model.
    QHeaderView *header = mTable->horizontalHeader();
    if (header->sectionsMoved()) {
        mLayingOut = true;
        for (int logical = 0; logical < header->count(); ++logical)
            header->moveSection(header->visualIndex(logical), logical);
        mLayingOut = false;
    }

    QFont gridFont(QStringLiteral("Arial"));
    gridFont.setPointSizeF(font().pointSizeF());
    mTable->setFont(gridFont);
    mTable->horizontalHeader()->setFont(gridFont);

    const int xHeight = fontMetrics().height();
    mTable->horizontalHeader()->setFixedHeight(int(std::lround(2.5 * fontMetrics().height())));
    mTable->verticalHeader()->setDefaultSectionSize(int(std::lround(1.5 * xHeight)));

    const int xWidth = fontMetrics().horizontalAdvance(QLatin1Char('X'));
    for (int i = 0; i < ids.size(); ++i) {
        const GridColumns::Column &column = GridColumns::column(ids.at(i));
        if (column.known && column.widthInX > 0)
            header->resizeSection(i, column.widthInX * xWidth);
    }
}

void MainForm::RefreshDeviceList()
{
    mPendingUpdates.clear();
    mPendingRemovals.clear();
    LayoutGrid();
    mCurrentDevice = nullptr;
    if (!mApplication.DB().isValid())
        return;
    QList<NetDevice *> devices;
    devices.reserve(mNetDevices.Count());
    for (NetDevice *device : mNetDevices)
        devices << device;
    mTable->setUpdatesEnabled(false);
    mModel->fillDevices(devices);
    applyAllRowHeights();
    mTable->setUpdatesEnabled(true);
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
    applyRowHeight(mModel->rowOf(device->ID()));
}

void MainForm::applyRowHeight(int row)
{
    if (row < 0 || mModel->indexOfColumnId(GridColumns::Description) < 0)
        return;
    const int lines = mModel->descriptionLineBreaks(row);
    mTable->setRowHeight(row, int(std::lround((lines + 1.5) * fontMetrics().height())));
}

void MainForm::applyAllRowHeights()
{
    if (mModel->indexOfColumnId(GridColumns::Description) < 0)
        return;
    for (int row = 0; row < mModel->rowCount(); ++row)
        applyRowHeight(row);
}

NetDevice *MainForm::deviceOfRow(int row) const
{
    if (row < 0 || row >= mModel->rowCount())
        return nullptr;
    return mNetDevices.Item(NetDevice::KeyFor(mModel->rowKey(row)));
}

NetDevice *MainForm::GetSelectedNetDevice() const
{
    return deviceOfRow(mTable->currentIndex().row());
}

void MainForm::onCurrentRowChanged(const QModelIndex &current)
{
    mCurrentDevice = nullptr;
    mCurrentDevice = deviceOfRow(current.row());
}

void MainForm::sortColumn(int column)
{
    const int id = mModel->columnId(column);
    if (GridColumns::column(id).customSort) {
        mSortOrder = (mSortOrder == 0 || mSortOrder == -1) ? 1 : -1;
        mSortColumn = qint16(column);
        mModel->sortByKeys(column, mSortOrder);
        mTable->horizontalHeader()->setSortIndicator(column, mSortOrder > 0 ? Qt::DescendingOrder
                                                                           : Qt::AscendingOrder);
    } else {
        mSortOrder = 0;
        mTextSortOrder = (mTextSortColumn == column && mTextSortOrder == Qt::AscendingOrder) ? Qt::DescendingOrder
                                                                                             : Qt::AscendingOrder;
        mTextSortColumn = column;
        mModel->sortByText(column, mTextSortOrder);
        mTable->horizontalHeader()->setSortIndicator(column, mTextSortOrder);
    }
    mTable->horizontalHeader()->setSortIndicatorShown(true);
    applyAllRowHeights();
}

void MainForm::onColumnMoved()
{
    mColumnMovePending = false;
    QHeaderView *header = mTable->horizontalHeader();
    QList<int> ids;
    for (int visual = 0; visual < header->count(); ++visual)
        ids << mModel->columnId(header->logicalIndex(visual));
    mSettings.setColumns(GridColumns::joinColumns(ids));
}

void MainForm::LoadColumnsMenu()
{
    mColumnsMenu->clear();
    const QString columns = mSettings.Columns();
    for (const GridColumns::MenuEntry &entry : GridColumns::menuEntries()) {
        QAction *item = mColumnsMenu->addAction(entry.caption);
        item->setObjectName(QStringLiteral("ColumnPopup_") + QString::number(entry.id + 1));
        item->setData(QString::number(entry.id));
        item->setCheckable(true);
        item->setChecked(GridColumns::columnsContain(columns, entry.id));
        const int id = entry.id;
        connect(item, &QAction::triggered, this, [this, id] { chooseColumnMenuItem(id); });
    }
}

void MainForm::showColumnsMenu(int column, const QPoint &globalPos)
{
    LoadColumnsMenu();
    mMenuColumn = column;
    popup(mColumnsMenu, globalPos);
}

void MainForm::chooseColumnMenuItem(int id)
{
    const bool shown = GridColumns::columnsContain(mSettings.Columns(), id);
    QHeaderView *header = mTable->horizontalHeader();
    QList<int> ids;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        const int current = mModel->columnId(logical);
        if (shown && current == id)
            continue;
        ids << current;
        if (!shown && logical == mMenuColumn)
            ids << id;
    }
    // Right-clicked beside the columns: the new column goes at the end.
    if (!shown && !ids.contains(id))
        ids << id;
    QString list = GridColumns::joinColumns(ids);
    if (list.isEmpty())
        list = QStringLiteral("0");
    mSettings.setColumns(list);
}

void MainForm::onHeaderContextMenu(const QPoint &pos)
{
    QHeaderView *header = mTable->horizontalHeader();
    showColumnsMenu(header->logicalIndexAt(pos), header->mapToGlobal(pos));
}

void MainForm::onTableContextMenu(const QPoint &pos)
{
    const QModelIndex index = mTable->indexAt(pos);
    rightClickCell(index.row(), index.column(), mTable->viewport()->mapToGlobal(pos));
}

void MainForm::rightClickCell(int row, int column, const QPoint &globalPos)
{
    if (row < 0) {
        showColumnsMenu(column, globalPos);
        return;
    }
    const QModelIndexList selected = mTable->selectionModel()->selectedIndexes();
    if (selected.size() <= 1) {
        mTable->selectionModel()->setCurrentIndex(mModel->index(row, std::max(column, 0)),
                                                  QItemSelectionModel::ClearAndSelect);
    }
    mCurrentDevice = deviceOfRow(row);
    if (!mCurrentDevice)
        return;
    UpdateDeviceMenus();
    popup(mDevicePopup, globalPos);
}

void MainForm::popup(QMenu *menu, const QPoint &globalPos)
{
    Q_EMIT popupRequested(menu, globalPos);
    menu->popup(globalPos);
}

void MainForm::onCellEdited(qint32 rowKey, int columnId, const QString &text)
{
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
        device->SetContact(text);
        break;
    case GridColumns::Location:
        device->SetLocation(text);
        break;
    case GridColumns::Community:
        device->setCommunity(text);
        break;
    default:
        return;
    }
    device->ReDiscover();
}

// ---------------------------------------------------------------------------
// Commands

void MainForm::UpdateDatabaseState()
{
    const bool open = mApplication.DB().isValid();
    // The export engine is not part of this program yet: its entries stay off.
    const bool exports = false;
    for (const char *name : {"CloseSelection", "DevicesMenu", "EditMenu", "SettingsSelection"})
        action(QString::fromLatin1(name))->setEnabled(open);
    for (const char *name : {"PrintSelection", "PrintPreviewSelection", "SendTo", "ExportMenu", "PublishSelection"})
        action(QString::fromLatin1(name))->setEnabled(open && exports);
    for (const char *name : {"AddButton", "RefreshButton", "ToolsButton", "SettingsButton"})
        action(QString::fromLatin1(name))->setEnabled(open);
    for (const char *name : {"ExportButton", "PrintButton"})
        action(QString::fromLatin1(name))->setEnabled(open && exports);
    mTable->setVisible(open);
    setWindowTitle(open ? Application::Name() + QStringLiteral(" [") + mSettings.DatabaseName() + QLatin1Char(']')
                        : Application::Name());
}

void MainForm::UpdateDeviceMenus()
{
    for (const char *name : {"ServicesSelection", "ProcsSelection", "PackagesSelection", "ProcessorSelection",
                             "RemoveSelection", "ToolsPopup", "ToolsMenu", "EditDeviceSelection", "GraphSelection",
                             "SessionsSelection", "SessionsPopup"})
        action(QString::fromLatin1(name))->setEnabled(false);
    action(QStringLiteral("ServicesSelection"))->setText(QStringLiteral("&Services ..."));
    action(QStringLiteral("PackagesSelection"))->setText(QStringLiteral("Software &Packages ..."));
    action(QStringLiteral("ProcsSelection"))->setText(QStringLiteral("&Running Processes ..."));

    NetDevice *device = mCurrentDevice;
    if (!device)
        return;

    for (const char *name :
         {"EditDeviceSelection", "EditDevicePopup", "ToolsMenu", "ToolsPopup", "RemoveSelection", "GraphSelection"})
        action(QString::fromLatin1(name))->setEnabled(true);
    action(QStringLiteral("ProcessorPopup"))->setEnabled(false);
    if (device->Processors() > 1) {
        action(QStringLiteral("ProcessorSelection"))->setEnabled(true);
        action(QStringLiteral("ProcessorPopup"))->setEnabled(true);
    }

    const QString name = device->Name();
    const QStringList windowsItems = {QStringLiteral("SessionsSelection"), QStringLiteral("SessionsPopup"),
                                      QStringLiteral("ServicesSelection"), QStringLiteral("ProcsSelection"),
                                      QStringLiteral("PackagesSelection"), QStringLiteral("ProcsPopup")};
    switch (device->DeviceType()) {
    case DEVICETYPE_CISCO_ROUTER:
        action(QStringLiteral("ProcsSelection"))->setEnabled(true);
        action(QStringLiteral("ProcsSelection"))->setText(QStringLiteral("Processes &Running on ") + name
                                                          + QStringLiteral(" ..."));
        action(QStringLiteral("ServicesPopup"))->setVisible(false);
        action(QStringLiteral("PackagesPopup"))->setVisible(false);
        action(QStringLiteral("ProcsPopup"))->setEnabled(true);
        break;
    case DEVICETYPE_WINDOWS_SERVER:
        for (const QString &item : windowsItems)
            action(item)->setEnabled(true);
        action(QStringLiteral("ServicesPopup"))->setVisible(true);
        action(QStringLiteral("PackagesPopup"))->setVisible(true);
        action(QStringLiteral("ProcsSelection"))->setText(QStringLiteral("Processes &Running on ") + name
                                                          + QStringLiteral(" ..."));
        action(QStringLiteral("ServicesSelection"))->setText(QStringLiteral("&Services on ") + name
                                                             + QStringLiteral(" ..."));
        action(QStringLiteral("PackagesSelection"))->setText(QStringLiteral("Software &Packages Installed on ") + name
                                                             + QStringLiteral(" ..."));
        break;
    default:
        for (const QString &item : windowsItems)
            action(item)->setEnabled(false);
        action(QStringLiteral("ServicesPopup"))->setVisible(false);
        action(QStringLiteral("PackagesPopup"))->setVisible(false);
        action(QStringLiteral("ProcsSelection"))->setText(QStringLiteral("Processes  ..."));
        action(QStringLiteral("ServicesSelection"))->setText(QStringLiteral("&Services  ..."));
        action(QStringLiteral("PackagesSelection"))->setText(QStringLiteral("Software ..."));
        break;
    }
}

QString MainForm::selectionText(bool withHeader) const
{
    const QItemSelection selection = mTable->selectionModel()->selection();
    if (selection.isEmpty() && !withHeader)
        return {};
    int top = mModel->rowCount();
    int bottom = -1;
    int left = mModel->columnCount();
    int right = -1;
    for (const QItemSelectionRange &range : selection) {
        top = std::min(top, range.top());
        bottom = std::max(bottom, range.bottom());
        left = std::min(left, range.left());
        right = std::max(right, range.right());
    }
    if (withHeader) {
        top = 0;
        bottom = mModel->rowCount() - 1;
        left = 0;
        right = mModel->columnCount() - 1;
    }
    // Cells go in the order the user sees the columns.
    QHeaderView *header = mTable->horizontalHeader();
    QList<int> columns;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical >= left && logical <= right)
            columns << logical;
    }
    // A line break inside a cell would split the row; it becomes a blank.
    auto oneLine = [](QString text) {
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return text;
    };
    QStringList lines;
    if (withHeader) {
        QStringList cells;
        for (int column : columns)
            cells << oneLine(mModel->headerData(column, Qt::Horizontal).toString());
        lines << cells.join(QLatin1Char('\t'));
    }
    for (int row = top; row <= bottom; ++row) {
        QStringList cells;
        for (int column : columns)
            cells << oneLine(mModel->index(row, column).data().toString());
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QStringLiteral("\r\n"));
}

void MainForm::CopySelection()
{
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(selectionText(false));
}

void MainForm::CopyAll()
{
    mTable->selectAll();
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(selectionText(true));
}

void MainForm::RemoveSelectedDevices()
{
    UserInterface *ui = mApplication.userInterface();
    if (!ui
        || !ui->AskYesNo(QStringLiteral("Are you sure you want to delete the selected Devices ?"),
                         QStringLiteral("Remove Selected Devices")))
        return;
    const int current = mTable->currentIndex().row();
    if (current < 0)
        return;
    // The rows from the current one to the far end of the selection, whichever
    // way the selection was made.
    int first = current;
    int last = current;
    for (const QItemSelectionRange &range : mTable->selectionModel()->selection()) {
        if (range.top() <= current && range.bottom() >= current) {
            first = std::min(first, range.top());
            last = std::max(last, range.bottom());
        }
    }
    QList<qint32> keys;
    for (int row = first; row <= last; ++row)
        keys << mModel->rowKey(row);
    for (qint32 key : keys) {
        if (key > 0)
            mNetDevices.Remove(NetDevice::KeyFor(key));
    }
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
    mApplication.CloseDatabase();
    mApplication.CreateDatabase(file, true);
    mApplication.OpenDatabase(file, true);
    UpdateDatabaseState();
    RefreshDeviceList();
    QApplication::restoreOverrideCursor();
}

void MainForm::OpenDatabase()
{
    const QString file = chooseDatabaseFile(false);
    if (file.isEmpty())
        return;
    mApplication.CloseDatabase();
    mApplication.OpenDatabase(file, true);
    UpdateDatabaseState();
    RefreshDeviceList();
}
