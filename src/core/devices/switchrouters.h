#pragma once

#include "core/devices/storedloaddevice.h"

// Foundry, RapidCity and Extreme switches: the router pattern with one fixed
// scalar load object per family, read with a get at every poll. Where the
// agent does not have that object, the other load sources of the family's
// device profile are read instead (current firmware: processor tables, newer
// objects), starting with the one that gave the last load.
class SingleObjectRouter : public StoredLoadDevice
{
    Q_OBJECT

public:
    QString statsStatement() const override;
    // The family's load object.
    virtual QString LoadObject() const = 0;

protected:
    using StoredLoadDevice::StoredLoadDevice;

    void sendLoadRequests() override;
    bool handleLoadAnswer(const QString &oid, const SnmpValue &value) override;
    bool handleMissingObject(const QString &oid) override;
};

class FoundryRouter : public SingleObjectRouter
{
    Q_OBJECT

public:
    explicit FoundryRouter(NetDevices &collection);
    qint32 DeviceType() const override { return DEVICETYPE_FOUNDRY_ROUTER; }
    QString LoadObject() const override;
};

class RapidCity : public SingleObjectRouter
{
    Q_OBJECT

public:
    explicit RapidCity(NetDevices &collection);
    qint32 DeviceType() const override { return DEVICETYPE_RAPID_CITY_ROUTER; }
    QString LoadObject() const override;
};

class ExtremeRouter : public SingleObjectRouter
{
    Q_OBJECT

public:
    explicit ExtremeRouter(NetDevices &collection);
    qint32 DeviceType() const override { return DEVICETYPE_EXTREME_ROUTER; }
    QString LoadObject() const override;
};
