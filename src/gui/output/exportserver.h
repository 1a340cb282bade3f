#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "core/export/exportengine.h"

class QPainter;
class QPrinter;
class QRectF;
class QSizeF;

// What the export server asks the user: where to save, which format, which
// printer, and the print preview. The default shows Qt's dialogs; tests
// install their own answers.
class ExportPrompts
{
public:
    virtual ~ExportPrompts() = default;
    // The file to write (empty when cancelled).
    virtual QString chooseFile(const QString &title, const QString &proposed, const QString &filter);
    // The method key chosen from `methods` (empty when cancelled).
    virtual QString chooseMethod(const ExportMethodList &methods, const QString &current);
    // Sets the printer up; false when cancelled.
    virtual bool choosePrinter(QPrinter &printer);
    // Shows the preview; `paint` paints the pages on the printer it is given.
    virtual void preview(QPrinter &printer, const std::function<void(QPrinter *)> &paint);
};

// The program's export server: writes tables, texts, charts and pictures as
// the files of ExportFormats, prints and previews them through Qt Print
// Support, and sends files by e-mail (xdg-email, started from an argument
// list), to the clipboard or to the Desktop or Documents folder.
//
// A job's file: TargetFilename (a bare name goes into InitDir, else the
// given folder; the method's extension is added when it lacks it), asked for
// in a save dialog unless SkipFilenameSelection. No file is replaced without
// the user's Yes; a name nobody chose (SkipFilenameSelection, copies sent to
// a folder) is made free ("Export (2).html") instead. FileFormat, when set, is the
// method (print jobs aside); SelectMethod lets the user choose the method
// first. After the job TargetFilename holds the file written.
class WidgetExportServer : public ExportServer
{
public:
    bool ExportTable(const QAbstractItemModel &source, const QString &method, const QString &folder) override;
    bool ExportText(const QString &text, const QString &method, const QString &folder) override;
    bool ExportChart(QObject *chart, const QString &method, const QString &folder) override;
    bool ExportPicture(const QVariant &picture, const QString &method, const QString &folder) override;
    bool ExportImageFile(const QString &file, const QString &method, const QString &folder) override;
    bool SendTo(const QString &file, const QString &target) override;
    ExportMethodList ExportMethods(qint32 kind) const override;
    ExportMethodList SentToMethods() const override;
    int printerCount() const override;

    // Replaces the dialogs (null restores them); the caller keeps ownership.
    static void setPrompts(ExportPrompts *prompts);
    static ExportPrompts &prompts();

private:
    struct Job;
    bool run(qint32 kind, const QString &method, const QString &folder, Job &job);
    QString targetFile(const QString &method, const QString &folder);
    bool writeFile(const QString &file, const QByteArray &data);
    bool print(const QString &method, const std::function<int(QPrinter &)> &paint);
    bool drawingJob(const QString &method, const QString &folder, qint32 kind,
                    const std::function<void(QPainter &, const QRectF &)> &drawing, QSizeF aspect);
    bool sendByMail(const QString &file, bool content);
    bool sendToClipboard(const QString &file);
    bool copyToFolder(const QString &file, const QString &folder);
    bool copyFile(const QString &from, const QString &to);
    // Asks before a chosen file is replaced; false keeps the file.
    bool confirmReplace(const QString &file) const;
    // The picture files that go with a page written as `file`.
    static QStringList pictureSuffixes(const QString &file);
    // How a page names the picture beside it.
    static QString pictureReference(const QString &pictureName);
};

// The process-wide engine with this server installed and, when given, the
// user interface its messages go to.
ExportEngine &outputEngine(UserInterface *ui = nullptr);
