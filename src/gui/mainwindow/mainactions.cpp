/*
 * Builds the main window's menu bar menus and the device popup from one static table, turning each
 * action row into a QAction owned by the window and recorded by its object name. buildMenus walks
 * the outermost submenu rows and hands a shared cursor to buildMenu, which recurses into nested
 * submenus and leaves the cursor on the End row that closes each one. An action with a command
 * calls the handler given at construction when triggered; a row without one is left for other
 * code, which finds it through action() or menu(). Looking up a name that was never recorded gives
 * null.
 */
#include "gui/mainwindow/mainactions.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

// One table row. Every field after kind has a default, so separator and end rows brace-initialise
// only the kind and keep null names, and an action row that names no command gets
// MainCommand::None and is never connected.
struct MainActions::Entry
{
    enum Kind { Action, Separator, Submenu, End };
    Kind kind;
    // Null on the table's last row, and buildMenus stops there; separator and end rows also keep
    // it null.
    const char *objectName = nullptr;
    const char *caption = nullptr;
    MainCommand command = MainCommand::None;
    // Parsed with QKeySequence when the row is built; null means no shortcut.
    const char *shortcut = nullptr;
};

// The menus, top to bottom. A Submenu runs to its End; the outermost entries
// are the menu bar's menus and, last, the device popup.
#define ACTION(name, caption, ...)                                                                                     \
    {                                                                                                                  \
        Entry::Action, name, caption, __VA_ARGS__                                                                      \
    }
#define SEPARATOR                                                                                                      \
    {                                                                                                                  \
        Entry::Separator                                                                                               \
    }
// A submenu row has no command and no shortcut; its object name goes both to the QMenu and to the
// QMenu's menu action.
#define SUBMENU(name, caption)                                                                                         \
    {                                                                                                                  \
        Entry::Submenu, name, caption                                                                                  \
    }
#define END                                                                                                            \
    {                                                                                                                  \
        Entry::End                                                                                                     \
    }

// A function-local static array, built once on the first call. Every SUBMENU needs its END:
// without it buildMenu would take the rows of the next menu as its own. The final {End, nullptr}
// row, with its null object name, stops buildMenus after the popup's own END.
static const MainActions::Entry *menuTable()
{
    using Entry = MainActions::Entry;
    using C = MainCommand;
    // clang-format off
    static const Entry table[] = {
        SUBMENU("FileMenu", "&File"),
            ACTION("NewSelection", "&New CPU-Load Database ...", C::NewDatabase, "Ctrl+N"),
            ACTION("OpenSelection", "&Open CPU-Load Database ...", C::OpenDatabase, "Ctrl+O"),
            ACTION("ConnectSelection", "Connect to a Database Se&rver ...", C::ConnectServer),
            ACTION("CloseSelection", "&Close CPU-Load Database ...", C::CloseDatabase),
            SEPARATOR,
            // Export, send and publish stay disabled until an export engine fills them.
            SUBMENU("ExportMenu", "&Export"),
                ACTION("ExportMethods", "no export methods installed"),
            END,
            SUBMENU("SendTo", "Send to"),
                ACTION("SendToItem", "no items installed"),
            END,
            ACTION("PublishSelection", "Publish to the Web ..."),
            SEPARATOR,
            ACTION("PrintPreviewSelection", "Print Pre&view ..."),
            ACTION("PrintSelection", "&Print ...", C::None, "Ctrl+P"),
            SEPARATOR,
            ACTION("SettingsSelection", "&Settings ...", C::Settings),
            SEPARATOR,
            ACTION("ExitSelection", "E&xit", C::Exit, "Ctrl+Q"),
        END,
        SUBMENU("EditMenu", "&Edit"),
            ACTION("CopySelection", "&Copy Selection", C::Copy, "Ctrl+C"),
            ACTION("CopyAllSelection", "Copy &All", C::CopyAll),
        END,
        SUBMENU("DevicesMenu", "&Devices"),
            ACTION("AddDeviceSelection", "Add &Device ...", C::AddDevice, "Ins"),
            ACTION("EditDeviceSelection", "&Edit Device Details ...", C::EditDevice, "Ctrl+D"),
            ACTION("RemoveSelection", "Re&move Selected Devices", C::RemoveDevices, "Del"),
            SEPARATOR,
            ACTION("GraphSelection", "Historical &Graph ...", C::HistoricalGraph),
            SEPARATOR,
            ACTION("ProcessorSelection", "% &Load on each Processor ...", C::Processors),
            ACTION("ProcsSelection", "Running Processes ...", C::Processes),
            ACTION("SessionsSelection", "&Client Sessions ...", C::ClientSessions),
            ACTION("ServicesSelection", "&Services ...", C::Services),
            ACTION("PackagesSelection", "Software &Packages ...", C::Packages),
            SEPARATOR,
            SUBMENU("ToolsMenu", "&Tools"),
                ACTION("PingSelection", "&Ping ...", C::Ping),
                // Telnet and the sibling tools are connected by the tools module.
                ACTION("TelnetSelection", "&Telnet ..."),
            END,
        END,
        // The help pages and web pages are connected by the help module.
        SUBMENU("HelpMenu", "&Help"),
            ACTION("ContentsSelection", "&Contents ..."),
            // F1 is the help module's: it opens the page of the focused window.
            ACTION("HelpSelection", "&Help on Mirelant ..."),
            SEPARATOR,
            SUBMENU("WebMenu", "Tessaly &Web Site"),
                ACTION("UpdatesSelection", "&Software Updates ..."),
                ACTION("FAQSelection", "&Frequently Asked Questions ..."),
                SEPARATOR,
                ACTION("FeedbackSelection", "Provide Feed&back ..."),
            END,
            SEPARATOR,
            ACTION("AboutSelection", "&About Mirelant ...", C::About),
        END,
        SUBMENU("DevicePopup", ""),
            ACTION("CopyPopup", "&Copy", C::Copy),
            ACTION("EditDevicePopup", "&Edit Device Details ...", C::EditDevice),
            SEPARATOR,
            ACTION("AddDevicePopup", "&Add new Device ...", C::AddDevice),
            ACTION("DeletePopup", "&Delete Selected Nodes", C::RemoveDevices),
            SEPARATOR,
            ACTION("GraphPopup", "Historical &Graph ...", C::HistoricalGraph),
            SEPARATOR,
            ACTION("ProcessorPopup", "% &Load on each Processor ...", C::Processors),
            ACTION("ProcsPopup", "&Running Processes ...", C::Processes),
            ACTION("SessionsPopup", "&Client Sessions ...", C::ClientSessions),
            ACTION("ServicesPopup", "&Services ...", C::Services),
            ACTION("PackagesPopup", "&Installed Software Packages ...", C::Packages),
            SEPARATOR,
            // Filled from the Tools menu, entry for entry, each time it opens.
            SUBMENU("ToolsPopup", "&Tools"),
            END,
        END,
        {Entry::End, nullptr},
    };
    // clang-format on
    return table;
}

#undef ACTION
#undef SEPARATOR
#undef SUBMENU
#undef END

MainActions::MainActions(QWidget &owner, Handler handler)
    : mOwner(owner)
    , mHandler(std::move(handler))
{
}

QAction *MainActions::create(const QString &objectName, const QString &caption, MainCommand command)
{
    // The owner window is the parent, so the action is deleted with the window.
    auto *item = new QAction(caption, &mOwner);
    item->setObjectName(objectName);
    // The owner is the connection's context object, so the connection ends when the window is
    // destroyed. Rows with None stay unconnected until another module connects them.
    if (command != MainCommand::None)
        QObject::connect(item, &QAction::triggered, &mOwner, [this, command] { mHandler(command); });
    add(item);
    return item;
}

void MainActions::add(QAction *action)
{
    // QHash::insert replaces an earlier entry with the same name, so a later action with a
    // duplicate name hides the earlier one from action(), although both stay in their menus.
    mActions.insert(action->objectName(), action);
}

void MainActions::setEnabled(std::initializer_list<const char *> names, bool enabled) const
{
    // Names that were never recorded are skipped without notice. For a submenu the recorded entry
    // is its menu action, so disabling that name greys out the whole submenu.
    for (const char *name : names) {
        if (QAction *item = action(QString::fromLatin1(name)))
            item->setEnabled(enabled);
    }
}

// Takes rows until the End that closes this menu. entry is passed by reference and is left on that
// End, so the caller's loop increment steps past it. For example, File's Export submenu returns on
// its END, and File's loop then moves on to the "SendTo" row.
QMenu *MainActions::buildMenu(QMenu *menu, const Entry *&entry)
{
    for (; entry->kind != Entry::End; ++entry) {
        switch (entry->kind) {
        case Entry::Action: {
            QAction *item =
                create(QString::fromLatin1(entry->objectName), QString::fromLatin1(entry->caption), entry->command);
            if (entry->shortcut)
                item->setShortcut(QKeySequence(QString::fromLatin1(entry->shortcut)));
            menu->addAction(item);
            break;
        }
        case Entry::Separator:
            menu->addSeparator();
            break;
        case Entry::Submenu: {
            QMenu *sub = menu->addMenu(QString::fromLatin1(entry->caption));
            const QString name = QString::fromLatin1(entry->objectName);
            sub->setObjectName(name);
            sub->menuAction()->setObjectName(name);
            mActions.insert(name, sub->menuAction());
            mMenus.insert(name, sub);
            // ++entry moves onto the submenu's first child row. An empty submenu such as
            // "ToolsPopup" starts on its End, so the call returns at once without adding anything.
            buildMenu(sub, ++entry);
            break;
        }
        // Never reached, because the loop condition stops on End; the case keeps the switch
        // complete over every kind.
        case Entry::End:
            break;
        }
    }
    return menu;
}

void MainActions::buildMenus(QMenuBar &menuBar)
{
    // Each pass starts on an outermost submenu row. buildMenu leaves entry on that menu's End, and
    // the increment then lands on the next outermost row, or on the null-named last row after the
    // popup.
    for (const Entry *entry = menuTable(); entry->objectName; ++entry) {
        const QString name = QString::fromLatin1(entry->objectName);
        QMenu *menu = nullptr;
        // The popup is a free QMenu parented to the window, not a menu bar entry. Only its QMenu
        // is recorded, so action("DevicePopup") gives null while menu("DevicePopup") finds it.
        if (name == u"DevicePopup") {
            menu = new QMenu(&mOwner);
            mDevicePopup = menu;
        } else {
            // The caption keeps its & mnemonic, and the menu action is recorded so the whole menu
            // can be enabled or disabled by name.
            menu = menuBar.addMenu(QString::fromLatin1(entry->caption));
            mActions.insert(name, menu->menuAction());
            menu->menuAction()->setObjectName(name);
        }
        menu->setObjectName(name);
        mMenus.insert(name, menu);
        buildMenu(menu, ++entry);
    }
}
