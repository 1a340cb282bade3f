/*
 * Builds the alerts window and keeps its two tables in step with the monitor. The active table
 * shows an AlertListModel over the monitor's alert evaluator. The history table is a
 * QStandardItemModel that fillHistory rebuilds from the database through an AlertStore. Toolbar
 * actions act on the device of the selected active row, which selectedDevice gives as 0 when
 * nothing is selected, and updateActions enables each action from that id and the evaluator's
 * state. reload is the one refresh path: it runs on each alert event, on each database open or
 * close, after each maintenance change and once at construction. A separate export model is filled
 * with the whole history only when an export asks for it.
 */
#include "gui/alerts/alertswindow.h"

#include "core/alerts/alertevaluator.h"
#include "core/alerts/alertstore.h"
#include "core/app/application.h"
#include "core/common/apppaths.h"
#include "core/common/clock.h"
#include "core/devices/netdevices.h"
#include "core/export/exportengine.h"
#include "core/monitor/monitor.h"
#include "gui/alerts/alertlistmodel.h"
#include "gui/output/exporthook.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A read-only table that selects whole rows, one at a time, so selectedRows() in selectedDevice
// yields exactly the chosen row.
QTableView *makeView(const char *name, QWidget *parent)
{
    auto *view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

} // namespace

// Qt::Window makes this a top-level window even when it has a parent.
AlertsWindow::AlertsWindow(Application &application, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , mApplication(application)
    , mModel(new AlertListModel(application.monitor().alerts(), application.NetDevices(), this))
    , mHistoryModel(new QStandardItemModel(this))
    , mExportModel(new QStandardItemModel(this))
    , mActive(makeView("ActiveAlerts", this))
    , mHistory(makeView("AlertHistory", this))
    , mHours(new QSpinBox(this))
{
    setObjectName(QStringLiteral("AlertsWindow"));
    setWindowTitle(QStringLiteral("Alerts"));
    // Closing the window destroys it, and with it every model, view and connection parented to it.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 480);

    auto *toolbar = new QToolBar(this);
    // Adds a titled action to the toolbar and tags it with an object name; it captures toolbar by
    // reference, so it is only used inside this constructor.
    const auto action = [&](const char *name, const QString &text) {
        QAction *item = toolbar->addAction(text);
        item->setObjectName(QString::fromLatin1(name));
        return item;
    };
    mAcknowledge = action("AcknowledgeAction", QStringLiteral("&Acknowledge"));
    mGoTo = action("GoToDeviceAction", QStringLiteral("&Go to device"));
    toolbar->addSeparator();
    mMaintenance = action("MaintenanceAction", QStringLiteral("&Maintenance for"));
    mHours->setObjectName(QStringLiteral("MaintenanceHours"));
    // From 1 hour up to 24 * 14 = 336 hours; the value is read only when the Maintenance action
    // fires.
    mHours->setRange(1, 24 * 14);
    mHours->setSuffix(QStringLiteral(" h"));
    mHours->setValue(1);
    toolbar->addWidget(mHours);
    mEndMaintenance = action("EndMaintenanceAction", QStringLiteral("&End maintenance"));
    toolbar->addSeparator();
    auto *exportMenu = new QMenu(QStringLiteral("E&xport"), this);
    exportMenu->setObjectName(QStringLiteral("AlertExportMenu"));
    AddExportTemplate(*exportMenu);
    auto *exportButton = new QToolButton(toolbar);
    exportButton->setObjectName(QStringLiteral("AlertExportButton"));
    exportButton->setText(QStringLiteral("E&xport history"));
    exportButton->setMenu(exportMenu);
    // InstantPopup opens the menu on any click, so the button has no action of its own.
    exportButton->setPopupMode(QToolButton::InstantPopup);
    toolbar->addWidget(exportButton);

    mActive->setModel(mModel);
    mHistory->setModel(mHistoryModel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(new QLabel(QStringLiteral("Active alerts and maintenance:"), this));
    layout->addWidget(mActive, 1);
    layout->addWidget(new QLabel(QStringLiteral("Recent alerts:"), this));
    layout->addWidget(mHistory, 2);

    Monitor &monitor = mApplication.monitor();
    // selectedDevice() is read when the action fires, not when it is connected; updateActions
    // keeps the actions disabled while it would be 0.
    connect(mAcknowledge, &QAction::triggered, this, [this, &monitor] {
        monitor.acknowledgeAlert(selectedDevice());
    });
    connect(mMaintenance, &QAction::triggered, this, [this, &monitor] {
        const QDateTime now = Clock::now();
        // The window runs from now to now plus the spin box's hours in seconds: 3 h gives now +
        // 10,800 s.
        monitor.setMaintenance(selectedDevice(), now, now.addSecs(qint64(mHours->value()) * 3600));
        // Reload at once so the active list and the End maintenance action follow the change
        // without waiting for an alert event.
        reload();
    });
    connect(mEndMaintenance, &QAction::triggered, this, [this, &monitor] {
        // A pair of null QDateTime values is what ends the maintenance window here.
        monitor.setMaintenance(selectedDevice(), QDateTime(), QDateTime());
        reload();
    });
    connect(mGoTo, &QAction::triggered, this, [this] { Q_EMIT deviceChosen(selectedDevice()); });
    // A double click first selects the row, then acts like Go to device on it.
    connect(mActive, &QTableView::doubleClicked, mGoTo, &QAction::trigger);
    connect(&monitor.alerts(), &AlertEvaluator::AlertEventRaised, this, &AlertsWindow::reload);
    connect(&mApplication, &Application::DatabaseOpened, this, &AlertsWindow::reload);
    connect(&mApplication, &Application::DatabaseClosed, this, &AlertsWindow::reload);
    // The first fill; it also makes the selection-model connection that reload sets up.
    reload();

    // The export takes the whole history, read when the user asks for it.
    ExportHookSetup setup;
    setup.exportMenu = exportMenu;
    setup.table = mExportModel;
    setup.ui = mApplication.userInterface();
    // Fills mExportModel with -1, the whole history, so the window's own HistoryRows list is left
    // untouched.
    setup.refresh = [this] { fillHistory(*mExportModel, -1); };
    // The export's default file path under the export folder, its title, and the current time in
    // the locale's short format.
    setup.titles = [] {
        return ExportTitles{AppPaths::join(ExportEngine::defaultFolder(), QStringLiteral("Alert-History")),
                            QStringLiteral("Alert history"), QLocale().toString(Clock::now(), QLocale::ShortFormat),
                            true};
    };
    ExportHook::attach(*this, setup);
}

qint32 AlertsWindow::selectedDevice() const
{
    const QModelIndexList rows = mActive->selectionModel()->selectedRows();
    // An empty selection gives 0, which each check in updateActions treats as no device.
    return rows.isEmpty() ? 0 : mModel->deviceAt(rows.first().row());
}

void AlertsWindow::reload()
{
    // The id is taken before the model reset drops the selection, so the same device can be
    // selected again; if it has left the list, rowOf gives a negative row and nothing is selected.
    const qint32 selected = selectedDevice();
    mModel->reload();
    const int row = mModel->rowOf(selected);
    if (row >= 0)
        mActive->selectRow(row);
    reloadHistory();
    updateActions();
    // UniqueConnection lets this run on every reload without connecting updateActions more than
    // once.
    connect(mActive->selectionModel(), &QItemSelectionModel::selectionChanged, this, &AlertsWindow::updateActions,
            Qt::UniqueConnection);
}

void AlertsWindow::reloadHistory()
{
    // The window shows only the newest HistoryRows (200) events.
    fillHistory(*mHistoryModel, HistoryRows);
}

void AlertsWindow::fillHistory(QStandardItemModel &model, int rows) const
{
    // clear() drops the header labels with the rows, so they are set again on each fill.
    model.clear();
    model.setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Event"), QStringLiteral("Notified")});
    mApplication.monitor().flushAlerts(); // events of this pass are still waiting for their batch
    const QSqlDatabase db = mApplication.DB();
    // With no open database the model keeps only its headers, as after DatabaseClosed.
    if (!db.isValid())
        return;
    AlertStore store(db);
    // Each event becomes one row of three items, which the model takes ownership of.
    for (const AlertEvent &event : store.history(rows)) {
        // The device name is looked up per event so describe can name it in the Event text.
        const QString name = mApplication.NetDevices().nameOf(event.deviceId);
        model.appendRow({new QStandardItem(event.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
                         new QStandardItem(AlertEvaluator::describe(event, name)),
                         new QStandardItem(event.notify ? QStringLiteral("yes") : QStringLiteral("no"))});
    }
}

void AlertsWindow::updateActions()
{
    const qint32 id = selectedDevice();
    const AlertEvaluator &alerts = mApplication.monitor().alerts();
    const AlertState state = alerts.state(id);
    // Acknowledge is offered only for a selected device whose alert is active and not yet
    // acknowledged.
    mAcknowledge->setEnabled(id != 0 && state.active() && !state.acknowledged);
    mMaintenance->setEnabled(id != 0);
    // End maintenance is offered only while the selected device is in a maintenance window.
    mEndMaintenance->setEnabled(id != 0 && alerts.inMaintenance(id));
    mGoTo->setEnabled(id != 0);
}
