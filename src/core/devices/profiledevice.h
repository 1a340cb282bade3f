#pragma once

#include "core/devices/deviceprofile.h"
#include "core/devices/storedloaddevice.h"

// A device read through a device profile rather than one of the design's
// families (DeviceType DEVICETYPE_PROFILE; the profile's name is stored with
// the row). It follows the router pattern: a stored load, -1 while unknown,
// and a failed answer makes it unknown.
//
// Each poll reads the profile's load sources (ProfileLoadReader): a source
// that gives nothing hands over to the next, and a value that is no load is
// taken for nothing too. Every kept row of a column is a processor
// (ProcessorLoad, ProcessorLabel); the load is their mean and
// MaxProcessorLoad their highest.
//
// A device without a profile (one that answers SNMP but matches none) is
// monitored with its load unknown.
class ProfileDevice : public StoredLoadDevice
{
    Q_OBJECT

public:
    // `profile` may be null; `profileName` is kept either way (a profile
    // that is missing now may be installed later).
    ProfileDevice(NetDevices &collection, DeviceProfilePtr profile, const QString &profileName);

    qint32 DeviceType() const override { return DEVICETYPE_PROFILE; }
    QString DeviceProfileName() const override { return mProfileName; }

protected:
    void sendLoadRequests() override;
    bool handleLoadAnswer(const QString &oid, const SnmpValue &value) override;
    bool readerInvalidAnswer(const QString &oid, const SnmpValue &value) override;

private:
    QString mProfileName;
};
