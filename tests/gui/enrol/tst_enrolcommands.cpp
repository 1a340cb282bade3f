/*
 * Builds one main window over a fresh application for the whole run and checks, by object name,
 * that its tool and help commands are wired. The recording interface is set on the application
 * before the form is created, and the commands are connected before any test runs. The help URL
 * opener is replaced by a recorder, so nothing outside the program is opened. init empties both
 * recorders so each row sees only its own messages and URLs, and cleanupTestCase undoes the opener
 * and the interface.
 */
#include "core/app/application.h"
#include "core/settings/settings.h"
#include "gui/help/helpmenufunctions.h"
#include "gui/help/helpwindow.h"
#include "gui/shell/enrolwindows.h"
#include "gui/mainwindow/mainform.h"
#include "support/recordinguserinterface.h"
#include "support/testenvironment.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QTest>
#include <QTextBrowser>

// The main window's help and tool commands reach the help pages and the tools.
class TestEnrolCommands : public QObject
{
    Q_OBJECT

private:
    // Declared first, so it outlives every other member.
    TestEnvironment mEnvironment;
    std::unique_ptr<Settings> mSettings;
    std::unique_ptr<Application> mApplication;
    std::unique_ptr<MainForm> mForm;
    // Records each message the application shows; tests expect it to stay empty when a command
    // should be silent.
    RecordingUserInterface mUi;
    // URLs handed to the replaced help opener, in call order.
    QList<QUrl> mOpened;

    void trigger(const char *name)
    {
        // Looks the command up by object name anywhere under the form, so a missing or renamed
        // action fails with its name as the message.
        auto *action = mForm->findChild<QAction *>(QLatin1String(name));
        QVERIFY2(action, name);
        action->trigger();
    }

private Q_SLOTS:
    void initTestCase()
    {
        mSettings = std::make_unique<Settings>();
        mApplication = std::make_unique<Application>(*mSettings);
        mApplication->setUserInterface(&mUi);
        mForm = std::make_unique<MainForm>(*mApplication);
        EnrolWindows::ConnectMainFormCommands(*mForm, *mApplication);
        // Returning true reports each URL as opened, so the help code never takes its failure path
        // during the run.
        HelpMenuFunctions::setUrlOpener([this](const QUrl &url) {
            mOpened << url;
            return true;
        });
    }

    void cleanupTestCase()
    {
        // Cleared first because the static opener holds a lambda that captures this.
        HelpMenuFunctions::setUrlOpener({});
        mForm.reset();
        // Detaching matters because mUi, declared after the application, is destroyed before it.
        mApplication->setUserInterface(nullptr);
    }

    void init()
    {
        mUi.clear();
        mOpened.clear();
    }

    void toolsMenuOffersTelnetAndFiveTools()
    {
        QStringList names;
        for (QAction *action : mForm->toolsMenu()->actions())
            names << action->objectName();
        // QCOMPARE on lists also checks order, so this pins the menu to exactly these seven
        // actions, with Ping first.
        QCOMPARE(names, (QStringList{QStringLiteral("PingSelection"), QStringLiteral("TelnetSelection"), QStringLiteral("SecureShellSelection"), QStringLiteral("WebBrowserSelection"),
                                     QStringLiteral("TraceRouteSelection"), QStringLiteral("ContinuousPingSelection"), QStringLiteral("SnmpWalkSelection")}));
    }

    void toolCommandsWithoutDevice_data()
    {
        QTest::addColumn<QString>("action");
        // Ping is not among these rows; only the six other tools are checked for being off.
        for (const char *name : {"TelnetSelection", "SecureShellSelection", "WebBrowserSelection", "TraceRouteSelection",
                                 "ContinuousPingSelection", "SnmpWalkSelection"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // Nothing highlighted in the grid: the tools are off and do nothing.
    void toolCommandsWithoutDevice()
    {
        QFETCH(QString, action);
        // Recomputes which device commands are enabled from the grid's highlight, which is empty
        // here.
        mForm->UpdateDeviceMenus();
        QVERIFY(!mForm->findChild<QAction *>(action)->isEnabled());
        // A disabled QAction ignores trigger, so an empty record confirms no handler reached the
        // user.
        trigger(action.toLatin1().constData());
        QVERIFY(mUi.texts().isEmpty());
    }

    void helpCommandsOpenPages_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("page");
        QTest::newRow("contents") << "ContentsSelection" << "default.htm";
        QTest::newRow("program") << "HelpSelection" << "mirelant.htm";
        // The toolbar button and the program help command land on the same page.
        QTest::newRow("toolbar") << "HelpButton" << "mirelant.htm";
        // Without a configured site, the web page commands open the manual's pages.
        QTest::newRow("updates") << "UpdatesSelection" << "updates.htm";
        QTest::newRow("faq") << "FAQSelection" << "troubleshooting.htm";
        QTest::newRow("feedback") << "FeedbackSelection" << "feedback.htm";
    }

    void helpCommandsOpenPages()
    {
        QFETCH(QString, action);
        QFETCH(QString, page);
        trigger(action.toLatin1().constData());
        // The manual's pages are read in the program's help window; nothing
        // outside the program is asked to open them.
        QCOMPARE(mOpened, QList<QUrl>());
        // One shared help window serves every command; closing it keeps the next row's visibility
        // check from passing on a window left open.
        HelpWindow *help = HelpWindow::instance();
        QVERIFY(help->isVisible());
        // Only the file name is compared, so the folder the manual sits in does not matter.
        QCOMPARE(help->browser()->source().fileName(), page);
        help->close();
    }
};

QTEST_MAIN(TestEnrolCommands)
#include "tst_enrolcommands.moc"
