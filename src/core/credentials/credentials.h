#pragma once

#include <QObject>
#include <QString>

#include "core/network/snmpsecurity.h"

// Where SNMPv3 requests find their credentials: named profiles, each an
// SnmpSecurity with its pass phrases. The desktop keeps the profiles in the
// settings and the pass phrases in the user's keyring (StoredCredentials);
// the collector reads both from a private credentials file (FileCredentials).
//
// security() answers at once from what is in memory: a profile whose pass
// phrases are still being read, or cannot be read, gives no security and a
// reason in words for the device's Last Error, so a device never waits for a
// time-out to learn that its credentials are missing.
class Credentials : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The complete security of profile `name`, or null with the reason in `problem`.
    virtual SnmpSecurityPtr security(const QString &name, QString *problem) const = 0;
    // The device whose own profile `name` is was removed and no other uses
    // it: a store that keeps such profiles forgets it (shared ones stay).
    virtual void releaseOwnProfile(const QString &name) { Q_UNUSED(name); }

Q_SIGNALS:
    // The credentials of profile `name` became usable (pass phrases read) or changed.
    void ProfileReady(const QString &name);
};
