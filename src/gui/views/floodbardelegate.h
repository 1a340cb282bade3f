#pragma once

#include <QStyledItemDelegate>

// Draws a cell of a MIB table grid: its background and selection as the
// style does, then the flood bar (MibTableModel::FloodRole percent of the
// cell's width in FloodColorRole), then the text on top, so the bar never
// hides the number it stands for.
class FloodBarDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
