/*
 * Turns a table, text, chart or picture into file bytes or printed pages, writes or prints them,
 * and sends finished files to mail, the clipboard or a folder. Each Export method builds a Job
 * whose bytes and paint callbacks capture the prepared data, then hands it to run. run chooses
 * between printing and a file method, resolves the method key, gets the target path from
 * targetFile and writes it with writeFile. Every dialog goes through ExportPrompts, which
 * setPrompts can replace for the whole process. outputEngine installs this server as the engine's
 * factory on first use.
 */
#include "gui/output/exportserver.h"

#include "core/common/apppaths.h"
#include "core/common/commonfunctions.h"
#include "core/common/toolslauncher.h"
#include "core/export/exportwriters.h"
#include "gui/common/overridecursor.h"
#include "gui/output/pagepainter.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QInputDialog>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSvgGenerator>
#include <QTextDocument>
#include <QUrl>

namespace {

ExportPrompts *&promptsOverride()
{
    // One function-local pointer is shared by setPrompts and prompts(). Null means the real
    // dialogs are used.
    static ExportPrompts *prompts = nullptr;
    return prompts;
}

bool same(const QString &a, const char *b)
{
    // Case-insensitive match against a literal, so "preview" equals "PREVIEW".
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

ExportWriters::Titles titlesOf(const ExportProperties &properties)
{
    // Copies the four text fields that the writers use into their own struct.
    return {properties.Title, properties.SubTitle, properties.Paragraph, properties.Footer};
}

// The page of a web archive, as text.
QString archivePage(const QByteArray &archive)
{
    const QList<ExportWriters::ArchivePart> parts = ExportWriters::SplitWebArchive(archive);
    // The first part of the archive is taken as the page. An archive that splits into no parts
    // gives an empty string.
    return parts.isEmpty() ? QString() : QString::fromUtf8(parts.constFirst().data);
}

QString plainTextOfHtml(const QString &html)
{
    // QTextDocument parses the HTML and drops the markup, leaving the text used for a mail body or
    // a plain-text clipboard entry.
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

} // namespace

// ---------------------------------------------------------------------------
// Prompts

QString ExportPrompts::chooseFile(const QString &title, const QString &proposed, const QString &filter)
{
    // The server asks before it replaces a file, once, after the extension
    // was added to the chosen name.
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), title, proposed, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

// The list shows captions and preselects the one whose key matches current case-insensitively, or
// the first entry otherwise. The chosen caption is mapped back to its key by position, so with
// duplicate captions the first one wins. Cancelling returns an empty string, which run treats as
// giving up.
QString ExportPrompts::chooseMethod(const ExportMethodList &methods, const QString &current)
{
    QStringList captions;
    int selected = 0;
    for (const ExportMethod &method : methods) {
        if (method.key.compare(current, Qt::CaseInsensitive) == 0)
            selected = int(captions.size());
        captions << method.caption;
    }
    bool ok = false;
    const QString caption = QInputDialog::getItem(QApplication::activeWindow(), QStringLiteral("Export"),
                                                  QStringLiteral("Format:"), captions, selected, false, &ok);
    if (!ok)
        return {};
    // An index of -1 from indexOf makes value() return a default method, whose key is empty.
    return methods.value(captions.indexOf(caption)).key;
}

bool ExportPrompts::choosePrinter(QPrinter &printer)
{
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    // Only an accepted dialog lets printing go on. After it, the printer holds the user's choices.
    return dialog.exec() == QDialog::Accepted;
}

void ExportPrompts::preview(QPrinter &printer, const std::function<void(QPrinter *)> &paint)
{
    QPrintPreviewDialog dialog(&printer, QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("PrintPreview"));
    // The preview asks for pages through paintRequested, possibly several times as the user
    // changes settings. Each request draws onto the printer it is given.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, paint);
    dialog.exec();
}

void WidgetExportServer::setPrompts(ExportPrompts *prompts)
{
    promptsOverride() = prompts;
}

ExportPrompts &WidgetExportServer::prompts()
{
    static ExportPrompts dialogs;
    // The default dialogs live as long as the program. An override is used for as long as it is
    // set, and it is not owned here.
    return promptsOverride() ? *promptsOverride() : dialogs;
}

// ---------------------------------------------------------------------------
// Jobs

// What one source becomes: the bytes of a file method (given the file, so a
// page can name the image beside it), and its printed pages.
struct WidgetExportServer::Job
{
    // bytes receives the resolved method key and the target path. A null result means the job
    // failed, and nothing more is written.
    std::function<QByteArray(const QString &method, const QString &file)> bytes;
    // paint returns the number of pages drawn. Zero or less counts as a failure in both run and
    // print.
    std::function<int(QPagedPaintDevice &device)> paint;
};

ExportMethodList WidgetExportServer::ExportMethods(qint32 kind) const
{
    return ExportFormats::methods(kind);
}

ExportMethodList WidgetExportServer::SentToMethods() const
{
    return ExportFormats::sendTargets();
}

int WidgetExportServer::printerCount() const
{
    // Counts the printer names that the system reports.
    return int(QPrinterInfo::availablePrinterNames().size());
}

// Builds the proposed path. An empty TargetFilename becomes "Export", and a relative name goes
// into InitDir, or into folder when InitDir is empty. The method's extension is appended unless
// the name already has it. For example, "sales" with extension csv and folder /tmp gives
// /tmp/sales.csv, while "sales.CSV" keeps its suffix. An empty result means the user cancelled or
// declined to replace the file.
QString WidgetExportServer::targetFile(const QString &method, const QString &folder)
{
    const QString extension = ExportFormats::extension(method);
    QString name = Properties.TargetFilename.isEmpty() ? QStringLiteral("Export") : Properties.TargetFilename;
    name = QDir::fromNativeSeparators(name);
    if (QFileInfo(name).isRelative())
        name = AppPaths::join(Properties.InitDir.isEmpty() ? folder : Properties.InitDir, name);
    if (QFileInfo(name).suffix().compare(extension, Qt::CaseInsensitive) != 0)
        name += QLatin1Char('.') + extension;
    // Nobody chose this name: an earlier file of that name stays, the new one
    // takes a free name beside it (with its picture, for a page).
    if (Properties.SkipFilenameSelection)
        return FreeFileName(name, pictureSuffixes(name));
    QString chosen;
    {
        const OverrideCursor cursor(Qt::ArrowCursor, true); // dialogs show the normal pointer
        chosen = prompts().chooseFile(QStringLiteral("Export ..."), name, MethodName(method));
    }
    // An extension is added only when the chosen name has none, so a name with a different suffix
    // is kept as typed.
    if (!chosen.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
        chosen += QLatin1Char('.') + extension;
    // The replace question is asked here, after the extension was added, because the file dialog
    // itself is told not to confirm.
    if (!chosen.isEmpty() && QFileInfo::exists(chosen) && !confirmReplace(chosen))
        return {};
    return chosen;
}

bool WidgetExportServer::confirmReplace(const QString &file) const
{
    // Without anyone to ask, a user's file is never replaced.
    if (!ui)
        return false;
    const OverrideCursor cursor(Qt::ArrowCursor, true);
    return ui->AskYesNo(QDir::toNativeSeparators(file)
                            + QStringLiteral(" already exists.\r\nDo you want to replace it?"),
                        QStringLiteral("Export ..."));
}

QStringList WidgetExportServer::pictureSuffixes(const QString &file)
{
    // A web page of a picture keeps it beside itself under its own base name.
    if (QFileInfo(file).suffix().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("png"), QStringLiteral("jpg")};
    return {};
}

bool WidgetExportServer::writeFile(const QString &file, const QByteArray &data)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed or
    // short write therefore leaves any earlier file untouched, and the failure is reported with
    // the device's error text.
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly) && out.write(data) == data.size() && out.commit())
        return true;
    reportFailure(QStringLiteral("Cannot write ") + QDir::toNativeSeparators(file) + QStringLiteral(": ")
                  + out.errorString());
    return false;
}

bool WidgetExportServer::print(const QString &method, const std::function<int(QPrinter &)> &paint)
{
    // The printer is set up before any dialog: the named default printer, the document name (the
    // title, or else the program name), the creator and the orientation. "PREVIEW" opens the
    // preview and counts as success whatever the user does there. Otherwise the printer dialog
    // must be accepted, and paint must draw at least one page.
    QPrinter printer(QPrinter::HighResolution);
    if (!Properties.DefaultPrinter.isEmpty())
        printer.setPrinterName(Properties.DefaultPrinter);
    printer.setDocName(Properties.Title.isEmpty() ? Properties.ProgramName : Properties.Title);
    printer.setCreator(Properties.ProgramName + QLatin1Char(' ') + Properties.ProgramVersion);
    PagePainter::setOrientation(printer, Properties.Orientation);
    const OverrideCursor cursor(Qt::ArrowCursor, true); // dialogs show the normal pointer
    if (same(method, "PREVIEW")) {
        // paint is captured by reference. The preview runs modally inside this call, so the
        // reference stays valid for every paint request.
        prompts().preview(printer, [&paint](QPrinter *target) { paint(*target); });
        return true;
    }
    if (!prompts().choosePrinter(printer))
        return false;
    if (paint(printer) > 0)
        return true;
    reportFailure(QStringLiteral("Cannot print on ") + printer.printerName() + QLatin1Char('.'));
    return false;
}

bool WidgetExportServer::run(qint32 kind, const QString &method, const QString &folder, Job &job)
{
    // Print methods skip all file handling, including method selection and the target file.
    if (ExportFormats::isPrintMethod(method))
        return print(method, [&job](QPrinter &printer) { return job.paint(printer); });

    // A FileFormat property overrides the requested method, and SelectMethod lets the user pick.
    // The wanted name is then matched case-insensitively against the methods offered for this
    // kind, so the key keeps its offered spelling. For example, a wanted "pdf" with "PDF" offered
    // becomes the key "PDF".
    QString wanted = Properties.FileFormat.isEmpty() ? method : Properties.FileFormat;
    const ExportMethodList offered = ExportMethods(kind);
    if (Properties.SelectMethod) {
        const OverrideCursor cursor(Qt::ArrowCursor, true); // dialogs show the normal pointer
        wanted = prompts().chooseMethod(offered, wanted);
        if (wanted.isEmpty())
            return false;
    }
    QString key;
    for (const ExportMethod &candidate : offered) {
        if (candidate.key.compare(wanted, Qt::CaseInsensitive) == 0)
            key = candidate.key;
    }
    // A key not offered for this content kind is refused before any dialog opens or any file is
    // made.
    if (key.isEmpty()) {
        reportFailure(QStringLiteral("The export method \"") + wanted
                      + QStringLiteral("\" is not available for this content."));
        return false;
    }
    const QString file = targetFile(key, folder);
    if (file.isEmpty())
        return false;
    // The target's folder is created first, since a relative name may point into a folder that
    // does not exist yet.
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        reportFailure(QStringLiteral("Cannot create the folder ")
                      + QDir::toNativeSeparators(QFileInfo(file).absolutePath()) + QLatin1Char('.'));
        return false;
    }

    // A PDF is drawn by the paint callback into a memory buffer at 300 dpi and then written in one
    // step. A failed page drawing therefore leaves no file behind.
    if (key == u"PDF") {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            writer.setResolution(300);
            writer.setTitle(Properties.Title);
            writer.setCreator(Properties.ProgramName + QLatin1Char(' ') + Properties.ProgramVersion);
            PagePainter::setOrientation(writer, Properties.Orientation);
            if (job.paint(writer) <= 0) {
                reportFailure(QStringLiteral("Cannot write ") + QDir::toNativeSeparators(file) + QLatin1Char('.'));
                return false;
            }
        }
        if (!writeFile(file, buffer.data()))
            return false;
    } else {
        const QByteArray data = job.bytes(key, file);
        if (data.isNull() || !writeFile(file, data))
            return false;
    }
    // The written path is kept in native form, so callers can read which file was made.
    Properties.TargetFilename = QDir::toNativeSeparators(file);
    return true;
}

bool WidgetExportServer::ExportTable(const QAbstractItemModel &source, const QString &method, const QString &folder)
{
    // The table is read once, limited to ColumnList, and the callbacks capture it by reference.
    // They run only inside run, while table and titles still exist. TXT gives tab-separated text,
    // CSV gives comma-separated text, and any other key an HTML page, which MHTML wraps in a web
    // archive.
    const ExportWriters::Table table = ExportWriters::ReadTable(source, Properties.ColumnList);
    const ExportWriters::Titles titles = titlesOf(Properties);
    Job job;
    job.bytes = [&](const QString &key, const QString &) -> QByteArray {
        if (key == u"TXT")
            return ExportWriters::TabSeparated(table);
        if (key == u"CSV")
            return ExportWriters::CommaSeparated(table);
        const QByteArray page = ExportWriters::HtmlTablePage(titles, table);
        return key == u"MHTML" ? ExportWriters::WebArchive(titles.title, page) : page;
    };
    job.paint = [&](QPagedPaintDevice &device) { return PagePainter::paintTable(device, titles, table); };
    return run(ExportKindTable, method, folder, job);
}

bool WidgetExportServer::ExportText(const QString &text, const QString &method, const QString &folder)
{
    const ExportWriters::Titles titles = titlesOf(Properties);
    Job job;
    // TXT gives the titles and text as plain text. Every other key gives an HTML page, which MHTML
    // wraps in a web archive.
    job.bytes = [&](const QString &key, const QString &) -> QByteArray {
        if (key == u"TXT")
            return ExportWriters::PlainText(titles, text);
        const QByteArray page = ExportWriters::HtmlTextPage(titles, text);
        return key == u"MHTML" ? ExportWriters::WebArchive(titles.title, page) : page;
    };
    job.paint = [&](QPagedPaintDevice &device) { return PagePainter::paintText(device, titles, text); };
    return run(ExportKindText, method, folder, job);
}

// Shared by charts and pictures. Every byte format renders drawing at the configured image size,
// which is at least 16 by 16 pixels, so a width of 0 becomes 16. PNG and JPEG are encoded
// directly, and SVG draws into a generator on a white background. The HTML formats embed or refer
// to a PNG or JPEG of the drawing.
bool WidgetExportServer::drawingJob(const QString &method, const QString &folder, qint32 kind,
                                    const std::function<void(QPainter &, const QRectF &)> &drawing, QSizeF aspect)
{
    const QSize size(std::max(16, Properties.ImageWidth), std::max(16, Properties.ImageHeight));
    const ExportWriters::Titles titles = titlesOf(Properties);
    // Qt writes no GIF: pages carry a JPEG when asked for one, else a PNG.
    const bool jpegPage = same(Properties.ImageFormat, "JPEG") || same(Properties.ImageFormat, "JPG");
    auto encoded = [&](const char *format) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        PagePainter::renderImage(drawing, size).save(&buffer, format, 92);
        return data;
    };
    Job job;
    job.bytes = [&](const QString &key, const QString &file) -> QByteArray {
        if (key == u"PNG")
            return encoded("PNG");
        if (key == u"JPEG")
            return encoded("JPEG");
        if (key == u"SVG") {
            QByteArray data;
            QBuffer buffer(&data);
            QSvgGenerator generator;
            generator.setOutputDevice(&buffer);
            generator.setSize(size);
            // The view box equals the pixel size, so the drawing's coordinates map one to one onto
            // the SVG.
            generator.setViewBox(QRect(QPoint(0, 0), size));
            generator.setTitle(titles.title);
            QPainter painter(&generator);
            painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
            drawing(painter, QRectF(QPointF(0, 0), QSizeF(size)));
            painter.end();
            return data;
        }
        const QString imageExtension = jpegPage ? QStringLiteral("jpg") : QStringLiteral("png");
        const QByteArray image = encoded(jpegPage ? "JPEG" : "PNG");
        // The picture is named after the page file, so report.html gets report.png or report.jpg.
        const QString imageName = QFileInfo(file).completeBaseName() + QLatin1Char('.') + imageExtension;
        if (key == u"MHTML") {
            // The page's reference and the archive part carry the same location, which lets the
            // page find its picture inside the archive.
            const QString location = QStringLiteral("file:///Mirelant/") + imageName;
            const QByteArray page = ExportWriters::HtmlImagePage(titles, location, size.width(), size.height());
            return ExportWriters::WebArchive(
                titles.title, page,
                {{location, jpegPage ? QByteArrayLiteral("image/jpeg") : QByteArrayLiteral("image/png"), image}});
        }
        // The page and its picture side by side.
        if (!writeFile(AppPaths::join(QFileInfo(file).absolutePath(), imageName), image))
            return {};
        // The page refers to the picture by its percent-encoded bare name, so it finds the picture
        // in its own folder.
        return ExportWriters::HtmlImagePage(titles, pictureReference(imageName), size.width(), size.height());
    };
    job.paint = [&](QPagedPaintDevice &device) {
        // Printed pages keep the given aspect. For a chart that is the image size.
        return PagePainter::paintDrawing(device, titles, aspect.isEmpty() ? QSizeF(size) : aspect, drawing);
    };
    return run(kind, method, folder, job);
}

bool WidgetExportServer::ExportChart(QObject *chart, const QString &method, const QString &folder)
{
    const QSize size(std::max(16, Properties.ImageWidth), std::max(16, Properties.ImageHeight));
    const PagePainter::Drawing drawing = PagePainter::drawingOf(chart, size);
    // An empty drawing means the object could not be drawn, so nothing is exported.
    if (!drawing) {
        reportFailure(QStringLiteral("There is no chart to export."));
        return false;
    }
    return drawingJob(method, folder, ExportKindChart, drawing, QSizeF(size));
}

bool WidgetExportServer::ExportPicture(const QVariant &picture, const QString &method, const QString &folder)
{
    // A picture may come as a QImage or a QPixmap. Anything else leaves the image null and is
    // refused.
    QImage image = picture.value<QImage>();
    if (image.isNull())
        image = picture.value<QPixmap>().toImage();
    if (image.isNull()) {
        reportFailure(QStringLiteral("There is no picture to export."));
        return false;
    }
    // A picture passes its own size as the aspect, so printing keeps its proportions while files
    // use the configured image size.
    return drawingJob(method, folder, ExportKindPicture, PagePainter::drawingOf(image), QSizeF(image.size()));
}

bool WidgetExportServer::ExportImageFile(const QString &file, const QString &method, const QString &folder)
{
    const QImage image(file);
    if (image.isNull()) {
        reportFailure(QStringLiteral("Cannot read the picture ") + QDir::toNativeSeparators(file) + QLatin1Char('.'));
        return false;
    }
    return drawingJob(method, folder, ExportKindPicture, PagePainter::drawingOf(image), QSizeF(image.size()));
}

// ---------------------------------------------------------------------------
// Sending

bool WidgetExportServer::SendTo(const QString &file, const QString &target)
{
    // The file must already exist. The target is then matched case-insensitively. Any target
    // containing ".MAPIMAIL" sends the file as an attachment, and "MailContent" also puts its text
    // into the body.
    if (!QFileInfo::exists(file)) {
        reportFailure(QStringLiteral("Cannot send ") + QDir::toNativeSeparators(file)
                      + QStringLiteral(": the file does not exist."));
        return false;
    }
    if (target.contains(QLatin1String(".MAPIMAIL"), Qt::CaseInsensitive))
        return sendByMail(file, false);
    if (same(target, "MailContent"))
        return sendByMail(file, true);
    if (same(target, "Clipboard"))
        return sendToClipboard(file);
    if (same(target, "Desktop"))
        return copyToFolder(file, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    if (same(target, "Documents"))
        return copyToFolder(file, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    reportFailure(QStringLiteral("There is no Send To target \"") + target + QStringLiteral("\"."));
    return false;
}

bool WidgetExportServer::sendByMail(const QString &file, bool content)
{
    // xdg-email opens the desktop's mail program with a prepared message rather than sending
    // anything itself.
    const QString program = ToolsLauncher::findProgram({QStringLiteral("xdg-email")});
    if (program.isEmpty()) {
        reportFailure(QStringLiteral("Sending by e-mail needs the program xdg-email, which is not installed.\r\n")
                      + QStringLiteral("Install the package xdg-utils (apt-get install xdg-utils) and try again."));
        return false;
    }
    // The subject is the title, or else the file's base name, for example "report" for report.mht.
    const QString subject = Properties.Title.isEmpty() ? QFileInfo(file).completeBaseName() : Properties.Title;
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject};
    if (content) {
        QFile in(file);
        QString body;
        if (in.open(QIODevice::ReadOnly)) {
            const QByteArray data = in.readAll();
            // For a .mht file only the page part becomes the body. Other files are read as UTF-8
            // and stripped of HTML. A file that cannot be opened gives an empty body.
            const QString page = file.endsWith(QLatin1String(".mht"), Qt::CaseInsensitive) ? archivePage(data)
                                                                                            : QString::fromUtf8(data);
            body = plainTextOfHtml(page);
        }
        // A mail link carries the body: keep it within what a command line takes.
        constexpr qsizetype kMaximumBody = 20000;
        // A body of 25000 characters keeps its first 20000, followed by a note pointing to the
        // attachment.
        if (body.size() > kMaximumBody)
            body = body.left(kMaximumBody) + QStringLiteral("\n...\n(the whole page is attached)");
        arguments << QStringLiteral("--body") << body;
    }
    // The attachment is passed as an absolute path, so it does not depend on the mail program's
    // working directory.
    arguments << QStringLiteral("--attach") << QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    if (ToolsLauncher::startDetached({program, arguments}))
        return true;
    reportFailure(QStringLiteral("The e-mail program could not be started (") + program + QStringLiteral(")."));
    return false;
}

// The clipboard content depends on the suffix. Pictures go as image data, pages as HTML together
// with a plain-text copy, and TXT and CSV as text. Anything else goes as raw bytes under the
// method's MIME type. The file's URL is added in every case, and the clipboard takes ownership of
// the QMimeData.
bool WidgetExportServer::sendToClipboard(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        reportFailure(QStringLiteral("Cannot read ") + QDir::toNativeSeparators(file) + QStringLiteral(": ")
                      + in.errorString());
        return false;
    }
    const QByteArray data = in.readAll();
    const QString suffix = QFileInfo(file).suffix().toLower();
    auto *mime = new QMimeData;
    if (suffix == u"png" || suffix == u"jpg" || suffix == u"jpeg") {
        mime->setImageData(QImage::fromData(data));
    } else if (suffix == u"html" || suffix == u"mht") {
        const QString page = suffix == u"mht" ? archivePage(data) : QString::fromUtf8(data);
        mime->setHtml(page);
        mime->setText(plainTextOfHtml(page));
    } else if (suffix == u"txt" || suffix == u"csv") {
        mime->setText(QString::fromUtf8(data));
    } else {
        mime->setData(ExportFormats::mimeType(suffix == u"svg" ? QStringLiteral("SVG") : suffix), data);
    }
    mime->setUrls({QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath())});
    QApplication::clipboard()->setMimeData(mime);
    return true;
}

QString WidgetExportServer::pictureReference(const QString &pictureName)
{
    // Percent-encodes the name for use as a relative URL, so "my chart.png" becomes
    // "my%20chart.png".
    return QString::fromUtf8(QUrl::toPercentEncoding(pictureName));
}

bool WidgetExportServer::copyToFolder(const QString &file, const QString &folder)
{
    // An empty folder from QStandardPaths counts as a failure, just like a folder that cannot be
    // created.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        reportFailure(QStringLiteral("Cannot create the folder ") + QDir::toNativeSeparators(folder) + QLatin1Char('.'));
        return false;
    }
    const QFileInfo source(file);
    // A file that already sits in the target folder is left alone and counts as sent.
    if (QFileInfo(AppPaths::join(folder, source.fileName())).absoluteFilePath() == source.absoluteFilePath())
        return true;
    // A copy never replaces a file already there: it takes a free name, and a
    // page takes its picture along under the same new base name.
    const QString copy = FreeFileName(AppPaths::join(folder, source.fileName()), pictureSuffixes(file));
    const QString copyBase = QFileInfo(copy).completeBaseName();
    QByteArray page;
    // A page's pictures, named after it with .png or .jpg, are copied under the copy's base name.
    // A file that is not a page skips every pass, because pictureSuffixes returns nothing for it.
    for (const char *extension : {".png", ".jpg"}) {
        const QString pictureName = source.completeBaseName() + QLatin1String(extension);
        const QString picture = AppPaths::join(source.absolutePath(), pictureName);
        if (pictureSuffixes(file).isEmpty() || !QFileInfo::exists(picture))
            continue;
        const QString copiedName = copyBase + QLatin1String(extension);
        if (!copyFile(picture, AppPaths::join(folder, copiedName)))
            return false;
        if (copiedName != pictureName) {
            // The page is read once, at the first renamed picture, so both replacements apply to
            // the same bytes.
            if (page.isNull()) {
                QFile in(file);
                if (!in.open(QIODevice::ReadOnly)) {
                    reportFailure(QStringLiteral("Cannot read ") + QDir::toNativeSeparators(file) + QStringLiteral(": ")
                                  + in.errorString());
                    return false;
                }
                page = in.readAll();
            }
            auto imageSource = [](const QString &name) {
                // The attribute is matched in its percent-encoded, HTML-escaped form, so only that
                // src value is replaced.
                return (QStringLiteral("src=\"") + pictureReference(name).toHtmlEscaped() + QLatin1Char('"')).toUtf8();
            };
            page.replace(imageSource(pictureName), imageSource(copiedName));
        }
    }
    // With no renamed picture the file is copied unchanged. Otherwise the rewritten page is
    // written to the new name.
    if (page.isNull())
        return copyFile(file, copy);
    return writeFile(copy, page);
}

bool WidgetExportServer::copyFile(const QString &from, const QString &to)
{
    // QFile::copy refuses to overwrite an existing destination, and that case is reported as a
    // failure.
    if (QFile::copy(from, to))
        return true;
    reportFailure(QStringLiteral("Cannot copy ") + QDir::toNativeSeparators(from) + QStringLiteral(" to ")
                  + QDir::toNativeSeparators(to) + QLatin1Char('.'));
    return false;
}

// ---------------------------------------------------------------------------

ExportEngine &outputEngine(UserInterface *ui)
{
    // The factory is installed only when none is set yet, so an earlier factory stays in place. A
    // null ui leaves the engine's current user interface as it is.
    ExportEngine &engine = ExportEngine::instance();
    if (!engine.hasServerFactory())
        engine.setServerFactory([](QString *) { return std::make_unique<WidgetExportServer>(); });
    if (ui)
        engine.setUserInterface(ui);
    return engine;
}
