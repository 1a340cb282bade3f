/*
 * Drives the export, publish, send-to and print commands through the main window's actions, with
 * FolderPrompts answering every file dialog inside the test's folder. init clears the settings and
 * builds a fresh MainFormFixture, and cleanup destroys it, so no window state passes between
 * tests. Each test calls start() after any settings change of its own to add two device rows,
 * triggers an action, and then reads the written file or what fix().ui recorded. The server's
 * prompts are installed once for the whole class and removed at its end.
 */
#include "mainformfixture.h"

#include "gui/output/folderprompts.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

// Returns empty data when the file cannot be opened, so a missing export fails on its content
// check.
QByteArray readAll(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

} // namespace

class TestMainFormExport : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    // Only valid between init and cleanup, since fix() dereferences it.
    std::unique_ptr<MainFormFixture> mFix;
    FolderPrompts mPrompts;

    MainFormFixture &fix() { return *mFix; }

    void start()
    {
        // Two rows whose names carry HTML markup, a comma and double quotes, so each format's
        // escaping shows; tests change settings before calling this.
        fix().start({{DEVICETYPE_FOUNDRY_ROUTER, QStringLiteral("10.0.0.1"), QStringLiteral("<b>edge1</b>")},
                     {DEVICETYPE_CISCO_ROUTER, QStringLiteral("10.0.0.2"), QStringLiteral("core, \"main\"")}});
    }

private Q_SLOTS:
    // mPrompts is handed to the server here, and cleanupTestCase hands back nullptr before
    // mPrompts goes away with the test object.
    void initTestCase()
    {
        // The Desktop and Documents targets stay inside the test's folder.
        qputenv("HOME", mEnv.path().toLocal8Bit());
        mPrompts.folder = mEnv.path();
        WidgetExportServer::setPrompts(&mPrompts);
    }
    void cleanupTestCase() { WidgetExportServer::setPrompts(nullptr); }

    void init()
    {
        // Cleared before the fixture is built, so the column list set by picturesExportAsWords
        // does not carry into later tests.
        mEnv.clearSettings();
        mPrompts.proposedFiles.clear();
        mFix = std::make_unique<MainFormFixture>(mEnv.path());
    }
    void cleanup() { mFix.reset(); }

    void menusFilledAndEnabled()
    {
        start();
        QMenu *exportMenu = fix().form->findChild<QMenu *>(QStringLiteral("ExportMenu"));
        QMenu *sendTo = fix().form->findChild<QMenu *>(QStringLiteral("SendTo"));
        QVERIFY(exportMenu && sendTo);
        QVERIFY(fix().action(QStringLiteral("ExportMenu"))->isEnabled());
        QVERIFY(fix().action(QStringLiteral("SendTo"))->isEnabled());
        // The template entries ExportMethods and SendToItem are hidden once the menus hold real
        // entries.
        QVERIFY(!fix().action(QStringLiteral("ExportMethods"))->isVisible());
        QVERIFY(!fix().action(QStringLiteral("SendToItem"))->isVisible());
        QStringList exports;
        // Only visible entries count; each must be enabled, and their object names give the method
        // order of the menu.
        for (QAction *entry : exportMenu->actions()) {
            if (entry->isVisible()) {
                QVERIFY(entry->isEnabled());
                exports << entry->objectName();
            }
        }
        QCOMPARE(exports, (QStringList{QStringLiteral("Export:TXT"), QStringLiteral("Export:CSV"),
                                       QStringLiteral("Export:HTML"), QStringLiteral("Export:MHTML"),
                                       QStringLiteral("Export:PDF")}));
        QVERIFY(fix().action(QStringLiteral("SendTo:Attachment.MAPIMAIL"))->isEnabled());
        QVERIFY(fix().action(QStringLiteral("SendTo:MailContent"))->isVisible());
        for (const char *name : {"PublishSelection", "PrintPreviewSelection", "PrintSelection", "ExportButton",
                                 "PrintButton"})
            QVERIFY2(fix().action(QString::fromLatin1(name))->isEnabled(), name);
        // The toolbar's ExportButton opens this very menu object.
        QCOMPARE(fix().action(QStringLiteral("ExportButton"))->menu(), exportMenu);

        // Closing the database turns them off again.
        fix().application->CloseDatabase();
        QVERIFY(!fix().action(QStringLiteral("ExportMenu"))->isEnabled());
        QVERIFY(!fix().action(QStringLiteral("PublishSelection"))->isEnabled());
    }

    void publishWritesTheWebPage()
    {
        start();
        fix().action(QStringLiteral("PublishSelection"))->trigger();
        // One dialog, proposing CPU-Load.html; FolderPrompts keeps the file name and moves it into
        // the test's folder, which is where the page is read from.
        QCOMPARE(mPrompts.proposedFiles.size(), 1);
        QVERIFY(mPrompts.proposedFiles.at(0).endsWith(QLatin1String("/CPU-Load.html")));
        const QString page = QString::fromUtf8(readAll(mEnv.path(QStringLiteral("CPU-Load.html"))));
        QVERIFY(page.startsWith(QLatin1String("<!DOCTYPE html>")));
        QVERIFY(page.contains(QLatin1String("<h1>CPU Load at ")));
        // The name <b>edge1</b> must appear as &lt;b&gt;edge1&lt;/b&gt; and the quotes of core,
        // "main" as &quot;, with no raw <b> tag left anywhere.
        QVERIFY(page.contains(QLatin1String("&lt;b&gt;edge1&lt;/b&gt;")));
        QVERIFY(page.contains(QLatin1String("core, &quot;main&quot;")));
        QVERIFY(!page.contains(QLatin1String("<b>")));
        // The captions the grid shows head the columns.
        const QString firstCaption = fix().form->gridModel()->headerData(0, Qt::Horizontal).toString();
        QVERIFY(page.contains(QStringLiteral("<th>") + firstCaption.toHtmlEscaped() + QStringLiteral("</th>")));
        QVERIFY(fix().ui.messages.isEmpty());
    }

    void exportItemWritesItsFormat()
    {
        start();
        fix().action(QStringLiteral("Export:CSV"))->trigger();
        const QString csv = QString::fromUtf8(readAll(mEnv.path(QStringLiteral("CPU-Load.csv"))));
        // Three CRLF line ends: the header and the two device rows.
        QCOMPARE(csv.count(QStringLiteral("\r\n")), 3);
        // The name core, "main" is quoted and its inner quotes doubled, giving "core, ""main""".
        QVERIFY(csv.contains(QLatin1String("\"core, \"\"main\"\"\"")));
    }

    // A report keeps what the icons say, and no blank pads a text.
    void picturesExportAsWords()
    {
        // Set before start so the grid opens with these four columns.
        fix().settings->setColumns(QStringLiteral("0,16,8,7"));
        start();
        // Removed first so that a file left by an earlier test cannot bring up the replace
        // question.
        QFile::remove(mEnv.path(QStringLiteral("CPU-Load.csv")));
        fix().action(QStringLiteral("Export:CSV"))->trigger();
        const QStringList lines = QString::fromUtf8(readAll(mEnv.path(QStringLiteral("CPU-Load.csv"))))
                                      .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("IP Address,Status,Type,Machine Type"));
        for (const QString &line : lines.mid(1)) {
            // Splitting on commas is enough, since none of these four columns holds the
            // comma-bearing name.
            const QStringList fields = line.split(QLatin1Char(','));
            // The status cell exports as the word Down for both rows.
            QCOMPARE(fields.value(1), QStringLiteral("Down"));
            for (const QString &field : fields)
                QVERIFY2(!field.startsWith(QLatin1Char(' ')), qPrintable(line));
        }
    }

    // No export replaces a file without the question: a chosen file that
    // exists is kept on No, and copies sent to the Desktop take free names
    // without leaving anything among the documents.
    void exportsNeverReplaceUnasked()
    {
        start();
        const QString chosen = mEnv.path(QStringLiteral("CPU-Load.csv"));
        // Removed so that the first export writes without any question.
        QFile::remove(chosen);
        fix().action(QStringLiteral("Export:CSV"))->trigger();
        const QByteArray first = readAll(chosen);
        QVERIFY(!first.isEmpty());
        QFile edited(chosen);
        QVERIFY(edited.open(QIODevice::Append));
        edited.write("my own notes\r\n");
        edited.close();
        // From here every question is answered No.
        fix().ui.answerYes = false;
        fix().action(QStringLiteral("Export:CSV"))->trigger();
        // The second export finds the file and asks exactly once; after No, the appended notes are
        // still at its end.
        QCOMPARE(fix().ui.questions.size(), 1);
        QVERIFY(
            fix().ui.questions.at(0).text.endsWith(QStringLiteral(" already exists.\r\nDo you want to replace it?")));
        QVERIFY(readAll(chosen).endsWith("my own notes\r\n"));

        const QDir desktop(mEnv.path(QStringLiteral("Desktop")));
        // A copy, because desktop is const; emptying the folder lets the two sends start from
        // nothing.
        QDir(desktop).removeRecursively();
        fix().action(QStringLiteral("SendTo:Desktop"))->trigger();
        fix().action(QStringLiteral("SendTo:Desktop"))->trigger();
        // The second send takes the free name CPU-Load (2).html, which sorts first because a space
        // comes before the dot.
        QCOMPARE(desktop.entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("CPU-Load (2).html"), QStringLiteral("CPU-Load.html")}));
        // Documents stays empty, and the question count is still one, so the Desktop copies were
        // written without asking.
        QCOMPARE(QDir(mEnv.path(QStringLiteral("Documents"))).entryList(QDir::Files), QStringList());
        QCOMPARE(fix().ui.questions.size(), 1);
        QVERIFY(fix().ui.messages.isEmpty());
    }

    void printPreviewNeedsNoPrinter()
    {
        start();
        // Reset so that the count reflects only this preview.
        mPrompts.previews = 0;
        fix().action(QStringLiteral("PrintPreviewSelection"))->trigger();
        QCOMPARE(mPrompts.previews, 1);
        // FolderPrompts paints the preview into preview.pdf, so a PDF header shows pages were
        // drawn with no printer at all.
        QVERIFY(readAll(mEnv.path(QStringLiteral("preview.pdf"))).startsWith("%PDF-"));
        QVERIFY(fix().ui.messages.isEmpty());
    }

    void printWithoutPrinterSaysSo()
    {
        // The expected message appears only where no printer exists, so other machines skip.
        if (!QPrinterInfo::availablePrinterNames().isEmpty())
            QSKIP("This machine has a printer.");
        start();
        fix().action(QStringLiteral("PrintSelection"))->trigger();
        QCOMPARE(fix().ui.texts(), QStringList{QStringLiteral("You do not have a Printer installed.\r\nYou must "
                                                              "install a Printer before you can print.")});
        QCOMPARE(fix().ui.messages.at(0).icon, UserInterface::Icon::Critical);
    }
};

QTEST_MAIN(TestMainFormExport)
#include "tst_mainform_export.moc"
