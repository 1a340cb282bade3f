#pragma once

#include "core/history/graphperiod.h"

#include <QAbstractTableModel>
#include <QList>

// The chart's points as a table: the begin and end of each bucket in the user's
// short date and time, and its average load ("no data" for a gap).
class GraphPointsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Begin, End, Load, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setPoints(const PlotRange &range, const QList<float> &points);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    PlotRange mRange;
    QList<float> mPoints;
};
