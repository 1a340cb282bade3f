#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>

#include <functional>

#include "core/export/exportwriters.h"

class QObject;
class QPagedPaintDevice;
class QPainter;

// Lays printed pages out and paints them on a printer or a PDF writer:
// titles on the first page, a footer and "Page n of m" on every page.
//
// A table repeats its header row on every page. When it is wider than the
// page it is scaled down, to no less than 60 %; a table wider still is cut
// into bands of columns, each printed on its own pages with the first column
// repeated. Cells wrap at their column's width and long columns are capped,
// so one long description cannot push the others off the page.
//
// A drawing (chart or picture) fills the space below the titles at its own
// aspect ratio.
namespace PagePainter {

// Draws a drawable source into `target`, laid out at `logicalSize`.
using Drawing = std::function<void(QPainter &painter, const QRectF &target)>;

// Orientation 2 is landscape, anything else portrait.
void setOrientation(QPagedPaintDevice &device, int orientation);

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
