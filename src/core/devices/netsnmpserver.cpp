#include "core/devices/netsnmpserver.h"

#include <QSqlRecord>

#include <algorithm>
#include <limits>

const QString NetSNMPServer::CpuIdle = QStringLiteral("1.3.6.1.4.1.2021.11.11.0");

NetSNMPServer::NetSNMPServer(NetDevices &collection)
    : NetDevice(collection)
{
}

qint16 NetSNMPServer::CurrentLoad() const
{
    return qint16(std::clamp<qint32>(mLoad, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()));
}

void NetSNMPServer::Load(const QSqlRecord &record)
{
    // Given no row there is nothing to read.
    if (record.isEmpty())
        return;
    NetDevice::Load(record);
}

void NetSNMPServer::sendLoadRequests()
{
    sendGet(CpuIdle);
}

bool NetSNMPServer::handleLoadAnswer(const QString &oid, const SnmpValue &value)
{
    if (!oid.startsWith(CpuIdle))
        return false;
    const std::optional<double> idle = percentFrom(value);
    if (!idle) {
        // The last good load stays, as after any failed answer.
        invalidAnswer(oid, value, QStringLiteral("idle time from 0 to 100"));
        return true;
    }
    // Stored directly: a new load alone raises no Changed and marks nothing dirty.
    mLoad = roundToLong(100.0 - *idle);
    if (takeDailyMaximum(mLoad))
        raiseUpdate();
    return true;
}
