#pragma once

#include <QString>

class QMenu;
class QTableView;

// The one place where the MIB table windows meet the export engine.
//
// LoadExportsMenu fills the menu with one action per export method (its data
// the method's name, its text after `prefix`); without an export server it
// leaves the single disabled item "no export methods installed" and answers
// false, and the windows keep Publish, Print Preview and Print disabled.
// RunTableExport runs an export, publication or print of the window's table.
namespace ExportMenu {

bool LoadExportsMenu(QMenu &menu, const QString &prefix);

// What a window hands over for an export, a publication or a print.
struct TableExport {
    enum class Kind { Export, Publish, Print, PrintPreview };
    Kind kind = Kind::Export;
    QString method;         // the export method of the chosen menu item ("HTML" for Publish)
    QString targetFilename; // the caption made safe for a file name
    QString title;          // the window caption
    QString subTitle;       // the current date and time
    const QTableView *grid = nullptr;
};
bool RunTableExport(const TableExport &request);

} // namespace ExportMenu
