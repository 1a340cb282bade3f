#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <optional>
#include <utility>

#include "core/common/textpool.h"
#include "core/credentials/credentials.h"
#include "core/credentials/snmpaccess.h"
#include "core/devices/deviceprofiles.h"
#include "core/network/snmpcontrol.h"
#include "core/network/snmpvalue.h"
#include "core/storage/sqldialect.h"
#include "core/storage/writebacklog.h"
#include "core/storage/writepace.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

class Credentials;
class DeviceStore;
class IcmpControl;
class NetDevice;
class QSqlDatabase;
class Settings;
class SnmpControl;
class StatsConnection;
struct LoadSample;

// The one collection of monitored devices. It creates devices of the right
// family from database rows or from the add-device workflow, keeps them in
// insertion order under their key ("ND:" + id), drives their schedule from
// the poll timer (Tick), routes the replies of the shared SNMP and ICMP
// controls to them by request tag, and writes their rows and load samples.
class NetDevices : public QObject
{
    Q_OBJECT

    using List = std::deque<std::unique_ptr<NetDevice>>;

public:
    // `settings` gives the devices their intervals; `database` is where rows and
    // samples are written (nothing is written while it is closed). Both must
    // outlive the collection.
    NetDevices(Settings &settings, StatsConnection &database, QObject *parent = nullptr);
    ~NetDevices() override;

    // The shared controls every device request goes through (owned by the
    // monitor). Either may be null; requests are then not sent.
    void setControls(class SnmpControl *snmp, class IcmpControl *icmp);
    class SnmpControl *SnmpControl() const;
    class IcmpControl *IcmpControl() const;

    class Settings &settings() const { return mSettings; }
    // How the open statistics database stores its values (times differ by engine).
    SqlDialect dialect() const;

    // Where the SNMPv3 devices find their credentials (may be null: they then
    // report that no credentials are available). Must outlive the collection
    // or be replaced first. A profile that becomes usable rediscovers its
    // devices that have not been answered yet.
    void setCredentials(Credentials *credentials);
    Credentials *credentials() const { return mCredentials; }

    // The device profiles (read from the default folders when the collection
    // is made; load more, or other folders, before the devices are read).
    DeviceProfiles &deviceProfiles() { return mDeviceProfiles; }
    const DeviceProfiles &deviceProfiles() const { return mDeviceProfiles; }

    // A new device of family `type` (none for an unknown type): its row is
    // written to obtain its id, it joins the list, NewDevice is raised and its
    // rediscovery starts. Null when the type is unknown or the row could not be written.
    NetDevice *Add(const QString &ip, const QString &community, qint32 type);
    // The same for an agent reached with `access` (version and SNMPv3 profile).
    NetDevice *Add(const QString &ip, const QString &community, qint32 type, const SnmpAccess &access);
    // The same for a device of type DEVICETYPE_PROFILE read through the
    // device profile `deviceProfile` (empty: none, its load stays unknown).
    NetDevice *Add(const QString &ip, const QString &community, qint32 type, const SnmpAccess &access,
                   const QString &deviceProfile);
    // The devices whose SNMPv3 requests use credential profile `profile`.
    QList<NetDevice *> devicesUsingProfile(const QString &profile) const;
    // Raises RemoveDevice for every device, empties the list, then raises Refreshed.
    void Clear();
    // The device under `key`, or null.
    NetDevice *Item(const QString &key) const;
    // The device with database id `id`, or null.
    NetDevice *ItemById(qint32 id) const;
    // The name of the device with id `id`; "device <id>" when there is none
    // (removed, or another database), for messages about it.
    QString nameOf(qint32 id) const;
    // The device at 1-based `position`, or null.
    NetDevice *Item(int position) const;
    int Count() const { return int(mDevices.size()); }
    // Removes a device from the list and its row from NetDevices (its samples
    // stay). Refused while writes are protected. An SNMPv3 device's own
    // credential profile goes with it when no other device uses it.
    void Remove(const QString &key);
    void Remove(int position);

    // Poll, or rediscover, every device. Like Tick, a long list is gone
    // through in slices that each leave the event loop free after a few
    // milliseconds; a sweep asked for while another runs follows it.
    void Poll();
    void ReDiscover();
    // Reloads the list from the open database.
    void Refresh();
    // Brings the list in line with the open database without starting over:
    // rows not yet in the list become devices (NewDevice), devices whose rows
    // are gone leave it (RemoveDevice; their rows are not touched), and every
    // other device stays as it is, with its schedule and the samples and rows
    // it has queued. Returns the numbers added and removed; none when the
    // list could not be read (the list then stays as it was).
    std::optional<std::pair<int, int>> Reload();
    // Writes every device's row (in one transaction; a row the database refuses
    // is undone alone and stays queued for the next write).
    void Sync();
    // The scheduler step: Countdown on every device in order; the load samples
    // due in this step are written together (many of them over several
    // passes of the event loop). A tick asked for while the previous one is
    // still going through the list is skipped.
    void Tick();
    // True while a tick or a sweep is still going through the list.
    bool sweepInProgress() const { return mSweep.has_value(); }
    // Devices whose poll fell due in the last complete tick but waited,
    // because answers to their previous requests were still outstanding.
    int deferredPolls() const { return mDeferredPolls; }
    // Ends the sweep in progress where it is, and forgets those asked for.
    void cancelSweeps();

    // A collector that shares its database with others polls only its part
    // of the devices and writes its samples its own way. mayPoll: ticks and
    // polls pass over a device it turns down. writeSamples: takes a batch on
    // a server database instead of the store; false, with the reason, when
    // the database failed (the batch stays queued). The samples it refuses
    // for good are its own to count. Without a share (the default) every
    // device is polled and written.
    struct PollShare
    {
        std::function<bool(qint32 deviceId)> mayPoll;
        std::function<bool(const QList<LoadSample> &samples, QString &error)> writeSamples;
    };
    void setPollShare(PollShare share) { mShare = std::move(share); }
    // A sweep slice takes at least `minDevices` devices, then more until
    // `budgetMs` milliseconds have passed (defaults: 256 devices, 10 ms).
    void setSweepSlice(size_t minDevices, qint64 budgetMs)
    {
        mSliceMinDevices = std::max<size_t>(1, minDevices);
        mSliceBudgetMs = budgetMs;
    }
    // A sliced write (a tick's samples, a second's rows) stores at least
    // `minItems` items, then more until `budgetMs` milliseconds have passed,
    // and commits; the rest follows on the next passes of the event loop
    // (defaults: 256 items, 8 ms). Closing and Sync write everything at once.
    void setWriteSlice(qsizetype minItems, qint64 budgetMs)
    {
        mRowPace.setSlice(minItems, budgetMs);
        mSamplePace.setSlice(minItems, budgetMs);
    }
    // Raises UpdateDevice for a device of this list.
    void RaiseUpdate(NetDevice *device);

    // A device of the class for `type`, or null when the type has none.
    // `deviceProfile` names the profile of a DEVICETYPE_PROFILE device.
    std::unique_ptr<NetDevice> CreateDevice(qint32 type, const QString &deviceProfile = QString());

    // Writes now the rows that answered pings and uptimes asked for; otherwise
    // they are written together about a second after the first request (a
    // long list over several passes of the event loop).
    void flushPendingSyncs() { flushPendingSyncs(WriteScope::Whole); }
    // flushPendingSyncs, then the load samples still waiting for their batch.
    void flushPendingWrites();
    // Writes one load sample of every device now, in one transaction.
    void SyncStats();
    // True while database writes fail: from the first failure until a write
    // stores something new (a commit that changed nothing proves nothing).
    bool databaseWritesFailing() const { return mWritesFailing; }
    // Writes that are refused on purpose (a read-only or damaged database): none
    // is attempted, Add refuses, and the rows and samples stay in memory. An
    // empty reason lifts the protection.
    void setWriteProtection(const QString &reason);
    QString writeProtection() const { return mWriteProtection; }
    // Rows, removals and samples still waiting to be written.
    bool hasPendingWrites() const;
    struct PendingWrites
    {
        qsizetype rows = 0;
        qsizetype removals = 0;
        qsizetype samples = 0;
    };
    PendingWrites pendingWrites() const;
    // Load samples wait in memory while the database refuses them (a full
    // disk, a lock, a database server that cannot be reached), the newest
    // `limit` of them (default one million, some 40 MB: 100 minutes of a
    // 10,000-device fleet sampled every minute); older ones are dropped and
    // told (takeDroppedSamplesReport, SamplesDropped, droppedSamples).
    static constexpr qsizetype DefaultSampleBacklog = 1000000;
    void setSampleBacklogLimit(qsizetype limit) { mSampleBacklog.setLimit(limit); }
    // How many samples, taken from when to when, were dropped since the last
    // report; empty when none were. The collection logs it itself when
    // writes work again.
    QString takeDroppedSamplesReport() { return mSampleBacklog.takeReport(QStringLiteral("load samples taken")); }
    // Samples dropped since the last report (while the database refuses writes).
    qint64 droppedSamples() const { return mSampleBacklog.dropped(); }
    // Compares the open database's file with what is at its path now; when it
    // was deleted or replaced, writes stop and DatabaseFileLost is raised
    // (once). True when it found the loss just now.
    bool checkDatabaseFile();

    // Iteration in insertion order.
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = NetDevice *;
        using difference_type = std::ptrdiff_t;
        using pointer = NetDevice *const *;
        using reference = NetDevice *;

        const_iterator() = default;
        explicit const_iterator(List::const_iterator it)
            : mIt(it)
        {
        }
        NetDevice *operator*() const { return mIt->get(); }
        const_iterator &operator++()
        {
            ++mIt;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++mIt;
            return old;
        }
        bool operator==(const const_iterator &other) const { return mIt == other.mIt; }
        bool operator!=(const const_iterator &other) const { return mIt != other.mIt; }

    private:
        List::const_iterator mIt;
    };
    const_iterator begin() const { return const_iterator(mDevices.cbegin()); }
    const_iterator end() const { return const_iterator(mDevices.cend()); }

Q_SIGNALS:
    // The list was emptied by Clear (the collection's "Refresh" event).
    void Refreshed();
    void NewDevice(NetDevice *device);
    void UpdateDevice(NetDevice *device);
    // Raised while the device is still in the list.
    void RemoveDevice(NetDevice *device);
    // A write to the statistics database failed. Raised once per run of
    // failures, not per sample; DatabaseWritesRecovered follows the next success.
    void DatabaseWriteFailed(const QString &error);
    void DatabaseWritesRecovered();
    // Samples were dropped while the database took no writes (the backlog's
    // bound was passed): `report` says how many and from when to when.
    // Raised when writes work again.
    void SamplesDropped(const QString &report);
    // The open database's file was deleted or replaced (found when a write
    // failed, or by checkDatabaseFile). Raised once; writes stop until
    // another database is opened or the write protection is lifted.
    void DatabaseFileLost(const QString &message);
    // A load sample of the device was taken (before it is written).
    void SampleTaken(NetDevice *device, qint16 load);
    // `samples` more load samples waiting for the database were dropped (the
    // oldest) to keep the backlog within its bound, as it happens
    // (SamplesDropped tells them all once writes work again).
    void BacklogTrimmed(qint64 samples);
    // One write transaction to the statistics database (rows or samples) took `seconds`.
    void DatabaseWriteTimed(double seconds);
    // A ping of the device came back answered, or failed.
    void PingAnswered(NetDevice *device, bool answered);
    // The device's SNMP agent answered a request (good or an error), or
    // stayed silent until the time-out: at most once per poll for a
    // silence, and once for the first answer after it (NetDevice::takeAgentOutcome).
    void SnmpAnswered(NetDevice *device, bool answered);
    // After every complete tick: how many devices' polls waited for answers
    // to their previous requests (0 when none did).
    void PollsDeferred(int devices);
    // The device's poll (or rediscovery) has just asked for its answers: the
    // moment its answers and time-outs are due from.
    void Polled(NetDevice *device);
    // An SNMPv3 device cannot be asked (no credentials, unknown profile,
    // pass phrases not readable): nothing was sent, so no answer or time-out
    // will follow; `problem` says why (also the device's Last Error).
    void CredentialsMissing(NetDevice *device, const QString &problem);

private:
    friend class NetDevice;

    // The collection's copy of a text many devices may hold alike.
    QString sharedText(const QString &text) { return mTexts.shared(text); }

    void onSnmpBulkReply(const QString &host, const QString &tag, int replyCode, const QString &status,
                         const QList<SnmpControl::VarBind> &bindings);
    void onSnmpReply(const QString &host, const QString &oid, int replyCode, const SnmpValue &value, const QString &tag,
                     const QString &status);
    void onProfileReady(const QString &profile);
    void onIcmpReply(const QString &host, qint32 milliseconds, int failed, const QString &tag);

    enum class SweepKind { Countdown, Poll, ReDiscover };
    void startSweep(SweepKind kind);
    void continueSweep(quint64 generation);
    void finishSweep(SweepKind kind);
    bool requestBacklog() const;
    void notePollDeferred() { ++mDeferredThisTick; }
    void notePolled(NetDevice *device) { Q_EMIT Polled(device); }
    void noteCredentialsMissing(NetDevice *device, const QString &problem)
    {
        if (contains(device))
            Q_EMIT CredentialsMissing(device, problem);
    }

    // Today's maximum of every listed device, from the samples it logged today.
    void restoreDailyMaxima(const QSqlDatabase &db);
    bool contains(const NetDevice *device) const;
    void insert(std::unique_ptr<NetDevice> device);
    void removeAt(List::iterator it);
    void dispose(std::unique_ptr<NetDevice> device);

    // Database writes on behalf of the devices.
    bool writeRow(NetDevice *device);
    bool writeRow(DeviceStore &store, NetDevice *device);
    void scheduleSync(NetDevice *device);
    void queueSample(NetDevice *device, qint16 load, const QDateTime &when);
    // Whole: every waiting write now. Slice: as many as fit a share of one
    // event-loop pass; the rest follows on the next passes (a tick's samples
    // or a second's rows of 10,000 devices take a commit of 50-100 ms).
    enum class WriteScope { Whole, Slice };
    void writeRowsSoon() { flushPendingSyncs(WriteScope::Slice); }
    void flushPendingSyncs(WriteScope scope);
    void flushSamples(WriteScope scope = WriteScope::Whole);
    // flushSamples on a server database: slices of samples in one statement each.
    void flushSampleArrays(WriteScope scope);
    void flushDeletes();
    // The next slice of the rows or samples a sliced write left waiting.
    void continueWrites();
    // Stored: every row is compared with the database (and written when it
    // differs). SkipUnchanged: rows equal to what this collection last stored
    // for the device are left out without a look at the database.
    enum class RowCheck { Stored, SkipUnchanged };
    // Every listed device must be in mPendingSyncSet; it leaves it once its
    // row is stored (or not needed), otherwise it is queued again.
    void writeRows(QList<QPointer<NetDevice>> devices, RowCheck check, WriteScope scope);
    // Writes items 0, 1, ... in one transaction, each under its own savepoint;
    // done[i] tells whether item i is stored. An item that `wanted` turns down
    // counts as stored and costs no statement. With a pace the batch is a
    // slice: it stops when its share of the pass is spent (done is then
    // shorter than count). Reports the
    // outcome; true when every item looked at was stored.
    bool writeBatch(qsizetype count, const std::function<bool(DeviceStore &, qsizetype)> &write, QList<bool> &done,
                    WritePace *pace = nullptr, const std::function<bool(qsizetype)> &wanted = {});
    bool openStore(std::unique_ptr<DeviceStore> &store);
    void noteWrite(const DeviceStore &store, bool ok);
    void noteStored();
    void noteFailure(const QString &error, bool locked);
    void dropPendingWrites();

    // A sample waiting for its write; a tick queues one for most devices.
    struct PendingSample
    {
        QDateTime when;
        qint32 id;
        qint16 load;
        quint8 statement; // index into mSampleStatements
    };
    QList<PendingSample> takePendingSamples();
    quint8 sampleStatementIndex(const QString &statement);

    class Settings &mSettings;
    StatsConnection &mDatabase;
    QPointer<class SnmpControl> mSnmp;
    QPointer<class IcmpControl> mIcmp;
    QPointer<Credentials> mCredentials;
    DeviceProfiles mDeviceProfiles;
    List mDevices;
    // The listed devices by ID (positive ids only): a reply's tag is parsed
    // rather than hashed as text, and no key string is kept per device.
    QHash<qint32, NetDevice *> mByID;
    // Reply handling and ticks in progress: devices removed meanwhile are deleted later.
    int mBusy = 0;
    bool mInTick = false;
    // The sweep going through the list (tick, poll or rediscovery), where it
    // is, and what was asked for meanwhile.
    struct Sweep {
        SweepKind kind;
        size_t next = 0;
    };
    std::optional<Sweep> mSweep;
    std::deque<SweepKind> mSweepsAsked;
    quint64 mSweepGeneration = 0;
    size_t mSliceMinDevices = 256;
    qint64 mSliceBudgetMs = 10;
    int mDeferredThisTick = 0;
    int mDeferredPolls = 0;
    QList<PendingSample> mPendingSamples;
    PollShare mShare;
    // The statements the families open their sample record sets with.
    QList<QString> mSampleStatements;
    QList<qint32> mPendingDeletes;
    QList<QPointer<NetDevice>> mPendingSyncs;
    QSet<const NetDevice *> mPendingSyncSet;
    QTimer mSyncTimer;
    // Runs the next slice of a sliced write; one slice per pass.
    QTimer mWriteSliceTimer;
    WritePace mRowPace;
    WritePace mSamplePace;
    bool mRowSliceDue = false;
    bool mSampleSliceDue = false;
    // Tries again what another program's lock held back.
    QTimer mRetryTimer;
    bool mWritesFailing = false;
    QString mWriteProtection;
    WriteBacklog mSampleBacklog{DefaultSampleBacklog};
    // The time of the last sample queued, and in UTC (one conversion a tick).
    QDateTime mLastSampleTime;
    QDateTime mLastSampleTimeUtc;
    // Community strings, system-group texts, vendor names and ping failures:
    // a fleet of one model holds each of them once.
    TextPool mTexts;
};
