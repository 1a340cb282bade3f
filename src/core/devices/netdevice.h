#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/credentials/snmpaccess.h"
#include "core/network/snmpcontrol.h"
#include "core/network/snmpvalue.h"
#include "core/storage/netdevicerow.h"

#include <optional>
#include <type_traits>

class NetDevices;
class QSqlRecord;

// Device family numbers; the same numbers are stored in the DeviceType column.
constexpr qint32 DEVICETYPE_UNKNOWN = 0;
constexpr qint32 DEVICETYPE_CISCO_ROUTER = 1;
constexpr qint32 DEVICETYPE_WINDOWS_SERVER = 2;
constexpr qint32 DEVICETYPE_NETSNMP_SERVER = 3;
constexpr qint32 DEVICETYPE_FOUNDRY_ROUTER = 4;
constexpr qint32 DEVICETYPE_RAPID_CITY_ROUTER = 5;
constexpr qint32 DEVICETYPE_EXTREME_ROUTER = 6;
// A device read through a device profile of its own (named in the row).
constexpr qint32 DEVICETYPE_PROFILE = 7;

// One monitored device. The behaviour every family shares lives here: the
// schedule (Countdown), ping handling, the walk of the MIB-II system group,
// the change notification, the daily maximum, the boot time and the two
// database writes. The family classes add their load requests and their load
// arithmetic through the protected hooks.
//
// A device belongs to one NetDevices collection and reaches the settings, the
// shared SNMP/ICMP controls and the database through it. Every request it
// sends is tagged with Key(), which is how the collection routes replies back.
class NetDevice : public QObject
{
    Q_OBJECT

public:
    ~NetDevice() override;

    // "OK": the status text of a good SNMP or ICMP answer.
    static const QString StatusOK;

    // SysName when known, else IP.
    QString Name() const;
    virtual qint32 DeviceType() const = 0;
    qint32 ID() const { return mID; }
    // "ND:" + ID: the device's key in the collection and the tag of its requests.
    QString Key() const { return KeyFor(mID); }
    static QString KeyFor(qint32 id);
    // The id a key names: the inverse of KeyFor for positive ids, 0 for any
    // other text (a foreign tag, a key spelt differently).
    static qint32 IDFromKey(QStringView key);
    virtual bool Active() const;

    QString SysDescription() const { return mSysDescription; }
    QString LastError() const;
    QString IP() const { return mIP; }
    void setIP(const QString &ip);
    QString Community() const { return mCommunity; }
    void setCommunity(const QString &community);
    // How the agent is reached: SNMP version ("1", "2c", "3"; empty for the
    // program's setting) and, for SNMPv3, the credential profile. Every
    // request of the device carries the profile's security; a v3 device
    // whose credentials are missing sends nothing and says why in LastError.
    SnmpAccess Access() const { return mAccess; }
    void setAccess(const SnmpAccess &access);
    QString Vendor() const { return mVendor; }
    QString SysObjectID() const { return mSysObjectID; }
    QString SysName() const { return mSysName; }
    QString SysContact() const { return mSysContact; }
    QString SysLocation() const { return mSysLocation; }

    // SNMP sets of sysName, sysContact and sysLocation. Nothing is stored here:
    // the agent's answer comes back like a get and continues the system-group walk.
    // Each set raises SetAnswered once its answer is in. A set the agent refuses
    // (or that gets no answer) is written to LastError, where it stays until a
    // newer failure replaces it or a later set is accepted: the good answers of
    // the rediscovery that follows a change must not wipe it out unseen.
    void SetSysName(const QString &name);
    void SetContact(const QString &contact);
    void SetLocation(const QString &location);
    // The object identifiers the three sets write.
    static QString SysNameOID();
    static QString SysContactOID();
    static QString SysLocationOID();
    // Whether a set of `oid` has been sent and not yet answered.
    bool AwaitsSet(const QString &oid) const { return mPendingSets.contains(oid); }
    // How a refused set of `oid` reads: the device, the field and the agent's answer.
    QString SetRefusalText(const QString &oid, const QString &status) const;

    // Time since LastBoot in words; empty while the boot time is unknown.
    QString UpTime() const;
    QDateTime LastBoot() const { return mLastBoot; }
    bool ICMPOK() const { return mICMPOK; }
    bool SNMPOK() const { return mSNMPOK; }
    qint16 ResponseTime() const;
    // "12 ms" while the ping is answered, else the ping's failure text.
    QString ResponseTimeString() const;
    QString PingStatus() const { return mPingStatus; }

    virtual qint16 Processors() const { return 1; }
    // Load in percent; -1 while unknown.
    virtual qint16 CurrentLoad() const = 0;
    qint16 MaxLoadToday() const { return mMaxLoadToday; }
    QDateTime MaxLoadTime() const { return mMaxLoadTime; }
    // Puts back today's maximum from the logged samples (a restart, another
    // database opened), raising nothing: `load` was logged first at `first`
    // and last at `last`, and the time kept is the one the family's maximum
    // would have kept. A higher maximum the device already holds for that day stays.
    void restoreDailyMaximum(qint16 load, const QDateTime &first, const QDateTime &last);
    // Load of one processor; single-processor families answer CurrentLoad for any
    // argument. Families with a table may adjust `processor` to the entry read.
    virtual qint16 ProcessorLoad(qint16 &processor) const;
    // How processor `processor` (from 1) is named: the device's own label
    // where its profile reads one, else "CPU" and the number.
    virtual QString ProcessorLabel(qint16 processor) const;
    // The device profile the device is read through: for the design's
    // families the profile of the family, else the one named in its row.
    virtual QString DeviceProfileName() const;

    QDateTime NextPoll() const { return mNextPoll.toLocalTime(); }
    // Requests of this device the shared controls still wait on (queued or
    // on the wire). A poll that falls due while some are outstanding waits
    // for a later tick.
    int OutstandingRequests() const;
    QDateTime NextReDiscovery() const { return mNextReDiscovery.toLocalTime(); }
    QDateTime NextStatSync() const { return mNextStatSync.toLocalTime(); }
    // True once any property changed since the object was created or loaded;
    // from then on every answered ping and every uptime answer rewrite the row.
    bool DirtyFlag() const { return mDirty; }

    // One scheduler step: rediscover, poll and write a load sample when due.
    void Countdown();
    // Ping plus the family's load request(s).
    void Poll();
    // Starts the walk of the system group, then polls.
    void ReDiscover();
    // A poll interval made shorter takes effect at once: the next poll comes
    // no later than one (new) interval from now. A later one stays.
    void limitNextPoll();
    void ICMPReply(qint32 responseTime, const QString &error);
    void SNMPReply(const QString &oid, const SnmpValue &value, const QString &error);
    // The agent holds no object after `oid`, the requested one (endOfMibView,
    // or noSuchName to a get-next over SNMPv1), or does not have `oid` itself
    // (noSuchObject, noSuchInstance, noSuchName to a get over SNMPv1). After a
    // request of the family's walk that ends the walk; an object of the
    // system group that is missing leaves its field empty and the walk of
    // the group goes on; a load object the family can do without makes it
    // try another; otherwise it is a failure with `status`.
    void SNMPEndOfView(const QString &oid, const QString &status);
    // The answer to a GetBulk of the device (empty bindings on failure).
    void SNMPBulkReply(const QList<SnmpControl::VarBind> &bindings, const QString &status);
    // snmpEngineTime.0: the seconds since the agent's engine started, asked
    // to tell a sysUpTime that wrapped after 497 days from a restart.
    static QString EngineTimeOID();

    // Whether this outcome of an SNMP request is news about the agent: a
    // poll whose requests time out counts as one silence however many of
    // them do (as its one ping counts once), and an answer counts when it is
    // the poll's first outcome or follows a silence. `answered`: the agent
    // sent something back (good or an error), rather than nothing until the
    // time-out.
    bool takeAgentOutcome(bool answered);

    // Fills the object from a NetDevices row without raising anything.
    virtual void Load(const QSqlRecord &record);
    // Writes the device's row now (inserting it, and taking the new ID, when the
    // device has none yet). False when the database refused; the device is unchanged then.
    bool Sync();
    // Appends one load sample. Inside a collection tick the sample is written
    // with the tick's others; NextStatSync moves on once it is stored.
    void SyncStats();

    // The row Sync writes.
    NetDeviceRow row() const;
    // The statement that opens the empty CPULoad record set a sample is added to.
    virtual QString statsStatement() const;

    NetDevices &collection() const { return mCollection; }

    // Narrowing of answer values with halves rounded to even.
    static qint16 roundToShort(double value);
    static qint32 roundToLong(double value);

Q_SIGNALS:
    // A displayed property changed.
    void Changed();
    // The agent answered a set of `oid` (SysNameOID, SysContactOID or
    // SysLocationOID): accepted, or refused with `status` in words.
    void SetAnswered(const QString &oid, bool accepted, const QString &status);

protected:
    explicit NetDevice(NetDevices &collection);

    // Family hooks.
    virtual void sendLoadRequests() = 0;
    // Handles a good answer when it is one of the family's load objects.
    virtual bool handleLoadAnswer(const QString &oid, const SnmpValue &value) = 0;
    // A good answer that matched neither the load objects nor the system group,
    // or the end of the agent's objects after a request of the family's walk.
    virtual void handleUnmatchedAnswer() {}
    // The agent does not have `oid`, requested by the family's load reading:
    // true when the family takes that as an answer (tries another object).
    virtual bool handleMissingObject(const QString &oid)
    {
        Q_UNUSED(oid);
        return false;
    }
    // A good answer to a GetBulk of the device.
    virtual void handleBulkAnswer(const QList<SnmpControl::VarBind> &bindings) { Q_UNUSED(bindings); }
    // Called first for every answer, good or not. False drops the answer
    // unseen: it answers a request the device no longer waits for (a walk
    // that a newer one superseded). `requested`: oid names the requested
    // object (a failure or end of view), not the one the agent answered with.
    virtual bool awaitsAnswer(const QString &oid, bool requested)
    {
        Q_UNUSED(oid);
        Q_UNUSED(requested);
        return true;
    }
    // Whether the end of the agent's objects after a request of `oid` ends
    // the family's walk (rather than failing).
    virtual bool walkEndsAt(const QString &oid) const
    {
        Q_UNUSED(oid);
        return false;
    }
    // After a failed SNMP answer has set LastError and SNMPOK.
    virtual void failureStep() = 0;
    // Whether sysUpTime is read as whole seconds (else the fraction stays).
    virtual bool wholeUptimeSeconds() const { return false; }
    // Whether a load equal to today's maximum moves MaxLoadTime.
    virtual bool maximumTakesTies() const { return true; }
    // Processor count written to the row, for the families that keep one.
    virtual std::optional<qint16> rowProcessors() const { return std::nullopt; }
    // Stores sysDescr (change rule); the Windows family derives more from it.
    virtual void setSysDescription(const QString &description);
    // The percentage an answer carries: a number from 0 to 100, or nothing
    // for any other answer (out of range, no number, a value of a type that
    // is no number).
    static std::optional<double> percentFrom(const SnmpValue &value);
    // An answer to a load object that carries no valid `what` (for example
    // "load from 0 to 100"): a failed answer, with a LastError that says so.
    void invalidAnswer(const QString &oid, const SnmpValue &value, const QString &what);
    // What a load answer must be.
    static const QString ValidLoadText;
    // Stores sysDescr without the change rule.
    void storeSysDescription(const QString &description) { mSysDescription = sharedText(description); }
    // The collection's shared copy of a text that many devices may hold alike
    // (see TextPool): the fields that tend to repeat across a fleet are
    // stored through it.
    QString sharedText(const QString &text) const;

    // Request helpers: tagged with Key(), the device's community and IP.
    void sendGet(const QString &oid);
    void sendGetNext(const QString &oid);
    void sendGetBulk(const QString &oid, int maxRepetitions);
    void sendPing();

    // The change rule: an equal value does nothing; a new one is stored, marks
    // the device dirty, raises Changed and asks the collection to raise UpdateDevice.
    template <typename T>
    bool assign(T &field, const std::type_identity_t<T> &value)
    {
        if (field == value)
            return false;
        field = value;
        markChanged();
        return true;
    }
    // assign for the texts that tend to repeat across devices: the stored
    // value is the collection's shared copy.
    bool assignShared(QString &field, const QString &value)
    {
        if (field == value)
            return false;
        field = sharedText(value);
        markChanged();
        return true;
    }
    void markChanged();
    void markDirty() { mDirty = true; }
    // The change rule for LastError: `text` is the whole text, or only the
    // reason when `notResponding`.
    void setLastError(const QString &text, bool notResponding = false);
    // Resets yesterday's maximum, then takes `load` when it beats (or, with ties
    // taken, equals) today's maximum. True when a new maximum was taken.
    bool takeDailyMaximum(qint32 load);
    // Asks the collection to write this device's row soon.
    void requestSync();
    void raiseUpdate();

    QString mVendor;

private:
    friend class NetDevices;

    void setID(qint32 id) { mID = id; }
    // A sample was taken at `whenUtc` (it waits in the collection for its
    // write): the next one is due an interval later.
    void sampleTaken(const QDateTime &whenUtc);
    void setSysObjectID(const QString &oid);
    void setLastBootFromUptime(const SnmpValue &value);
    // The answer to the engine-time check of a sysUpTime that seemed to wrap;
    // false when no check waits.
    bool takeEngineTimeAnswer(const QString &oid, bool good, const SnmpValue &value);
    // An object of the system group the agent does not have: its field is
    // left empty and the walk goes on. False for any other object.
    bool skipMissingSystemObject(const QString &oid);
    void snmpAnswered();
    void snmpFailed(const QString &error);
    bool handleSystemAnswer(const QString &oid, const SnmpValue &value);
    void sendSet(const QString &oid, const QString &value);
    // Takes the answer to an outstanding set of `oid`; false when the answer is
    // not one (no set outstanding, or a good answer with another value: the
    // answer to a get of the same object).
    bool takeSetAnswer(const QString &oid, bool good, const QString &value, const QString &status);

    // The shared SNMP control set up for a request about oid (tag, OID,
    // community, version and security); null when there is none or when the
    // device's SNMPv3 credentials are missing (LastError says so then).
    SnmpControl *snmpRequest(const QString &oid);
    void credentialsMissing(const QString &problem);

    NetDevices &mCollection;
    qint32 mID = 0;
    QString mIP;
    QString mCommunity;
    SnmpAccess mAccess;
    QString mSysObjectID;
    QString mSysName;
    QString mSysContact;
    QString mSysDescription;
    QString mSysLocation;
    QDateTime mLastBoot;
    // A sysUpTime answer put the boot time a whole number of counter wraps
    // (2^32 hundredths, 497 days) after the stored one: the boot time that
    // answer gave, kept until snmpEngineTime tells a wrap from a restart.
    QDateTime mWrappedBoot;
    qint32 mWrapsPending = 0;
    // Counter wraps confirmed since the stored boot time: later answers are
    // read with them added back.
    qint32 mUptimeWraps = 0;
    qint16 mMaxLoadToday = 0;
    QDateTime mMaxLoadTime;
    QString mPingStatus;
    // LastError, or for a device that does not answer SNMP only the reason
    // (mLastErrorNotResponding): the sentence around it is put together when
    // asked for, so that a fleet in an outage holds each reason once (shared
    // through the collection) rather than a sentence per device.
    QString mLastError;
    bool mLastErrorNotResponding = false;
    // LastError holds a refused set, which good answers leave in place.
    bool mLastErrorIsRefusedSet = false;
    // Values of the sets sent and not yet answered, by object identifier.
    QHash<QString, QStringList> mPendingSets;
    bool mICMPOK = false;
    bool mSNMPOK = false;
    // What the agent did since the last poll began (see takeAgentOutcome).
    enum class AgentOutcome : quint8 { None, Answered, Silent };
    AgentOutcome mAgentOutcome = AgentOutcome::None;
    qint32 mResponseTime = 0;
    bool mDirty = false;
    // Fingerprint of the row as the collection last stored it (0: none yet).
    size_t mStoredRow = 0;
    // The schedule is kept in UTC: comparing and moving local times costs a
    // time-zone look-up each, and every tick makes several per device.
    QDateTime mNextPoll;
    QDateTime mNextReDiscovery;
    QDateTime mNextStatSync;
};
