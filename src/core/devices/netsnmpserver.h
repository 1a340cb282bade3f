#pragma once

#include "core/devices/netdevice.h"

// Unix hosts with a Net-SNMP agent: the load is 100 minus ssCpuIdle.0. It is
// stored without the change rule, starts at 0 and is never unknown: a host
// that stops answering keeps (and goes on logging) its last load.
class NetSNMPServer : public NetDevice
{
    Q_OBJECT

public:
    static const QString CpuIdle;

    explicit NetSNMPServer(NetDevices &collection);

    qint32 DeviceType() const override { return DEVICETYPE_NETSNMP_SERVER; }
    qint16 CurrentLoad() const override;
    void Load(const QSqlRecord &record) override;

protected:
    void sendLoadRequests() override;
    bool handleLoadAnswer(const QString &oid, const SnmpValue &value) override;
    void failureStep() override {}
    bool wholeUptimeSeconds() const override { return true; }
    bool maximumTakesTies() const override { return false; }
    std::optional<qint16> rowProcessors() const override { return qint16(1); }

private:
    qint32 mLoad = 0;
};
