#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>

#include <functional>
#include <vector>

#include "core/export/exportwriters.h"

class QObject;
class QPagedPaintDevice;
class QPainter;

// Lays printed pages out and paints them on a printer or a PDF writer:
// titles on the first page, a footer and "Page n of m" on every page.
//
// A table repeats its header row on every page and keeps its text at 8
// points. When it is wider than the page its widest columns give up width
// (their cells wrap) until it fits; a table that does not fit even so is cut
// into bands of columns, each printed on its own pages with the first column
// repeated.
//
// A drawing (chart or picture) fills the space below the titles at its own
// aspect ratio.
namespace PagePainter {

// Draws a drawable source into `target`, laid out at `logicalSize`.
using Drawing = std::function<void(QPainter &painter, const QRectF &target)>;

// Orientation 2 is landscape, anything else portrait.
void setOrientation(QPagedPaintDevice &device, int orientation);

// The widths of columns that would like `wanted` on a line `available`
// wide: all of them when they fit; else the narrow ones keep theirs and the
// wide ones share the rest equally, none below `minimum` (or its own width
// when that is less). Empty when not even that fits.
std::vector<qreal> fitColumns(const std::vector<qreal> &wanted, qreal available, qreal minimum);

// Each returns the number of pages painted (0 when painting failed).
int paintTable(QPagedPaintDevice &device, const ExportWriters::Titles &titles, const ExportWriters::Table &table);
int paintText(QPagedPaintDevice &device, const ExportWriters::Titles &titles, const QString &text);
int paintDrawing(QPagedPaintDevice &device, const ExportWriters::Titles &titles, QSizeF aspect,
                 const Drawing &drawing);

// A drawing of a chart item (a QGraphicsWidget such as a QChart) or a widget,
// laid out at `size` and scaled into the target. Null when the object is
// neither.
Drawing drawingOf(QObject *source, QSize size);
// The drawing of a picture, scaled into the target.
Drawing drawingOf(const QImage &image);

// A white image of `size` with the drawing in it.
QImage renderImage(const Drawing &drawing, QSize size);

} // namespace PagePainter
