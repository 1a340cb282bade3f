/*
 * Converts a widget's position and size between screen pixels and twips, 1440 to the inch, using
 * the logical DPI of the screen the widget is on, or of the primary screen when it has none. The
 * getters report the frame position, the inner size and the window state in those units; move and
 * maximise apply stored values back. The two free functions wrap a widget in a WidgetPlacement and
 * pass it to the overloads that take a placement, restoring against the screen's rectangle in
 * twips.
 */
#include "gui/common/widgetplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwipsPerInch = 1440.0;

int scale(int value, double factor)
{
    // Rounds to the nearest integer, halves away from zero: at 96 DPI, 10 twips are 0.667 px and
    // become 1.
    return int(std::lround(value * factor));
}

} // namespace

WidgetPlacement::WidgetPlacement(QWidget *widget)
    : mWidget(widget)
{
}

QScreen *WidgetPlacement::screen() const
{
    QScreen *screen = mWidget->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

int WidgetPlacement::toTwipsX(int pixels) const
{
    // At 96 logical DPI one pixel is 1440 / 96 = 15 twips, so 100 px give 1500 twips.
    return scale(pixels, kTwipsPerInch / screen()->logicalDotsPerInchX());
}

int WidgetPlacement::toTwipsY(int pixels) const
{
    return scale(pixels, kTwipsPerInch / screen()->logicalDotsPerInchY());
}

int WidgetPlacement::toPixelsX(int twips) const
{
    return scale(twips, screen()->logicalDotsPerInchX() / kTwipsPerInch);
}

int WidgetPlacement::toPixelsY(int twips) const
{
    return scale(twips, screen()->logicalDotsPerInchY() / kTwipsPerInch);
}

QString WidgetPlacement::placementName() const
{
    return mWidget->objectName();
}

// Position is the outer (frame) position, size the inner size: the pair that
// move() and resize() take back, so a saved placement comes back unchanged.
int WidgetPlacement::left() const
{
    return toTwipsX(mWidget->pos().x());
}

int WidgetPlacement::top() const
{
    return toTwipsY(mWidget->pos().y());
}

int WidgetPlacement::width() const
{
    return toTwipsX(mWidget->width());
}

int WidgetPlacement::height() const
{
    return toTwipsY(mWidget->height());
}

PlacementState WidgetPlacement::state() const
{
    if (mWidget->isMinimized())
        return PlacementState::Minimised;
    if (mWidget->isMaximized())
        return PlacementState::Maximised;
    return PlacementState::Normal;
}

void WidgetPlacement::move(int left, int top, int width, int height)
{
    // Minimised and maximised are cleared first so the geometry lands on the normal window; other
    // state bits are kept.
    mWidget->setWindowState(mWidget->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    mWidget->move(toPixelsX(left), toPixelsY(top));
    // Each side is kept at 1 pixel or more, so a zero or tiny stored size still gives a non-empty
    // window.
    mWidget->resize(std::max(toPixelsX(width), 1), std::max(toPixelsY(height), 1));
}

void WidgetPlacement::maximise()
{
    // Swaps minimised for maximised and keeps the other state bits.
    mWidget->setWindowState((mWidget->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

QRect WidgetPlacement::screenTwips() const
{
    const QRect pixels = screen()->geometry();
    // The screen's origin is converted too, so a screen placed beside another keeps its offset in
    // twips.
    return QRect(toTwipsX(pixels.x()), toTwipsY(pixels.y()), toTwipsX(pixels.width()), toTwipsY(pixels.height()));
}

void RestoreFormPlacement(QWidget *widget, const QString &nameSuffix, bool keepDesignPosition)
{
    WidgetPlacement window(widget);
    // Restores against the whole geometry of the widget's current screen.
    RestoreFormPlacement(window, nameSuffix, keepDesignPosition, window.screenTwips());
}

void SaveFormPlacement(QWidget *widget, const QString &nameSuffix)
{
    const WidgetPlacement window(widget);
    SaveFormPlacement(window, nameSuffix);
}
