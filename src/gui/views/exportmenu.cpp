#include "gui/views/exportmenu.h"

#include <QAction>
#include <QMenu>

namespace ExportMenu {

bool LoadExportsMenu(QMenu &menu, const QString &prefix)
{
    Q_UNUSED(prefix)
    menu.clear();
    QAction *none = menu.addAction(QStringLiteral("no export methods installed"));
    none->setObjectName(QStringLiteral("NoExportMethods"));
    none->setEnabled(false);
    return false;
}

bool RunTableExport(const TableExport &request)
{
    Q_UNUSED(request)
    return false;
}

} // namespace ExportMenu
