/*
 * Implements ExportPrompts for the main-window tests: each chosen file keeps only the proposed
 * file name, moved into folder, and the proposal is recorded. The current method is kept, no
 * printer is chosen, and each preview is counted and printed as PDF to preview.pdf in folder.
 */
#pragma once

#include "gui/output/exportserver.h"

#include <QFileInfo>
#include <QPrinter>

// Answers the export dialogs: every file goes into the test's folder.
class FolderPrompts : public ExportPrompts
{
public:
    QString folder;
    QStringList proposedFiles;
    int previews = 0;

    QString chooseFile(const QString &, const QString &proposed, const QString &) override
    {
        proposedFiles << proposed;
        return folder + QLatin1Char('/') + QFileInfo(proposed).fileName();
    }
    QString chooseMethod(const ExportMethodList &, const QString &current) override { return current; }
    bool choosePrinter(QPrinter &) override { return false; }
    void preview(QPrinter &printer, const std::function<void(QPrinter *)> &paint) override
    {
        ++previews;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(folder + QStringLiteral("/preview.pdf"));
        paint(&printer);
    }
};
