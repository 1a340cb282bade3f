#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// What a device writes into its NetDevices row.
struct NetDeviceRow
{
    qint32 id = 0;
    qint32 deviceType = 0; // DEVICETYPE_*, 0 unknown
    QString ip;
    QString community;
    QString sysObjectID;
    QString sysName;
    QString sysDescr;
    QString sysContact;
    QString sysLocation;
    QDateTime lastBoot;
    std::optional<qint16> processors; // only the families that keep a processor count
    QString vendor;
    QString snmpVersion;       // "1", "2c", "3"; empty: the program's setting
    QString credentialProfile; // SNMPv3 only
    QString deviceProfile;     // the device profile the device is read through
};
