#pragma once

#include "core/devices/storedloaddevice.h"

// Cisco routers and switches: the five-minute CPU busy percentage, read from
// the first of three objects the router answers (CISCO-PROCESS-MIB's revised
// and original five-minute columns, or the older avgBusy5). The first good
// answer fixes LoadOID for the life of the object; a failed answer to one of
// the other two discovery requests then no longer counts against the load.
class CiscoRouter : public StoredLoadDevice
{
    Q_OBJECT

public:
    static const QString CPUTotal5minRev; // get-next
    static const QString CPUTotal5min;    // get-next, sent with its trailing dot
    static const QString AvgBusy5;        // get

    explicit CiscoRouter(NetDevices &collection);

    qint32 DeviceType() const override { return DEVICETYPE_CISCO_ROUTER; }
    QString LoadOID() const { return mLoadOID; }

protected:
    void sendLoadRequests() override;
    bool handleLoadAnswer(const QString &oid, const SnmpValue &value) override;
    bool awaitsAnswer(const QString &oid, bool requested) override;

private:
    QString mLoadOID;
};
