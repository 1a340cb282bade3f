/*
 * Drives the CPU load graph window through its widgets the way a user would, and checks the chart,
 * status bar, menus and dialogs that result. Each test builds a fresh GraphFixture and then opens
 * a CPUGraphForm on the fixture's application and device through openForm. Cleanup deletes the
 * form and then the fixture after every test. Modal dialogs are handled by queuing a zero-delay
 * timer before the action that opens them, so the timer's code runs inside the dialog's own event
 * loop. Messages that go to the fixture's mUi are read back with texts(), so a test can check what
 * the user was told.
 */
#include "graphfixture.h"
#include "support/closekeys.h"

#include "core/common/intervalnames.h"
#include "core/history/loadhistory.h"
#include "core/history/userdatetime.h"
#include "gui/graphs/cpugraph.h"
#include "gui/graphs/cpugraphform.h"
#include "gui/graphs/customperiodform.h"
#include "gui/shell/widgetuserinterface.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>

#include <functional>

// The graph window driven as a user drives it: tabs, menus, the custom period
// dialog, the point readout and the raw-data export.
class TestCPUGraphForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<GraphFixture> mFixture;
    // Goes null as soon as the form is deleted, including when closing it deletes it through
    // WA_DeleteOnClose, so tests can check that the window went away.
    QPointer<CPUGraphForm> mForm;

    // withToday is passed straight to GraphFixture::open. The QVERIFY checks only return from this
    // helper, so a failure here ends the test once the helper returns.
    void openForm(bool withToday = true)
    {
        mFixture = std::make_unique<GraphFixture>();
        QVERIFY(mFixture->open(withToday));
        // The form has no parent and takes the fixture's application by reference, which is why
        // cleanup deletes the form before the fixture.
        mForm = new CPUGraphForm(*mFixture->mApplication);
        mForm->setAttribute(Qt::WA_DeleteOnClose);
        // The window must be exposed before any mouse click, because QTest clicks on a hidden
        // widget do not reach its handlers.
        mForm->GraphCPULoad(mFixture->device());
        QVERIFY(QTest::qWaitForWindowExposed(mForm.data()));
    }

    QAction *action(const char *name) const
    {
        // Returns null when no action has that object name, so a misspelt name crashes the caller
        // rather than failing a compare.
        return mForm->findChild<QAction *>(QLatin1String(name));
    }

    // Clicks the centre of the tab's rectangle so the tab bar's own click handling runs, not just
    // a call to setCurrentIndex.
    void clickTab(const QString &caption)
    {
        QTabBar *tabs = mForm->PeriodButtons();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == caption) {
                QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
                return;
            }
        }
        // Only reached when no tab caption matches exactly, including case.
        QFAIL("no such tab");
    }

    // Runs `act` on the custom period dialog once it is shown, after `open` opened it.
    void withCustomDialog(const std::function<void()> &open, const std::function<void(CustomPeriodForm &)> &act)
    {
        // The timer is queued before open() runs. It can only fire while open() is still running,
        // inside the dialog's modal loop, so ran stays false if open() returns without showing a
        // modal dialog.
        bool ran = false;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<CustomPeriodForm *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            ran = true;
            act(*dialog);
            // Rejecting a dialog that is still shown ends its modal loop. Without this, open()
            // would never return and the test would hang.
            if (dialog->isVisible())
                dialog->reject();
        });
        open();
        QVERIFY(ran);
    }

    static void type(QLineEdit *field, const QString &text)
    {
        // Select-all followed by Delete clears the old text through key events, so the field's
        // editing signals fire as they would for a user.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

    static void chooseInterval(CustomPeriodForm &dialog, const QString &name)
    {
        // findText gives -1 for an unknown name, and index -1 leaves the combo box with no current
        // item.
        dialog.Units()->setCurrentIndex(dialog.Units()->findText(name));
    }

    QStringList checkedPeriods() const
    {
        QStringList checked;
        // Separators are never checked, so the result holds only the captions of checked period
        // entries.
        for (QAction *entry : mForm->PeriodMenu()->actions()) {
            if (entry->isChecked())
                checked << entry->text();
        }
        return checked;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Interval names are loaded once for all tests. The custom dialog's unit list is expected
        // to hold these names.
        LoadIntervalNames();
    }

    void cleanup()
    {
        // deleting a null QPointer's data is a no-op, so this also covers a window that already
        // closed itself. The form goes first because it refers to the fixture's application.
        delete mForm.data();
        mFixture.reset();
    }

    void applicationOpensOneWindowPerCall()
    {
        mFixture = std::make_unique<GraphFixture>();
        QVERIFY(mFixture->open());
        // A real widget interface is installed so ShowHistoricalGraph opens visible windows
        // instead of going through the fixture's recording interface.
        WidgetUserInterface ui;
        ui.setApplication(mFixture->mApplication.get());
        mFixture->mApplication->setUserInterface(&ui);
        mFixture->mApplication->ShowHistoricalGraph(mFixture->device());
        mFixture->mApplication->ShowHistoricalGraph(mFixture->device());
        QList<CPUGraphForm *> windows;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *form = qobject_cast<CPUGraphForm *>(widget); form && form->isVisible())
                windows << form;
        }
        // Two calls must give two separate windows: a second call does not reuse the first window.
        QCOMPARE(windows.size(), 2);
        for (CPUGraphForm *form : windows) {
            QCOMPARE(form->windowTitle(), QStringLiteral("CPU Load on core-router"));
            QCOMPARE(form->PeriodButtons()->currentIndex(), 0);
            QCOMPARE(form->Graph()->Period(), qint16(GraphPeriod::Today));
            QVERIFY(form->Graph()->ChartObject()->isVisible());
            QVERIFY(form->testAttribute(Qt::WA_DeleteOnClose));
            // Closing deletes each form, since WA_DeleteOnClose is set on both.
            form->close();
        }
        // The fixture's own interface is put back before the local ui is destroyed at the end of
        // this scope, so the application is not left pointing at it.
        mFixture->mApplication->setUserInterface(&mFixture->mUi);
    }

    void tabsAndPeriodMenu()
    {
        openForm();
        QStringList captions;
        QStringList keys;
        for (int i = 0; i < mForm->PeriodButtons()->count(); ++i) {
            captions << mForm->PeriodButtons()->tabText(i);
            // Each tab carries a key in its data that differs from its caption, for example
            // caption "Last 30 days" and key "Last30Days".
            keys << mForm->PeriodButtons()->tabData(i).toString();
        }
        QCOMPARE(captions, (QStringList{QStringLiteral("Today"), QStringLiteral("Yesterday"),
                                        QStringLiteral("This Week"), QStringLiteral("This Month"),
                                        QStringLiteral("Last 30 days"), QStringLiteral("Last 3 months"),
                                        QStringLiteral("Last 12 months"), QStringLiteral("This Year"),
                                        QStringLiteral("Custom Period")}));
        QCOMPARE(keys, (QStringList{QStringLiteral("Today"), QStringLiteral("Yesterday"), QStringLiteral("ThisWeek"),
                                    QStringLiteral("ThisMonth"), QStringLiteral("Last30Days"),
                                    QStringLiteral("Last3Months"), QStringLiteral("Last12Months"),
                                    QStringLiteral("ThisYear"), QStringLiteral("Custom")}));
        QStringList entries;
        for (QAction *entry : mForm->PeriodMenu()->actions()) {
            if (!entry->isSeparator())
                entries << entry->text();
        }
        // The menu lists the tabs in tab order and then a "Past Hour" entry, which has no tab.
        QCOMPARE(entries, captions + QStringList{QStringLiteral("Past Hour")});
        QCOMPARE(checkedPeriods(), QStringList{QStringLiteral("Today")});
    }

    void toolbarAndMenus()
    {
        openForm();
        QCOMPARE(action("TableButton")->toolTip(), QStringLiteral("Show data table"));
        QCOMPARE(action("HelpButton")->toolTip(), QStringLiteral("On-Line Manual"));
        QVERIFY(action("ExportButton")->toolTip().contains(QLatin1String("Export")));
        QVERIFY(action("PrintButton")->toolTip().contains(QLatin1String("Print")));
        QVERIFY(action("RefreshButton")->toolTip().contains(QLatin1String("Refresh")));
        QCOMPARE(action("RawDataSelection")->text(), QStringLiteral("Raw &Data from Chart ..."));
        QCOMPARE(action("CopyMetafileSelection")->text(), QStringLiteral("Copy Windows &MetaFile"));

        // TableButton toggles the data table: a first trigger shows it and a second one removes
        // it.
        action("TableButton")->trigger();
        QVERIFY(mForm->Graph()->Table());
        QVERIFY(mForm->Graph()->DataTable()->isVisible());
        action("TableButton")->trigger();
        QVERIFY(!mForm->Graph()->Table());
    }

    void exportEntriesSayNoMethodsAreInstalled()
    {
        openForm();
        // Gives the text of a menu's single entry only if that entry is disabled. Any other layout
        // gives an empty string, so the compare fails.
        const auto only = [this](const char *menu) {
            const QList<QAction *> entries = mForm->findChild<QMenu *>(QLatin1String(menu))->actions();
            return entries.size() == 1 && !entries.constFirst()->isEnabled() ? entries.constFirst()->text()
                                                                             : QString();
        };
        QCOMPARE(only("ExportMethod"), QStringLiteral("no export methods installed"));
        QCOMPARE(only("SendToMethod"), QStringLiteral("no Send To methods installed"));
        for (const char *name : {"PublishSelection", "PrintPreviewSelection", "PrintSelection", "PrintButton"})
            action(name)->trigger();
        // Each of the four actions reports the same message through the fixture's interface, one
        // text per trigger.
        QCOMPARE(mFixture->mUi.texts(), QStringList(4, QStringLiteral("no export methods installed")));
    }

    void periodsFollowTheCaptionWithoutCase()
    {
        openForm();
        clickTab(QStringLiteral("Last 30 days"));
        QCOMPARE(mForm->Graph()->Period(), qint16(GraphPeriod::Last30Days));
        // The tab caption "Last 30 days" selects the period named "Last 30 Days", so captions
        // match period names without regard to case.
        QCOMPARE(mForm->Graph()->PeriodName(), QStringLiteral("Last 30 Days"));
        QCOMPARE(mForm->Graph()->SubTitle(), QStringLiteral("CPU Load Last 30 Days"));
        QCOMPARE(checkedPeriods(), QStringList{QStringLiteral("Last 30 days")});
        // Index 4 is the fifth tab, "Last 30 days". Index 7 below is "This Year".
        QCOMPARE(mForm->PeriodButtons()->currentIndex(), 4);

        action("PeriodSelection_ThisYear")->trigger();
        QCOMPARE(mForm->Graph()->Period(), qint16(GraphPeriod::ThisYear));
        QCOMPARE(checkedPeriods(), QStringList{QStringLiteral("This Year")});
        QCOMPARE(mForm->PeriodButtons()->currentIndex(), 7);

        // The past hour has no tab; the tab stays where it was.
        action("PeriodSelection_PastHour")->trigger();
        QCOMPARE(mForm->Graph()->Period(), qint16(GraphPeriod::PastHour));
        // The past hour is drawn as six samples.
        QCOMPARE(mForm->Graph()->SampleCount(), 6);
        QCOMPARE(checkedPeriods(), QStringList{QStringLiteral("Past Hour")});

        // A caption that names no period changes nothing but the marks.
        mForm->SetPeriod(QStringLiteral("Last Decade"));
        // An unknown caption leaves the period as it was but clears every check mark in the menu.
        QCOMPARE(mForm->Graph()->Period(), qint16(GraphPeriod::PastHour));
        QVERIFY(checkedPeriods().isEmpty());
    }

    void keyboardSelectsTabsToo()
    {
        openForm();
        mForm->PeriodButtons()->setFocus();
        // Right arrow moves from the first tab, Today, to Yesterday, and the graph follows the tab
        // change just as it does for a mouse click.
        QTest::keyClick(mForm->PeriodButtons(), Qt::Key_Right);
        QCOMPARE(mForm->Graph()->Period(), qint16(GraphPeriod::Yesterday));
        QCOMPARE(checkedPeriods(), QStringList{QStringLiteral("Yesterday")});
    }

    void pointReadoutInTheStatusBar()
    {
        openForm();
        CPUGraph *graph = mForm->Graph();
        QWidget *viewport = graph->ChartObject()->viewport();
        // Under Today, sample 30 covers minutes 300 to 310 after midnight (30 × 10 = 300), which
        // matches the text checked next. Sample 66 covers 660 to 670.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, graph->positionOf(30));
        const QLocale locale;
        const auto at = [&](int minutes) {
            return UserDateTime::FormatShort(GraphFixture::today().addSecs(minutes * 60), locale);
        };
        QCOMPARE(mForm->statusBar()->currentMessage(),
                 QStringLiteral("Average CPU Load from ") + at(300) + QStringLiteral(" to ") + at(310)
                     + QStringLiteral(" was 15 %"));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, graph->positionOf(66));
        QCOMPARE(mForm->statusBar()->currentMessage(),
                 QStringLiteral("No CPU Load was logged from ") + at(660) + QStringLiteral(" to ") + at(670));
        // Another period, or a refresh, leaves no word about the old point.
        clickTab(QStringLiteral("This Week"));
        // Changing the period clears the status bar. The later refresh must also clear the readout
        // from a new click.
        QCOMPARE(mForm->statusBar()->currentMessage(), QString());
        QTest::mouseClick(viewport, Qt::LeftButton, {}, graph->positionOf(3));
        QVERIFY(!mForm->statusBar()->currentMessage().isEmpty());
        action("RefreshButton")->trigger();
        QCOMPARE(mForm->statusBar()->currentMessage(), QString());
    }

    // A message about the dialog's entries stands over the dialog: it is the
    // dialog's, not the main window's, so no other window comes up between.
    void dialogMessagesBelongToTheDialog()
    {
        openForm();
        // A shown main window gives the message box some other window it could be parented to. The
        // compare checks that the box's parent is the dialog instead.
        QMainWindow mainWindow;
        mainWindow.show();
        WidgetUserInterface ui(&mainWindow);
        mFixture->mApplication->setUserInterface(&ui);
        QPointer<QWidget> owner;
        QString shown;
        withCustomDialog([this] { clickTab(QStringLiteral("Custom Period")); },
                         [&](CustomPeriodForm &dialog) {
                             type(dialog.StartDate(), QStringLiteral("10:00"));
                             type(dialog.EndDate(), QStringLiteral("09:00"));
                             // Queued before the OK click. The message box's own modal loop runs
                             // this timer, which records the box's parent and text and then closes
                             // it.
                             QTimer::singleShot(0, this, [&] {
                                 auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                                 if (!box)
                                     return;
                                 owner = box->parentWidget();
                                 shown = box->text();
                                 box->accept();
                             });
                             QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("OK_Button")),
                                               Qt::LeftButton);
                             // The compare needs the box's parent while the dialog still exists,
                             // inside the dialog's callback.
                             QCOMPARE(owner.data(), &dialog);
                         });
        // Restores the fixture's interface before the local ui and mainWindow are destroyed.
        mFixture->mApplication->setUserInterface(&mFixture->mUi);
        QCOMPARE(shown, QStringLiteral("The End Date / Time is before the Start Date / Time."));
    }

    // Esc and Ctrl+W close the graph window, as its Exit does.
    void keysCloseTheWindow_data() { CloseKeys::addRows(); }

    void keysCloseTheWindow()
    {
        // The key sequence for each row comes from CloseKeys::addRows.
        QFETCH(QKeySequence, keys);
        openForm();
        QVERIFY(CloseKeys::press(mForm.data(), keys));
        // Deletion after close is deferred, so QTRY_VERIFY keeps processing events until the
        // QPointer goes null.
        QTRY_VERIFY(!mForm);
    }

    void averageIsCutToItsWholePart()
    {
        // Both loads fall inside the first 10-minute sample. Their average, (50 + 49) / 2 = 49.5,
        // must show as 49, cut and not rounded.
        openForm(false);
        mFixture->log(50, GraphFixture::today().addSecs(60));
        mFixture->log(49, GraphFixture::today().addSecs(120));
        // A refresh is needed so the chart reads the two loads logged after the window opened.
        action("RefreshButton")->trigger();
        QVERIFY(mForm->Graph()->ChartObject()->isVisible());
        QTest::mouseClick(mForm->Graph()->ChartObject()->viewport(), Qt::LeftButton, {},
                          mForm->Graph()->positionOf(0));
        QVERIFY2(mForm->statusBar()->currentMessage().endsWith(QLatin1String(" was 49 %")),
                 qPrintable(mForm->statusBar()->currentMessage()));
    }

    void customDialogOffersTheCurrentRangeAndInterval_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("interval");
        // The dialog's default interval follows the period shown before it opens, for example One
        // a Day after This Year and Every 10 Minutes after Today.
        QTest::newRow("after This Year") << QStringLiteral("This Year") << QStringLiteral("One a Day");
        QTest::newRow("after This Week") << QStringLiteral("This Week") << QStringLiteral("Every Hour");
        QTest::newRow("after Today") << QStringLiteral("Today") << QStringLiteral("Every 10 Minutes");
        QTest::newRow("after Last 12 months") << QStringLiteral("Last 12 months") << QStringLiteral("Every 6 Hours");
    }

    void customDialogOffersTheCurrentRangeAndInterval()
    {
        QFETCH(QString, before);
        QFETCH(QString, interval);
        openForm();
        clickTab(before);
        // The range is taken before the dialog opens, because its date fields are expected to show
        // this range.
        const PlotRange range = mForm->Graph()->Range();
        withCustomDialog([this] { clickTab(QStringLiteral("Custom Period")); },
                         [&](CustomPeriodForm &dialog) {
                             QCOMPARE(dialog.windowTitle(), QStringLiteral("Custom Chart Period"));
                             // The unit list holds 11 interval names.
                             QCOMPARE(dialog.Units()->count(), 11);
                             QCOMPARE(dialog.Units()->currentText(), interval);
                             QCOMPARE(dialog.StartDate()->text(), UserDateTime::FormatShort(range.begin, QLocale()));
                             QCOMPARE(dialog.EndDate()->text(), UserDateTime::FormatShort(range.end, QLocale()));
                             QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("Cancel_Button")),
                                               Qt::LeftButton);
                         });
        // Cancelled: the old range is drawn again under the custom tab.
        QCOMPARE(mForm->Graph()->Range(), range);
        // Even after a cancel, the custom tab stays current and the menu checks only the custom
        // entry.
        QCOMPARE(mForm->PeriodButtons()->tabText(mForm->PeriodButtons()->currentIndex()),
                 QStringLiteral("Custom Period"));
        QCOMPARE(checkedPeriods(), QStringList{QStringLiteral("Custom Period")});
    }

    void customDialogChecksItsEntries_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("message");
        // The text holds a bare carriage return between its two sentences, which must match the
        // message exactly.
        const QString tooFew = QStringLiteral("Not enough samples selected.\rYou should generate samples closer together.");
        const QString tooMany = QStringLiteral("Too many samples selected.\rYou should generate samples farther apart.");
        const QString minute = QStringLiteral("Every Minute");
        QTest::newRow("bad start") << QStringLiteral("soon") << QStringLiteral("10:00") << minute
                                   << QStringLiteral("Invalid Start Date / Time");
        QTest::newRow("bad end") << QStringLiteral("09:00") << QStringLiteral("later") << minute
                                 << QStringLiteral("Invalid End Date / Time");
        // With Every Minute, a one-minute span is one step and is refused as too few. Two minutes
        // are accepted.
        QTest::newRow("one minute apart") << QStringLiteral("00:00") << QStringLiteral("00:01") << minute << tooFew;
        QTest::newRow("end before start") << QStringLiteral("10:00") << QStringLiteral("09:00") << minute
                                          << QStringLiteral("The End Date / Time is before the Start Date / Time.");
        QTest::newRow("two minutes apart") << QStringLiteral("00:00") << QStringLiteral("00:02") << minute << QString();
        // This span is 2 days and 2 hours, 3000 minutes, and is accepted at one sample a minute.
        // One more minute, 3001, is refused as too many.
        QTest::newRow("3000 minutes") << QStringLiteral("2026-05-18 00:00") << QStringLiteral("2026-05-20 02:00")
                                      << minute << QString();
        QTest::newRow("3001 minutes") << QStringLiteral("2026-05-18 00:00") << QStringLiteral("2026-05-20 02:01")
                                      << minute << tooMany;
        QTest::newRow("a year of days") << QStringLiteral("2025-05-20 00:00") << QStringLiteral("2026-05-20 00:00")
                                        << QStringLiteral("One a Day") << QString();
    }

    void customDialogChecksItsEntries()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, interval);
        // An empty message means the entries must be accepted.
        QFETCH(QString, message);
        openForm();
        const PlotRange before = mForm->Graph()->Range();
        bool stayedOpen = false;
        withCustomDialog([this] { clickTab(QStringLiteral("Custom Period")); },
                         [&](CustomPeriodForm &dialog) {
                             type(dialog.StartDate(), start);
                             type(dialog.EndDate(), end);
                             chooseInterval(dialog, interval);
                             QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("OK_Button")),
                                               Qt::LeftButton);
                             stayedOpen = dialog.isVisible();
                         });
        if (!message.isEmpty()) {
            // A refused entry gives exactly one message. The dialog stays open and the graph keeps
            // its old range.
            QCOMPARE(mFixture->mUi.texts(), QStringList{message});
            QVERIFY(stayedOpen);
            QCOMPARE(mForm->Graph()->Range(), before);
            return;
        }
        QVERIFY(mFixture->mUi.texts().isEmpty());
        QVERIFY(!stayedOpen);
        const QDate today = GraphFixture::now().date();
        const PlotRange range = mForm->Graph()->Range();
        // Time-only entries are parsed with today's date, the same date the dialog uses. Parse is
        // dereferenced directly because an accepted entry must parse.
        QCOMPARE(range.begin, *UserDateTime::Parse(start, QLocale(), today));
        QCOMPARE(range.end, *UserDateTime::Parse(end, QLocale(), today));
        QCOMPARE(mForm->Graph()->Period(), qint16(GraphPeriod::Custom));
        // A custom period is named by its two ends joined with " to ".
        QCOMPARE(mForm->Graph()->PeriodName(), UserDateTime::FormatShort(range.begin, QLocale())
                                                   + QStringLiteral(" to ")
                                                   + UserDateTime::FormatShort(range.end, QLocale()));
    }

    void timeAloneTakesTodaysDate()
    {
        openForm();
        QString shown;
        withCustomDialog([this] { clickTab(QStringLiteral("Custom Period")); },
                         [&](CustomPeriodForm &dialog) {
                             type(dialog.StartDate(), QStringLiteral("14:00"));
                             // The invalid end keeps the dialog open, so its fields can still be
                             // read after OK.
                             type(dialog.EndDate(), QStringLiteral("soon"));
                             QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("OK_Button")),
                                               Qt::LeftButton);
                             // On OK, the start field is rewritten as a full date and time using
                             // today's date. Focus moves to the field that failed.
                             shown = dialog.StartDate()->text();
                             QCOMPARE(dialog.focusWidget(), dialog.EndDate());
                         });
        QCOMPARE(shown, UserDateTime::FormatShort(QDateTime(GraphFixture::now().date(), QTime(14, 0)), QLocale()));
    }

    void rawDataExport()
    {
        openForm();
        // The path has no suffix. The dialog's default suffix adds ".csv", which is why the file
        // is read under path plus ".csv".
        const QString path = mFixture->mEnvironment.path(QStringLiteral("raw"));
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Export Text File ..."));
            QCOMPARE(dialog->defaultSuffix(), QStringLiteral("csv"));
            QCOMPARE(dialog->nameFilters(),
                     (QStringList{QStringLiteral("Comma Delimited (*.csv)"), QStringLiteral("Text File (*.txt)")}));
            QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("Comma Delimited (*.csv)"));
            // The dialog's line edit and button box are found by object name. If either is
            // missing, the QVERIFY checks fail.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            // The suggested file name is the device name with the csv suffix.
            QCOMPARE(name->text(), QStringLiteral("core-router.csv"));
            type(name, path);
            // The name completion's list takes the next click; Escape closes it, as a user would.
            if (QWidget *completions = QApplication::activePopupWidget())
                QTest::keyClick(completions, Qt::Key_Escape);
            auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            QVERIFY(buttons);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
            // A dialog still shown after Save did not accept the name. Rejecting it ends the modal
            // loop so the trigger below can return.
            if (dialog->isVisible()) {
                dialog->reject();
                QFAIL("the dialog did not take the name");
            }
        });
        action("RawDataSelection")->trigger();
        QFile file(path + QStringLiteral(".csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file must equal the chart text built from the graph's current range and points.
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 LoadHistory::ChartText(mForm->Graph()->Range(), mForm->Graph()->Points(), false));
    }

    void removedDeviceLeavesTheWindowSayingSo()
    {
        openForm();
        // Removing the device does not close the window. Instead the window hides the chart and
        // shows a status text.
        mFixture->mApplication->NetDevices().Remove(mFixture->device()->Key());
        QVERIFY(mForm);
        QVERIFY(mForm->Graph()->StatusLabel()->text().startsWith(QLatin1String("core-router has been removed")));
        QVERIFY(!mForm->Graph()->ChartObject()->isVisible());
        clickTab(QStringLiteral("This Week"));
        action("RefreshButton")->trigger();
        QVERIFY(mForm->Graph()->StatusLabel()->text().startsWith(QLatin1String("core-router has been removed")));
        // Neither the tab change nor the refresh brings up a message, and the removal text stays.
        QVERIFY(mFixture->mUi.texts().isEmpty());
    }

    void closedDatabaseLeavesTheWindowSayingSo()
    {
        openForm();
        // Closing the database also leaves the window open and shows a status text instead of the
        // chart.
        mFixture->mApplication->CloseDatabase();
        QVERIFY(mForm);
        QVERIFY(mForm->Graph()->StatusLabel()->text().startsWith(QLatin1String("The statistics database has been closed")));
        // A database opened later is not read with this window's device number.
        QVERIFY(mFixture->open());
        // After the database is reopened, a refresh still does not bring the chart back and raises
        // no message.
        action("RefreshButton")->trigger();
        QVERIFY(!mForm->Graph()->ChartObject()->isVisible());
        QVERIFY(mFixture->mUi.texts().isEmpty());
    }
};

// QTEST_MAIN creates the application and runs the private slots. initTestCase runs once before the
// tests, and cleanup runs after each test.
QTEST_MAIN(TestCPUGraphForm)
#include "tst_cpugraphform.moc"
