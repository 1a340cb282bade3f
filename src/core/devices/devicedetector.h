#pragma once

#include "core/devices/deviceprofiles.h"
#include "core/network/snmpcontrol.h"

#include <QObject>
#include <QString>

// Finds how a device that answers SNMP is to be read, for the add dialog and
// the collector's --add. First the design's family probes (the load object
// of each family, sent in the design's order; the last family that answers
// wins); then the device profiles: the first whose sysObjectID prefix
// matches, else the first whose match object the agent has.
//
// The requests go through the given control (its community, version and
// security as set by the caller, asynchronous) and the call waits in a local
// event loop until every one is answered or has timed out.
class DeviceDetector : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        // The agent answered the get of sysObjectID.
        bool answered = false;
        QString sysObjectID;
        // The family found by the design's probes (1 to 6), or
        // DEVICETYPE_PROFILE when a profile matched, 0 when nothing did.
        qint32 type = 0;
        // The matched profile (for a family, the family's profile).
        QString profile;
    };

    DeviceDetector(SnmpControl &snmp, const DeviceProfiles &profiles, QObject *parent = nullptr);

    // Detects `host` with the control's current community and security.
    // With `forcedProfile` set, only the sysObjectID check runs and that
    // profile is taken (an unknown name gives type 0).
    Result detect(const QString &host, const QString &forcedProfile = QString());
    // The profile part alone, for a device whose family probes found
    // nothing: `sysObjectID` is what it answered.
    Result matchProfiles(const QString &host, const QString &sysObjectID);

    // The design's eight family probes: object, get-next, family.
    struct Probe
    {
        const char *oid;
        bool next;
        qint32 family;
    };
    static const Probe FamilyProbes[8];

private:
    struct Answer
    {
        Answer(const QString &requested, bool getNext)
            : oid(requested)
            , next(getNext)
        {
        }
        QString oid;
        bool next = false;
        bool good = false;
        QString answeredOid;
        QString value;
    };
    // Sends every request at once and waits for all the answers.
    void ask(QList<Answer> &requests, const QString &host);

    SnmpControl &mSnmp;
    const DeviceProfiles &mProfiles;
};
