/*
 * Shows one device's MIB table in a window, with the table control in the centre, a status label,
 * menus, a toolbar and a busy bar. setUpTable hands the control the device's address, community,
 * access and MIB name. The control's Busy signal drives onBusy. On success onBusy calls tableRead;
 * on failure it shows the failure text and waits for the device. When the window has a refresh
 * timer, onDeviceChanged watches the device's own polls and restarts reading once the agent
 * answers again, and refreshWhenDue re-reads columns by heading at the rate in the settings. Copy,
 * export and print all work from the control's grid.
 */
#include "gui/views/mibtablewindow.h"

#include "gui/common/appicons.h"
#include "gui/common/windowkeys.h"

#include "core/common/apppaths.h"
#include "core/common/clock.h"
#include "core/common/commonfunctions.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/settings/settings.h"
#include "gui/help/helpmenufunctions.h"
#include "gui/views/mibtablecontrol.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

// Address, community, name and type are stored as they are at construction, and setUpTable passes
// the stored values on. The device pointer is kept for access settings and poll state.
MibTableWindow::MibTableWindow(NetDevice &device, SnmpControl &snmp, Settings &settings, bool withRefreshTimer,
                               QWidget *parent)
    : QMainWindow(parent, Qt::Window)
    , mIP(device.IP())
    , mCommunity(device.Community())
    , mSysName(device.SysName())
    , mDeviceType(device.DeviceType())
    , mDevice(&device)
    , mSettings(settings)
{
    // The window deletes itself on close, so other code must not hold it as an owned object.
    setAttribute(Qt::WA_DeleteOnClose);
    mTable = new MibTableControl(snmp, this);
    mTable->setObjectName(QStringLiteral("MIBTable"));
    setCentralWidget(mTable);

    mStatus = new QLabel(this);
    mStatus->setObjectName(QStringLiteral("Status"));
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->addWidget(mStatus, 1);

    connect(mTable, &MibTableControl::Busy, this, &MibTableWindow::onBusy);
    // The control passes the caption by reference; heading() rewrites it in place before the
    // control shows it.
    connect(mTable, &MibTableControl::ColumnCaption, this,
            [this](int, int, QString &caption) { caption = heading(caption); });

    // Only windows with a timer follow the device's Changed signal. onBusy sets mAwaitingDevice
    // only when the timer exists, so onDeviceChanged can start the timer without a null check.
    if (withRefreshTimer) {
        mRefreshTimer = new QTimer(this);
        mRefreshTimer->setObjectName(QStringLiteral("RefreshTimer"));
        mRefreshTimer->setInterval(1000);
        connect(&device, &NetDevice::Changed, this, &MibTableWindow::onDeviceChanged);
    }
    buildMenus();
    resize(720, 480);
}

MibTableWindow::~MibTableWindow() = default;

void MibTableWindow::buildMenus()
{
    // Gives each action an object name as well as its text.
    auto action = [this](QMenu *menu, const QString &name, const QString &text) {
        QAction *a = menu->addAction(text);
        a->setObjectName(name);
        return a;
    };

    // File
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    mExportMenu = file->addMenu(QStringLiteral("&Export"));
    mExportMenu->setObjectName(QStringLiteral("ExportMethod"));
    // The returned flag enables or disables publish, preview, print and the toolbar's print button
    // together.
    const bool engine = ExportMenu::LoadExportsMenu(*mExportMenu, QStringLiteral("Export:"));
    // Each export entry's data holds the method name passed to runExport.
    connect(mExportMenu, &QMenu::triggered, this, [this](QAction *chosen) {
        runExport(ExportMenu::TableExport::Kind::Export, chosen->data().toString());
    });
    QAction *publish = action(file, QStringLiteral("PublishSelection"), QStringLiteral("Publish to the &Web ..."));
    connect(publish, &QAction::triggered, this,
            [this] { runExport(ExportMenu::TableExport::Kind::Publish, QStringLiteral("HTML")); });
    file->addSeparator();
    QAction *preview = action(file, QStringLiteral("PrintPreviewSelection"), QStringLiteral("Print Pre&view ..."));
    connect(preview, &QAction::triggered, this,
            [this] { runExport(ExportMenu::TableExport::Kind::PrintPreview, QString()); });
    QAction *print = action(file, QStringLiteral("PrintSelection"), QStringLiteral("&Print ..."));
    connect(print, &QAction::triggered, this, [this] { runExport(ExportMenu::TableExport::Kind::Print, QString()); });
    // These three need the export engine, like the Export menu's own entries.
    for (QAction *a : {publish, preview, print})
        a->setEnabled(engine);
    file->addSeparator();
    QAction *exit = action(file, QStringLiteral("ExitSelection"), QStringLiteral("E&xit"));
    SetCloseKeys(exit);
    connect(exit, &QAction::triggered, this, &QWidget::close);

    // Edit
    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("EditMenu"));
    QAction *copy = action(edit, QStringLiteral("CopySelection"), QStringLiteral("&Copy Selected"));
    copy->setShortcut(QKeySequence::Copy);
    connect(copy, &QAction::triggered, this, &MibTableWindow::copySelected);
    // Copy All has no shortcut; only Copy Selected takes the standard copy keys.
    connect(action(edit, QStringLiteral("CopyAllSelection"), QStringLiteral("Copy &All")), &QAction::triggered, this,
            &MibTableWindow::copyAll);
    edit->addSeparator();
    QAction *refresh = action(edit, QStringLiteral("RefreshSelection"), QStringLiteral("&Refresh Entire List"));
    refresh->setShortcut(QKeySequence::Refresh);
    connect(refresh, &QAction::triggered, this, [this] { refreshEntireList(); });

    // Help
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("HelpMenu"));
    connect(action(help, QStringLiteral("HelpContents"), QStringLiteral("&Contents ...")), &QAction::triggered, this,
            [] { HelpMenuFunctions::ShowHelpContents(); });
    connect(action(help, QStringLiteral("HelpSelection"), QStringLiteral("Help on Mirelant ...")),
            &QAction::triggered, this, [] { HelpMenuFunctions::ShowProgramHelp(); });
    help->addSeparator();
    connect(action(help, QStringLiteral("UpdatesSelection"), QStringLiteral("Check for &Updates ...")),
            &QAction::triggered, this, [] { HelpMenuFunctions::ShowUpdatesPage(); });
    connect(action(help, QStringLiteral("FAQSelection"), QStringLiteral("&FAQ ...")), &QAction::triggered, this,
            [] { HelpMenuFunctions::ShowFAQPage(); });
    connect(action(help, QStringLiteral("FeedbackSelection"), QStringLiteral("Send Feed&back ...")),
            &QAction::triggered, this, [] { HelpMenuFunctions::ShowFeedbackPage(); });
    help->addSeparator();
    connect(action(help, QStringLiteral("AboutSelection"), QStringLiteral("&About Mirelant ...")),
            &QAction::triggered, this, [this] { HelpMenuFunctions::ShowAbout(this, QString()); });

    // Toolbar
    QToolBar *toolbar = addToolBar(QStringLiteral("Toolbar"));
    toolbar->setObjectName(QStringLiteral("Toolbar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto *exportButton = new QToolButton(toolbar);
    exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    exportButton->setIcon(AppIcons::toolbar(AppIcons::Command::Export));
    exportButton->setObjectName(QStringLiteral("ExportButton"));
    exportButton->setText(QStringLiteral("Export"));
    exportButton->setToolTip(QStringLiteral("Export list of Running Processes ..."));
    // The button opens the same menu object as File > Export, so its choices also reach the
    // triggered handler above.
    exportButton->setMenu(mExportMenu);
    exportButton->setPopupMode(QToolButton::InstantPopup);
    toolbar->addWidget(exportButton);
    QAction *printButton = toolbar->addAction(AppIcons::toolbar(AppIcons::Command::Print), QStringLiteral("Print"));
    printButton->setObjectName(QStringLiteral("PrintButton"));
    printButton->setToolTip(QStringLiteral("Print list of Running Processes ..."));
    printButton->setEnabled(engine);
    // The toolbar Print button triggers the print preview action, not direct printing.
    connect(printButton, &QAction::triggered, preview, &QAction::trigger);
    QAction *refreshButton =
        toolbar->addAction(AppIcons::toolbar(AppIcons::Command::Refresh), QStringLiteral("Refresh"));
    refreshButton->setObjectName(QStringLiteral("RefreshButton"));
    refreshButton->setToolTip(QStringLiteral("Reload entire list of Processes"));
    // The toolbar and the menu share one refresh path through the menu action.
    connect(refreshButton, &QAction::triggered, refresh, &QAction::trigger);
    QAction *helpButton = toolbar->addAction(AppIcons::toolbar(AppIcons::Command::Help), QStringLiteral("Help"));
    helpButton->setObjectName(QStringLiteral("HelpButton"));
    helpButton->setToolTip(QStringLiteral("On-Line Manual"));
    connect(helpButton, &QAction::triggered, this, [] { HelpMenuFunctions::ShowProgramHelp(); });

    // The busy indicator at the right end of the toolbar.
    auto *spacer = new QWidget(toolbar);
    // The expanding spacer pushes the busy bar to the right end of the toolbar.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    mAnimation = new QProgressBar(toolbar);
    mAnimation->setObjectName(QStringLiteral("Animation"));
    mAnimation->setTextVisible(false);
    mAnimation->setMaximumWidth(80);
    mAnimation->setMaximumHeight(fontMetrics().height());
    // The idle range keeps the bar an ordinary, empty bar; it stays hidden until startAnimation.
    mAnimation->setRange(0, 1);
    mAnimation->setVisible(false);
    toolbar->addWidget(mAnimation);
}

// A fresh load clears any wait for the device, so a stale failure no longer triggers a read when
// the device answers.
void MibTableWindow::setUpTable(const QString &mibName)
{
    // A reload: no countdown until the new table is in.
    if (mRefreshTimer)
        mRefreshTimer->stop();
    mAwaitingDevice = false;
    mTable->setHostAddress(mIP);
    mTable->setCommunity(mCommunity);
    // Access settings are passed only while a device is attached; address and community are always
    // set.
    if (mDevice)
        mTable->setAccess(mDevice->Access(), mSettings.SNMPVersion(), mDevice->collection().credentials());
    mTable->setDeviceName(mSysName);
    mTable->setMIBName(mibName);
    mTable->setRowLimit(0);
}

void MibTableWindow::onBusy(bool busy)
{
    if (busy) {
        startAnimation();
        // An empty busy text leaves the previous status in place.
        if (const QString text = busyText(); !text.isEmpty())
            setStatusText(text);
        return;
    }
    stopAnimation();
    if (mTable->Failed()) {
        // Say why rather than leave an empty status under an empty table. A
        // countdown would hide that and promise what cannot come: it waits
        // until the device answers again (or the user reloads).
        setStatusText(mTable->FailureText());
        if (mRefreshTimer) {
            mRefreshTimer->stop();
            mAwaitingDevice = true;
            // If the device's own poll already reports failure, the next good poll triggers a
            // reload. Otherwise a failed poll must come first.
            mDeviceFailedSince = mDevice && !mDevice->SNMPOK();
        }
        return;
    }
    mAwaitingDevice = false;
    tableRead();
}

void MibTableWindow::onDeviceChanged()
{
    // This does nothing unless a failure left the window waiting, a device is attached and the
    // control is idle.
    if (!mAwaitingDevice || !mDevice || mTable->IsBusy())
        return;
    // The device's own polls tell when its agent is back: after a failure
    // the window reads again at the first answer that follows a failed one.
    if (!mDevice->SNMPOK()) {
        mDeviceFailedSince = true;
        return;
    }
    // Example: the table fails while the device still shows SNMP OK, so the flag is false. The
    // next poll fails and sets it to true. The following good poll gets past this check.
    if (!mDeviceFailedSince)
        return;
    mAwaitingDevice = false;
    // A grid holding only the heading row has nothing to refresh column by column, so it is
    // reloaded whole.
    if (mTable->Rows() <= 1) {
        refreshEntireList();
        return;
    }
    // Setting the due time a second in the past makes the next refreshWhenDue call refresh at
    // once.
    mNextRefresh = Clock::now().addSecs(-1);
    mRefreshTimer->start();
}

// This refreshes only when the due time has passed, then schedules the next refresh
// MIBTableRefreshRate seconds ahead. Headings not found in row 0 are skipped. It returns the
// seconds left until the next refresh. Example: with a rate of 30 and a due time already passed,
// it refreshes and returns 30. Called again 10 s later, it only returns 20.
qint64 MibTableWindow::refreshWhenDue(const QStringList &headings)
{
    const QDateTime now = Clock::now();
    if (mNextRefresh < now) {
        mNextRefresh = now.addSecs(mSettings.MIBTableRefreshRate());
        for (const QString &title : headings) {
            const int col = findColumn(title);
            if (col >= 0)
                mTable->RefreshColumn(col);
        }
    }
    return now.secsTo(mNextRefresh);
}

QString MibTableWindow::statusText() const
{
    return mStatus->text();
}

void MibTableWindow::setStatusText(const QString &text)
{
    mStatus->setText(text);
}

void MibTableWindow::startAnimation()
{
    // A range of 0 to 0 makes the bar a native busy indicator.
    mAnimation->setRange(0, 0);
    mAnimation->setVisible(true);
}

void MibTableWindow::stopAnimation()
{
    // The bar is reset to its idle range before hiding, so it does not keep the busy look when
    // shown again.
    mAnimation->setRange(0, 1);
    mAnimation->setVisible(false);
}

// Returns the first column whose heading-row text matches exactly, case included, or -1.
int MibTableWindow::findColumn(const QString &heading) const
{
    for (int c = 0; c < mTable->Cols(); ++c)
        if (mTable->TextMatrix(0, c) == heading)
            return c;
    return -1;
}

void MibTableWindow::copySelected()
{
    QString text = mTable->Clip();
    // Each CR row separator becomes CR LF before the text goes to the clipboard.
    text.replace(QLatin1Char('\r'), QStringLiteral("\r\n"));
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The clipboard is cleared first, so no content from an earlier copy stays beside the new
    // text.
    clipboard->clear();
    clipboard->setText(text);
}

// Selects the whole grid, heading row and index column included, and copies it. The selection is
// left that way afterwards.
void MibTableWindow::copyAll()
{
    mTable->setRow(0);
    mTable->setCol(0);
    mTable->setRowSel(mTable->Rows() - 1);
    mTable->setColSel(mTable->Cols() - 1);
    copySelected();
}

void MibTableWindow::runExport(ExportMenu::TableExport::Kind kind, const QString &method)
{
    ExportMenu::TableExport request;
    request.kind = kind;
    request.method = method;
    request.title = windowTitle();
    // Publish pages carry no timestamp subtitle; every other kind gets the current date and time.
    if (kind != ExportMenu::TableExport::Kind::Publish)
        request.subTitle = FormatShortDateTime(Clock::now());
    if (kind == ExportMenu::TableExport::Kind::Export)
        // A bare name: the engine proposes it in the user's Documents folder
        // (the program's folder is seldom writable).
        request.targetFilename = SafeFileName(windowTitle(), QStringLiteral("Export"));
    // The export works on a copy of the grid taken at this moment.
    request.grid = mTable->Grid();
    ExportMenu::RunTableExport(request);
}
