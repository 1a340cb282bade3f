/*
 * Paginates and paints tables, plain text and drawings on a paged paint device, and renders
 * drawings into images. Each paint function builds a Pages helper, which measures the printable
 * area, the titles block and the footer. It then lays every page out before begin() is called, so
 * the total needed for "Page n of m" is known. Painting walks that layout, calling newPage()
 * between pages and frame() on each. drawingOf turns a QGraphicsWidget, a QWidget or a QImage into
 * a Drawing closure, which paintDrawing or renderImage call with the rectangle to fill.
 */
#include "gui/output/pagepainter.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace PagePainter {

namespace {

// Used only when the columns cannot be narrowed to fit. With a band 1000 pixels wide, no column
// keeps more than 400.
constexpr qreal kColumnCap = 0.4;   // share of the page width one column may take in a band
// Becomes the `minimum` given to fitColumns: the width of eight 'X' glyphs plus the cell padding
// and the slack point.
constexpr int kNarrowestColumn = 8; // characters a column keeps when the widest give up width

// The SansSerif style hint lets font matching fall back to any sans face when no family of that
// name is installed.
QFont font(qreal points, bool bold = false)
{
    QFont f(QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// The parts every page shares: the printable area, the titles on the first
// page, and the footer with the page number on each.
class Pages
{
public:
    // Coordinates are device pixels with (0,0) at the paint rectangle's corner, from
    // paintRectPixels at the device's logical DPI. mTitles is held by reference, so the titles
    // must outlive this object. The titles are measured here, without painting, so the layout can
    // reserve their height.
    Pages(QPagedPaintDevice &device, const ExportWriters::Titles &titles)
        : mDevice(device)
        , mTitles(titles)
    {
        const QPageLayout layout = device.pageLayout();
        mArea = QRectF(QPointF(0, 0), QSizeF(layout.paintRectPixels(device.logicalDpiX()).size()));
        const QFontMetricsF footer(font(7), &device);
        mFooterHeight = footer.height() * 2;
        mTitlesHeight = titlesBlock(nullptr);
    }

    QRectF area() const { return mArea; }
    qreal titlesHeight() const { return mTitlesHeight; }
    qreal footerHeight() const { return mFooterHeight; }

    // Call only after the layout is complete, because painting starts at once on the device's
    // first page.
    bool begin()
    {
        if (!mPainter.begin(&mDevice))
            return false;
        mPainter.setRenderHint(QPainter::Antialiasing);
        mPainter.setRenderHint(QPainter::TextAntialiasing);
        return true;
    }
    QPainter &painter() { return mPainter; }
    void newPage() { mDevice.newPage(); }
    void end() { mPainter.end(); }

    // Paints the titles (the first page) and the footer of page `page` of `count`.
    void frame(int page, int count)
    {
        // Only page 1 gets the titles, matching the layout code, which reserves titlesHeight on
        // the first page alone.
        if (page == 1)
            titlesBlock(&mPainter);
        mPainter.save();
        mPainter.setFont(font(7));
        mPainter.setPen(QColor(80, 80, 80));
        // The footer band is two 7-point lines high, but text goes only in its lower half; the
        // upper half stays free as a gap because the layouts subtract the whole band.
        const QRectF footer(mArea.left(), mArea.bottom() - mFooterHeight / 2, mArea.width(), mFooterHeight / 2);
        mPainter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, mTitles.footer);
        mPainter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter,
                          QStringLiteral("Page %1 of %2").arg(page).arg(count));
        mPainter.restore();
    }

private:
    // Height of the titles; paints them when given a painter.
    qreal titlesBlock(QPainter *painter)
    {
        // Each non-empty line adds its wrapped height plus a gap of 0.3 of its own line height.
        // With every text empty y stays 0 and the titles take no space at all.
        qreal y = 0;
        struct Line
        {
            const QString &text;
            QFont font;
        };
        const Line lines[] = {{mTitles.title, font(14, true)},
                              {mTitles.subTitle, font(10)},
                              {mTitles.paragraph, font(9)}};
        for (const Line &line : lines) {
            if (line.text.isEmpty())
                continue;
            const QFontMetricsF metrics(line.font, &mDevice);
            // The 1e6 height leaves room for any number of wrapped lines, so only the width limits
            // the measured box.
            const QRectF box = metrics.boundingRect(QRectF(0, 0, mArea.width(), 1e6), Qt::TextWordWrap, line.text);
            if (painter) {
                painter->setFont(line.font);
                painter->setPen(Qt::black);
                painter->drawText(QRectF(mArea.left(), mArea.top() + y, mArea.width(), box.height()),
                                  Qt::TextWordWrap, line.text);
            }
            y += box.height() + metrics.height() * 0.3;
        }
        // Half a 9-point line separates the titles from what follows.
        return y > 0 ? y + QFontMetricsF(font(9), &mDevice).height() * 0.5 : 0;
    }

    QPagedPaintDevice &mDevice;
    const ExportWriters::Titles &mTitles;
    QPainter mPainter;
    QRectF mArea;
    qreal mFooterHeight = 0;
    qreal mTitlesHeight = 0;
};

// One printed page of a table: a band of columns and a run of rows.
struct TablePage
{
    int band;
    int firstRow;
    int endRow;
};

} // namespace

// Example: wanted {100, 300, 500}, available 600, minimum 80. The total of 900 is too wide, but
// the floor of 240 fits. The search finds the level L where 100 + L + L = 600, so L = 250, giving
// {100, 250, 250}.
std::vector<qreal> fitColumns(const std::vector<qreal> &wanted, qreal available, qreal minimum)
{
    qreal total = 0;
    qreal floor = 0;
    qreal widest = 0;
    for (const qreal width : wanted) {
        total += width;
        // The floor is the narrowest the table could become: every column cut to `minimum`, or
        // kept at its own width when that is smaller.
        floor += std::min(width, minimum);
        widest = std::max(widest, width);
    }
    if (total <= available)
        return wanted;
    if (floor > available)
        return {};
    // The widest columns are cut to one level: the highest that fits.
    qreal low = minimum;
    qreal high = widest;
    // Sixty halvings shrink the interval far below a pixel. `low` always holds a level whose sum
    // fits: it starts at `minimum`, whose sum is the floor. Returning it therefore never exceeds
    // `available`.
    for (int step = 0; step < 60; ++step) {
        const qreal level = (low + high) / 2;
        qreal sum = 0;
        for (const qreal width : wanted)
            sum += std::min(width, level);
        (sum <= available ? low : high) = level;
    }
    std::vector<qreal> fitted;
    fitted.reserve(wanted.size());
    for (const qreal width : wanted)
        fitted.push_back(std::min(width, low));
    return fitted;
}

void setOrientation(QPagedPaintDevice &device, int orientation)
{
    QPageLayout layout = device.pageLayout();
    // Millimetre units are set before the margins, so the margins are 15 mm on each side.
    layout.setOrientation(orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait);
    layout.setUnits(QPageLayout::Millimeter);
    layout.setMargins(QMarginsF(15, 15, 15, 15));
    device.setPageLayout(layout);
}

int paintTable(QPagedPaintDevice &device, const ExportWriters::Titles &titles, const ExportWriters::Table &table)
{
    Pages pages(device, titles);
    const QFont cellFont = font(8);
    const QFont headerFont = font(8, true);
    const QFontMetricsF cell(cellFont, &device);
    const QFontMetricsF header(headerFont, &device);
    const qreal pad = cell.height() * 0.25;
    const qsizetype columns = table.captions.size();
    const qsizetype rows = table.rows.size();

    // Natural widths.
    std::vector<qreal> natural(std::size_t(columns), 0);
    // Caches one measured width per cell, at index r * columns + c. It is 0 for empty or missing
    // cells and negative for text with line breaks; that text holds the magnitude of its widest
    // line. Painting reuses these values instead of measuring again.
    std::vector<float> textWidth(std::size_t(columns * rows), 0);
    for (qsizetype c = 0; c < columns; ++c)
        natural[std::size_t(c)] = header.horizontalAdvance(table.captions.at(c));
    for (qsizetype r = 0; r < rows; ++r) {
        const QStringList &row = table.rows.at(r);
        // Cells past the last caption are ignored; short rows leave their missing cells at 0.
        for (qsizetype c = 0; c < columns && c < row.size(); ++c) {
            const QString &text = row.at(c);
            qreal width = 0;
            if (text.contains(QLatin1Char('\n'))) {
                for (const QString &line : text.split(QLatin1Char('\n')))
                    width = std::max(width, cell.horizontalAdvance(line));
                width = -width; // marks a text with line breaks
            } else if (!text.isEmpty()) {
                width = cell.horizontalAdvance(text);
            }
            textWidth[std::size_t(r * columns + c)] = float(width);
            natural[std::size_t(c)] = std::max(natural[std::size_t(c)], std::abs(width));
        }
    }
    // A point of slack, so that a text measured to fit is not wrapped by rounding.
    for (qreal &width : natural)
        width += 2 * pad + 1;

    // The text stays readable: the widest columns wrap so that the table fits
    // the page; when it cannot, bands of columns, the long ones capped.
    const qreal bandWidth = pages.area().width();
    // A column is never narrowed below the width of eight characters.
    const qreal narrowest = cell.horizontalAdvance(QString(kNarrowestColumn, QLatin1Char('X'))) + 2 * pad + 1;
    std::vector<std::vector<int>> bands(1);
    // When fitting succeeds, one band holds all columns at the fitted widths; otherwise columns
    // are capped and packed greedily into bands.
    if (std::vector<qreal> fitted = fitColumns(natural, bandWidth, narrowest); !fitted.empty()) {
        natural = std::move(fitted);
        for (int c = 0; c < int(columns); ++c)
            bands.back().push_back(c);
    } else {
        const qreal cap = bandWidth * kColumnCap;
        for (qreal &width : natural)
            width = std::min(width, cap);
        qreal used = 0;
        for (int c = 0; c < int(columns); ++c) {
            const qreal width = natural[std::size_t(c)];
            // Half a pixel of tolerance absorbs rounding. Checking for an empty band guarantees
            // each band takes at least one column.
            if (!bands.back().empty() && used + width > bandWidth + 0.5) {
                bands.emplace_back();
                used = 0;
                // The first column names the rows: repeat it while it leaves room.
                if (c > 0 && natural[0] + width <= bandWidth / 2) {
                    bands.back().push_back(0);
                    used = natural[0];
                }
            }
            bands.back().push_back(c);
            used += width;
        }
    }

    // A cell takes one line only when it has no line break and its measured width fits inside the
    // padding. Anything else is measured with word wrapping, which also counts its explicit line
    // breaks.
    auto cellHeight = [&](qsizetype r, int c, const QString &text) {
        const qreal avail = natural[std::size_t(c)] - 2 * pad;
        const float width = textWidth[std::size_t(r * columns + c)];
        if (width >= 0 && width <= avail)
            return cell.height();
        return cell.boundingRect(QRectF(0, 0, avail, 1e6), Qt::TextWordWrap, text).height();
    };
    // Heights are kept per band, since each band holds different columns. A row is at least one
    // line high plus padding above and below.
    auto rowHeight = [&](const std::vector<int> &band, qsizetype r) {
        qreal height = cell.height();
        const QStringList &row = table.rows.at(r);
        for (int c : band) {
            if (c < row.size() && !row.at(c).isEmpty())
                height = std::max(height, cellHeight(r, c, row.at(c)));
        }
        return height + 2 * pad;
    };
    // Captions wrap too, so a narrowed column can make the header taller.
    auto headerHeight = [&](const std::vector<int> &band) {
        qreal height = header.height();
        for (int c : band) {
            height = std::max(height, header.boundingRect(QRectF(0, 0, natural[std::size_t(c)] - 2 * pad, 1e6),
                                                          Qt::TextWordWrap, table.captions.at(c))
                                          .height());
        }
        return height + 2 * pad;
    };

    // Pagination, band after band.
    std::vector<std::vector<qreal>> heights(bands.size());
    std::vector<TablePage> layout;
    // The footer band is excluded; the header row is counted on every page below.
    const qreal pageHeight = pages.area().height() - pages.footerHeight();
    for (std::size_t b = 0; b < bands.size(); ++b) {
        heights[b].resize(std::size_t(rows));
        for (qsizetype r = 0; r < rows; ++r)
            heights[b][std::size_t(r)] = rowHeight(bands[b], r);
        const qreal head = headerHeight(bands[b]);
        qsizetype r = 0;
        // A do-while gives every band at least one page, so a table without rows still prints its
        // header.
        do {
            // Only the first page of the whole document, not the first of each band, reserves room
            // for the titles.
            qreal y = (layout.empty() ? pages.titlesHeight() : 0) + head;
            const qsizetype first = r;
            // The r == first test puts at least one row on every page. A row taller than the page
            // then overflows it instead of looping forever.
            while (r < rows && (r == first || y + heights[b][std::size_t(r)] <= pageHeight)) {
                y += heights[b][std::size_t(r)];
                ++r;
            }
            layout.push_back({int(b), int(first), int(r)});
        } while (r < rows);
    }

    // Returns 0 pages when the device cannot be painted on; the layout work is then discarded.
    if (!pages.begin())
        return 0;
    QPainter &p = pages.painter();
    const int count = int(layout.size());
    const QPen gridPen(QColor(170, 170, 170), 0);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            pages.newPage();
        pages.frame(i + 1, count);
        const TablePage &page = layout[std::size_t(i)];
        const std::vector<int> &band = bands[std::size_t(page.band)];
        p.save();
        p.translate(pages.area().topLeft());
        qreal y = i == 0 ? pages.titlesHeight() : 0;
        // Header row.
        const qreal head = headerHeight(band);
        qreal x = 0;
        p.setFont(headerFont);
        for (int c : band) {
            const QRectF box(x, y, natural[std::size_t(c)], head);
            p.fillRect(box, QColor(228, 228, 228));
            p.setPen(gridPen);
            p.drawRect(box);
            p.setPen(Qt::black);
            p.drawText(box.adjusted(pad, pad, -pad, -pad), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                       table.captions.at(c));
            x += natural[std::size_t(c)];
        }
        y += head;
        p.setFont(cellFont);
        for (int r = page.firstRow; r < page.endRow; ++r) {
            const qreal height = heights[std::size_t(page.band)][std::size_t(r)];
            const QStringList &row = table.rows.at(r);
            x = 0;
            for (int c : band) {
                const QRectF box(x, y, natural[std::size_t(c)], height);
                // Striping follows the absolute row index, so the pattern continues across page
                // breaks.
                if (r % 2 == 1)
                    p.fillRect(box, QColor(244, 244, 244));
                p.setPen(gridPen);
                p.drawRect(box);
                if (c < row.size() && !row.at(c).isEmpty()) {
                    // Columns without an entry in rightAligned are left aligned.
                    const bool right = c < table.rightAligned.size() && table.rightAligned.at(c);
                    p.setPen(Qt::black);
                    // Only texts that need it go through the (slower) wrapping layout.
                    const float width = textWidth[std::size_t(qsizetype(r) * columns + c)];
                    const bool fits = width >= 0 && width <= natural[std::size_t(c)] - 2 * pad;
                    p.drawText(box.adjusted(pad, pad, -pad, -pad),
                               (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop
                                   | (fits ? Qt::TextSingleLine : Qt::TextWordWrap),
                               row.at(c));
                }
                x += natural[std::size_t(c)];
            }
            y += height;
        }
        p.restore();
    }
    pages.end();
    return count;
}

int paintText(QPagedPaintDevice &device, const ExportWriters::Titles &titles, const QString &text)
{
    Pages pages(device, titles);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPointSizeF(9);
    const QFontMetricsF metrics(mono, &device);
    const qreal width = pages.area().width();
    const qreal bottom = pages.area().height() - pages.footerHeight();

    QString flat = text;
    // CR LF and lone CR both become LF before splitting, so each source line is measured once.
    flat.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = flat.split(QLatin1Char('\n'));
    struct Placed
    {
        int page;
        qreal y;
        qreal height;
    };
    std::vector<Placed> placed;
    placed.reserve(std::size_t(lines.size()));
    int page = 1;
    qreal y = pages.titlesHeight();
    for (const QString &line : lines) {
        // Each line wraps at any character across the full width; an empty line still takes one
        // line of height.
        const qreal height = line.isEmpty() ? metrics.height()
                                            : metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWrapAnywhere, line)
                                                  .height();
        // The y > 0 test keeps a line taller than a whole page at the top of its page, avoiding an
        // empty page before it.
        if (y + height > bottom && y > 0) {
            ++page;
            y = 0;
        }
        placed.push_back({page, y, height});
        y += height;
    }

    if (!pages.begin())
        return 0;
    QPainter &p = pages.painter();
    // `page` now holds the last page number, which is the total shown in each footer.
    pages.frame(1, page);
    p.setFont(mono);
    int current = 1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Placed &where = placed[std::size_t(i)];
        if (where.page != current) {
            pages.newPage();
            current = where.page;
            pages.frame(current, page);
            p.setFont(mono);
        }
        p.setPen(Qt::black);
        p.drawText(QRectF(pages.area().left(), pages.area().top() + where.y, width, where.height),
                   Qt::TextWrapAnywhere, lines.at(i));
    }
    pages.end();
    return page;
}

int paintDrawing(QPagedPaintDevice &device, const ExportWriters::Titles &titles, QSizeF aspect,
                 const Drawing &drawing)
{
    Pages pages(device, titles);
    QRectF space = pages.area();
    space.setTop(space.top() + pages.titlesHeight());
    space.setBottom(space.bottom() - pages.footerHeight());
    // Example: space 1000 by 600 with aspect 4 by 3 gives 800 by 600, placed 100 from the left and
    // against the top.
    QSizeF size = aspect.isEmpty() ? space.size() : aspect.scaled(space.size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF(space.left() + (space.width() - size.width()) / 2, space.top()), size);
    if (!pages.begin())
        return 0;
    pages.frame(1, 1);
    drawing(pages.painter(), target);
    pages.end();
    return 1;
}

Drawing drawingOf(QObject *source, QSize size)
{
    // The closure keeps a raw pointer, so the item must outlive the Drawing.
    if (auto *item = qobject_cast<QGraphicsWidget *>(source)) {
        return [item, size](QPainter &painter, const QRectF &target) {
            QGraphicsScene *scene = item->scene();
            QGraphicsScene own;
            if (!scene) {
                // An item without a scene is borrowed into a scene on the stack. It is removed
                // again before that scene is destroyed, because a QGraphicsScene deletes its items
                // when destroyed.
                own.addItem(item);
                scene = &own;
            }
            const QRectF oldGeometry = item->geometry();
            // The item is laid out at `size` only for this render; its old geometry is put back
            // afterwards.
            item->setGeometry(QRectF(oldGeometry.topLeft(), QSizeF(size)));
            if (item->layout())
                item->layout()->activate();
            // Charts lay their axes and series out on posted events.
            QCoreApplication::sendPostedEvents();
            // The caller already chose the target's proportions, so the source is stretched to it
            // exactly.
            scene->render(&painter, target, item->sceneBoundingRect(), Qt::IgnoreAspectRatio);
            item->setGeometry(oldGeometry);
            if (scene == &own)
                own.removeItem(item);
            // Lets the layout react to the restored geometry before control returns.
            QCoreApplication::sendPostedEvents();
        };
    }
    if (auto *widget = qobject_cast<QWidget *>(source)) {
        return [widget](QPainter &painter, const QRectF &target) {
            // An unsized widget falls back to its size hint; if that is empty too, nothing is
            // drawn.
            const QSize natural = widget->size().isEmpty() ? widget->sizeHint() : widget->size();
            if (natural.isEmpty())
                return;
            painter.save();
            painter.translate(target.topLeft());
            painter.scale(target.width() / natural.width(), target.height() / natural.height());
            // Only DrawChildren is passed, so the widget's window background is not painted; the
            // scale set above maps its natural size onto the target.
            widget->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            painter.restore();
        };
    }
    return {};
}

Drawing drawingOf(const QImage &image)
{
    return [image](QPainter &painter, const QRectF &target) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    };
}

QImage renderImage(const Drawing &drawing, QSize size)
{
    // The image is filled white first because RGB32 has no transparency to fall back on.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawing(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

} // namespace PagePainter
