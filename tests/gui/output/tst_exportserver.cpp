/*
 * Exercises the shared export engine from outputEngine() directly, with WidgetExportServer
 * answering through TestPrompts and ui recording messages and questions. The engine's fields
 * persist from test to test, so each export sets TargetFilename, and SkipFilenameSelection where
 * wanted, and then reads the written file back. init refills a three-row model whose cells mix
 * markup, quotes, a comma, a tab, a newline and non-ASCII letters, so every format's escaping is
 * tested. HOME and XDG_CONFIG_HOME point into the test's folder, and external tools are found only
 * through ToolsLauncher's search paths, which each test sets.
 */
#include "core/common/toolslauncher.h"
#include "core/export/exportwriters.h"
#include "gui/output/exporthook.h"
#include "gui/output/exportserver.h"
#include "gui/output/pagepainter.h"
#include "support/recordinguserinterface.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineSeries>
#include <QMenu>
#include <QMimeData>
#include <QPrinter>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTest>

namespace {

// Answers the server's dialogs: the method proposed, a file in the test's
// folder, and a preview that paints into a PDF file.
class TestPrompts : public ExportPrompts
{
public:
    QString folder;
    // Each proposed name, appended per dialog until init clears it.
    QStringList proposedFiles;
    // Keys of every method offered since init, appended per call.
    QStringList methodsOffered;
    QString previewFile;

    // Keeps only the proposed file name and adds a chosen- prefix in folder: proposing
    // /x/CPU-Load.html gives folder/chosen-CPU-Load.html, so the prefix shows the dialog ran.
    QString chooseFile(const QString &, const QString &proposed, const QString &) override
    {
        proposedFiles << proposed;
        return folder + QStringLiteral("/chosen-") + QFileInfo(proposed).fileName();
    }
    // Records the offered keys and returns current unchanged.
    QString chooseMethod(const ExportMethodList &methods, const QString &current) override
    {
        for (const ExportMethod &method : methods)
            methodsOffered << method.key;
        return current;
    }
    bool choosePrinter(QPrinter &) override { return false; }
    // Paints the preview into previewFile as PDF, so tests can count its pages.
    void preview(QPrinter &printer, const std::function<void(QPrinter *)> &paint) override
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(previewFile);
        paint(&printer);
    }
};

QByteArray readAll(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// Counts page objects, /Type /Page followed by any character but s, which leaves out the /Pages
// tree node; [^s] needs a character after the match.
int pdfPages(const QByteArray &pdf)
{
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    return int(QString::fromLatin1(pdf).count(page));
}

} // namespace

class TestExportServer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> env;
    TestPrompts prompts;
    RecordingUserInterface ui;
    QStandardItemModel model;
    // One engine shared by every test; nothing resets its fields between them.
    ExportEngine &engine = outputEngine();

    QString file(const QString &name) const { return env->path(name); }

    // Three columns; the first cell of row 2 reads <script>x</script>, "2", and the load is r %
    // 101, so values stay within 0..100.
    void fillModel(int rows)
    {
        model.clear();
        model.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Description"), QStringLiteral("% Load")});
        for (int r = 0; r < rows; ++r) {
            model.appendRow({new QStandardItem(QStringLiteral("<script>x</script>, \"%1\"").arg(r)),
                             new QStandardItem(QStringLiteral("tab\there\nZürich & Øst")),
                             new QStandardItem(QString::number(r % 101))});
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        env = std::make_unique<TestEnvironment>();
        // The Desktop and Documents targets stay inside the test's folder.
        qputenv("HOME", env->path().toLocal8Bit());
        // Configuration is kept inside the test's folder as well.
        qputenv("XDG_CONFIG_HOME", env->path(QStringLiteral("config")).toLocal8Bit());
        prompts.folder = env->path();
        prompts.previewFile = env->path(QStringLiteral("preview.pdf"));
        WidgetExportServer::setPrompts(&prompts);
        // Messages and questions raised by the engine are recorded in ui for the checks.
        engine.setUserInterface(&ui);
    }

    void cleanupTestCase() { WidgetExportServer::setPrompts(nullptr); }

    void init()
    {
        // Only messages are cleared here; tests that count questions clear ui.questions
        // themselves.
        ui.messages.clear();
        prompts.proposedFiles.clear();
        prompts.methodsOffered.clear();
        // An empty search list; the mail tests install their own.
        ToolsLauncher::setSearchPaths({});
        fillModel(3);
    }

    // Each row pairs a method key with the extension the engine must add; the last row shows that
    // a lower-case key is accepted.
    void tableFormats_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("extension");
        QTest::newRow("TXT") << QStringLiteral("TXT") << QStringLiteral("txt");
        QTest::newRow("CSV") << QStringLiteral("CSV") << QStringLiteral("csv");
        QTest::newRow("HTML") << QStringLiteral("HTML") << QStringLiteral("html");
        QTest::newRow("MHTML") << QStringLiteral("MHTML") << QStringLiteral("mht");
        QTest::newRow("PDF") << QStringLiteral("PDF") << QStringLiteral("pdf");
        QTest::newRow("lower case key") << QStringLiteral("csv") << QStringLiteral("csv");
    }

    void tableFormats()
    {
        QFETCH(QString, method);
        QFETCH(QString, extension);
        // Each row writes its own file, named after the data tag, such as grid CSV.
        const QString name = QStringLiteral("grid ") + QString::fromLatin1(QTest::currentDataTag());
        engine.TargetFilename = file(name);
        // Without this, TestPrompts would be asked and would pick a chosen- name.
        engine.SkipFilenameSelection = true;
        // Angle brackets in the title test the escaping of the heading.
        engine.Title = QStringLiteral("CPU <Load>");
        QVERIFY(engine.ExportTable(model, method));
        // The engine appends the extension: grid lower case key becomes grid lower case key.csv.
        QCOMPARE(engine.TargetFilename, file(name + QLatin1Char('.') + extension));
        const QByteArray data = readAll(engine.TargetFilename);
        QVERIFY(!data.isEmpty());
        QVERIFY(ui.messages.isEmpty());
        if (extension == u"pdf") {
            QVERIFY(data.startsWith("%PDF-"));
            QCOMPARE(pdfPages(data), 1);
        } else if (extension == u"html" || extension == u"mht") {
            // For MHTML the first part of the archive, the page, is checked like plain HTML.
            const QString page = extension == u"mht"
                                     ? QString::fromUtf8(ExportWriters::SplitWebArchive(data).value(0).data)
                                     : QString::fromUtf8(data);
            QVERIFY(page.contains(QLatin1String("<h1>CPU &lt;Load&gt;</h1>")));
            QVERIFY(page.contains(QStringLiteral("&lt;script&gt;x&lt;/script&gt;, &quot;2&quot;")));
            QVERIFY(page.contains(QStringLiteral("Zürich &amp; Øst")));
            // No raw script tag may remain once the cells are escaped.
            QVERIFY(!page.contains(QLatin1String("<script>")));
        } else {
            // Text formats keep the characters raw, with the non-ASCII letters intact after UTF-8
            // decoding.
            QVERIFY(QString::fromUtf8(data).contains(QStringLiteral("Zürich & Øst")));
        }
    }

    void longTablesRunOverPages()
    {
        fillModel(400);
        engine.TargetFilename = file(QStringLiteral("long.pdf"));
        engine.SkipFilenameSelection = true;
        QVERIFY(engine.ExportTable(model, QStringLiteral("PDF")));
        const int portrait = pdfPages(readAll(engine.TargetFilename));
        // 400 rows must run over more than five portrait pages.
        QVERIFY2(portrait > 5, qPrintable(QString::number(portrait)));
        engine.TargetFilename = file(QStringLiteral("long-landscape.pdf"));
        engine.SkipFilenameSelection = true;
        engine.Orientation = 2;
        QVERIFY(engine.ExportTable(model, QStringLiteral("PDF")));
        const QByteArray landscape = readAll(engine.TargetFilename);
        // Landscape pages are wider than high, so they hold fewer rows.
        QVERIFY(pdfPages(landscape) > portrait);
        // The MediaBox gives width then height, and the width must be the larger.
        const QRegularExpressionMatch box =
            QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]")).match(QString::fromLatin1(landscape));
        QVERIFY(box.hasMatch());
        QVERIFY(box.captured(1).toDouble() > box.captured(2).toDouble());
    }

    void wideTablesGoInBandsOfColumns()
    {
        // Thirty columns with long captions cannot share one page width, so the PDF needs at least
        // two pages.
        QStandardItemModel wide(3, 30);
        for (int c = 0; c < 30; ++c) {
            wide.setHeaderData(c, Qt::Horizontal, QStringLiteral("Column caption %1").arg(c));
            for (int r = 0; r < 3; ++r)
                wide.setData(wide.index(r, c), QStringLiteral("value %1/%2").arg(r).arg(c));
        }
        engine.TargetFilename = file(QStringLiteral("wide.pdf"));
        engine.SkipFilenameSelection = true;
        QVERIFY(engine.ExportTable(wide, QStringLiteral("PDF")));
        QVERIFY(pdfPages(readAll(engine.TargetFilename)) >= 2);
    }

    // Columns share the page: narrow ones keep their width, the widest give
    // up theirs down to a floor; past that the table goes in bands.
    void columnsFitThePage_data()
    {
        using Widths = std::vector<qreal>;
        QTest::addColumn<Widths>("wanted");
        QTest::addColumn<qreal>("available");
        QTest::addColumn<Widths>("fitted");
        QTest::newRow("room for all") << Widths{10, 20, 30} << qreal(100) << Widths{10, 20, 30};
        // 10 and 20 fit, leaving 100 - 30 = 70 for the widest.
        QTest::newRow("the widest gives way") << Widths{10, 20, 300} << qreal(100) << Widths{10, 20, 70};
        // 10 stays, and the other 90 is split evenly between the two widest, 45 each.
        QTest::newRow("the two widest share") << Widths{10, 200, 300} << qreal(100) << Widths{10, 45, 45};
        // 5 stays and the other two stop at the floor: 5 + 20 + 20 = 45 exactly.
        QTest::newRow("at the floor") << Widths{5, 100, 100} << qreal(45) << Widths{5, 20, 20};
        // Three columns at the floor need 60, more than 50, so nothing fits and the result is
        // empty.
        QTest::newRow("below the floor") << Widths{100, 100, 100} << qreal(50) << Widths{};
    }

    void columnsFitThePage()
    {
        using Widths = std::vector<qreal>;
        QFETCH(Widths, wanted);
        QFETCH(qreal, available);
        QFETCH(Widths, fitted);
        // The third argument is the floor, 20 in every row.
        const Widths result = PagePainter::fitColumns(wanted, available, 20);
        QCOMPARE(result.size(), fitted.size());
        // Compared within 0.01, since the widths are computed as reals.
        for (std::size_t i = 0; i < fitted.size(); ++i)
            QVERIFY2(qAbs(result[i] - fitted[i]) < 0.01, qPrintable(QString::number(result[i])));
    }

    // The grid with a long description prints on one page, its text not shrunk.
    void longDescriptionsWrapOnThePage()
    {
        // Nine columns as the main grid shows them, with a description far wider than its share of
        // the page.
        QStandardItemModel grid(3, 9);
        const QStringList captions = {
            QStringLiteral("IP Address"), QStringLiteral("System Name"), QStringLiteral("Description"),
            QStringLiteral("Contact"),    QStringLiteral("Location"),    QStringLiteral("Machine Type"),
            QStringLiteral("% Load"),     QStringLiteral("Last Error"),  QStringLiteral("Response Time")};
        grid.setHorizontalHeaderLabels(captions);
        for (int r = 0; r < 3; ++r) {
            const QStringList cells = {
                QStringLiteral("127.0.0.%1").arg(r + 10),
                QStringLiteral("host%1.example.net").arg(r),
                QStringLiteral("Linux host%1 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01) "
                               "x86_64 with a long line of text that an agent reports")
                    .arg(r),
                QStringLiteral("Network Operations <noc@example.net>"),
                QStringLiteral("Rack 12, Room 4"),
                QStringLiteral("net-snmp"),
                QStringLiteral("37 %"),
                QStringLiteral("Timeout: no answer"),
                QStringLiteral("3 ms")};
            for (int c = 0; c < 9; ++c)
                grid.setData(grid.index(r, c), cells.at(c));
        }
        engine.TargetFilename = file(QStringLiteral("grid-page.pdf"));
        engine.SkipFilenameSelection = true;
        QVERIFY(engine.ExportTable(grid, QStringLiteral("PDF")));
        QCOMPARE(pdfPages(readAll(engine.TargetFilename)), 1);
    }

    void columnListLimitsTheColumns()
    {
        engine.TargetFilename = file(QStringLiteral("columns"));
        engine.SkipFilenameSelection = true;
        // Only the column captioned % Load is written.
        engine.ColumnList = QStringLiteral("% Load");
        QVERIFY(engine.ExportTable(model, QStringLiteral("CSV")));
        // The header and loads 0, 1 and 2 of the three rows, each line ended by CRLF, read through
        // the TargetFilename the engine completed.
        QCOMPARE(readAll(engine.TargetFilename), QByteArray("% Load\r\n0\r\n1\r\n2\r\n"));
    }

    void fileDialogProposesTheName()
    {
        engine.TargetFilename = file(QStringLiteral("CPU-Load"));
        // No SkipFilenameSelection here, so the dialog is shown CPU-Load.html and answers
        // chosen-CPU-Load.html, which becomes TargetFilename.
        QVERIFY(engine.ExportTable(model, QStringLiteral("HTML")));
        QCOMPARE(prompts.proposedFiles, QStringList{file(QStringLiteral("CPU-Load.html"))});
        QCOMPARE(engine.TargetFilename, file(QStringLiteral("chosen-CPU-Load.html")));
        QVERIFY(QFile::exists(engine.TargetFilename));
    }

    void unwritableTargetIsReported()
    {
        // A plain file named blocker means blocker/inside cannot be made as a folder.
        QFile blocker(file(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        engine.TargetFilename = file(QStringLiteral("blocker/inside/grid"));
        engine.SkipFilenameSelection = true;
        // The export fails and says so once, naming the folder it could not create.
        QVERIFY(!engine.ExportTable(model, QStringLiteral("CSV")));
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY(ui.messages.at(0).text.startsWith(QLatin1String("Cannot create the folder")));
    }

    void methodOfAnotherKindIsRefused()
    {
        engine.TargetFilename = file(QStringLiteral("grid"));
        engine.SkipFilenameSelection = true;
        // SVG is a chart method, as chartImages uses it, so a table export refuses it and quotes
        // the key in its one message.
        QVERIFY(!engine.ExportTable(model, QStringLiteral("SVG")));
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY(ui.messages.at(0).text.contains(QLatin1String("\"SVG\"")));
    }

    void chartImages_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("PNG") << QStringLiteral("PNG");
        QTest::newRow("JPEG") << QStringLiteral("JPEG");
        QTest::newRow("SVG") << QStringLiteral("SVG");
    }

    void chartImages()
    {
        QFETCH(QString, method);
        QChartView view;
        auto *series = new QLineSeries;
        for (int i = 0; i < 20; ++i)
            series->append(i, (i * 37) % 100);
        view.chart()->addSeries(series);
        view.chart()->createDefaultAxes();
        view.chart()->setTitle(QStringLiteral("Load"));
        view.resize(300, 200);
        // The view is shown and exposed first, so the chart has a laid-out size to compare against
        // afterwards.
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        engine.TargetFilename = file(QStringLiteral("chart"));
        engine.SkipFilenameSelection = true;
        // The picture is asked for at 500 x 250, not at the 300 x 200 of the window.
        engine.ImageWidth = 500;
        engine.ImageHeight = 250;
        const QSizeF before = view.chart()->size();
        QVERIFY(!before.isEmpty());
        QVERIFY(engine.ExportChart(view.chart(), method));
        const QByteArray data = readAll(engine.TargetFilename);
        if (method == u"SVG") {
            QVERIFY(data.contains("width=\"500") || data.contains("width=\"132"));
            // The SVG declares a 500 x 250 view box and a white fill.
            QVERIFY(data.contains("viewBox=\"0 0 500 250\""));
            QVERIFY(data.contains("fill=\"#ffffff\""));
            return;
        }
        const QImage image = QImage::fromData(data);
        // Raster output must come out at exactly the requested size.
        QCOMPARE(image.size(), QSize(500, 250));
        // All four corners are near white, above 245 on each channel, so a JPEG's small errors
        // pass.
        for (const QPoint corner : {QPoint(0, 0), QPoint(499, 0), QPoint(0, 249), QPoint(499, 249)}) {
            const QColor colour = image.pixelColor(corner);
            QVERIFY2(colour.red() > 245 && colour.green() > 245 && colour.blue() > 245,
                     qPrintable(colour.name()));
        }
        // The chart is drawn, not only the white ground.
        int dark = 0;
        // Every second pixel in both directions is sampled, and more than 50 samples below grey
        // 128 show the chart was drawn.
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2)
                dark += qGray(image.pixel(x, y)) < 128;
        }
        QVERIFY(dark > 50);
        // The window's chart keeps its own size.
        QCOMPARE(view.chart()->size(), before);
    }

    void chartPageKeepsItsPicture()
    {
        // A chart with only a title is enough for a page and its picture.
        QChartView view;
        view.chart()->setTitle(QStringLiteral("Load"));
        engine.TargetFilename = file(QStringLiteral("page"));
        engine.SkipFilenameSelection = true;
        QVERIFY(engine.ExportChart(view.chart(), QStringLiteral("HTML")));
        const QString html = QString::fromUtf8(readAll(file(QStringLiteral("page.html"))));
        // The page refers to page.png beside it by relative name at 640 x 400, and the image file
        // has that size.
        QVERIFY(html.contains(QLatin1String("<img src=\"page.png\" width=\"640\" height=\"400\"")));
        QCOMPARE(QImage(file(QStringLiteral("page.png"))).size(), QSize(640, 400));
        // Set again because the HTML export completed TargetFilename with its extension.
        engine.TargetFilename = file(QStringLiteral("page"));
        engine.SkipFilenameSelection = true;
        QVERIFY(engine.ExportChart(view.chart(), QStringLiteral("MHTML")));
        // Two parts: the page, which refers to the picture's location, and the 640 x 400 picture
        // itself.
        const auto parts = ExportWriters::SplitWebArchive(readAll(file(QStringLiteral("page.mht"))));
        QCOMPARE(parts.size(), 2);
        QVERIFY(QString::fromUtf8(parts.at(0).data).contains(parts.at(1).location));
        QCOMPARE(QImage::fromData(parts.at(1).data).size(), QSize(640, 400));
    }

    void printPreviewPaintsPages()
    {
        fillModel(200);
        QFile::remove(prompts.previewFile);
        // With true, the PDF lands in previewFile, which only TestPrompts::preview writes; 200
        // rows need more than two pages.
        QVERIFY(engine.PrintTable(model, true));
        QVERIFY(pdfPages(readAll(prompts.previewFile)) > 2);
    }

    void mailAttachmentStartsXdgEmail()
    {
        // A stand-in xdg-email on the search path records its arguments.
        const QString bin = file(QStringLiteral("bin"));
        QDir().mkpath(bin);
        const QString record = file(QStringLiteral("xdg-email.args"));
        QFile script(bin + QStringLiteral("/xdg-email"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Each argument goes on its own line into a .tmp file, which is then renamed, so the
        // record appears only when complete.
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.toLocal8Bit()
                     + ".tmp\"\nmv \"" + record.toLocal8Bit() + ".tmp\" \"" + record.toLocal8Bit() + "\"\n");
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        ToolsLauncher::setSearchPaths({bin});

        // A name with a semicolon and spaces; it must reach the program as a single argument each
        // time.
        engine.TargetFilename = file(QStringLiteral("mail; rm -rf x"));
        QVERIFY(engine.ExportAndSendTable(model, QStringLiteral("Attachment.MAPIMAIL")));
        // The user chose among the table methods, the archive proposed.
        QCOMPARE(prompts.methodsOffered.size(), 5);
        // The mail program runs outside the test, so its record is waited for.
        QTRY_VERIFY(QFile::exists(record));
        const QStringList arguments = QString::fromUtf8(readAll(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // In order: --utf8, --subject with the bare name, and --attach with the path of the .mht
        // archive.
        QCOMPARE(arguments, (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"),
                                         QStringLiteral("mail; rm -rf x"), QStringLiteral("--attach"),
                                         file(QStringLiteral("mail; rm -rf x.mht"))}));
        QVERIFY(ui.messages.isEmpty());
    }

    void missingMailProgramSaysWhatToInstall()
    {
        // The search path names a folder that is never created, so no mail program is found.
        ToolsLauncher::setSearchPaths({file(QStringLiteral("empty"))});
        // The send still returns true, and the one message names xdg-email and the command that
        // installs it.
        QVERIFY(engine.ExportAndSendTable(model, QStringLiteral("MailContent")));
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY(ui.messages.at(0).text.contains(QLatin1String("xdg-email")));
        QVERIFY(ui.messages.at(0).text.contains(QLatin1String("apt-get install xdg-utils")));
    }

    void clipboardAndFolders()
    {
        // The clipboard gets both flavours: HTML with the script tag escaped, plain text with the
        // characters raw.
        QVERIFY(engine.ExportAndSendTable(model, QStringLiteral("Clipboard")));
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        QVERIFY(mime->hasHtml());
        QVERIFY(mime->html().contains(QLatin1String("&lt;script&gt;")));
        QVERIFY(mime->text().contains(QStringLiteral("Zürich & Øst")));

        QVERIFY(engine.ExportAndSendTable(model, QStringLiteral("Desktop")));
        // With HOME in the test's folder, the Desktop send writes Export.html there without any
        // message.
        QVERIFY(QFile::exists(env->path(QStringLiteral("Desktop/Export.html"))));
        QVERIFY(ui.messages.isEmpty());
    }

    // A chosen file that exists is replaced only after the user said Yes.
    void chosenFileReplacedOnlyAfterTheQuestion()
    {
        // The dialog's answer for kept is chosen-kept.csv, given old content first.
        const QString chosen = file(QStringLiteral("chosen-kept.csv"));
        QFile old(chosen);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        ui.questions.clear();
        ui.answerYes = false;
        engine.TargetFilename = file(QStringLiteral("kept"));
        // On No the export returns false, the file still holds old, and the one question names the
        // file with native separators.
        QVERIFY(!engine.ExportTable(model, QStringLiteral("CSV")));
        QCOMPARE(readAll(chosen), QByteArray("old"));
        QCOMPARE(ui.questionTexts(), QStringList{QDir::toNativeSeparators(chosen)
                                                 + QStringLiteral(" already exists.\r\nDo you want to replace it?")});

        ui.answerYes = true;
        engine.TargetFilename = file(QStringLiteral("kept"));
        // On Yes the CSV replaces it, starting with its header Name,; the second question brings
        // the count to 2.
        QVERIFY(engine.ExportTable(model, QStringLiteral("CSV")));
        QVERIFY(readAll(chosen).startsWith("Name,"));
        QCOMPARE(ui.questions.size(), 2);
        // No is put back for the tests after this one, since ui is shared.
        ui.answerYes = false;
    }

    // Nobody chooses the name of a file that is sent: it never replaces one
    // already there, and nothing of it lands among the user's documents.
    void sentFilesTakeFreeNames()
    {
        const QString desktop = env->path(QStringLiteral("Desktop"));
        QDir(desktop).removeRecursively();
        ui.questions.clear();
        for (int i = 0; i < 2; ++i) {
            // A bare name with no folder; the copies still land on the Desktop.
            engine.TargetFilename = QStringLiteral("CPU-Load");
            QVERIFY(engine.ExportAndSendTable(model, QStringLiteral("Desktop")));
        }
        QChartView view;
        view.chart()->setTitle(QStringLiteral("Load"));
        for (int i = 0; i < 2; ++i) {
            engine.TargetFilename = QStringLiteral("Load");
            QVERIFY(engine.ExportAndSendChart(view.chart(), QStringLiteral("Desktop")));
        }
        // Each second send takes a (2) name, and a chart send writes a page and its PNG; names
        // with a space sort before the dot.
        QCOMPARE(QDir(desktop).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("CPU-Load (2).html"), QStringLiteral("CPU-Load.html"),
                              QStringLiteral("Load (2).html"), QStringLiteral("Load (2).png"),
                              QStringLiteral("Load.html"), QStringLiteral("Load.png")}));
        // The second page shows its own picture.
        const QString page = QString::fromUtf8(readAll(desktop + QStringLiteral("/Load (2).html")));
        // The name of the second picture is percent-encoded: Load (2).png becomes
        // Load%20%282%29.png.
        QVERIFY2(page.contains(QLatin1String("<img src=\"Load%20%282%29.png\"")), qPrintable(page));
        QVERIFY(!QFileInfo::exists(env->path(QStringLiteral("Documents/CPU-Load.html"))));

        // A file written where the caller said goes beside the earlier one.
        const QString kept = file(QStringLiteral("sent.txt"));
        QFile old(kept);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        engine.TargetFilename = file(QStringLiteral("sent"));
        engine.FileFormat = QStringLiteral("TXT");
        // With a full path in TargetFilename the text goes beside the existing file as sent
        // (2).txt, which leaves old in place and asks nothing.
        QVERIFY(engine.ExportAndSendText(QStringLiteral("new"), QStringLiteral("Documents")));
        QCOMPARE(readAll(kept), QByteArray("old"));
        QVERIFY(readAll(file(QStringLiteral("sent (2).txt"))).contains("new"));
        QVERIFY(ui.questions.isEmpty());
        QVERIFY(ui.messages.isEmpty());
    }

    void menusFromTheServer()
    {
        QMenu menu;
        // The template entry stands for an empty menu and is hidden once entries are added.
        QAction *templateItem = menu.addAction(QStringLiteral("no export methods installed"));
        const QList<QAction *> items = LoadExportsMenu(engine, menu, QString(), ExportKindTable);
        // Five table methods; each entry's object name is Export: plus the key, and its data is
        // the key.
        QCOMPARE(items.size(), 5);
        QVERIFY(!templateItem->isVisible());
        QCOMPARE(items.at(2)->objectName(), QStringLiteral("Export:HTML"));
        QCOMPARE(items.at(2)->data().toString(), QStringLiteral("HTML"));
        // Filling again replaces the entries.
        LoadExportsMenu(engine, menu, QString(), ExportKindChart);
        // Filling again for charts drops the table entries: seven actions, with the template still
        // first.
        QCOMPARE(menu.actions().size(), 7);
        QCOMPARE(menu.actions().first(), templateItem);

        QMenu send;
        send.addAction(QStringLiteral("no Send To methods installed"));
        // Send To entries use the SendTo: prefix, and the mail attachment comes first.
        QCOMPARE(LoadSendToMenu(engine, send).first()->objectName(), QStringLiteral("SendTo:Attachment.MAPIMAIL"));
    }

    void menusWithoutServerKeepTheTemplate()
    {
        ExportEngine alone; // no server installed
        QMenu menu;
        QAction *templateItem = menu.addAction(QStringLiteral("no export methods installed"));
        // Both loaders return nothing, and the template stays as the only item, still visible.
        QVERIFY(LoadExportsMenu(alone, menu).isEmpty());
        QVERIFY(LoadSendToMenu(alone, menu).isEmpty());
        QCOMPARE(menu.actions(), QList<QAction *>{templateItem});
        QVERIFY(templateItem->isVisible());
    }
};

QTEST_MAIN(TestExportServer)
#include "tst_exportserver.moc"
