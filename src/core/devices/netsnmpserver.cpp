/*
 * Polls a Net-SNMP host's load. Each poll runs the family profile's reader when it has sources,
 * else a single get of CpuIdle. handleLoadAnswer turns an idle percentage into the load as 100
 * minus idle.
 */
#include "core/devices/netsnmpserver.h"

#include "core/devices/netdevices.h"

#include <QSqlRecord>

const QString NetSNMPServer::CpuIdle = QStringLiteral("1.3.6.1.4.1.2021.11.11.0");

NetSNMPServer::NetSNMPServer(NetDevices &collection)
    : StoredLoadDevice(collection)
{
    // ssCpuIdle, the design's object, is asked for first at every poll.
    useProfile(collection.deviceProfiles().family(DEVICETYPE_NETSNMP_SERVER), true);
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
    // readProfileSources is false only without a reader or sources, so CpuIdle is asked alone only
    // then.
    if (!readProfileSources())
        sendGet(CpuIdle);
}

bool NetSNMPServer::handleLoadAnswer(const QString &oid, const SnmpValue &value)
{
    // The reader claims its own answers first, so only unclaimed ones reach the CpuIdle check.
    if (takeProfileAnswer(oid, value))
        return true;
    if (!oid.startsWith(CpuIdle))
        return false;
    const std::optional<double> idle = percentFrom(value);
    if (!idle)
        return readerInvalidAnswer(oid, value);
    // For example, idle 87.4 gives 12.6, stored after roundToLong.
    setLoad(roundToLong(100.0 - *idle));
    return true;
}

bool NetSNMPServer::readerInvalidAnswer(const QString &oid, const SnmpValue &value)
{
    // Returning true ends the profile read as a failed answer instead of trying the next source.
    invalidAnswer(oid, value, oid == CpuIdle ? QStringLiteral("idle time from 0 to 100") : ValidLoadText);
    return true;
}
