#pragma once

#include <QIcon>
#include <QStringList>

// The program's own pictures: its application icon (drawn for Mirelant) and
// the toolbar's command icons.
//
// A toolbar icon comes from the desktop's icon theme under its freedesktop
// name, so the toolbar looks like the rest of the desktop; where the theme has
// none of the names, our own drawing stands in. Every icon is rendered from
// vector drawings at the sizes asked for, so no icon plug-in is needed.
namespace AppIcons {

// The icon of the program's windows and of its desktop entry.
QIcon application();

enum class Command { Export, Print, Add, Refresh, Tools, Settings, Help };

// The icon of a toolbar command: the theme's, else our drawing.
QIcon toolbar(Command command);

// The freedesktop icon names tried for a command, best first.
QStringList themeNames(Command command);

// Our drawing for a command, whatever the theme holds.
QIcon drawn(Command command);

// The resource path of the application icon's drawing (also installed as the
// desktop icon).
QString applicationDrawing();

} // namespace AppIcons
