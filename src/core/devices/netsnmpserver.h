#pragma once

#include "core/devices/storedloaddevice.h"

// Unix hosts with a Net-SNMP agent: the load is 100 minus ssCpuIdle.0. Like
// the router families, every answer that changes the load updates the row,
// and a poll without a usable answer leaves the load unknown (-1), so that
// neither the grid nor the logged samples go on showing a load nobody read.
//
// Each poll reads through the family's device profile ("Net-SNMP"): there
// ssCpuIdle is read with ssCpuUser and ssCpuSystem, and when all three read
// 0 (an agent that counts nothing) or ssCpuIdle is missing, the busy share
// of the raw processor counters between two polls is the load. An ssCpuIdle
// answer outside such a read (no profile installed) is taken alone.
class NetSNMPServer : public StoredLoadDevice
{
    Q_OBJECT

public:
    static const QString CpuIdle;

    explicit NetSNMPServer(NetDevices &collection);

    qint32 DeviceType() const override { return DEVICETYPE_NETSNMP_SERVER; }
    void Load(const QSqlRecord &record) override;

protected:
    void sendLoadRequests() override;
    bool handleLoadAnswer(const QString &oid, const SnmpValue &value) override;
    bool readerInvalidAnswer(const QString &oid, const SnmpValue &value) override;
    bool wholeUptimeSeconds() const override { return true; }
    bool maximumTakesTies() const override { return false; }
    std::optional<qint16> rowProcessors() const override { return qint16(1); }
};
