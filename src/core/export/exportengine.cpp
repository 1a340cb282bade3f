/*
 * Lists the export formats and send targets, gives ExportServer its shared defaults, and drives
 * prints, exports and sends through the one ExportEngine instance. Each export gets a new server
 * from the installed factory, copies the engine's properties into it, runs the job with the
 * default folder and then resets the properties, keeping only the filename the server wrote.
 * Printing is an export whose method is PRINTER or PREVIEW. Export-and-send sets a target file and
 * quiet options, exports, then hands the written file to SendTo, which runs on a server of its
 * own.
 */
#include "core/export/exportengine.h"

#include "core/app/application.h"
#include "core/common/apppaths.h"
#include "core/common/clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>

// Failure texts are logged here when no user interface is set, or when a server's properties ask
// for quiet.
Q_LOGGING_CATEGORY(lcExport, "mirelant.export")

// ---------------------------------------------------------------------------
// The formats

namespace ExportFormats {

namespace {
// One format: the key methods are named by (matched ignoring case), the file-dialog caption, the
// extension without its dot, and the MIME type.
struct Format
{
    const char *key;
    const char *caption;
    const char *extension;
    const char *mime;
};
const Format kFormats[] = {
    {"TXT", "Tab Separated Text (*.txt)", "txt", "text/plain"},
    {"CSV", "Comma Separated Values (*.csv)", "csv", "text/csv"},
    {"HTML", "Web Page (*.html)", "html", "text/html"},
    {"MHTML", "Web Archive, single file (*.mht)", "mht", "multipart/related"},
    {"PDF", "PDF Document (*.pdf)", "pdf", "application/pdf"},
    {"PNG", "PNG Image (*.png)", "png", "image/png"},
    {"JPEG", "JPEG Image (*.jpg)", "jpg", "image/jpeg"},
    {"SVG", "SVG Drawing (*.svg)", "svg", "image/svg+xml"},
};

// Linear search ignoring case, so "pdf" finds the PDF entry; a key the table lacks, such as
// "PRINTER", gives null.
const Format *find(const QString &key)
{
    for (const Format &format : kFormats) {
        if (key.compare(QLatin1String(format.key), Qt::CaseInsensitive) == 0)
            return &format;
    }
    return nullptr;
}

// The list keeps the order the keys are given in. Every key passed must be in kFormats, since the
// found entry is used directly.
ExportMethodList listOf(std::initializer_list<const char *> keys)
{
    ExportMethodList list;
    for (const char *key : keys) {
        const Format *format = find(QString::fromLatin1(key));
        list.append({QString::fromLatin1(format->key), QString::fromLatin1(format->caption)});
    }
    return list;
}
} // namespace

// Text exports have their own TXT caption rather than the table's. Pictures and charts share one
// list, and an unknown kind gets an empty one.
ExportMethodList methods(qint32 kind)
{
    switch (kind) {
    case ExportKindTable: return listOf({"TXT", "CSV", "HTML", "MHTML", "PDF"});
    case ExportKindText:
        return {{QStringLiteral("TXT"), QStringLiteral("Text File (*.txt)")},
                {QStringLiteral("HTML"), QStringLiteral("Web Page (*.html)")},
                {QStringLiteral("PDF"), QStringLiteral("PDF Document (*.pdf)")}};
    case ExportKindPicture:
    case ExportKindChart: return listOf({"HTML", "MHTML", "PNG", "JPEG", "SVG", "PDF"});
    default: return {};
    }
}

// These keys are what SendTo's target and BestExportMethod test.
ExportMethodList sendTargets()
{
    return {{QStringLiteral("Attachment.MAPIMAIL"), QStringLiteral("Mail Recipient (as Attachment)")},
            {QStringLiteral("MailContent"), QStringLiteral("Mail Recipient (as Web Page)")},
            {QStringLiteral("Clipboard"), QStringLiteral("Clipboard")},
            {QStringLiteral("Desktop"), QStringLiteral("Desktop (create a copy)")},
            {QStringLiteral("Documents"), QStringLiteral("Documents Folder")}};
}

// Empty for a method with no file, such as the print methods.
QString extension(const QString &method)
{
    const Format *format = find(method);
    return format ? QString::fromLatin1(format->extension) : QString();
}

QString mimeType(const QString &method)
{
    const Format *format = find(method);
    // An unknown method falls back to the generic binary type.
    return format ? QString::fromLatin1(format->mime) : QStringLiteral("application/octet-stream");
}

bool isPrintMethod(const QString &method)
{
    // The two method keys that printMethod produces.
    return method.compare(QLatin1String("PRINTER"), Qt::CaseInsensitive) == 0
           || method.compare(QLatin1String("PREVIEW"), Qt::CaseInsensitive) == 0;
}

} // namespace ExportFormats

// ---------------------------------------------------------------------------
// The server's shared defaults

bool ExportServer::ExportRTF(const QString &rtf, const QString &method, const QString &folder)
{
    // By default, RTF is exported as plain text, unchanged.
    return ExportText(rtf, method, folder);
}

bool ExportServer::ExportTextFile(const QString &file, const QString &method)
{
    QFile in(file);
    // A file that cannot be opened is reported and nothing is exported.
    if (!in.open(QIODevice::ReadOnly)) {
        reportFailure(QStringLiteral("Cannot read ") + QDir::toNativeSeparators(file) + QStringLiteral(": ")
                      + in.errorString());
        return false;
    }
    // The whole file is read as UTF-8, and the output goes to the source file's own folder.
    return ExportText(QString::fromUtf8(in.readAll()), method, QFileInfo(file).absolutePath());
}

bool ExportServer::ExportEMFFile(const QString &file, const QString &method, const QString &folder)
{
    // By default, an EMF file is handled as any other image file.
    return ExportImageFile(file, method, folder);
}

bool ExportServer::ExportMap(QObject *map, const QString &method)
{
    // A map is exported as a chart, into the default folder.
    return ExportChart(map, method, ExportEngine::defaultFolder());
}

QString ExportServer::MethodName(const QString &key) const
{
    // The four kinds are searched first and the send targets after; the first key matching
    // ignoring case wins. "HTML", for example, gives the table list's "Web Page (*.html)". An
    // unknown key gives an empty caption.
    for (qint32 kind : {ExportKindTable, ExportKindText, ExportKindPicture, ExportKindChart}) {
        for (const ExportMethod &method : ExportMethods(kind)) {
            if (method.key.compare(key, Qt::CaseInsensitive) == 0)
                return method.caption;
        }
    }
    for (const ExportMethod &method : SentToMethods()) {
        if (method.key.compare(key, Qt::CaseInsensitive) == 0)
            return method.caption;
    }
    return {};
}

void ExportServer::reportFailure(const QString &text) const
{
    // A quiet server, or one with no user interface, only logs. Otherwise a dialog opens, titled
    // with the caller's program name or else the application's.
    if (Properties.Quiet || !ui) {
        qCWarning(lcExport).noquote() << text;
        return;
    }
    ui->ShowMessage(UserInterface::Icon::Exclamation, text,
                    Properties.ProgramName.isEmpty() ? Application::Name() : Properties.ProgramName);
}

// ---------------------------------------------------------------------------
// The engine

ExportEngine::ExportEngine()
{
    // Starts from the default properties, so the first call sees the same state as a call after
    // Reset.
    Reset();
}

ExportEngine &ExportEngine::instance()
{
    // A function-local static: built on first use, and the same instance for every caller.
    static ExportEngine engine;
    return engine;
}

void ExportEngine::Reset()
{
    // Assigning a default ExportProperties to the base part clears everything the previous call
    // set, TargetFilename included. Program name and version are then filled in again.
    static_cast<ExportProperties &>(*this) = ExportProperties{};
    ProgramName = Application::Name();
    ProgramVersion = QStringLiteral("%1.%2.%3")
                         .arg(MIRELANT_VERSION_MAJOR)
                         .arg(MIRELANT_VERSION_MINOR)
                         .arg(MIRELANT_VERSION_PATCH);
}

void ExportEngine::ApplyProperties(ExportServer &server) const
{
    // The server works only from its own copy, so what the engine sets after this point does not
    // reach it.
    server.Properties = *this;
}

QString ExportEngine::defaultFolder()
{
    // The documents folder is created if needed. When it is unknown or cannot be made, the
    // application's data folder is used.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Made on first use: a file dialog opened on a folder that does not exist
    // would start in the process's working folder instead.
    if (!documents.isEmpty() && QDir().mkpath(documents))
        return QDir::toNativeSeparators(documents);
    return AppPaths::dataFolder();
}

std::unique_ptr<ExportServer> ExportEngine::GetServer(bool quiet)
{
    // The factory fills `error` when it cannot make a server; with no factory installed, a fixed
    // text stands in.
    QString error;
    std::unique_ptr<ExportServer> server;
    if (mFactory)
        server = mFactory(&error);
    else
        error = QStringLiteral("No export server is installed in this program.");
    if (!server) {
        // Either the call's own flag or the engine's Quiet property silences the message.
        // Export-and-send sets Quiet, so a failed start there is silent.
        if (!quiet && !Quiet) {
            const QString text = QStringLiteral("Cannot start Tessaly Export Engine.\r\n")
                                 + QStringLiteral("You may need to reinstall the Tessaly software.\r\n\r\n")
                                 + QStringLiteral("Error= ") + error;
            if (mUi)
                mUi->ShowMessage(UserInterface::Icon::Exclamation, text, Application::Name());
            else
                qCWarning(lcExport).noquote() << text;
        }
        return nullptr;
    }
    // The server shares the engine's user interface, so its own failures can show dialogs.
    server->ui = mUi;
    return server;
}

bool ExportEngine::runExport(const std::function<bool(ExportServer &, const QString &)> &job)
{
    std::unique_ptr<ExportServer> server = GetServer(false);
    if (!server) {
        // Properties are cleared on failure too, so the next call does not inherit them.
        Reset();
        return false;
    }
    ApplyProperties(*server);
    const bool done = job(*server, defaultFolder());
    // Read before Reset, which clears it. It is restored afterwards so that export-and-send can
    // pass the file the server actually wrote to SendTo.
    const QString written = server->Properties.TargetFilename;
    Reset();
    TargetFilename = written;
    return done;
}

// ---------------------------------------------------------------------------
// Print

namespace {
QString printMethod(bool preview)
{
    // The only two method keys isPrintMethod accepts.
    return preview ? QStringLiteral("PREVIEW") : QStringLiteral("PRINTER");
}
} // namespace

bool ExportEngine::PrintTable(const QAbstractItemModel &source, bool Preview)
{
    return ExportTable(source, printMethod(Preview));
}

bool ExportEngine::PrintRTF(const QString &rtf, bool Preview)
{
    return ExportRTF(rtf, printMethod(Preview));
}

bool ExportEngine::PrintText(const QString &text, bool Preview)
{
    return ExportText(text, printMethod(Preview));
}

bool ExportEngine::PrintTextFile(const QString &file, bool Preview)
{
    return ExportTextFile(file, printMethod(Preview));
}

bool ExportEngine::PrintEMFFile(const QString &file, bool Preview)
{
    return ExportEMFFile(file, printMethod(Preview));
}

bool ExportEngine::PrintChart(QObject *chart, bool Preview)
{
    return ExportChart(chart, printMethod(Preview));
}

bool ExportEngine::PrintMap(QObject *map, bool Preview)
{
    return ExportMap(map, printMethod(Preview));
}

bool ExportEngine::PrintPicture(const QVariant &picture, bool Preview)
{
    return ExportPicture(picture, printMethod(Preview));
}

bool ExportEngine::PrintImageFile(const QString &file, bool Preview)
{
    return ExportImageFile(file, printMethod(Preview));
}

// ---------------------------------------------------------------------------
// Export

bool ExportEngine::ExportTable(const QAbstractItemModel &source, const QString &method)
{
    // The lambda captures by reference; runExport calls it before returning, while the captured
    // arguments still live.
    return runExport([&](ExportServer &server, const QString &folder) {
        return server.ExportTable(source, method, folder);
    });
}

bool ExportEngine::ExportRTF(const QString &rtf, const QString &method)
{
    return runExport(
        [&](ExportServer &server, const QString &folder) { return server.ExportRTF(rtf, method, folder); });
}

bool ExportEngine::ExportText(const QString &text, const QString &method)
{
    return runExport(
        [&](ExportServer &server, const QString &folder) { return server.ExportText(text, method, folder); });
}

bool ExportEngine::ExportTextFile(const QString &file, const QString &method)
{
    // The folder is not used: the server writes beside the source file.
    return runExport([&](ExportServer &server, const QString &) { return server.ExportTextFile(file, method); });
}

bool ExportEngine::ExportEMFFile(const QString &file, const QString &method)
{
    return runExport(
        [&](ExportServer &server, const QString &folder) { return server.ExportEMFFile(file, method, folder); });
}

bool ExportEngine::ExportChart(QObject *chart, const QString &method)
{
    return runExport(
        [&](ExportServer &server, const QString &folder) { return server.ExportChart(chart, method, folder); });
}

bool ExportEngine::ExportMap(QObject *map, const QString &method)
{
    // The folder is not used: the server's ExportMap picks the default folder itself.
    return runExport([&](ExportServer &server, const QString &) { return server.ExportMap(map, method); });
}

bool ExportEngine::ExportPicture(const QVariant &picture, const QString &method)
{
    return runExport([&](ExportServer &server, const QString &folder) {
        return server.ExportPicture(picture, method, folder);
    });
}

bool ExportEngine::ExportImageFile(const QString &file, const QString &method)
{
    return runExport([&](ExportServer &server, const QString &folder) {
        return server.ExportImageFile(file, method, folder);
    });
}

// ---------------------------------------------------------------------------
// Export and send

QString ExportEngine::BestExportMethod(qint32 kind, const QString &target)
{
    // Text is always TXT. The other kinds get MHTML, a single file, for a target holding
    // ".MAPIMAIL", and HTML otherwise. "Attachment.MAPIMAIL" gives MHTML; "Clipboard" gives HTML.
    switch (kind) {
    case ExportKindText: return QStringLiteral("TXT");
    case ExportKindTable:
    case ExportKindPicture:
    case ExportKindChart:
        return target.contains(QLatin1String(".MAPIMAIL"), Qt::CaseInsensitive) ? QStringLiteral("MHTML")
                                                                                 : QStringLiteral("HTML");
    default: return {};
    }
}

QString ExportEngine::outboxFolder()
{
    // One outbox folder below the application's cache location.
    const QString outbox =
        AppPaths::join(QStandardPaths::writableLocation(QStandardPaths::CacheLocation), QStringLiteral("outbox"));
    // When the outbox cannot be made, the default folder takes its place.
    if (!QDir().mkpath(outbox))
        return defaultFolder();
    // What was sent a day ago has long been attached, copied or pasted.
    const QDateTime dayAgo = Clock::now().addDays(-1);
    // Subfolders last modified more than a day before Clock::now() are deleted with all their
    // contents.
    for (const QFileInfo &old : QDir(outbox).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (old.lastModified() < dayAgo)
            QDir(old.absoluteFilePath()).removeRecursively();
    }
    // Each send has a folder of its own, so a file still being attached is
    // never written over and the copy keeps the name the caller gave.
    QTemporaryDir folder(AppPaths::join(outbox, QStringLiteral("send-XXXXXX")));
    if (!folder.isValid())
        return defaultFolder();
    // Kept after the QTemporaryDir goes out of scope at return; only the clean-up above removes it
    // later.
    folder.setAutoRemove(false);
    return QDir::toNativeSeparators(folder.path());
}

void ExportEngine::prepareSendTarget()
{
    // A file made only to be sent goes to the outbox, not among the user's
    // documents, unless the caller named a folder.
    if (TargetFilename.isEmpty())
        TargetFilename = QStringLiteral("Export");
    // Only a relative name with no folder given is sent to a new outbox folder; an absolute path,
    // or a name with InitDir set, is left alone.
    if (QFileInfo(QDir::fromNativeSeparators(TargetFilename)).isRelative() && InitDir.isEmpty())
        InitDir = outboxFolder();
}

bool ExportEngine::exportAndSend(qint32 kind, const QString &target,
                                 const std::function<bool(const QString &)> &job)
{
    // The target is fixed before the job runs, because runExport copies the properties into the
    // server at the start of the job.
    prepareSendTarget();
    const QString method = BestExportMethod(kind, target);
    // For MailContent the file is the mail body, so the format is fixed to MHTML with no choice.
    // Other targets get the best method, with the choice left open.
    if (target.compare(QLatin1String("MailContent"), Qt::CaseInsensitive) == 0) {
        FileFormat = QStringLiteral("MHTML");
        SelectMethod = false;
    } else {
        FileFormat = method;
        SelectMethod = true;
    }
    // No filename dialog and no messages during the export. Quiet also silences a failed server
    // start.
    SkipFilenameSelection = true;
    Quiet = true;
    const bool done = job(method);
    // TargetFilename here is the name runExport restored after its own Reset: the file the server
    // wrote.
    if (done)
        SendTo(TargetFilename, target);
    // SendTo has already reset; this also clears the state when the export failed.
    Reset();
    return done;
}

bool ExportEngine::exportAndSendText(const QString &target, const std::function<bool(const QString &)> &job)
{
    prepareSendTarget();
    SelectMethod = true;
    SkipFilenameSelection = true;
    Quiet = true;
    // A format the caller set is kept; otherwise "txt". HTML becomes MHTML for an attachment
    // target.
    if (FileFormat.isEmpty())
        FileFormat = QStringLiteral("txt");
    if (target.contains(QLatin1String(".MAPIMAIL"), Qt::CaseInsensitive)
        && FileFormat.compare(QLatin1String("HTML"), Qt::CaseInsensitive) == 0)
        FileFormat = QStringLiteral("MHTML");
    // Unlike exportAndSend, the job is given the chosen FileFormat as its method.
    const bool done = job(FileFormat);
    if (done)
        SendTo(TargetFilename, target);
    Reset();
    return done;
}

bool ExportEngine::ExportAndSendTable(const QAbstractItemModel &source, const QString &target)
{
    return exportAndSend(ExportKindTable, target, [&](const QString &method) { return ExportTable(source, method); });
}

bool ExportEngine::ExportAndSendChart(QObject *chart, const QString &target)
{
    return exportAndSend(ExportKindChart, target, [&](const QString &method) { return ExportChart(chart, method); });
}

bool ExportEngine::ExportAndSendMap(QObject *map, const QString &target)
{
    // Maps use the chart kind's method choice.
    return exportAndSend(ExportKindChart, target, [&](const QString &method) { return ExportMap(map, method); });
}

bool ExportEngine::ExportAndSendPicture(const QVariant &picture, const QString &target)
{
    return exportAndSend(ExportKindPicture, target,
                         [&](const QString &method) { return ExportPicture(picture, method); });
}

bool ExportEngine::ExportAndSendEMFFile(const QString &file, const QString &target)
{
    // EMF files also use the chart kind's method choice.
    return exportAndSend(ExportKindChart, target, [&](const QString &method) { return ExportEMFFile(file, method); });
}

bool ExportEngine::ExportAndSendRTF(const QString &rtf, const QString &target)
{
    return exportAndSendText(target, [&](const QString &method) { return ExportRTF(rtf, method); });
}

bool ExportEngine::ExportAndSendText(const QString &text, const QString &target)
{
    return exportAndSendText(target, [&](const QString &method) { return ExportText(text, method); });
}

bool ExportEngine::SendTo(const QString &file, const QString &target)
{
    // Sending runs on a new server of its own; on failure the properties are still reset.
    std::unique_ptr<ExportServer> server = GetServer(false);
    if (!server) {
        Reset();
        return false;
    }
    ApplyProperties(*server);
    const bool answer = server->SendTo(file, target);
    Reset();
    return answer;
}

// ---------------------------------------------------------------------------
// Dictionaries and printers

ExportMethodList ExportEngine::ExportMethods(qint32 kind)
{
    // Quiet: a query shows no message when no server starts, and answers empty.
    std::unique_ptr<ExportServer> server = GetServer(true);
    return server ? server->ExportMethods(kind) : ExportMethodList{};
}

QString ExportEngine::MethodName(const QString &key)
{
    std::unique_ptr<ExportServer> server = GetServer(true);
    return server ? server->MethodName(key) : QString();
}

ExportMethodList ExportEngine::SendToMethods()
{
    std::unique_ptr<ExportServer> server = GetServer(true);
    return server ? server->SentToMethods() : ExportMethodList{};
}

bool ExportEngine::NoPrinters()
{
    std::unique_ptr<ExportServer> server = GetServer(true);
    // With no server, or a server counting no printers, the message is shown and true is returned.
    // The engine's Quiet property does not silence it.
    if (server && server->printerCount() > 0)
        return false;
    const QString text = QStringLiteral("You do not have a Printer installed.\r\n")
                         + QStringLiteral("You must install a Printer before you can print.");
    if (mUi)
        mUi->ShowMessage(UserInterface::Icon::Critical, text, Application::Name());
    else
        qCWarning(lcExport).noquote() << text;
    return true;
}
