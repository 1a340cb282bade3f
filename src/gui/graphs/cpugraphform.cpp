/*
 * The main window around one CPUGraph, with a row of period tabs above the chart and menus plus a
 * toolbar for export, sending, printing, copying and help. Open builds the form on the shared
 * EngineChartOutput instance and makes it delete itself on close; GraphCPULoad hands the graph its
 * device, database and names, shows the window and plots Today. A period picked from a tab, the
 * Period menu or the keyboard goes through SetPeriod, which marks the matching tab and menu entry
 * and refreshes the graph. A point picked on the chart comes back through SelDataPoint as a status
 * bar readout. When the database closes or the plotted device is removed, dataGone detaches the
 * graph so that it shows a message instead of the chart.
 */
#include "gui/graphs/cpugraphform.h"

#include "gui/common/windowkeys.h"
#include "gui/graphs/enginechartoutput.h"

#include "core/app/application.h"
#include "core/common/commonfunctions.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/history/graphperiod.h"
#include "core/history/loadhistory.h"
#include "core/history/userdatetime.h"
#include "gui/graphs/chartoutput.h"
#include "gui/graphs/cpugraph.h"
#include "gui/graphs/customperiodform.h"
#include "gui/help/helpmenufunctions.h"
#include "gui/common/overridecursor.h"
#include "gui/common/appicons.h"
#include "gui/common/widgetplacement.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QLocale>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// One period tab: `caption` is the tab text, which SetPeriod hands to GraphPeriod::FromCaption;
// `key` is stored as tab data and names the matching Period menu action as PeriodSelection_<key>.
struct PeriodTab
{
    const char *caption;
    const char *key;
};

// The period tabs in their order; the Period menu repeats them.
constexpr PeriodTab kPeriodTabs[] = {
    {"Today", "Today"},
    {"Yesterday", "Yesterday"},
    {"This Week", "ThisWeek"},
    {"This Month", "ThisMonth"},
    {"Last 30 days", "Last30Days"},
    {"Last 3 months", "Last3Months"},
    {"Last 12 months", "Last12Months"},
    {"This Year", "ThisYear"},
    {"Custom Period", "Custom"},
};

// Shown as a disabled Export entry when there is no chart output, and as the message when an
// export or print is tried without one.
QString noExportsText()
{
    return QStringLiteral("no export methods installed");
}

QString noSendToText()
{
    return QStringLiteral("no Send To methods installed");
}

// Readout times use the user's short date-time format in the default locale.
QString readoutTime(const QDateTime &when)
{
    return UserDateTime::FormatShort(when, QLocale());
}

} // namespace

CPUGraphForm::CPUGraphForm(Application &application, ChartOutput *output, QWidget *parent)
    : QMainWindow(parent)
    , mApplication(application)
    , mOutput(output)
    , mGraph(new CPUGraph(this))
    , mPeriodButtons(new QTabBar(this))
{
    setObjectName(QStringLiteral("CPUGraphForm"));
    mGraph->setObjectName(QStringLiteral("CPUGraph"));
    mPeriodButtons->setObjectName(QStringLiteral("PeriodButtons"));
    mPeriodButtons->setExpanding(false);
    mPeriodButtons->setDrawBase(false);

    auto *centre = new QWidget(this);
    auto *layout = new QVBoxLayout(centre);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(2);
    layout->addWidget(mPeriodButtons);
    layout->addWidget(mGraph, 1);
    setCentralWidget(centre);
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    resize(920, 600);

    // Menus come before the toolbar because the toolbar's Export button reuses mExportMenu, and
    // before buildPeriods, which fills mPeriodMenu; loadOutputMenus fills the submenus created in
    // buildMenus.
    buildMenus();
    buildToolbar();
    buildPeriods();
    loadOutputMenus();

    connect(mGraph, &CPUGraph::SelDataPoint, this, &CPUGraphForm::showPoint);
    // Both ways of losing the data lead to dataGone.
    connect(&mApplication, &Application::DatabaseClosed, this, [this] {
        dataGone(QStringLiteral("The statistics database has been closed, so this load history can no longer be shown."));
    });
    connect(&mApplication.NetDevices(), &NetDevices::RemoveDevice, this, [this](NetDevice *device) {
        // The null check keeps a removal with a null device from matching an mDevice that is also
        // null (before GraphCPULoad or after dataGone).
        if (device && device == mDevice)
            dataGone(device->Name()
                     + QStringLiteral(" has been removed from the device list, so its load history can no longer be shown."));
    });
}

CPUGraphForm::~CPUGraphForm() = default;

// Because of WA_DeleteOnClose, the returned pointer is valid only until the window is closed;
// GraphCPULoad shows the form itself.
CPUGraphForm *CPUGraphForm::Open(Application &application, NetDevice &device, QWidget *parent)
{
    auto *form = new CPUGraphForm(application, &EngineChartOutput::instance(), parent);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->GraphCPULoad(&device);
    return form;
}

// Adds an entry with `caption` and object name `name`, returned so the caller can connect its
// trigger.
QAction *CPUGraphForm::addCommand(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

void CPUGraphForm::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("FileMenu"));
    // This submenu also becomes the toolbar Export button's menu, and loadOutputMenus fills it.
    mExportMenu = file->addMenu(QStringLiteral("&Export"));
    mExportMenu->setObjectName(QStringLiteral("ExportMethod"));
    connect(addCommand(file, "RawDataSelection", QStringLiteral("Raw &Data from Chart ...")), &QAction::triggered,
            this, &CPUGraphForm::exportRawData);
    file->addSeparator();
    mSendToMenu = file->addMenu(QStringLiteral("Sen&d To"));
    mSendToMenu->setObjectName(QStringLiteral("SendToMethod"));
    // Publish to Web takes the same path as the Export menu, with the method name "HTML".
    connect(addCommand(file, "PublishSelection", QStringLiteral("Publish to &Web ...")), &QAction::triggered, this,
            [this] { exportChart(QStringLiteral("HTML")); });
    file->addSeparator();
    connect(addCommand(file, "PrintPreviewSelection", QStringLiteral("Print Pre&view ...")), &QAction::triggered,
            this, [this] { printChart(true); });
    connect(addCommand(file, "PrintSelection", QStringLiteral("&Print ...")), &QAction::triggered, this,
            [this] { printChart(false); });
    file->addSeparator();
    QAction *exit = addCommand(file, "ExitSelection", QStringLiteral("E&xit"));
    SetCloseKeys(exit);
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("EditMenu"));
    connect(addCommand(edit, "CopyBitmapSelection", QStringLiteral("Copy &Bitmap")), &QAction::triggered, this, [this] {
        // The wait cursor is held only until the lambda returns.
        const OverrideCursor wait(Qt::WaitCursor);
        mGraph->CopyBitmap();
    });
    connect(addCommand(edit, "CopyMetafileSelection", QStringLiteral("Copy Windows &MetaFile")),
            &QAction::triggered, this, [this] {
                const OverrideCursor wait(Qt::WaitCursor);
                mGraph->CopyMetafile();
            });

    mPeriodMenu = menuBar()->addMenu(QStringLiteral("&Period"));
    mPeriodMenu->setObjectName(QStringLiteral("PeriodSelection"));

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("HelpMenu"));
    connect(addCommand(help, "ContentsSelection", QStringLiteral("&Contents ...")), &QAction::triggered, this,
            [] { HelpMenuFunctions::ShowHelpContents(); });
    connect(addCommand(help, "HelpSelection", QStringLiteral("&Help on Mirelant ...")), &QAction::triggered, this,
            [] { HelpMenuFunctions::ShowProgramHelp(); });
    connect(addCommand(help, "GraphHelpSelection", QStringLiteral("History &Graphs ...")), &QAction::triggered,
            this, [] { HelpMenuFunctions::ShowGraphHelp(); });
}

void CPUGraphForm::buildToolbar()
{
    QToolBar *toolbar = addToolBar(QStringLiteral("Toolbar"));
    toolbar->setObjectName(QStringLiteral("Toolbar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const auto button = [this, toolbar](const char *name, const QString &text, const QIcon &icon,
                                        const QString &tip) {
        QAction *action = toolbar->addAction(icon, text);
        action->setObjectName(QLatin1String(name));
        action->setToolTip(tip);
        return action;
    };
    QAction *exportButton = button("ExportButton", QStringLiteral("Export"),
                                   AppIcons::toolbar(AppIcons::Command::Export),
                                   QStringLiteral("Export the chart"));
    // The Export button has no slot of its own; with InstantPopup a click opens the menu at once.
    // If no QToolButton is found for the action, the default popup mode stays.
    exportButton->setMenu(mExportMenu);
    if (auto *tool = qobject_cast<QToolButton *>(toolbar->widgetForAction(exportButton)))
        tool->setPopupMode(QToolButton::InstantPopup);
    connect(button("PrintButton", QStringLiteral("Print"),
                   AppIcons::toolbar(AppIcons::Command::Print),
                   QStringLiteral("Print preview of the chart")),
            &QAction::triggered, this, [this] { printChart(true); });
    connect(button("RefreshButton", QStringLiteral("Refresh"),
                   AppIcons::toolbar(AppIcons::Command::Refresh),
                   QStringLiteral("Refresh the chart")),
            &QAction::triggered, this, &CPUGraphForm::refresh);
    mTableAction = button("TableButton", QStringLiteral("Table"),
                          QIcon::fromTheme(QStringLiteral("x-office-spreadsheet"),
                                           style()->standardIcon(QStyle::SP_FileDialogDetailedView)),
                          QStringLiteral("Show data table"));
    mTableAction->setCheckable(true);
    // The checked state maps to table mode 2 (below the chart) or 0 (no table).
    connect(mTableAction, &QAction::triggered, this, [this](bool on) { mGraph->setTable(on); });
    toolbar->addSeparator();
    connect(button("HelpButton", QStringLiteral("Help"),
                   AppIcons::toolbar(AppIcons::Command::Help),
                   QStringLiteral("On-Line Manual")),
            &QAction::triggered, this, [] { HelpMenuFunctions::ShowProgramHelp(); });
}

void CPUGraphForm::buildPeriods()
{
    for (const PeriodTab &tab : kPeriodTabs) {
        const int index = mPeriodButtons->addTab(QLatin1String(tab.caption));
        mPeriodButtons->setTabData(index, QLatin1String(tab.key));
    }
    // The Period menu is built from the tabs, plus the past hour, which has no tab.
    for (int i = 0; i < mPeriodButtons->count(); ++i) {
        const QString caption = mPeriodButtons->tabText(i);
        QAction *action = mPeriodMenu->addAction(caption);
        action->setObjectName(QStringLiteral("PeriodSelection_") + mPeriodButtons->tabData(i).toString());
        action->setCheckable(true);
        // The caption is captured by value; SetPeriod marks tabs and menu entries by comparing
        // this text, so tab and menu stay in step only while their captions are equal.
        connect(action, &QAction::triggered, this, [this, caption] { SetPeriod(caption); });
    }
    mPeriodMenu->addSeparator();
    const QString pastHour = GraphPeriod::NameOf(GraphPeriod::PastHour);
    QAction *action = mPeriodMenu->addAction(pastHour);
    action->setObjectName(QStringLiteral("PeriodSelection_PastHour"));
    action->setCheckable(true);
    // The past hour has no tab, so choosing it checks this entry while SetPeriod's tab loop finds
    // no match and leaves the current tab as it was.
    connect(action, &QAction::triggered, this, [this, pastHour] { SetPeriod(pastHour); });
    // Today starts checked, matching tab 0 and the period GraphCPULoad sets.
    mPeriodMenu->actions().constFirst()->setChecked(true);

    connect(mPeriodButtons, &QTabBar::tabBarClicked, this, [this](int index) {
        // tabBarClicked reports -1 for a click beside the tabs.
        if (index >= 0)
            SetPeriod(mPeriodButtons->tabText(index));
    });
    // Keyboard selection of a tab; a click has chosen the period already.
    connect(mPeriodButtons, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0)
            SetPeriod(mPeriodButtons->tabText(index));
    });
}

void CPUGraphForm::loadOutputMenus()
{
    // Cleared first, so entries do not pile up across calls.
    mExportMenu->clear();
    mSendToMenu->clear();
    if (mOutput) {
        mOutput->LoadExportsMenu(*mExportMenu, QStringLiteral("Export:"));
        mOutput->LoadSendToMenu(*mSendToMenu, QStringLiteral("SendTo:"));
        // Each output entry carries its method name in the action's data, which goes on to
        // exportChart or sendChart.
        connect(mExportMenu, &QMenu::triggered, this,
                [this](QAction *action) { exportChart(action->data().toString()); });
        connect(mSendToMenu, &QMenu::triggered, this,
                [this](QAction *action) { sendChart(action->data().toString()); });
        return;
    }
    // Without an output, each submenu holds one disabled entry saying why it is empty.
    mExportMenu->addAction(noExportsText())->setEnabled(false);
    mSendToMenu->addAction(noSendToText())->setEnabled(false);
}

void CPUGraphForm::GraphCPULoad(NetDevice *device)
{
    mDevice = device;
    // A null device leaves mDevice null and changes nothing on the graph or window.
    if (!device)
        return;
    mGraph->setNetDevice(device);
    mGraph->setDatabase(mApplication.DB());
    mGraph->setUserInterface(mApplication.userInterface());
    mGraph->setApplicationName(Application::Name());
    mGraph->setApplicationVersion(Application::Version());
    setWindowTitle(QStringLiteral("CPU Load on ") + device->Name());
    {
        // Blocked so that selecting tab 0 does not run SetPeriod and refresh before the graph has
        // its period; Plot below does the first read.
        const QSignalBlocker blocker(mPeriodButtons);
        mPeriodButtons->setCurrentIndex(0);
    }
    mGraph->setPeriod(GraphPeriod::Today);
    mGraph->setPeriodName(GraphPeriod::NameOf(GraphPeriod::Today));
    // The saved placement is restored before show(), so the window first appears in its saved
    // place.
    RestoreFormPlacement(this);
    // Shown first, so that a long read shows its progress in the window.
    show();
    const OverrideCursor wait(Qt::WaitCursor);
    mGraph->Plot();
}

void CPUGraphForm::SetPeriod(const QString &name)
{
    // setCurrentIndex below emits currentChanged, which would call back into this method; the flag
    // makes that nested call return at once.
    if (mInSetPeriod)
        return;
    mInSetPeriod = true;
    // The custom period dialog runs its own event loop, and the form (WA_DeleteOnClose) may be
    // closed and deleted meanwhile; the guard stops any further use of members after that.
    const QPointer<CPUGraphForm> guard(this);

    // An unknown caption leaves the period as it was, but menu, tabs and refresh still follow. For
    // Custom, the graph's period is set only when the dialog accepts.
    if (const auto choice = GraphPeriod::FromCaption(name)) {
        if (choice->code == GraphPeriod::Custom) {
            CustomPeriodForm form(mApplication, this);
            if (form.SelectPeriod(*mGraph))
                mGraph->setPeriod(GraphPeriod::Custom);
            if (!guard)
                return;
        } else {
            mGraph->setPeriod(choice->code);
            mGraph->setPeriodName(choice->name);
        }
    }
    // Only checkable actions are period entries; the separator is skipped.
    for (QAction *action : mPeriodMenu->actions()) {
        if (action->isCheckable())
            action->setChecked(action->text() == name);
    }
    for (int i = 0; i < mPeriodButtons->count(); ++i) {
        if (mPeriodButtons->tabText(i) == name)
            mPeriodButtons->setCurrentIndex(i);
    }
    {
        const OverrideCursor wait(Qt::WaitCursor);
        // The readout spoke of a point of the old plot.
        statusBar()->clearMessage();
        // The read runs under a wait cursor that ends at the closing brace.
        mGraph->Refresh();
    }
    // If the form was deleted during the refresh, its flag is not touched.
    if (guard)
        mInSetPeriod = false;
}

// Rereads the same range; the readout is cleared because its point may no longer match.
void CPUGraphForm::refresh()
{
    const OverrideCursor wait(Qt::WaitCursor);
    statusBar()->clearMessage();
    mGraph->Refresh();
}

// Fills the status bar for a picked point. A gap gives "No CPU Load was logged from … to …"; a
// load of 57.9 is floored and reads "… was 57 %".
void CPUGraphForm::showPoint(const QDateTime &begin, const QDateTime &end, float load)
{
    QString text;
    if (LoadHistory::isGap(load))
        text = QStringLiteral("No CPU Load was logged from ") + readoutTime(begin) + QStringLiteral(" to ")
            + readoutTime(end);
    else
        text = QStringLiteral("Average CPU Load from ") + readoutTime(begin) + QStringLiteral(" to ")
            + readoutTime(end) + QStringLiteral(" was ") + QString::number(qint64(std::floor(load)))
            + QStringLiteral(" %");
    statusBar()->showMessage(text);
}

void CPUGraphForm::exportChart(const QString &method)
{
    if (!mOutput) {
        tell(noExportsText());
        return;
    }
    const OverrideCursor wait(Qt::WaitCursor);
    const QString title = mGraph->MainTitle();
    // The output gets the chart view, a file base name from SafeFileName of the title (with
    // "Chart" as its fallback argument), the title and the subtitle.
    mOutput->ExportChart(method, *mGraph->ChartObject(),
                         {SafeFileName(title, QStringLiteral("Chart")), title, mGraph->SubTitle()});
}

void CPUGraphForm::sendChart(const QString &method)
{
    if (!mOutput) {
        tell(noSendToText());
        return;
    }
    const OverrideCursor wait(Qt::WaitCursor);
    const QString title = mGraph->MainTitle();
    // A bare name: the engine writes a file made only to be sent to its outbox.
    mOutput->ExportAndSendChart(method, *mGraph->ChartObject(),
                                {SafeFileName(title, QStringLiteral("Chart")), title, mGraph->SubTitle()});
}

void CPUGraphForm::printChart(bool preview)
{
    if (!mOutput) {
        tell(noExportsText());
        return;
    }
    const OverrideCursor wait(Qt::WaitCursor);
    // Print and print preview pass no file details.
    mOutput->PrintChart(*mGraph->ChartObject(), preview, {});
}

// Both file types are written comma-delimited (ExportText with tabs false); the chosen filter only
// decides the default extension.
void CPUGraphForm::exportRawData()
{
    QFileDialog dialog(this, QStringLiteral("Export Text File ..."));
    dialog.setObjectName(QStringLiteral("ExportTextDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    const QStringList filters = {QStringLiteral("Comma Delimited (*.csv)"), QStringLiteral("Text File (*.txt)")};
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
    dialog.selectFile(SafeFileName(mGraph->MainTitle().trimmed(), QStringLiteral("Chart")) + QStringLiteral(".csv"));
    // A name typed without extension gets the one of the chosen file type.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filters](const QString &filter) {
        dialog.setDefaultSuffix(filter == filters.last() ? QStringLiteral("txt") : QStringLiteral("csv"));
    });
    // Cancelling, or accepting with no file, writes nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();
    const OverrideCursor wait(Qt::WaitCursor);
    if (!mGraph->ExportText(false, fileName))
        tell(QStringLiteral("Cannot write ") + fileName + QStringLiteral(".\r\nCheck that the folder exists and that you may write to it."));
}

void CPUGraphForm::dataGone(const QString &text)
{
    // Cleared first, so a later RemoveDevice for the same pointer no longer matches; Detach keeps
    // the message for later refreshes.
    mDevice = nullptr;
    mGraph->Detach(text);
    // The readout spoke of data that can no longer be shown.
    statusBar()->clearMessage();
}

void CPUGraphForm::tell(const QString &text)
{
    // Messages go through the application's message display, always with the exclamation icon.
    mApplication.showMessage(UserInterface::Icon::Exclamation, text);
}

void CPUGraphForm::closeEvent(QCloseEvent *event)
{
    // The placement is saved before the base handler accepts the close; a form made by Open is
    // then deleted.
    SaveFormPlacement(this);
    QMainWindow::closeEvent(event);
}
