/*
 * Table model over a plot range and its list of bucket loads. setPoints swaps both in under one
 * model reset. When a view asks for a row, its begin and end times are computed from the range by
 * row number.
 */
#include "gui/graphs/graphpointsmodel.h"

#include "core/history/loadhistory.h"
#include "core/history/userdatetime.h"

#include <QLocale>

void GraphPointsModel::setPoints(const PlotRange &range, const QList<float> &points)
{
    beginResetModel();
    mRange = range;
    mPoints = points;
    endResetModel();
}

int GraphPointsModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has children, one row per point.
    return parent.isValid() ? 0 : int(mPoints.size());
}

int GraphPointsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant GraphPointsModel::data(const QModelIndex &index, int role) const
{
    // Rows past the end of the list give an empty value instead of reading out of bounds.
    if (!index.isValid() || index.row() >= mPoints.size())
        return {};
    const float load = mPoints.at(index.row());
    // Only the load column is right-aligned, so its numbers line up.
    if (role == Qt::TextAlignmentRole)
        return index.column() == Load ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Begin:
        return UserDateTime::FormatShort(mRange.pointBegin(index.row()), QLocale());
    case End:
        return UserDateTime::FormatShort(mRange.pointEnd(index.row()), QLocale());
    case Load:
        // One decimal in the user's locale; for example, 42.26 shows as 42.3.
        return LoadHistory::isGap(load) ? QStringLiteral("no data") : QLocale().toString(double(load), 'f', 1);
    default:
        return {};
    }
}

QVariant GraphPointsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case Begin:
        return QStringLiteral("From");
    case End:
        return QStringLiteral("To");
    case Load:
        return QStringLiteral("% Load");
    default:
        return {};
    }
}
