/*
 * Links the table windows to the shared output engine. LoadExportsMenu rebuilds a menu around the
 * template entry and reports whether any export method was added. RunTableExport copies a
 * request's file name and titles into the engine, then prints, previews or exports the view's
 * model. The method named in the request is used only for Export and Publish.
 */
#include "gui/views/exportmenu.h"

#include "core/export/exportengine.h"
#include "gui/output/exporthook.h"
#include "gui/output/exportserver.h"
#include "gui/common/overridecursor.h"

#include <QAction>
#include <QMenu>
#include <QTableView>

namespace ExportMenu {

bool LoadExportsMenu(QMenu &menu, const QString &prefix)
{
    menu.clear();
    // The template entry: it stays, disabled, when no export method is installed.
    AddExportTemplate(menu);
    // The global loader returns what it added; an empty result means no export method exists.
    return !::LoadExportsMenu(outputEngine(), menu, prefix, ExportKindTable).isEmpty();
}

bool RunTableExport(const TableExport &request)
{
    // Without a view or a model the engine is not touched at all.
    if (!request.grid || !request.grid->model())
        return false;
    // The view's model: the rows in the order the user sees them.
    const QAbstractItemModel &table = *request.grid->model();
    ExportEngine &engine = outputEngine();
    // Only a real print checks for printers; a preview goes ahead without one.
    if (request.kind == TableExport::Kind::Print && engine.NoPrinters())
        return false;
    // The wait cursor stays until the function returns, whichever branch it leaves by.
    const OverrideCursor wait(Qt::WaitCursor);
    engine.TargetFilename = request.targetFilename;
    engine.Title = request.title;
    engine.SubTitle = request.subTitle;
    switch (request.kind) {
    case TableExport::Kind::Print:
        return engine.PrintTable(table, false);
    case TableExport::Kind::PrintPreview:
        return engine.PrintTable(table, true);
    case TableExport::Kind::Export:
    // Export and Publish differ only in the method the caller put in the request.
    case TableExport::Kind::Publish:
        break;
    }
    return engine.ExportTable(table, request.method);
}

} // namespace ExportMenu
