/*
 * Tests the help menu functions by putting a recording URL opener and message sink in place before
 * every test. Each test then sees which addresses would have left the program and which messages
 * were shown, each message stored as "title|text". Help addresses are checked as strings and
 * manual pages as files on disk. The desktop handler path is tested through a fake xdg-open script
 * placed on the tools search path. The tip of the day is tested through machine-scope settings and
 * the tip dialog's checkbox.
 */
#include "core/common/apppaths.h"
#include "gui/help/helpdialogs.h"
#include "gui/help/helpmenufunctions.h"
#include "gui/help/helpwindow.h"
#include "core/common/registry.h"
#include "core/common/toolslauncher.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QTextBrowser>
#include <QTest>

// Help addresses, page opening with its failure messages, the about box and
// the tip of the day.
class TestHelpMenu : public QObject
{
    Q_OBJECT

private:
    // Gives each test its own settings and a scratch folder, through clearSettings and path.
    TestEnvironment mEnvironment;
    // Every URL handed to the recording opener, in call order; empty means nothing would have left
    // the program.
    QList<QUrl> mOpened;
    // What the recording opener returns, read at call time, so a test can change it after init has
    // installed the opener.
    bool mOpenSucceeds = true;
    // Each message the sink received, as title and text joined by '|', so a whole message compares
    // as one string such as "URL Failed|Web Page not Opened".
    QStringList mMessages;

private Q_SLOTS:
    // Runs before every test, so no test depends on what an earlier one left behind. The opener
    // and sink are installed again here because desktopHandlerFailureIsReported replaces the
    // opener with an empty one.
    void init()
    {
        mEnvironment.clearSettings();
        // An empty help directory makes BuildHelpURL fall back to the Help folder beside the
        // program, as the first URL test expects.
        HelpMenuFunctions::SetHelpDirectory(QString());
        mOpened.clear();
        mMessages.clear();
        mOpenSucceeds = true;
        HelpMenuFunctions::setUrlOpener([this](const QUrl &url) {
            mOpened << url;
            return mOpenSucceeds;
        });
        HelpMenuFunctions::setMessageSink(
            [this](const QString &title, const QString &text) { mMessages << title + QLatin1Char('|') + text; });
    }

    void helpURLWithoutHelpDirectoryUsesTheShippedManual()
    {
        // QDir::separator() is the native separator, so the expected string is joined the same way
        // BuildHelpURL joins its parts on this platform.
        const QString sep = QDir::separator();
        QCOMPARE(HelpMenuFunctions::BuildHelpURL(QStringLiteral("KitwellDoc"), QStringLiteral("KitwellPHIntroducingTools")),
                 QStringLiteral("file://") + AppPaths::programFolder() + sep + QStringLiteral("Help") + sep
                     + QStringLiteral("default.htm?context=KitwellDoc&topic=KitwellPHIntroducingTools"));
    }

    void helpURLWithHelpDirectory()
    {
        HelpMenuFunctions::SetHelpDirectory(QStringLiteral("/srv/docs"));
        QCOMPARE(HelpMenuFunctions::HelpDirectory(), QStringLiteral("/srv/docs"));
        QCOMPARE(HelpMenuFunctions::BuildHelpURL(QStringLiteral("KitwellDoc"),
                                                 QStringLiteral("KitwellPHNetworkMonitoringToolsMirelant")),
                 QStringLiteral("file:///srv/docs") + QDir::separator()
                     + QStringLiteral("default.htm?context=KitwellDoc&topic=KitwellPHNetworkMonitoringToolsMirelant"));
    }

    // Each row chooses which command runs and the file name of the page it must show.
    void helpCommandsOpenTheManualPages_data()
    {
        QTest::addColumn<bool>("programHelp");
        QTest::addColumn<QString>("page");
        QTest::newRow("contents") << false << "default.htm";
        QTest::newRow("program") << true << "mirelant.htm";
    }

    void helpCommandsOpenTheManualPages()
    {
        QFETCH(bool, programHelp);
        QFETCH(QString, page);
        // Both commands must show the page in the help window, with no message and no call to the
        // opener.
        programHelp ? HelpMenuFunctions::ShowProgramHelp() : HelpMenuFunctions::ShowHelpContents();
        QCOMPARE(mMessages, QStringList());
        // The manual opens in the program's own help window: nothing outside is asked.
        QCOMPARE(mOpened, QList<QUrl>());
        // instance() returns the one shared help window; it is closed at the end so the next row
        // starts with it hidden.
        HelpWindow *window = HelpWindow::instance();
        QVERIFY(window->isVisible());
        const QUrl shown = window->browser()->source();
        QVERIFY(shown.isLocalFile());
        // Only the file name is compared, so the check holds wherever the manual is installed.
        QCOMPARE(QFileInfo(shown.toLocalFile()).fileName(), page);
        // Non-empty text shows the page was actually loaded, not just set as the source.
        QVERIFY(!window->browser()->toPlainText().trimmed().isEmpty());
        window->close();
    }

    void everyManualLinkLeadsToAShippedPage()
    {
        // Reads the manual straight from disk, not through the help window.
        const QDir help(AppPaths::programFolder() + QStringLiteral("/Help"));
        const QStringList pages = help.entryList({QStringLiteral("*.htm")});
        // The lower bound keeps an empty or missing folder from passing the loop with nothing
        // checked.
        QVERIFY(pages.size() >= 8);
        // Matches only href values containing neither '#' nor ':', that is, plain relative links
        // to whole files; a link with a fragment or a scheme such as "https:" is skipped here.
        static const QRegularExpression link(QStringLiteral("href=\"([^\"#:]+)\""));
        for (const QString &page : pages) {
            QFile file(help.filePath(page));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString html = QString::fromUtf8(file.readAll());
            for (auto it = link.globalMatch(html); it.hasNext();) {
                const QString target = it.next().captured(1);
                // The failure text names both ends, for example "default.htm -> adding.htm".
                QVERIFY2(help.exists(target), qPrintable(page + QStringLiteral(" -> ") + target));
            }
        }
    }

    void missingPageShowsUrlFailed()
    {
        // Points at a folder in the scratch area that is never created, so the contents page
        // cannot be found.
        HelpMenuFunctions::SetHelpDirectory(mEnvironment.path(QStringLiteral("nowhere")));
        HelpMenuFunctions::ShowHelpContents();
        // A local page that does not exist is reported without calling the opener at all.
        QVERIFY(mOpened.isEmpty());
        QCOMPARE(mMessages, QStringList{QStringLiteral("URL Failed|Web Page not Opened")});
    }

    void refusedPageShowsUrlFailed()
    {
        // The opener still records the URL but now reports failure.
        mOpenSucceeds = false;
        // A web address the opener refuses makes OpenWebPage return false and show the same
        // message as a missing page.
        QVERIFY(!HelpMenuFunctions::OpenWebPage(nullptr, QStringLiteral("https://intranet.example/faq")));
        QCOMPARE(mOpened.size(), 1);
        // The address reaches the opener unchanged as an https URL.
        QCOMPARE(mOpened.first().scheme(), QStringLiteral("https"));
        QCOMPARE(mMessages, QStringList{QStringLiteral("URL Failed|Web Page not Opened")});
    }

    // A web address goes to the desktop's URL handler, started from an argument
    // list; when the handler fails, even after it started, the user is told.
    void desktopHandlerFailureIsReported_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QStringList>("messages");
        // Each row gives the shell line the fake handler ends with, and the messages expected;
        // "exit 3" lets the handler start and then fail, so OpenWebPage returns true yet a message
        // still appears.
        QTest::newRow("opens") << "exit 0" << QStringList{};
        QTest::newRow("fails later") << "exit 3"
                                     << QStringList{QStringLiteral("URL Failed|Web Page not Opened")};
        // For the row with no handler the messages column is not compared; the test instead
        // expects one message mentioning xdg-utils.
        QTest::newRow("not installed") << QString() << QStringList{};
    }
    void desktopHandlerFailureIsReported()
    {
        QFETCH(QString, handler);
        QFETCH(QStringList, messages);
        // Each row gets its own folder, named from the hash of its handler line, so a script
        // written for one row is never found by another.
        const QString bin = mEnvironment.path(QStringLiteral("handler-bin-") + QString::number(qHash(handler)));
        QDir().mkpath(bin);
        const QString argumentsFile = bin + QStringLiteral("/arguments");
        if (!handler.isEmpty()) {
            QFile script(bin + QStringLiteral("/xdg-open"));
            QVERIFY(script.open(QIODevice::WriteOnly));
            // The script writes each argument on its own line to the arguments file, then runs the
            // row's handler line, whose exit code becomes the script's.
            script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argumentsFile.toUtf8() + "'\n" + handler.toUtf8() + "\n");
            script.close();
            // Owner read, write and execute are set; without execute permission the launcher could
            // not run the script.
            QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
        // The launcher searches only this row's folder, so any real xdg-open on the machine is
        // never used.
        ToolsLauncher::setSearchPaths({bin});
        // An empty opener removes the recorder, so OpenWebPage goes to the desktop handler through
        // the launcher.
        HelpMenuFunctions::setUrlOpener({});
        // The space and semicolon show whether the address is split or interpreted: it must arrive
        // as one argument, with the space encoded as %20 and the semicolon kept.
        const bool started = HelpMenuFunctions::OpenWebPage(nullptr, QStringLiteral("https://intranet.example/a b;c"));
        // The search paths are restored before any check, because a failing check returns from the
        // test at once.
        ToolsLauncher::setSearchPaths({});
        QCOMPARE(started, !handler.isEmpty());
        // With no handler found, starting fails at once, OpenWebPage returns false, and one
        // message mentions xdg-utils.
        if (handler.isEmpty()) {
            QCOMPARE(mMessages.size(), 1);
            QVERIFY2(mMessages.first().contains(QLatin1String("xdg-utils")), qPrintable(mMessages.first()));
            return;
        }
        // The handler got the address as one argument.
        const auto received = [&argumentsFile] {
            QFile arguments(argumentsFile);
            return arguments.open(QIODevice::ReadOnly) ? arguments.readAll() : QByteArray();
        };
        // The handler runs as a separate process, so both checks poll for up to ten seconds
        // instead of reading once.
        QTRY_COMPARE_WITH_TIMEOUT(received(), QByteArray("https://intranet.example/a%20b;c\n"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(mMessages, messages, 10000);
    }

    // Without a configured site the web page commands open the shipped manual's
    // page on the subject; with one, that site's page.
    void webPagesLeadSomewhere_data()
    {
        // An empty site stores an empty WebSite setting, which means no site is configured.
        QTest::addColumn<QString>("site");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("shipped manual") << QString()
                                        << QStringList{QStringLiteral("updates.htm"), QStringLiteral("troubleshooting.htm"), QStringLiteral("feedback.htm")};
        QTest::newRow("configured site")
            << "https://intranet.example/mirelant"
            << QStringList{QStringLiteral("https://intranet.example/mirelant/updates"), QStringLiteral("https://intranet.example/mirelant/faq"),
                           QStringLiteral("https://intranet.example/mirelant/feedback")};
    }
    void webPagesLeadSomewhere()
    {
        QFETCH(QString, site);
        QFETCH(QStringList, expected);
        // Stores the site in the maker settings under "Settings/WebSite", where the three page
        // functions read it.
        SaveMakerSetting(QStringLiteral("Mirelant"), QStringLiteral("Settings"), QStringLiteral("WebSite"), site);
        // The URLs are read in the same order as the expected column: updates, FAQ, feedback.
        const QStringList urls{HelpMenuFunctions::UpdatesPageURL(), HelpMenuFunctions::FAQPageURL(),
                               HelpMenuFunctions::FeedbackPageURL()};
        for (int i = 0; i < urls.size(); ++i) {
            // Without a site, each URL must be a local file of the shipped manual that exists and
            // opens with no message.
            if (site.isEmpty()) {
                const QUrl url(urls.at(i));
                QVERIFY2(url.isLocalFile(), qPrintable(urls.at(i)));
                QCOMPARE(QFileInfo(url.toLocalFile()).fileName(), expected.at(i));
                QVERIFY2(QFileInfo::exists(url.toLocalFile()), qPrintable(url.toLocalFile()));
                QVERIFY(HelpMenuFunctions::OpenWebPage(nullptr, urls.at(i)));
            } else {
                // With a site, each URL is the site plus a fixed path, for example ".../mirelant"
                // gives ".../mirelant/faq" for the FAQ page.
                QCOMPARE(urls.at(i), expected.at(i));
            }
        }
        QVERIFY(mMessages.isEmpty());
        // Clears the site again so later tests see none; this is not reached if a check above
        // fails.
        SaveMakerSetting(QStringLiteral("Mirelant"), QStringLiteral("Settings"), QStringLiteral("WebSite"), QString());
    }

    void aboutBoxShowsTheVersion()
    {
        // Built on the stack and never shown; only its text is checked.
        AboutDialog about;
        // The default text is built from the three version macros, so major 2, minor 1 and patch 0
        // would end in "Version 2.1.0".
        QCOMPARE(about.versionText(), QStringLiteral("Mirelant Version %1.%2.%3")
                                          .arg(MIRELANT_VERSION_MAJOR)
                                          .arg(MIRELANT_VERSION_MINOR)
                                          .arg(MIRELANT_VERSION_PATCH));
        // setVersionText replaces the whole default text.
        about.setVersionText(QStringLiteral("Special build"));
        QCOMPARE(about.versionText(), QStringLiteral("Special build"));
    }

    void tipSwitchIsHonoured_data()
    {
        // stored is written to the machine-wide switch, and an empty value writes nothing; force
        // is passed to ShowTipOfTheDay; shown says whether a visible TipDialog is expected.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("shown");
        // An unset switch or "True" shows the tip, "False" hides it, and force shows it even when
        // the switch is "False".
        QTest::newRow("default") << QString() << false << true;
        QTest::newRow("on") << "True" << false << true;
        QTest::newRow("off") << "False" << false << false;
        QTest::newRow("off, forced") << "False" << true << true;
    }

    void tipSwitchIsHonoured()
    {
        QFETCH(QString, stored);
        QFETCH(bool, force);
        QFETCH(bool, shown);
        if (!stored.isEmpty()) {
            // The machine-wide switch.
            QSettings machine(QSettings::SystemScope, QStringLiteral("Tessaly"), QStringLiteral("Tessaly 2003"));
            machine.setValue(QStringLiteral("Common/ToolTips"), stored);
        }
        // The second argument is the section of the tips file to draw from, as in
        // tipsFileHasSections.
        HelpMenuFunctions::ShowTipOfTheDay(QStringLiteral("Kitwells"), force);
        // ShowTipOfTheDay returns no dialog, so a visible TipDialog is searched for among all
        // top-level widgets.
        const auto dialogs = QApplication::topLevelWidgets();
        TipDialog *tip = nullptr;
        for (QWidget *widget : dialogs) {
            if (auto *candidate = qobject_cast<TipDialog *>(widget); candidate && candidate->isVisible())
                tip = candidate;
        }
        QCOMPARE(tip != nullptr, shown);
        if (tip) {
            // A shown dialog must hold a tip, so the shipped tips must have supplied at least one
            // for the section.
            QVERIFY(!tip->currentTip().isEmpty());
            tip->close();
        }
        // Clears the machine-wide switch so the next row starts unset.
        QSettings(QSettings::SystemScope, QStringLiteral("Tessaly"), QStringLiteral("Tessaly 2003")).clear();
        // Runs pending deferred deletions so a dialog scheduled for deletion is destroyed before
        // the next row.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void tipDialogSwitchTurnsTipsOffForThisUser()
    {
        // Built straight from a list of two tips, with no file read.
        TipDialog dialog({QStringLiteral("one"), QStringLiteral("two")}, QStringLiteral("Kitwells"));
        // The checkbox is found by object name and must start checked.
        auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("ShowAtStartup"));
        QVERIFY(box && box->isChecked());
        // Unchecking turns tips off at once, as seen through TipsEnabled, without closing or
        // accepting the dialog.
        box->setChecked(false);
        QVERIFY(!HelpMenuFunctions::TipsEnabled());
        const QString first = dialog.currentTip();
        // With two tips, showing the next one must change the current tip.
        dialog.showNextTip();
        QVERIFY(dialog.currentTip() != first);
    }

    void tipsFileHasSections()
    {
        // Written into the scratch folder, so the shipped tips file is untouched.
        const QString file = mEnvironment.path(QStringLiteral("tips.txt"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Lines starting with '#' and blank lines are skipped, lines before any header are common,
        // and "[name]" starts a section; the result keeps the common lines plus the chosen
        // section's lines, so "other tip" is dropped.
        out.write("# comment\ncommon tip\n\n[Kitwells]\nkitwell tip\n[Other]\nother tip\n");
        out.close();
        QCOMPARE(TipDialog::loadTips(file, QStringLiteral("Kitwells")),
                 (QStringList{QStringLiteral("common tip"), QStringLiteral("kitwell tip")}));
        // A missing file gives an empty list rather than an error.
        QVERIFY(TipDialog::loadTips(file + QStringLiteral(".missing"), QStringLiteral("Kitwells")).isEmpty());
        // The shipped tips file must give at least ten tips for this section.
        QVERIFY(TipDialog::loadTips(AppPaths::resourcePath(QStringLiteral("tips.txt")), QStringLiteral("Kitwells")).size()
                >= 10);
    }
};

// QTEST_MAIN creates a QApplication, which the widget tests need.
QTEST_MAIN(TestHelpMenu)
#include "tst_helpmenu.moc"
