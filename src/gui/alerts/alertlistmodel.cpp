/*
 * Presents the devices the alert evaluator reports as active, plus any in maintenance, as a flat
 * five-column table. reload() rebuilds the id list inside a model reset. On every call, data()
 * reads each row's state from the evaluator and its name from the device collection.
 */
#include "gui/alerts/alertlistmodel.h"

#include "core/alerts/alertevaluator.h"
#include "core/common/clock.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "gui/alerts/alertcolours.h"

#include <QLocale>

AlertListModel::AlertListModel(const AlertEvaluator &alerts, const NetDevices &devices, QObject *parent)
    : QAbstractTableModel(parent)
    , mAlerts(alerts)
    , mDevices(devices)
{
    reload();
}

void AlertListModel::reload()
{
    beginResetModel();
    // Active devices come first in the evaluator's order, then devices in maintenance in the
    // collection's order; a device with both appears once.
    mIds = mAlerts.activeDevices();
    for (const NetDevice *device : mDevices) {
        if (!mIds.contains(device->ID()) && mAlerts.inMaintenance(device->ID()))
            mIds.append(device->ID());
    }
    endResetModel();
}

qint32 AlertListModel::deviceAt(int row) const
{
    // 0 stands for no device when the row is out of range.
    return row >= 0 && row < mIds.size() ? mIds.at(row) : 0;
}

int AlertListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so any valid parent gives 0.
    return parent.isValid() ? 0 : int(mIds.size());
}

int AlertListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AlertListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= mIds.size())
        return {};
    const qint32 id = mIds.at(index.row());
    const AlertState state = mAlerts.state(id);
    // The id role answers for any column, so a view can read the device from whichever cell was
    // chosen.
    if (role == DeviceIdRole)
        return id;
    if (role == Qt::BackgroundRole)
        return AlertColours::background(state.severity());
    if (role != Qt::DisplayRole)
        return {};
    const QLocale locale;
    switch (index.column()) {
    case DeviceColumn:
        return mDevices.nameOf(id);
    case AlertColumn:
        return AlertEvaluator::severityText(state.severity());
    case SinceColumn:
        return state.since.isValid() ? locale.toString(state.since, QLocale::ShortFormat) : QString();
    case AcknowledgedColumn:
        return state.acknowledged ? QStringLiteral("yes") : QString();
    case MaintenanceColumn:
        // A maintenance end is shown only while the maintenance is current.
        return mAlerts.inMaintenance(id) ? locale.toString(state.maintenanceUntil, QLocale::ShortFormat) : QString();
    default:
        return {};
    }
}

QVariant AlertListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles keep the base class's defaults.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case DeviceColumn:
        return QStringLiteral("Device");
    case AlertColumn:
        return QStringLiteral("Alert");
    case SinceColumn:
        return QStringLiteral("Since");
    case AcknowledgedColumn:
        return QStringLiteral("Acknowledged");
    case MaintenanceColumn:
        return QStringLiteral("Maintenance until");
    default:
        return {};
    }
}
