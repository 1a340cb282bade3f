/*
 * Tests the built-in help window against the shipped manual files. initTestCase installs a
 * recording opener and message sink once for the whole run and points the tools launcher at an
 * empty folder. Every test can therefore check mOpened to show that a page stayed inside the
 * program. The window is one shared instance whose page, history and visibility carry from test to
 * test, so most tests first show a known page. The helpers drive the window as a user would, by
 * action names, by clicking link text where it is drawn, and by clicking list rows;
 * installContextHelp makes the F1 tests possible.
 */
#include "core/common/apppaths.h"
#include "core/common/toolslauncher.h"
#include "gui/help/helpmenufunctions.h"
#include "gui/help/helpwindow.h"
#include "support/testenvironment.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

// The help window: the shipped manual read inside the program, its contents,
// history and search, its links, and F1 in every window.
class TestHelpWindow : public QObject
{
    Q_OBJECT

private:
    // Gives the run a scratch folder for the empty search path and the test's own page.
    TestEnvironment mEnvironment;
    // URLs that would have left the program; a manual page must leave this empty.
    QList<QUrl> mOpened;
    // Messages shown, each as title and text joined by '|'.
    QStringList mMessages;

    // Every call returns the same window, so state from earlier tests is still there.
    HelpWindow *window() { return HelpWindow::instance(); }
    // File name of the page shown now; compared instead of the full path so the checks hold
    // wherever the resources live.
    QString shownPage() { return QFileInfo(window()->browser()->source().toLocalFile()).fileName(); }
    // Builds the URL of a manual page in the resource Help folder; native separators are turned
    // into '/' before the name is joined.
    QUrl manualPage(const QString &name) const
    {
        return QUrl::fromLocalFile(
            QDir(QDir::fromNativeSeparators(AppPaths::resourcePath(QStringLiteral("Help")))).filePath(name));
    }
    // Triggers the window action with this object name; the test fails if it is missing or
    // disabled.
    void trigger(const char *name)
    {
        QAction *action = window()->findChild<QAction *>(QLatin1String(name));
        QVERIFY2(action, name);
        QVERIFY2(action->isEnabled(), name);
        action->trigger();
    }
    // Clicks the link whose text is `text` in the shown page, as a user would.
    void clickLink(const QString &text)
    {
        QTextBrowser *browser = window()->browser();
        // Finds the first occurrence of the text in the shown document.
        const QTextCursor found = browser->document()->find(text);
        QVERIFY2(!found.isNull(), qPrintable(text));
        QTextCursor inside(browser->document());
        // A cursor one character into the found text gives a point inside the link rather than on
        // its left edge.
        inside.setPosition(found.selectionStart() + 1);
        // Scrolls the view so the link is on screen before its position is taken.
        browser->ensureCursorVisible();
        const QRect at = browser->cursorRect(inside);
        // Clicks two pixels right of the cursor rectangle's center, so the click lands on the
        // link's text.
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at.center() + QPoint(2, 0));
    }
    // Looks up a list in the window by object name.
    QListWidget *list(const char *name) { return window()->findChild<QListWidget *>(QLatin1String(name)); }
    // Clicks the center of the row's rectangle; the row must exist and be visible for the click to
    // reach it.
    void clickItem(QListWidget *widget, int row)
    {
        const QRect rect = widget->visualItemRect(widget->item(row));
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, rect.center());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // No URL handler can be found, and the test opener records whatever
        // would have left the program.
        ToolsLauncher::setSearchPaths({mEnvironment.path(QStringLiteral("empty-bin"))});
        // The folder is created empty, so a search of it finds no handler.
        QDir().mkpath(mEnvironment.path(QStringLiteral("empty-bin")));
        HelpMenuFunctions::setUrlOpener([this](const QUrl &url) {
            mOpened << url;
            return true;
        });
        HelpMenuFunctions::setMessageSink(
            [this](const QString &title, const QString &text) { mMessages << title + QLatin1Char('|') + text; });
        // Installs F1 handling for the whole application once; the F1 tests rely on it.
        HelpWindow::installContextHelp();
    }

    // Only the recorded lists are cleared; the opener, sink and window stay from initTestCase.
    void init()
    {
        mOpened.clear();
        mMessages.clear();
    }

    // Removes the opener and sink, which capture this object, and restores the default search
    // paths.
    void cleanupTestCase()
    {
        HelpMenuFunctions::setUrlOpener({});
        HelpMenuFunctions::setMessageSink({});
        ToolsLauncher::setSearchPaths({});
    }

    // A help topic opens in the window without any outside program.
    void topicsOpenInsideTheProgram_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        // Each row names a topic constant, the file it must show, and the title that starts the
        // window title and appears in the page.
        QTest::newRow("contents") << HelpMenuFunctions::ContentsTopic << "default.htm" << "Mirelant Help";
        QTest::newRow("program") << HelpMenuFunctions::ProgramTopic << "mirelant.htm" << "Introducing Mirelant";
    }
    void topicsOpenInsideTheProgram()
    {
        QFETCH(QString, topic);
        QFETCH(QString, page);
        QFETCH(QString, title);
        // The help address is built like the help menu builds it and passed to OpenWebPage like
        // any page, which must show it in the window.
        const QString url = HelpMenuFunctions::BuildHelpURL(QLatin1String(HelpMenuFunctions::HelpContext), topic);
        QVERIFY(HelpMenuFunctions::OpenWebPage(nullptr, url));
        QVERIFY(window()->isVisible());
        QCOMPARE(shownPage(), page);
        QVERIFY(window()->windowTitle().startsWith(title));
        QVERIFY(window()->browser()->toPlainText().contains(title));
        // The page's script is not shown as text.
        QVERIFY(!window()->browser()->toPlainText().contains(QLatin1String("window.location")));
        QCOMPARE(mOpened, QList<QUrl>());
        QCOMPARE(mMessages, QStringList());
    }

    // The contents are the manual's own contents list, and a click shows the page.
    void contentsFollowTheManual()
    {
        // Shows the home page so the window and its contents list are present.
        window()->showPage(manualPage(QStringLiteral("default.htm")));
        QFile home(manualPage(QStringLiteral("default.htm")).toLocalFile());
        QVERIFY(home.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(home.readAll());
        // The expected list starts with the home page's own title, then each linked list entry of
        // default.htm in order.
        QStringList listed{QStringLiteral("Mirelant Help")};
        static const QRegularExpression entry(QStringLiteral("<li><a href=\"[^\"]+\">([^<]+)</a>"));
        for (auto it = entry.globalMatch(html); it.hasNext();)
            listed << it.next().captured(1);
        QListWidget *contents = list("HelpContents");
        QStringList shown;
        for (int row = 0; row < contents->count(); ++row)
            shown << contents->item(row)->text();
        // Order matters: the list must follow the manual's contents exactly.
        QCOMPARE(shown, listed);
        QVERIFY(shown.size() >= 10);

        // Above 0 because row 0 is the home page.
        const int row = int(shown.indexOf(QStringLiteral("Settings")));
        QVERIFY(row > 0);
        // A click on a contents row shows that page without calling the opener.
        clickItem(contents, row);
        QCOMPARE(shownPage(), QStringLiteral("settings.htm"));
        QCOMPARE(mOpened, QList<QUrl>());
    }

    // Every link and picture of every page finds its target: the page, and
    // the place in it when the link names one.
    void everyLinkAndImageResolves()
    {
        // The folder is read from disk here, apart from the window.
        const QDir folder(QDir::fromNativeSeparators(AppPaths::resourcePath(QStringLiteral("Help"))));
        const QStringList pages = folder.entryList({QStringLiteral("*.htm"), QStringLiteral("*.html")}, QDir::Files);
        QVERIFY(pages.size() >= 10);
        // Captures every quoted href or src value, including empty ones and ones that are only a
        // fragment.
        static const QRegularExpression reference(QStringLiteral("(?:href|src)\\s*=\\s*\"([^\"]*)\""));
        // Collects the names a fragment can point at, from id and name attributes.
        static const QRegularExpression anchorIds(QStringLiteral("(?:id|name)\\s*=\\s*\"([^\"]+)\""));
        QStringList broken;
        int checked = 0;
        for (const QString &page : pages) {
            QFile in(folder.filePath(page));
            QVERIFY(in.open(QIODevice::ReadOnly));
            const QString html = QString::fromUtf8(in.readAll());
            for (auto it = reference.globalMatch(html); it.hasNext();) {
                const QString target = it.next().captured(1);
                // "adding.htm#top" parses as path "adding.htm" with fragment "top"; "#top" alone
                // has an empty path and refers to the page itself.
                const QUrl url(target);
                if (!url.scheme().isEmpty() && url.scheme() != u"file")
                    continue; // the web and mail are the desktop's
                ++checked;
                // An empty path means the link points into the page that holds it.
                const QString file = url.path().isEmpty() ? page : url.path();
                QFile linked(folder.filePath(file));
                // A target that cannot be opened is listed as broken, and its fragment is not
                // checked.
                if (!linked.open(QIODevice::ReadOnly)) {
                    broken << page + QStringLiteral(": ") + target;
                    continue;
                }
                // The target is read only when the link names a place, and it must hold an id or
                // name equal to the fragment.
                if (!url.fragment().isEmpty()) {
                    QStringList ids;
                    const QString text = QString::fromUtf8(linked.readAll());
                    for (auto id = anchorIds.globalMatch(text); id.hasNext();)
                        ids << id.next().captured(1);
                    if (!ids.contains(url.fragment()))
                        broken << page + QStringLiteral(": ") + target;
                }
            }
        }
        // Shows that the pattern found enough local links, so the test cannot pass with nothing
        // checked.
        QVERIFY(checked > 20);
        // Comparing with an empty list prints every broken link in one failure.
        QCOMPARE(broken, QStringList());
    }

    // Links inside the manual, then back and forward through the history.
    void linksBackAndForward()
    {
        window()->showPage(manualPage(QStringLiteral("default.htm")));
        // Clicks need the window on screen, so exposure is awaited before the history is cleared.
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        // After the clear and the next showPage, history holds only this test's steps, which is
        // why Back is disabled once it returns to the first page.
        window()->browser()->clearHistory();
        window()->showPage(manualPage(QStringLiteral("default.htm")));
        // A link on the home page that leads to adding.htm.
        clickLink(QStringLiteral("Adding devices"));
        QCOMPARE(shownPage(), QStringLiteral("adding.htm"));
        clickLink(QStringLiteral("Contents"));
        QCOMPARE(shownPage(), QStringLiteral("default.htm"));
        // History is default, adding, default; Back goes to adding, then to default, where no
        // earlier page remains.
        trigger("BackAction");
        QCOMPARE(shownPage(), QStringLiteral("adding.htm"));
        trigger("BackAction");
        QCOMPARE(shownPage(), QStringLiteral("default.htm"));
        QVERIFY(!window()->findChild<QAction *>(QStringLiteral("BackAction"))->isEnabled());
        trigger("ForwardAction");
        QCOMPARE(shownPage(), QStringLiteral("adding.htm"));
        // Home returns to default.htm whatever the history holds.
        trigger("HomeAction");
        QCOMPARE(shownPage(), QStringLiteral("default.htm"));
        QCOMPARE(mOpened, QList<QUrl>());
    }

    // Only a link to the web leaves the window, through the desktop.
    void webLinksGoToTheDesktop()
    {
        // A page in the scratch folder, outside the manual; only its two links matter.
        const QString page = mEnvironment.path(QStringLiteral("links.htm"));
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html><body><p><a href=\"https://www.example.net/mirelant\">the example site</a></p>"
                   "<p><a href=\"links.htm#end\">the same page</a></p><p id=\"end\">end</p></body></html>");
        file.close();
        QVERIFY(window()->showPage(QUrl::fromLocalFile(page)));
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        // The web link is handed to the opener once, and the window keeps showing the same page.
        clickLink(QStringLiteral("the example site"));
        QCOMPARE(mOpened, QList<QUrl>{QUrl(QStringLiteral("https://www.example.net/mirelant"))});
        QCOMPARE(window()->browser()->source(), QUrl::fromLocalFile(page));
        // A link to the same file with a fragment stays inside and leaves the opener at one call;
        // the source may now carry "#end", so the fragment is removed before comparing.
        clickLink(QStringLiteral("the same page"));
        QCOMPARE(mOpened.size(), 1);
        QCOMPARE(window()->browser()->source().adjusted(QUrl::RemoveFragment), QUrl::fromLocalFile(page));
    }

    // The search finds every page that holds all the words, and only those.
    void searchFindsThePagesWithTheWords_data()
    {
        // query is typed into the search field; found says whether any page should match.
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("found");
        QTest::newRow("one word") << "community" << true;
        QTest::newRow("two words, any case") << "SNMP Retries" << true;
        QTest::newRow("nowhere") << "xylophone" << false;
    }
    void searchFindsThePagesWithTheWords()
    {
        QFETCH(QString, query);
        QFETCH(bool, found);
        // Opens the search field through its action, which must be enabled.
        trigger("SearchAction");
        QLineEdit *field = window()->searchField();
        QTest::keyClicks(field, query);
        QTest::keyClick(field, Qt::Key_Return);
        QListWidget *results = list("SearchResults");
        // The query is split on single spaces, so "SNMP Retries" gives two words that must both
        // appear.
        const QStringList words = query.split(QLatin1Char(' '));
        QStringList expected;
        // The expected titles are worked out apart from the window: the page's plain text, with
        // tags removed by QTextDocument, must contain every word ignoring case, and titles keep
        // contents order.
        for (const HelpWindow::Page &page : window()->contents()) {
            QFile file(page.url.toLocalFile());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QTextDocument document;
            document.setHtml(QString::fromUtf8(file.readAll()));
            const QString text = document.toPlainText();
            if (std::all_of(words.cbegin(), words.cend(),
                            [&text](const QString &word) { return text.contains(word, Qt::CaseInsensitive); }))
                expected << page.title;
        }
        // Checks the data against the manual, so a "found" row really has matching pages.
        QCOMPARE(!expected.isEmpty(), found);
        QStringList shown;
        for (int row = 0; row < results->count(); ++row)
            shown << results->item(row)->text();
        if (!found) {
            // With no match the list holds a single placeholder row.
            QCOMPARE(shown, QStringList{QStringLiteral("No page holds these words.")});
            return;
        }
        QCOMPARE(shown, expected);
        // Clicking the first result shows that page with the first query word selected, compared
        // ignoring case because the page may spell it differently.
        clickItem(results, 0);
        QUrl first;
        for (const HelpWindow::Page &page : window()->contents()) {
            if (page.title == expected.first())
                first = page.url;
        }
        QCOMPARE(window()->browser()->source(), first);
        QVERIFY(window()->browser()->textCursor().selectedText().compare(words.first(), Qt::CaseInsensitive) == 0);
    }

    // F1 opens the page of the window that has the focus.
    void f1FollowsTheFocus_data()
    {
        // Each row gives the focused dialog's object name, a HelpContextID value where 0 means the
        // property is not set, and the page F1 must show.
        QTest::addColumn<QString>("windowName");
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("page");
        QTest::newRow("settings dialog") << "SettingsForm" << 0 << "settings.htm";
        QTest::newRow("add dialog") << "AddDeviceForm" << 0 << "adding.htm";
        QTest::newRow("details dialog") << "EditDeviceForm" << 0 << "details.htm";
        QTest::newRow("help context 3000") << "CustomPeriod" << 3000 << "mirelant.htm";
        // A name with no page of its own and no context falls back to the home page.
        QTest::newRow("unknown window") << "SomethingElse" << 0 << "default.htm";
    }
    void f1FollowsTheFocus()
    {
        QFETCH(QString, windowName);
        QFETCH(int, context);
        QFETCH(QString, page);
        // Starts from tools.htm, a page no row expects, so every row must change the page.
        window()->showPage(manualPage(QStringLiteral("tools.htm")));
        QDialog dialog;
        dialog.setObjectName(windowName);
        // The property is set only when the row gives a context.
        if (context != 0)
            dialog.setProperty("HelpContextID", context);
        // The field and its layout both belong to the dialog and go with it.
        auto *field = new QLineEdit(&dialog);
        (new QVBoxLayout(&dialog))->addWidget(field);
        dialog.show();
        field->setFocus();
        // F1 is pressed in the field, yet the page depends on the dialog that holds it.
        QTest::keyClick(field, Qt::Key_F1);
        QCOMPARE(shownPage(), page);
        QVERIFY(window()->isVisible());
        QCOMPARE(mOpened, QList<QUrl>());
        // The key went to the help, not into the field.
        QCOMPARE(field->text(), QString());
    }

    // F1 in a modal dialog opens the dialog's page; the help window takes
    // clicks while the dialog is open and stays a window of its own once the
    // dialog is gone.
    void helpStaysUsableOverAModalDialog()
    {
        QDialog dialog;
        dialog.setObjectName(QStringLiteral("SettingsForm"));
        // Application modality blocks input to other windows; the test shows the help window is
        // exempt.
        dialog.setWindowModality(Qt::ApplicationModal);
        auto *field = new QLineEdit(&dialog);
        (new QVBoxLayout(&dialog))->addWidget(field);
        dialog.show();
        // The dialog must be on screen before the field can take focus and the key.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_F1);
        QCOMPARE(shownPage(), QStringLiteral("settings.htm"));
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        QListWidget *contents = list("HelpContents");
        // Row 1 is the first page listed after the home page.
        clickItem(contents, 1);
        QCOMPARE(shownPage(), QFileInfo(window()->contents().at(1).url.toLocalFile()).fileName());
        // Closing the dialog must leave the help window visible and a top-level window of its own.
        dialog.accept();
        QVERIFY(window()->isVisible());
        QVERIFY(window()->isWindow());
        // Row 0 is the home page.
        clickItem(contents, 0);
        QCOMPARE(shownPage(), QStringLiteral("default.htm"));
    }
};

QTEST_MAIN(TestHelpWindow)
#include "tst_helpwindow.moc"
