#pragma once

#include "core/devices/netdevice.h"

// The pattern the Cisco, Foundry, RapidCity, Extreme and Net-SNMP families
// share: the load is a stored value, -1 while unknown, set through a setter
// that follows the change rule; any failed SNMP answer, and any answer that
// is no load from 0 to 100, sets it to -1.
class StoredLoadDevice : public NetDevice
{
    Q_OBJECT

public:
    qint16 CurrentLoad() const override;

protected:
    explicit StoredLoadDevice(NetDevices &collection);

    void failureStep() override;
    // The load setter: an equal value does nothing; a new one runs the daily
    // maximum (ties as the family takes them) and then the change rule.
    void setLoad(qint32 load);
    // The answer's numeric value, rounded to a 16-bit whole number, as the new
    // load. An answer that is no load from 0 to 100 is a failed one.
    void setLoadFromAnswer(const QString &oid, const SnmpValue &value);

private:
    qint32 mLoad = -1;
};
