/*
 * Paints a cell with a positive flood value in three layers. The style draws the background,
 * selection and focus. A bar then covers the cell's flood share of the inner width. Last comes the
 * text, elided and coloured by the palette. A cell with no flood, or a flood of zero, is handed
 * unchanged to the standard delegate.
 */
#include "gui/views/floodbardelegate.h"

#include "gui/views/mibtablemodel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <algorithm>

void FloodBarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const double flood = index.data(MibTableModel::FloodRole).toDouble();
    // Zero or negative floods, including cells that never had one set, get the standard painting.
    if (flood <= 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();

    // Background, selection and focus without the text.
    const QString text = opt.text;
    // The text is kept aside and cleared, so the style does not draw it under the bar.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    QColor color = index.data(MibTableModel::FloodColorRole).value<QColor>();
    if (!color.isValid())
        color = QColor(200, 200, 255);
    // The bar sits 1 px in from the sides and 2 px from the top and bottom, so the grid lines stay
    // visible.
    QRect bar = opt.rect.adjusted(1, 2, -1, -2);
    // The share is capped at 100 %, with a floor of 1 px. With 100 px inside, a flood of 37 gives
    // 37 px, and a flood of 0.2 still shows 1 px.
    bar.setWidth(std::max(1, int(bar.width() * std::min(flood, 100.0) / 100.0)));
    painter->fillRect(bar, color);

    opt.text = text;
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    // Selected cells take the highlighted-text colour so the number stays readable over the
    // selection.
    const bool selected = opt.state & QStyle::State_Selected;
    painter->save();
    painter->setFont(opt.font);
    const QString shown = opt.fontMetrics.elidedText(text, opt.textElideMode, textRect.width());
    style->drawItemText(painter, textRect, int(opt.displayAlignment), opt.palette, opt.state & QStyle::State_Enabled,
                        shown, selected ? QPalette::HighlightedText : QPalette::Text);
    painter->restore();
}
