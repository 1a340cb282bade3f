#pragma once

#include "core/devices/columnwalk.h"
#include "core/devices/storedloaddevice.h"

// Cisco routers and switches: the five-minute CPU busy percentage, read from
// the first of three objects the router answers (CISCO-PROCESS-MIB's revised
// and original five-minute columns, or the older avgBusy5). The first good
// answer fixes LoadOID for the life of the object; a failed answer to one of
// the other two discovery requests then no longer counts against the load.
// When LoadOID is a row of one of the two columns, every row counts: each
// poll walks the column (GetBulk), each row is a processor, and the load is
// their mean (a stack's switches, a router's route processors).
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
    void handleBulkAnswer(const QList<SnmpControl::VarBind> &bindings) override;
    void failureStep() override;

private:
    void walkColumn();

    QString mLoadOID;
    // The column whose rows are averaged (empty: LoadOID is read alone).
    QString mLoadColumn;
    ColumnWalk mWalk;
    bool mWalking = false;
};
