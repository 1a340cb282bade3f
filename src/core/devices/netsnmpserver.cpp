#include "core/devices/netsnmpserver.h"

#include <QSqlRecord>

const QString NetSNMPServer::CpuIdle = QStringLiteral("1.3.6.1.4.1.2021.11.11.0");

NetSNMPServer::NetSNMPServer(NetDevices &collection)
    : StoredLoadDevice(collection)
{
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
        invalidAnswer(oid, value, QStringLiteral("idle time from 0 to 100"));
        return true;
    }
    setLoad(roundToLong(100.0 - *idle));
    return true;
}
