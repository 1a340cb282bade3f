#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

#include "core/app/userinterface.h"

class QAbstractItemModel;
class QObject;

// Kinds of content the export methods are offered for.
enum ExportContentKind : qint32 {
    ExportKindTable = 0,
    ExportKindText = 1,
    ExportKindPicture = 2,
    ExportKindChart = 3, // charts, maps and metafiles
};

// One export method or send-to target: its key and the caption a menu shows.
struct ExportMethod
{
    QString key;
    QString caption;
    friend bool operator==(const ExportMethod &, const ExportMethod &) = default;
};
using ExportMethodList = QList<ExportMethod>;

// The methods and targets this program's server offers, in menu order. The
// third table method is the HTML page (the main window publishes with it).
namespace ExportFormats {
ExportMethodList methods(qint32 kind);
ExportMethodList sendTargets();
// File extension of a method's files ("html" for "HTML"); empty for print methods.
QString extension(const QString &method);
// MIME type of a method's files.
QString mimeType(const QString &method);
bool isPrintMethod(const QString &method);
} // namespace ExportFormats

// The document properties of one print, export or send job.
struct ExportProperties
{
    QString ProgramName;
    QString ProgramVersion;
    QString Title;
    QString SubTitle;
    QString Paragraph;
    QString Footer;
    qint32 Orientation = 1; // 1 portrait, 2 landscape
    qint32 ImageHeight = 400;
    qint32 ImageWidth = 640;
    QString TargetFilename;
    QString InitDir;
    QString ImageFormat = QStringLiteral("GIF");
    QString ColumnList;
    QString FileFormat;
    bool SelectMethod = false;
    bool SkipFieldSelection = false;
    bool SkipFilenameSelection = false;
    bool Quiet = false;
    QString DefaultPrinter;
};

// The server that does the work of the engine: writes the files, prints,
// previews and sends. The engine copies its properties into `Properties`
// before each job and reads `Properties.TargetFilename` back afterwards (the
// file actually written). Every export member returns true when the job was
// done; a failure is the server's to report (through `ui`, unless Quiet).
// `folder` is where files go when the properties name no folder.
class ExportServer
{
public:
    virtual ~ExportServer() = default;

    ExportProperties Properties;
    UserInterface *ui = nullptr;

    virtual bool ExportTable(const QAbstractItemModel &source, const QString &method, const QString &folder) = 0;
    virtual bool ExportText(const QString &text, const QString &method, const QString &folder) = 0;
    // A chart, a map or any drawable object (a chart item or a widget).
    virtual bool ExportChart(QObject *chart, const QString &method, const QString &folder) = 0;
    // A picture: a QImage or QPixmap in a QVariant.
    virtual bool ExportPicture(const QVariant &picture, const QString &method, const QString &folder) = 0;
    virtual bool ExportImageFile(const QString &file, const QString &method, const QString &folder) = 0;

    // Rich text goes out as its text; a text file as its contents; a metafile
    // as the image file it is; a map as a chart.
    virtual bool ExportRTF(const QString &rtf, const QString &method, const QString &folder);
    virtual bool ExportTextFile(const QString &file, const QString &method);
    virtual bool ExportEMFFile(const QString &file, const QString &method, const QString &folder);
    virtual bool ExportMap(QObject *map, const QString &method);

    virtual bool SendTo(const QString &file, const QString &target) = 0;
    virtual ExportMethodList ExportMethods(qint32 kind) const = 0;
    virtual ExportMethodList SentToMethods() const = 0;
    virtual QString MethodName(const QString &key) const;
    // Number of printers the system offers.
    virtual int printerCount() const = 0;

    // Tells the user about a failure unless the job is quiet.
    void reportFailure(const QString &text) const;
};

// The program's one gateway to printing, print preview, exporting and sending.
// It holds the document properties, hands them to a freshly made server for
// each job and resets them afterwards: after every print, export or send the
// properties are back to their Reset values and only TargetFilename keeps the
// file the server wrote, so each caller sets what it needs right before a call.
//
// The server comes from a factory the window layer installs; without one (or
// when it fails) the jobs report "Cannot start Tessaly Export Engine." and
// return false, and the menu builders leave their menus as they are.
class ExportEngine : public ExportProperties
{
public:
    using ServerFactory = std::function<std::unique_ptr<ExportServer>(QString *error)>;

    ExportEngine();

    // The process-wide engine, made on first use.
    static ExportEngine &instance();

    void setServerFactory(ServerFactory factory) { mFactory = std::move(factory); }
    bool hasServerFactory() const { return bool(mFactory); }
    // Where messages go; null logs them.
    void setUserInterface(UserInterface *ui) { mUi = ui; }
    UserInterface *userInterface() const { return mUi; }

    // Printing: PREVIEW when `Preview`, else PRINTER.
    bool PrintTable(const QAbstractItemModel &source, bool Preview);
    bool PrintRTF(const QString &rtf, bool Preview);
    bool PrintText(const QString &text, bool Preview);
    bool PrintTextFile(const QString &file, bool Preview);
    bool PrintEMFFile(const QString &file, bool Preview);
    bool PrintChart(QObject *chart, bool Preview);
    bool PrintMap(QObject *map, bool Preview);
    bool PrintPicture(const QVariant &picture, bool Preview);
    bool PrintImageFile(const QString &file, bool Preview);

    bool ExportTable(const QAbstractItemModel &source, const QString &method);
    bool ExportRTF(const QString &rtf, const QString &method);
    bool ExportText(const QString &text, const QString &method);
    bool ExportTextFile(const QString &file, const QString &method);
    bool ExportEMFFile(const QString &file, const QString &method);
    bool ExportChart(QObject *chart, const QString &method);
    bool ExportMap(QObject *map, const QString &method);
    bool ExportPicture(const QVariant &picture, const QString &method);
    bool ExportImageFile(const QString &file, const QString &method);

    bool ExportAndSendTable(const QAbstractItemModel &source, const QString &target);
    bool ExportAndSendChart(QObject *chart, const QString &target);
    bool ExportAndSendMap(QObject *map, const QString &target);
    bool ExportAndSendPicture(const QVariant &picture, const QString &target);
    bool ExportAndSendRTF(const QString &rtf, const QString &target);
    bool ExportAndSendEMFFile(const QString &file, const QString &target);
    bool ExportAndSendText(const QString &text, const QString &target);

    bool SendTo(const QString &file, const QString &target);

    // The server's dictionaries; empty when there is no server.
    ExportMethodList ExportMethods(qint32 kind);
    QString MethodName(const QString &key);
    ExportMethodList SendToMethods();

    // The method that suits a content kind and a send-to target.
    static QString BestExportMethod(qint32 kind, const QString &target);

    // True (after telling the user) when the system has no printer.
    bool NoPrinters();

    // Makes a server; null when it cannot, after the message unless `quiet`.
    std::unique_ptr<ExportServer> GetServer(bool quiet);

    // The folder files go to when the caller names none: the user's Documents
    // folder, else the program's data folder.
    static QString defaultFolder();
    // A new folder for a file made only to be sent, in the user's cache
    // folder; what was sent more than a day ago is cleared from there first.
    static QString outboxFolder();

private:
    void ApplyProperties(ExportServer &server) const;
    void Reset();

    void prepareSendTarget();
    bool runExport(const std::function<bool(ExportServer &, const QString &folder)> &job);
    bool exportAndSend(qint32 kind, const QString &target, const std::function<bool(const QString &method)> &job);
    bool exportAndSendText(const QString &target, const std::function<bool(const QString &method)> &job);

    ServerFactory mFactory;
    UserInterface *mUi = nullptr;
};
