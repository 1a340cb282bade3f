// Alerts in the window, driven as a user would: the grid's alert column and
// row colour, the notice in the status bar (the offscreen desktop has no
// tray), acknowledging from the Alerts window and exporting its history.
#include "core/alerts/alertevaluator.h"
#include "core/monitor/monitor.h"
#include "gui/alerts/alertcolours.h"
#include "gui/alerts/alertlistmodel.h"
#include "gui/alerts/alertruledialog.h"
#include "gui/alerts/alertswindow.h"
#include "gui/common/gridcolumns.h"
#include "gui/mainwindow/mainformfixture.h"
#include "gui/output/folderprompts.h"
#include "support/csvreader.h"
#include "support/manualclock.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QTableView>

// Each test starts from init: cleared settings, a manual clock, and a fixture window monitoring
// two routers, edge1 as device 1 and core1 as device 2.
class TestAlertsWindow : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    // Built in each init and reset in cleanup; historyExportsAsCsv replaces it partway through.
    std::unique_ptr<MainFormFixture> mFix;
    // Returned by installClock in init. Tests advance it to pass the repeat interval and to space
    // history timestamps a minute apart.
    ManualClock *mClock = nullptr;

    // The evaluator of the fixture's running monitor, usable only while mFix is set.
    AlertEvaluator &alerts() const { return mFix->application->monitor().alerts(); }

    // Ctrl+A first selects the box's current text, so the typed keys replace the value instead of
    // being appended to it.
    static void typeInto(QAbstractSpinBox *box, const QString &text)
    {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
    }

    // Presses OK with the mouse, so the dialog's validation runs just as it does for a user's
    // click.
    static void clickOk(QDialog *dialog)
    {
        QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton);
    }

    // visualRect is in viewport coordinates, so the click goes to the viewport at the centre of
    // the row's first cell, which selects that row.
    static void clickRow(QTableView *view, int row)
    {
        const QRect cell = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }

private Q_SLOTS:
    // A fixed clock start makes the exported timestamps predictable. durationSamples 1 on the
    // default rule lets a single addSample raise or clear an alert, and every test below relies on
    // that.
    void init()
    {
        mEnv.clearSettings();
        mClock = mEnv.installClock(QDateTime(QDate(2026, 6, 1), QTime(15, 5)));
        mFix = std::make_unique<MainFormFixture>(mEnv.path());
        mFix->start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")},
                     {DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.2"), QStringLiteral("core1")}});
        AlertRule rule;
        rule.durationSamples = 1;
        alerts().setDefaultRule(rule);
    }

    // The fixture is destroyed first; then the manual clock is uninstalled so that it does not
    // outlive the test.
    void cleanup()
    {
        mFix.reset();
        Clock::install(nullptr);
    }

    void gridShowsTheAlert()
    {
        // With the list 0,20, the second entry becomes column 1, which must be headed Alert.
        mFix->settings->setColumns(QStringLiteral("0,20"));
        DeviceGridModel *grid = mFix->form->gridModel();
        QCOMPARE(grid->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Alert"));

        // 95 on core1 is above the critical level of 90 %. QTRY_COMPARE polls until the grid
        // catches up, and rowOf maps the device to its row.
        alerts().addSample(2, 95);
        QTRY_COMPARE(grid->index(grid->rowOf(2), 1).data().toString(), QStringLiteral("critical"));
        QCOMPARE(grid->index(grid->rowOf(2), 0).data(Qt::BackgroundRole),
                 AlertColours::background(AlertSeverity::Critical));
        // edge1 got no sample, so its row keeps the default background.
        QVERIFY(!grid->index(grid->rowOf(1), 0).data(Qt::BackgroundRole).isValid());
        QCOMPARE(mFix->form->statusBar()->currentMessage(), QStringLiteral("core1: critical, load 95 %"));

        // A load of 10 clears the alert: the alert cell empties, the background goes and a
        // recovery notice appears.
        alerts().addSample(2, 10);
        QTRY_COMPARE(grid->index(grid->rowOf(2), 1).data().toString(), QString());
        QVERIFY(!grid->index(grid->rowOf(2), 0).data(Qt::BackgroundRole).isValid());
        QCOMPARE(mFix->form->statusBar()->currentMessage(), QStringLiteral("core1: recovered from critical, load 10 %"));
    }

    void acknowledgeFromTheAlertsWindow()
    {
        // edge1 at 85 is a warning and core1 at 95 is critical, which gives two active rows.
        alerts().addSample(1, 85);
        alerts().addSample(2, 95);
        mFix->action(QStringLiteral("ShowAlertsAction"))->trigger();
        auto *window = mFix->form->findChild<AlertsWindow *>(QStringLiteral("AlertsWindow"));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTableView *active = window->activeView();
        QCOMPARE(active->model()->rowCount(), 2);
        auto *acknowledge = window->findChild<QAction *>(QStringLiteral("AcknowledgeAction"));
        QVERIFY(!acknowledge->isEnabled()); // nothing chosen yet
        // A minute passes before acknowledging, so the acknowledgement is a later event than both
        // alerts.
        mClock->advanceSeconds(60);

        // Row 1 is core1, as the next line checks before the row is acted on.
        clickRow(active, 1);
        QCOMPARE(active->model()->index(1, AlertListModel::DeviceColumn).data().toString(), QStringLiteral("core1"));
        QVERIFY(acknowledge->isEnabled());
        acknowledge->trigger();

        QVERIFY(alerts().state(2).acknowledged);
        QVERIFY(!alerts().state(1).acknowledged);
        QCOMPARE(active->model()->index(1, AlertListModel::AcknowledgedColumn).data().toString(),
                 QStringLiteral("yes"));
        // Acknowledge turns off for a row that is already acknowledged; history row 0 holds the
        // newest event.
        QVERIFY(!acknowledge->isEnabled());
        QCOMPARE(window->historyView()->model()->index(0, 1).data().toString(),
                 QStringLiteral("core1: critical acknowledged"));

        // No more notices from it: a repeat is due after half an hour, but only edge1 gives one.
        mFix->form->statusBar()->clearMessage();
        // 55 minutes is past the half-hour repeat. core1's sample stays silent because it is
        // acknowledged, while edge1's sample gives the repeat.
        mClock->advanceSeconds(55 * 60);
        alerts().addSample(2, 95);
        QCOMPARE(mFix->form->statusBar()->currentMessage(), QString());
        alerts().addSample(1, 85);
        QCOMPARE(mFix->form->statusBar()->currentMessage(), QStringLiteral("edge1: still warning"));

        // The jump to the device highlights its row in the grid.
        window->findChild<QAction *>(QStringLiteral("GoToDeviceAction"))->trigger();
        // The grid selects core1, the row still chosen in the Alerts window.
        QCOMPARE(mFix->form->GetSelectedNetDevice(), mFix->device(2));
    }

    // Three rounds of OK: a warning of 95 above critical is refused, a margin equal to the warning
    // is refused, and 70 with a margin of 5 is accepted. The results are checked once the dialog
    // has closed.
    void globalLevelsRefuseNonsenseAndKeepTheRest()
    {
        QString refusal;
        QString marginRefusal;
        QString samples;
        bool warningAfter = true;
        int width = 0;
        bool stillOpen = false;
        // The dialog is modal, so trigger returns only when it closes. The zero-delay timer runs
        // this lambda inside the dialog's event loop, and the lambda records what it sees in the
        // captured locals.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<AlertRuleDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto *warning = dialog->findChild<QDoubleSpinBox *>(QStringLiteral("WarningLevel"));
            typeInto(warning, QStringLiteral("95"));
            clickOk(dialog);
            refusal = dialog->findChild<QLabel *>(QStringLiteral("WarningLevelProblem"))->text();
            // After the refused OK the dialog must still be open and show its reason. The width is
            // kept to check that the message does not widen the dialog to 600 pixels or more.
            stillOpen = dialog->isVisible();
            width = dialog->width();
            samples = dialog->findChild<QSpinBox *>(QStringLiteral("DurationSamples"))->text();
            // The margin is checked against the warning level it is below.
            typeInto(warning, QStringLiteral("60"));
            // A margin of 60 equals the warning of 60, which is refused. The warning's problem
            // line must be hidden now that its own error is gone.
            typeInto(dialog->findChild<QDoubleSpinBox *>(QStringLiteral("ClearMargin")), QStringLiteral("60"));
            clickOk(dialog);
            marginRefusal = dialog->findChild<QLabel *>(QStringLiteral("ClearMarginProblem"))->text();
            warningAfter = dialog->findChild<QLabel *>(QStringLiteral("WarningLevelProblem"))->isVisible();
            // A margin of 5 below a warning of 70: this OK is accepted, closes the dialog and lets
            // trigger return.
            typeInto(dialog->findChild<QDoubleSpinBox *>(QStringLiteral("ClearMargin")), QStringLiteral("5"));
            typeInto(warning, QStringLiteral("70"));
            clickOk(dialog);
        });
        mFix->action(QStringLiteral("AlertLevelsAction"))->trigger();
        QVERIFY(stillOpen);
        QCOMPARE(refusal, QStringLiteral("The warning level must not be above the critical level (90 %)."));
        QCOMPARE(marginRefusal, QStringLiteral("The margin must be less than the warning level (60 %)."));
        QVERIFY(!warningAfter);
        QVERIFY2(width < 600, qPrintable(QString::number(width)));
        QCOMPARE(samples, QStringLiteral("1 sample"));
        // Only the warning level changed; the critical level and the sample count keep their
        // values.
        QCOMPARE(alerts().defaultRule().warningLevel, 70.0);
        QCOMPARE(alerts().defaultRule().criticalLevel, 90.0);
        QCOMPARE(alerts().defaultRule().durationSamples, 1);
    }

    void maintenanceFromTheAlertsWindow()
    {
        alerts().addSample(1, 85);
        mFix->action(QStringLiteral("ShowAlertsAction"))->trigger();
        auto *window = mFix->form->findChild<AlertsWindow *>(QStringLiteral("AlertsWindow"));
        QVERIFY(window);
        clickRow(window->activeView(), 0);
        // Maintenance applies to the selected device only, edge1 here.
        window->findChild<QAction *>(QStringLiteral("MaintenanceAction"))->trigger();
        QVERIFY(alerts().inMaintenance(1));
        QVERIFY(!alerts().inMaintenance(2));

        // Silent now: the recovery of an alert told before maintenance gives no notice either.
        mFix->form->statusBar()->clearMessage();
        // A recovery during maintenance gives no status notice.
        alerts().addSample(1, 10);
        QCOMPARE(mFix->form->statusBar()->currentMessage(), QString());
        // Still listed for its maintenance window, which the user ends.
        QCOMPARE(window->activeView()->model()->rowCount(), 1);
        clickRow(window->activeView(), 0);
        // Ending maintenance on the recovered device removes its row, leaving none.
        window->findChild<QAction *>(QStringLiteral("EndMaintenanceAction"))->trigger();
        QVERIFY(!alerts().inMaintenance(1));
        QCOMPARE(window->activeView()->model()->rowCount(), 0);
    }

    void historyExportsAsCsv()
    {
        // Names that try the quoting: separators, quotes, a line break, markup.
        mFix.reset();
        // The new fixture names device 2 with separators, quotes, a line break and markup.
        mFix = std::make_unique<MainFormFixture>(mEnv.path());
        const QString awkward = QStringLiteral("core, \"main\"\n<b>east</b>");
        mFix->start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("edge1")},
                     {DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.2"), awkward}});
        AlertRule rule;
        rule.durationSamples = 1;
        // The new fixture comes with a new evaluator, so its default rule is set again.
        alerts().setDefaultRule(rule);
        // Three events a minute apart on the manual clock: core critical, edge warning, core
        // recovered. The CSV lists them newest first.
        alerts().addSample(2, 95);
        mClock->advanceSeconds(60);
        alerts().addSample(1, 85);
        mClock->advanceSeconds(60);
        alerts().addSample(2, 10);

        FolderPrompts prompts;
        prompts.folder = mEnv.path();
        // With the prompts pointing at the environment folder, the export writes there without
        // asking. prompts is a local, so it is unregistered right after the export.
        WidgetExportServer::setPrompts(&prompts);
        mFix->action(QStringLiteral("ShowAlertsAction"))->trigger();
        auto *window = mFix->form->findChild<AlertsWindow *>(QStringLiteral("AlertsWindow"));
        QVERIFY(window);
        auto *menu = window->findChild<QMenu *>(QStringLiteral("AlertExportMenu"));
        QVERIFY(menu);
        QStringList offered;
        // Only visible entries count as offered, and both CSV and HTML must be among them.
        for (const QAction *entry : menu->actions()) {
            if (entry->isVisible())
                offered << entry->objectName();
        }
        QVERIFY2(offered.contains(QStringLiteral("Export:CSV")) && offered.contains(QStringLiteral("Export:HTML")),
                 qPrintable(offered.join(QLatin1Char(' '))));
        window->findChild<QAction *>(QStringLiteral("Export:CSV"))->trigger();
        WidgetExportServer::setPrompts(nullptr);

        QFile file(mEnv.path(QStringLiteral("Alert-History.csv")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Parsing the file back checks the quoting by round trip: the awkward name must come back
        // whole inside its field.
        const QList<QStringList> records = ParseCsv(QString::fromUtf8(file.readAll()));
        QCOMPARE(records, (QList<QStringList>{
                              {QStringLiteral("Time"), QStringLiteral("Event"), QStringLiteral("Notified")},
                              {QStringLiteral("2026-06-01 15:07:00"),
                               awkward + QStringLiteral(": recovered from critical, load 10 %"), QStringLiteral("yes")},
                              {QStringLiteral("2026-06-01 15:06:00"), QStringLiteral("edge1: warning, load 85 %"),
                               QStringLiteral("yes")},
                              {QStringLiteral("2026-06-01 15:05:00"), awkward + QStringLiteral(": critical, load 95 %"),
                               QStringLiteral("yes")},
                          }));
    }
};

// QTEST_MAIN runs each private slot as a test, calling init before each one and cleanup after it.
QTEST_MAIN(TestAlertsWindow)
#include "tst_alertswindow.moc"
