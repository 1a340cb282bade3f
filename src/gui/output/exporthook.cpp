/*
 * Connects one window's export, send-to, publish and print commands to the shared export engine.
 * fillMenu builds menu entries from the engine's method lists, and each entry carries its method
 * key as data. The constructor fills the menus once and routes their triggered signals, by that
 * key, to exportWith or sendTo. Every command first calls prepare, which runs the window's refresh
 * callback and copies its titles and file name into the engine. It then calls the engine's table
 * variant when a table model is set, and the chart variant otherwise.
 */
#include "gui/output/exporthook.h"

#include "gui/output/exportserver.h"
#include "gui/common/overridecursor.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QMenu>
#include <QWidget>

namespace {

// Entries made earlier have both the prefix and a data value, which tells them apart from the
// template and other actions. They are removed so that a second fill does not duplicate them. With
// an empty method list the menu is left untouched, and the empty result tells callers the menu was
// not filled.
QList<QAction *> fillMenu(QMenu &menu, const QString &prefix, const ExportMethodList &methods)
{
    QList<QAction *> made;
    if (methods.isEmpty())
        return made;
    QAction *templateItem = nullptr;
    for (QAction *entry : menu.actions()) {
        if (entry->objectName().startsWith(prefix) && entry->data().isValid()) {
            menu.removeAction(entry);
            entry->deleteLater();
        } else if (!templateItem) {
            // The first action that is not a made entry is taken as the template, for example the
            // "no export methods installed" item that AddExportTemplate adds.
            templateItem = entry;
        }
    }
    for (const ExportMethod &method : methods) {
        auto *entry = new QAction(method.caption, &menu);
        entry->setObjectName(prefix + method.key);
        entry->setData(method.key);
        entry->setVisible(true);
        entry->setEnabled(true);
        menu.addAction(entry);
        made << entry;
    }
    // The template is hidden only here, after real methods were added. An empty list returned
    // earlier, so it stays visible in that case.
    if (templateItem)
        templateItem->setVisible(false);
    return made;
}

} // namespace

QList<QAction *> LoadExportsMenu(ExportEngine &engine, QMenu &menu, const QString &prefix, qint32 kind)
{
    // An empty prefix falls back to "Export:", the same prefix the constructor passes. This keeps
    // refills able to find their own entries.
    return fillMenu(menu, prefix.isEmpty() ? QStringLiteral("Export:") : prefix, engine.ExportMethods(kind));
}

QList<QAction *> LoadSendToMenu(ExportEngine &engine, QMenu &menu, const QString &prefix)
{
    return fillMenu(menu, prefix.isEmpty() ? QStringLiteral("SendTo:") : prefix, engine.SendToMethods());
}

QAction *AddExportTemplate(QMenu &menu)
{
    QAction *none = menu.addAction(QStringLiteral("no export methods installed"));
    none->setObjectName(QStringLiteral("NoExportMethods"));
    // The template is disabled so it can never start a command. Its data stays invalid, so
    // fillMenu keeps it as the template rather than removing it.
    none->setEnabled(false);
    return none;
}

ExportHook *ExportHook::attach(QWidget &window, const ExportHookSetup &setup)
{
    // The hook is a child of the window, so it is deleted with the window and callers need not
    // keep the returned pointer.
    return new ExportHook(window, setup);
}

ExportHook::ExportHook(QWidget &window, const ExportHookSetup &setup)
    : QObject(&window)
    , mSetup(setup)
    , mExportMenu(setup.exportMenu)
{
    setObjectName(QStringLiteral("ExportHook"));
    ExportEngine &engine = outputEngine(setup.ui);
    if (setup.exportMenu) {
        // mFilled records whether any export method arrived. kind() asks for table methods when a
        // table model is set and for chart methods otherwise.
        mFilled = !LoadExportsMenu(engine, *setup.exportMenu, QStringLiteral("Export:"), kind()).isEmpty();
        connect(setup.exportMenu, &QMenu::triggered, this, [this](QAction *entry) {
            // The template and any other action without data are ignored, so only filled entries
            // start an export.
            if (entry->data().isValid())
                exportWith(entry->data().toString());
        });
    }
    if (setup.sendToMenu) {
        LoadSendToMenu(engine, *setup.sendToMenu, QStringLiteral("SendTo:"));
        connect(setup.sendToMenu, &QMenu::triggered, this, [this](QAction *entry) {
            if (entry->data().isValid())
                sendTo(entry->data().toString());
        });
    }
    if (setup.publish)
        connect(setup.publish, &QAction::triggered, this, [this] { publish(); });
    if (setup.printPreview)
        connect(setup.printPreview, &QAction::triggered, this, [this] { print(true); });
    if (setup.print)
        connect(setup.print, &QAction::triggered, this, [this] { print(false); });
    if (setup.printButton)
        connect(setup.printButton, &QAction::triggered, this, [this] { print(mSetup.printButtonPreviews); });
}

ExportEngine &ExportHook::engine() const
{
    // Every call goes through outputEngine, which installs the server factory on first use and
    // sets the user interface whenever one is given.
    return outputEngine(mSetup.ui);
}

// refresh runs first so that the titles callback sees current data. When printing with printTitles
// false, the titles are cleared and the file name is left alone. For a file export, a non-empty
// proposed name replaces TargetFilename, while an empty one keeps the engine's current name.
void ExportHook::prepare(bool forPrint) const
{
    if (mSetup.refresh)
        mSetup.refresh();
    ExportEngine &target = engine();
    const ExportTitles titles = mSetup.titles ? mSetup.titles() : ExportTitles{};
    if (forPrint && !titles.printTitles) {
        target.Title.clear();
        target.SubTitle.clear();
        return;
    }
    if (!forPrint && !titles.fileName.isEmpty())
        target.TargetFilename = titles.fileName;
    target.Title = titles.title;
    target.SubTitle = titles.subTitle;
}

bool ExportHook::exportWith(const QString &method)
{
    // The wait cursor is held for the whole export and is restored when wait leaves scope.
    const OverrideCursor wait(Qt::WaitCursor);
    prepare(false);
    if (mSetup.table)
        return engine().ExportTable(*mSetup.table, method);
    // Without a table, the chart pointer is passed on as it is, null included.
    return engine().ExportChart(mSetup.chart, method);
}

bool ExportHook::sendTo(const QString &target)
{
    const OverrideCursor wait(Qt::WaitCursor);
    prepare(false);
    // A file made only to be sent keeps its name but goes to the engine's
    // outbox, not among the user's documents.
    ExportEngine &sender = engine();
    // For example, a TargetFilename of "/data/reports/sales.csv" becomes "sales.csv". That
    // relative name no longer carries the original directory.
    sender.TargetFilename = QFileInfo(QDir::fromNativeSeparators(sender.TargetFilename)).fileName();
    if (mSetup.table)
        return engine().ExportAndSendTable(*mSetup.table, target);
    return engine().ExportAndSendChart(mSetup.chart, target);
}

// Only entries with data are counted, because && skips ++index for the others, so the hidden
// template never counts. The key of the third filled entry is used. With no menu, or fewer than
// three methods, "HTML" is used.
bool ExportHook::publish()
{
    // The third export method of the menu: the web page.
    QString method = QStringLiteral("HTML");
    if (mExportMenu) {
        int index = 0;
        for (QAction *entry : mExportMenu->actions()) {
            if (entry->data().isValid() && ++index == 3) {
                method = entry->data().toString();
                break;
            }
        }
    }
    return exportWith(method);
}

bool ExportHook::print(bool preview)
{
    // A real print is refused at once when there is no printer, while a preview still runs without
    // one.
    if (!preview && engine().NoPrinters())
        return false;
    const OverrideCursor wait(Qt::WaitCursor);
    // prepare(true) never touches TargetFilename, since printing writes no file.
    prepare(true);
    if (mSetup.table)
        return engine().PrintTable(*mSetup.table, preview);
    return engine().PrintChart(mSetup.chart, preview);
}
