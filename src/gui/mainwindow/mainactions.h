#pragma once

#include <QHash>
#include <QKeySequence>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// What a menu entry, toolbar button or popup entry of the main window does.
enum class MainCommand {
    None, // wired by another module (help pages, device tools) or filled later
    NewDatabase,
    OpenDatabase,
    ConnectServer,
    CloseDatabase,
    Settings,
    Exit,
    Copy,
    CopyAll,
    AddDevice,
    EditDevice,
    RemoveDevices,
    HistoricalGraph,
    Processors,
    Processes,
    ClientSessions,
    Services,
    Packages,
    Ping,
    Refresh,
    About,
};

// The main window's menus and popups, built from one table. Every entry is a
// QAction named by its object name (tests and the help and tools modules find
// them by it); a triggered entry calls the handler with its command.
class MainActions
{
public:
    using Handler = std::function<void(MainCommand)>;

    MainActions(QWidget &owner, Handler handler);

    // Builds the menu bar's menus and the device popup.
    void buildMenus(QMenuBar &menuBar);
    QMenu *devicePopup() const { return mDevicePopup; }

    // The entry with this object name (menus and submenus included), or null.
    QAction *action(const QString &objectName) const { return mActions.value(objectName); }
    QMenu *menu(const QString &objectName) const { return mMenus.value(objectName); }
    // Records an action made elsewhere (the toolbar's buttons) under its object name.
    void add(QAction *action);
    // An action that runs `command` when triggered, recorded under `objectName`.
    QAction *create(const QString &objectName, const QString &caption, MainCommand command);

    // Enables or disables the named entries.
    void setEnabled(std::initializer_list<const char *> names, bool enabled) const;

    // One row of the menu table.
    struct Entry;

private:
    QMenu *buildMenu(QMenu *menu, const Entry *&entry);

    QWidget &mOwner;
    Handler mHandler;
    QMenu *mDevicePopup = nullptr;
    QHash<QString, QAction *> mActions;
    QHash<QString, QMenu *> mMenus;
};
