#pragma once

#include <QAbstractTableModel>
#include <QList>

class AlertEvaluator;
class NetDevices;

// The devices with a standing alert or a maintenance window, one row each:
// device, alert, since, acknowledged, maintenance end. reload() reads the
// evaluator afresh (the window calls it on every alert event).
class AlertListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { DeviceColumn, AlertColumn, SinceColumn, AcknowledgedColumn, MaintenanceColumn, ColumnCount };
    static constexpr int DeviceIdRole = Qt::UserRole + 1;

    AlertListModel(const AlertEvaluator &alerts, const NetDevices &devices, QObject *parent = nullptr);

    void reload();
    qint32 deviceAt(int row) const;
    int rowOf(qint32 deviceId) const { return int(mIds.indexOf(deviceId)); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const AlertEvaluator &mAlerts;
    const NetDevices &mDevices;
    QList<qint32> mIds;
};
