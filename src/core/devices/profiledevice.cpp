#include "core/devices/profiledevice.h"

ProfileDevice::ProfileDevice(NetDevices &collection, DeviceProfilePtr profile, const QString &profileName)
    : StoredLoadDevice(collection)
    , mProfileName(profileName)
{
    useProfile(std::move(profile));
}

void ProfileDevice::sendLoadRequests()
{
    // Without sources there is nothing to read: the ping alone shows the device is there.
    readProfileSources();
}

bool ProfileDevice::handleLoadAnswer(const QString &oid, const SnmpValue &value)
{
    return takeProfileAnswer(oid, value);
}

bool ProfileDevice::readerInvalidAnswer(const QString &oid, const SnmpValue &value)
{
    Q_UNUSED(oid);
    Q_UNUSED(value);
    return false;
}
