/*
 * Produces the program's icons by rasterising SVG drawings from compiled-in resources, and picks
 * toolbar icons from the desktop's theme first. renderDrawing turns one drawing into a QIcon
 * holding a pixmap at each size in iconSizes, registering the resources before its first render.
 * Each command maps to a drawing name and to an ordered list of theme names; toolbar tries the
 * theme names in that order and uses the drawing only when none exists. The application icon is
 * rendered once and reused.
 */
#include "gui/common/appicons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The resources live in a static library: their registration has to be
// pulled in by name.
static void initIconResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this free function.
    Q_INIT_RESOURCE(appicons);
}

namespace AppIcons {

namespace {

// Sizes a desktop asks for: menus, toolbars, task bars, launchers.
constexpr int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QIcon renderDrawing(const QString &resource)
{
    // The comma expression registers the resources once, on the first render, before the renderer
    // opens a resource path.
    static const bool registered = (initIconResources(), true);
    Q_UNUSED(registered);
    QSvgRenderer renderer(resource);
    QIcon icon;
    // A missing or unreadable drawing gives a null QIcon rather than blank pixmaps.
    if (!renderer.isValid())
        return icon;
    for (const int size : iconSizes) {
        QPixmap pixmap(size, size);
        // The pixmap starts transparent so the parts the drawing leaves unpainted stay
        // see-through.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        // The painter is ended before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QString drawingName(Command command)
{
    switch (command) {
    case Command::Export: return QStringLiteral("export");
    case Command::Print: return QStringLiteral("print");
    case Command::Add: return QStringLiteral("add");
    case Command::Refresh: return QStringLiteral("refresh");
    case Command::Tools: return QStringLiteral("tools");
    case Command::Settings: return QStringLiteral("settings");
    case Command::Help: return QStringLiteral("help");
    }
    // Only a value outside the enum reaches this, giving an empty drawing name.
    return {};
}

} // namespace

QString applicationDrawing()
{
    return QStringLiteral(":/mirelant/icons/mirelant.svg");
}

QIcon application()
{
    // Rendered on the first call; later calls return the same icon.
    static const QIcon icon = renderDrawing(applicationDrawing());
    return icon;
}

QStringList themeNames(Command command)
{
    switch (command) {
    case Command::Export: return {QStringLiteral("document-export"), QStringLiteral("document-send")};
    case Command::Print: return {QStringLiteral("document-print")};
    case Command::Add: return {QStringLiteral("list-add")};
    case Command::Refresh: return {QStringLiteral("view-refresh")};
    case Command::Tools: return {QStringLiteral("applications-utilities"), QStringLiteral("applications-system")};
    case Command::Settings: return {QStringLiteral("preferences-system"), QStringLiteral("preferences-other")};
    case Command::Help: return {QStringLiteral("help-contents"), QStringLiteral("help-browser")};
    }
    return {};
}

QIcon drawn(Command command)
{
    return renderDrawing(QStringLiteral(":/mirelant/icons/") + drawingName(command) + QStringLiteral(".svg"));
}

QIcon toolbar(Command command)
{
    // The first name the theme has wins, in the listed order.
    for (const QString &name : themeNames(command)) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return drawn(command);
}

} // namespace AppIcons
