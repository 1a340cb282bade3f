#include "core/devices/netdevices.h"
#include "core/common/clock.h"

#include "core/settings/settings.h"
#include "core/devices/ciscorouter.h"
#include "core/storage/devicestore.h"
#include "core/storage/statsconnection.h"
#include "core/storage/statsdatabase.h"
#include "core/devices/netdevice.h"
#include "core/credentials/credentials.h"
#include "core/devices/netsnmpserver.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"
#include "core/devices/profiledevice.h"
#include "core/devices/switchrouters.h"
#include "core/devices/windowsserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcDevices, "mirelant.devices")

namespace {

constexpr int kSyncDelayMs = 1000;
// A sweep pauses while either control has more requests than this not yet
// sent, and looks again after this many milliseconds.
constexpr int kMaxQueuedRequests = 1024;
constexpr int kBacklogWaitMs = 5;

constexpr int kLockRetryMs = 2000;

// The numeric value of a DeviceType field: its leading digits, 0 when there are none.
qint32 deviceTypeNumber(const QVariant &value)
{
    const QString text = value.toString().trimmed();
    qsizetype digits = 0;
    while (digits < text.size() && text.at(digits) >= u'0' && text.at(digits) <= u'9')
        ++digits;
    bool ok = false;
    const qint32 number = text.left(std::min<qsizetype>(digits, 9)).toInt(&ok);
    return ok ? number : 0;
}

// A fingerprint of everything a row holds; equal rows give equal values.
size_t rowFingerprint(const NetDeviceRow &row)
{
    // The boot time by its calendar fields: turning a local time into an
    // instant costs a time-zone look-up.
    const qint64 bootDay = row.lastBoot.isValid() ? row.lastBoot.date().toJulianDay() : -1;
    const int bootMs = row.lastBoot.isValid() ? row.lastBoot.time().msecsSinceStartOfDay() : -1;
    const int processors = row.processors ? int(*row.processors) : -1;
    const size_t texts = qHashMulti(0, row.ip, row.community, row.sysObjectID, row.sysName, row.sysDescr,
                                    row.sysContact, row.sysLocation, row.vendor);
    // Never 0, which stands for "no row written yet".
    return qHashMulti(texts, row.id, row.deviceType, bootDay, bootMs, processors) | 1;
}

} // namespace

NetDevices::NetDevices(class Settings &settings, StatsConnection &database, QObject *parent)
    : QObject(parent)
    , mSettings(settings)
    , mDatabase(database)
{
    mDeviceProfiles.load(DeviceProfiles::defaultFolders());
    for (const DeviceProfileFile::Problem &problem : mDeviceProfiles.problems())
        qCWarning(lcDevices).noquote() << "Device profile skipped:" << problem.text();
    // Rows asked for by answered pings and uptimes are gathered for a moment
    // and written in one transaction: with thousands of devices a commit per
    // answer would keep the event loop busy with disk flushes.
    mSyncTimer.setSingleShot(true);
    mSyncTimer.setInterval(kSyncDelayMs);
    connect(&mSyncTimer, &QTimer::timeout, this, &NetDevices::writeRowsSoon);
    mWriteSliceTimer.setSingleShot(true);
    mWriteSliceTimer.setInterval(0);
    connect(&mWriteSliceTimer, &QTimer::timeout, this, &NetDevices::continueWrites);
    mRetryTimer.setSingleShot(true);
    mRetryTimer.setInterval(kLockRetryMs);
    connect(&mRetryTimer, &QTimer::timeout, this, [this] {
        flushPendingSyncs(WriteScope::Slice);
        flushSamples(WriteScope::Slice);
    });
}

SqlDialect NetDevices::dialect() const
{
    return SqlDialect::of(mDatabase.database());
}

NetDevices::~NetDevices()
{
    mPendingSyncs.clear();
    mPendingSyncSet.clear();
    mPendingSamples.clear();
    mByID.clear();
    mDevices.clear();
}

void NetDevices::setCredentials(Credentials *credentials)
{
    if (mCredentials)
        disconnect(mCredentials, nullptr, this, nullptr);
    mCredentials = credentials;
    if (mCredentials)
        connect(mCredentials, &Credentials::ProfileReady, this, &NetDevices::onProfileReady);
}

QList<NetDevice *> NetDevices::devicesUsingProfile(const QString &profile) const
{
    QList<NetDevice *> users;
    for (const auto &device : mDevices) {
        const SnmpAccess access = device->Access();
        if (access.isV3() && access.profile == profile)
            users << device.get();
    }
    return users;
}

void NetDevices::onProfileReady(const QString &profile)
{
    // Devices that could not be asked while the pass phrases were read (or
    // were wrong) try again now rather than at their next poll.
    const QList<NetDevice *> devices = devicesUsingProfile(profile);
    for (NetDevice *device : devices) {
        if (!device->SNMPOK() && mSnmp && mSnmp->PendingRequestsFor(device->Key()) == 0)
            device->ReDiscover();
    }
}

void NetDevices::setControls(class SnmpControl *snmp, class IcmpControl *icmp)
{
    if (mSnmp)
        disconnect(mSnmp, nullptr, this, nullptr);
    if (mIcmp)
        disconnect(mIcmp, nullptr, this, nullptr);
    mSnmp = snmp;
    mIcmp = icmp;
    if (mSnmp)
        connect(mSnmp, &SnmpControl::Reply, this, &NetDevices::onSnmpReply);
    if (mSnmp)
        connect(mSnmp, &SnmpControl::BulkReply, this, &NetDevices::onSnmpBulkReply);
    if (mIcmp)
        connect(mIcmp, &IcmpControl::Reply, this, &NetDevices::onIcmpReply);
}

SnmpControl *NetDevices::SnmpControl() const
{
    return mSnmp.data();
}

IcmpControl *NetDevices::IcmpControl() const
{
    return mIcmp.data();
}

std::unique_ptr<NetDevice> NetDevices::CreateDevice(qint32 type, const QString &deviceProfile)
{
    switch (type) {
    case DEVICETYPE_PROFILE:
        return std::make_unique<ProfileDevice>(*this, mDeviceProfiles.find(deviceProfile), deviceProfile);
    case DEVICETYPE_CISCO_ROUTER:
        return std::make_unique<CiscoRouter>(*this);
    case DEVICETYPE_WINDOWS_SERVER:
        return std::make_unique<WindowsServer>(*this);
    case DEVICETYPE_NETSNMP_SERVER:
        return std::make_unique<NetSNMPServer>(*this);
    case DEVICETYPE_FOUNDRY_ROUTER:
        return std::make_unique<FoundryRouter>(*this);
    case DEVICETYPE_RAPID_CITY_ROUTER:
        return std::make_unique<RapidCity>(*this);
    case DEVICETYPE_EXTREME_ROUTER:
        return std::make_unique<ExtremeRouter>(*this);
    default:
        return nullptr;
    }
}

NetDevice *NetDevices::Add(const QString &ip, const QString &community, qint32 type)
{
    return Add(ip, community, type, SnmpAccess{});
}

NetDevice *NetDevices::Add(const QString &ip, const QString &community, qint32 type, const SnmpAccess &access)
{
    return Add(ip, community, type, access, QString());
}

NetDevice *NetDevices::Add(const QString &ip, const QString &community, qint32 type, const SnmpAccess &access,
                           const QString &deviceProfile)
{
    std::unique_ptr<NetDevice> device = CreateDevice(type, deviceProfile);
    if (!device || !mWriteProtection.isEmpty())
        return nullptr;
    device->setIP(ip);
    device->setCommunity(community);
    device->setAccess(access);
    // The row gives the device its id and so its key; without it the device
    // could not be told apart from any other new one.
    if (!device->Sync() || device->ID() <= 0 || mByID.contains(device->ID()))
        return nullptr;
    NetDevice *added = device.get();
    insert(std::move(device));
    Q_EMIT NewDevice(added);
    added->ReDiscover();
    return added;
}

void NetDevices::Clear()
{
    cancelSweeps(); // a sweep through the list ends with the list
    // Rows, removals and samples still queued go to the database before it
    // closes; what it does not take now does not follow into the next one.
    flushPendingWrites();
    dropPendingWrites();
    while (!mDevices.empty()) {
        Q_EMIT RemoveDevice(mDevices.front().get());
        if (!mDevices.empty())
            removeAt(mDevices.begin());
    }
    // A failure episode belongs to the database being closed; the next one
    // starts afresh (and the window drops the old failure report).
    if (mWritesFailing) {
        mWritesFailing = false;
        Q_EMIT DatabaseWritesRecovered();
    }
    Q_EMIT Refreshed();
}

NetDevice *NetDevices::Item(const QString &key) const
{
    return mByID.value(NetDevice::IDFromKey(key), nullptr);
}

NetDevice *NetDevices::ItemById(qint32 id) const
{
    return Item(NetDevice::KeyFor(id));
}

QString NetDevices::nameOf(qint32 id) const
{
    if (const NetDevice *device = ItemById(id))
        return device->Name();
    return QStringLiteral("device ") + QString::number(id);
}

NetDevice *NetDevices::Item(int position) const
{
    if (position < 1 || position > Count())
        return nullptr;
    return mDevices.at(size_t(position - 1)).get();
}

void NetDevices::Remove(const QString &key)
{
    NetDevice *device = Item(key);
    // A database that takes no writes could not forget the device: it stays.
    if (!device || !mWriteProtection.isEmpty())
        return;
    const qint32 id = device->ID();
    const SnmpAccess access = device->Access();
    Q_EMIT RemoveDevice(device);
    const auto it = std::find_if(mDevices.begin(), mDevices.end(),
                                 [device](const std::unique_ptr<NetDevice> &d) { return d.get() == device; });
    if (it == mDevices.end())
        return; // a RemoveDevice handler took it already
    removeAt(it);
    mPendingDeletes.append(id);
    flushDeletes();
    if (access.isV3() && mCredentials && devicesUsingProfile(access.profile).isEmpty())
        mCredentials->releaseOwnProfile(access.profile);
}

void NetDevices::Remove(int position)
{
    if (NetDevice *device = Item(position))
        Remove(device->Key());
}

void NetDevices::Poll()
{
    startSweep(SweepKind::Poll);
}

void NetDevices::ReDiscover()
{
    startSweep(SweepKind::ReDiscover);
}

void NetDevices::Tick()
{
    if (mSweep && mSweep->kind == SweepKind::Countdown)
        return; // the previous tick is still going through the list
    startSweep(SweepKind::Countdown);
}

void NetDevices::startSweep(SweepKind kind)
{
    if (mSweep) {
        if (std::find(mSweepsAsked.begin(), mSweepsAsked.end(), kind) == mSweepsAsked.end())
            mSweepsAsked.push_back(kind);
        return;
    }
    mSweep = Sweep {kind, 0};
    if (kind == SweepKind::Countdown) {
        mInTick = true;
        mDeferredThisTick = 0;
    }
    continueSweep(mSweepGeneration);
}

// One slice of the sweep: every device of a short list, or as many of a long
// one as fit the slice; the rest follows from the event loop.
void NetDevices::continueSweep(quint64 generation)
{
    if (!mSweep || generation != mSweepGeneration)
        return; // the list was emptied meanwhile
    ++mBusy;
    QElapsedTimer slice;
    slice.start();
    size_t done = 0;
    bool backlog = false;
    while (mSweep->next < mDevices.size()) {
        if (done >= mSliceMinDevices && slice.elapsed() >= mSliceBudgetMs)
            break;
        // Requests are made no faster than they can be sent: a request
        // waiting in a queue costs memory and tells nothing sooner.
        if ((done & 15) == 0 && requestBacklog()) {
            backlog = true;
            break;
        }
        NetDevice *device = mDevices.at(mSweep->next++).get();
        ++done;
        if (mShare.mayPoll && mSweep->kind != SweepKind::ReDiscover && !mShare.mayPoll(device->ID()))
            continue; // another collector's
        switch (mSweep->kind) {
        case SweepKind::Countdown:
            device->Countdown();
            break;
        case SweepKind::Poll:
            device->Poll();
            break;
        case SweepKind::ReDiscover:
            device->ReDiscover();
            break;
        }
    }
    --mBusy;
    if (mSweep->next < mDevices.size()) {
        QTimer::singleShot(backlog ? kBacklogWaitMs : 0, this, [this, generation] { continueSweep(generation); });
        return;
    }
    const SweepKind kind = mSweep->kind;
    mSweep.reset();
    finishSweep(kind);
}

bool NetDevices::requestBacklog() const
{
    return (mSnmp && mSnmp->QueuedRequests() > kMaxQueuedRequests)
           || (mIcmp && mIcmp->QueuedRequests() > kMaxQueuedRequests);
}

void NetDevices::finishSweep(SweepKind kind)
{
    if (kind == SweepKind::Countdown) {
        mInTick = false;
        mDeferredPolls = mDeferredThisTick;
        flushSamples(WriteScope::Slice);
        Q_EMIT PollsDeferred(mDeferredPolls);
    }
    if (!mSweep && !mSweepsAsked.empty()) {
        const SweepKind next = mSweepsAsked.front();
        mSweepsAsked.pop_front();
        startSweep(next);
    }
}

void NetDevices::cancelSweeps()
{
    ++mSweepGeneration;
    mSweep.reset();
    mSweepsAsked.clear();
    mInTick = false;
}

void NetDevices::Refresh()
{
    Clear();
    const QSqlDatabase db = mDatabase.database();
    if (!db.isValid())
        return;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("Select * From NetDevices"))) {
        qCWarning(lcDevices) << "Reading the device list failed:" << query.lastError().text();
        return;
    }
    const int typeColumn = query.record().indexOf(QStringLiteral("DeviceType"));
    const int profileColumn = query.record().indexOf(QStringLiteral("Profile"));
    while (query.next()) {
        const QString profile = profileColumn >= 0 ? query.value(profileColumn).toString().trimmed() : QString();
        std::unique_ptr<NetDevice> device = CreateDevice(deviceTypeNumber(query.value(typeColumn)), profile);
        if (!device)
            continue;
        device->Load(query.record());
        if (device->ID() <= 0 || mByID.contains(device->ID()))
            continue;
        insert(std::move(device));
    }
    restoreDailyMaxima(db);
}

void NetDevices::restoreDailyMaxima(const QSqlDatabase &db)
{
    QHash<qint32, StatsDatabase::DailyPeak> peaks;
    StatsDatabase::Error error;
    if (!StatsDatabase::readDailyPeaks(db, Clock::now().date(), peaks, error)) {
        qCWarning(lcDevices) << "Reading today's maximum loads failed:" << error.description;
        return;
    }
    for (auto it = peaks.cbegin(); it != peaks.cend(); ++it) {
        if (NetDevice *device = mByID.value(it.key(), nullptr))
            device->restoreDailyMaximum(it->load, it->first, it->last);
    }
}

std::optional<std::pair<int, int>> NetDevices::Reload()
{
    const QSqlDatabase db = mDatabase.database();
    if (!db.isValid())
        return std::nullopt;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("Select * From NetDevices"))) {
        qCWarning(lcDevices) << "Reading the device list failed:" << query.lastError().text();
        return std::nullopt;
    }
    const int idColumn = query.record().indexOf(QStringLiteral("NetDeviceID"));
    const int typeColumn = query.record().indexOf(QStringLiteral("DeviceType"));
    QSet<qint32> stored;
    std::vector<std::unique_ptr<NetDevice>> added;
    while (query.next()) {
        const qint32 id = query.value(idColumn).toInt();
        stored.insert(id);
        if (mByID.contains(id))
            continue;
        std::unique_ptr<NetDevice> device = CreateDevice(deviceTypeNumber(query.value(typeColumn)));
        if (!device)
            continue;
        device->Load(query.record());
        if (device->ID() > 0 && device->ID() == id)
            added.push_back(std::move(device));
    }
    QList<NetDevice *> gone;
    for (const std::unique_ptr<NetDevice> &device : mDevices)
        if (!stored.contains(device->ID()))
            gone.append(device.get());
    for (NetDevice *device : std::as_const(gone)) {
        Q_EMIT RemoveDevice(device);
        const auto it = std::find_if(mDevices.begin(), mDevices.end(),
                                     [device](const std::unique_ptr<NetDevice> &d) { return d.get() == device; });
        if (it != mDevices.end())
            removeAt(it);
    }
    const int addedCount = int(added.size());
    for (std::unique_ptr<NetDevice> &device : added) {
        NetDevice *raw = device.get();
        insert(std::move(device));
        Q_EMIT NewDevice(raw);
        // As a device added by hand: found out at once, then polled on its schedule.
        raw->ReDiscover();
    }
    return std::pair{addedCount, int(gone.size())};
}

void NetDevices::Sync()
{
    // Everything pending is written now as well.
    mSyncTimer.stop();
    mRowSliceDue = false;
    mPendingSyncs.clear();
    QList<QPointer<NetDevice>> all;
    all.reserve(qsizetype(mDevices.size()));
    for (const std::unique_ptr<NetDevice> &device : mDevices) {
        all.append(device.get());
        mPendingSyncSet.insert(device.get());
    }
    writeRows(std::move(all), RowCheck::Stored, WriteScope::Whole);
}


void NetDevices::RaiseUpdate(NetDevice *device)
{
    if (contains(device))
        Q_EMIT UpdateDevice(device);
}

bool NetDevices::contains(const NetDevice *device) const
{
    return device && device->ID() > 0 && mByID.value(device->ID(), nullptr) == device;
}

void NetDevices::insert(std::unique_ptr<NetDevice> device)
{
    mByID.insert(device->ID(), device.get());
    mDevices.push_back(std::move(device));
}

void NetDevices::removeAt(List::iterator it)
{
    // A sweep in progress goes on with the device that followed this one.
    if (mSweep && size_t(it - mDevices.begin()) < mSweep->next)
        --mSweep->next;
    std::unique_ptr<NetDevice> device = std::move(*it);
    mDevices.erase(it);
    const auto keyed = mByID.find(device->ID());
    if (keyed != mByID.end() && keyed.value() == device.get())
        mByID.erase(keyed);
    dispose(std::move(device));
}

void NetDevices::dispose(std::unique_ptr<NetDevice> device)
{
    mPendingSyncSet.remove(device.get());
    if (mBusy > 0) {
        // A device method may be on the stack (a reply or tick handler removed it).
        device.release()->deleteLater();
    }
}

void NetDevices::onSnmpReply(const QString &host, const QString &oid, int replyCode, const SnmpValue &value,
                             const QString &tag, const QString &status)
{
    Q_UNUSED(host);
    NetDevice *device = Item(tag);
    if (!device || !mSnmp)
        return;
    ++mBusy;
    // The reply carries its status; the control's ReplyStatus holds the same text.
    if (replyCode == SnmpControl::ReplyCodeEndOfMibView || replyCode == SnmpControl::ReplyCodeNoSuchName
        || replyCode == SnmpControl::ReplyCodeNoSuchObject || replyCode == SnmpControl::ReplyCodeNoSuchInstance)
        device->SNMPEndOfView(oid, status);
    else
        device->SNMPReply(oid, value, status);
    if (contains(device)) {
        const bool answered = replyCode != SnmpControl::ReplyCodeTimeout;
        if (device->takeAgentOutcome(answered))
            Q_EMIT SnmpAnswered(device, answered);
    }
    --mBusy;
}

void NetDevices::onSnmpBulkReply(const QString &host, const QString &tag, int replyCode, const QString &status,
                                 const QList<SnmpControl::VarBind> &bindings)
{
    Q_UNUSED(host);
    NetDevice *device = Item(tag);
    if (!device || !mSnmp)
        return;
    ++mBusy;
    device->SNMPBulkReply(bindings, status);
    if (contains(device)) {
        const bool answered = replyCode != SnmpControl::ReplyCodeTimeout;
        if (device->takeAgentOutcome(answered))
            Q_EMIT SnmpAnswered(device, answered);
    }
    --mBusy;
}

void NetDevices::onIcmpReply(const QString &host, qint32 milliseconds, int failed, const QString &tag)
{
    Q_UNUSED(host);
    Q_UNUSED(failed);
    NetDevice *device = Item(tag);
    if (!device || !mIcmp)
        return;
    ++mBusy;
    device->ICMPReply(milliseconds, mIcmp->ReplyStatus());
    if (contains(device))
        Q_EMIT PingAnswered(device, device->ICMPOK());
    --mBusy;
}

bool NetDevices::openStore(std::unique_ptr<DeviceStore> &store)
{
    if (!mWriteProtection.isEmpty())
        return false; // the user was told at open why nothing is written
    const QSqlDatabase db = mDatabase.database();
    if (!db.isValid()) {
        noteFailure(QStringLiteral("No statistics database is open."), false);
        return false;
    }
    // A server that went away is connected to again first (within its
    // back-off); until then the writes wait in memory.
    QString unreachable;
    if (!mDatabase.ensureConnected(&unreachable)) {
        noteFailure(unreachable, false);
        return false;
    }
    store = std::make_unique<DeviceStore>(mDatabase.database());
    return true;
}

bool NetDevices::writeBatch(qsizetype count, const std::function<bool(DeviceStore &, qsizetype)> &write,
                            QList<bool> &done, WritePace *pace, const std::function<bool(qsizetype)> &wanted)
{
    done.clear();
    done.reserve(count);
    QElapsedTimer took;
    took.start();
    std::unique_ptr<DeviceStore> store;
    bool begun = false;
    qsizetype written = 0;
    if (pace)
        pace->startSlice();
    for (qsizetype i = 0; i < count; ++i) {
        if (pace && pace->full(written, i))
            break;
        if (wanted && !wanted(i)) {
            done.append(true);
            continue;
        }
        // The store is opened for the first item that needs writing.
        if (!store) {
            // Refused before anything was tried: `done` ends here, so the
            // items from this one on count as not reached and stay queued.
            if (!openStore(store))
                return false;
            begun = store->begin();
            if (!begun)
                break;
        }
        done.append(store->guarded([&] { return write(*store, i); }));
        ++written;
        if (store->batchLost())
            break;
    }
    if (!store)
        return true; // nothing needed a write
    bool committed = false;
    if (store->batchLost())
        store->rollback();
    else if (begun)
        committed = store->commit();
    if (pace)
        pace->finishSlice(written);
    if (!committed)
        done.fill(false);
    // A refused item makes the batch a failure even though the others are stored.
    const bool ok = committed && !done.contains(false);
    noteWrite(*store, ok);
    Q_EMIT DatabaseWriteTimed(double(took.nsecsElapsed()) / 1e9);
    return ok;
}

void NetDevices::writeRows(QList<QPointer<NetDevice>> devices, RowCheck check, WriteScope scope)
{
    // Fingerprints of the rows written, kept once the commit has stored them.
    QList<std::pair<qsizetype, size_t>> written;
    QList<bool> done;
    const bool ok = writeBatch(
        devices.size(),
        [&](DeviceStore &store, qsizetype i) {
            NetDevice *device = devices.at(i);
            return device && writeRow(store, device);
        },
        done, scope == WriteScope::Slice ? &mRowPace : nullptr,
        [&](qsizetype i) {
            NetDevice *device = devices.at(i);
            // A device removed since it asked must not bring its row back.
            if (!device || !contains(device))
                return false;
            const size_t fingerprint = rowFingerprint(device->row());
            // A row equal to the one this collection last stored holds
            // nothing new: every answered ping asks for a write, and reading
            // the row back to find that out costs a query per device.
            if (check == RowCheck::SkipUnchanged && fingerprint == device->mStoredRow)
                return false;
            written.append({i, fingerprint});
            return true;
        });
    for (const auto &[i, fingerprint] : std::as_const(written)) {
        // (A row inserted anew took a new id, which the fingerprint does not
        // hold yet: its next write looks at the database once more.) A batch
        // refused before it began leaves `done` shorter than the rows listed.
        if (i < done.size() && done.at(i) && devices.at(i))
            devices.at(i)->mStoredRow = fingerprint;
    }
    // Rows not stored stay queued for the next write, and rows this slice did
    // not reach for the next slice, ahead of those asked for meanwhile.
    QList<QPointer<NetDevice>> refused;
    for (qsizetype i = 0; i < done.size(); ++i) {
        NetDevice *device = devices.at(i);
        if (!device)
            continue;
        if (done.at(i))
            mPendingSyncSet.remove(device);
        else
            refused.append(device);
    }
    const bool unfinished = done.size() < devices.size();
    mPendingSyncs = requeueAfterSlice(std::move(devices), done.size(), refused, mPendingSyncs);
    if (ok && unfinished) {
        mRowSliceDue = true;
        mWriteSliceTimer.start();
    }
}

bool NetDevices::writeRow(NetDevice *device)
{
    std::unique_ptr<DeviceStore> store;
    if (!openStore(store))
        return false;
    const bool ok = writeRow(*store, device);
    noteWrite(*store, ok);
    return ok;
}

bool NetDevices::writeRow(DeviceStore &store, NetDevice *device)
{
    qint32 id = device->ID();
    if (!store.writeRow(device->row(), id))
        return false;
    if (id != device->ID()) {
        // A new row (or one that had been deleted behind our back): the key follows the id.
        const bool listed = contains(device);
        if (listed)
            mByID.remove(device->ID());
        device->setID(id);
        if (listed)
            mByID.insert(device->ID(), device);
    }
    return true;
}

void NetDevices::scheduleSync(NetDevice *device)
{
    if (!contains(device) || mPendingSyncSet.contains(device))
        return;
    mPendingSyncSet.insert(device);
    mPendingSyncs.append(device);
    if (!mSyncTimer.isActive())
        mSyncTimer.start();
}

void NetDevices::flushPendingSyncs(WriteScope scope)
{
    mSyncTimer.stop();
    mRowSliceDue = false;
    flushDeletes();
    if (mPendingSyncs.isEmpty())
        return;
    writeRows(std::exchange(mPendingSyncs, {}), RowCheck::SkipUnchanged, scope);
}

void NetDevices::continueWrites()
{
    // Rows first: they are few and were asked for earlier than a tick's samples.
    if (std::exchange(mRowSliceDue, false))
        flushPendingSyncs(WriteScope::Slice);
    else if (std::exchange(mSampleSliceDue, false))
        flushSamples(WriteScope::Slice);
    if (mRowSliceDue || mSampleSliceDue)
        mWriteSliceTimer.start();
}

void NetDevices::flushDeletes()
{
    if (mPendingDeletes.isEmpty())
        return;
    const QList<qint32> ids = std::exchange(mPendingDeletes, {});
    QList<bool> done;
    writeBatch(ids.size(), [&](DeviceStore &store, qsizetype i) { return store.deleteRow(ids.at(i)); }, done);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i >= done.size() || !done.at(i))
            mPendingDeletes.append(ids.at(i));
    }
}

void NetDevices::flushPendingWrites()
{
    flushPendingSyncs();
    flushSamples();
}

bool NetDevices::hasPendingWrites() const
{
    return !mPendingSyncs.isEmpty() || !mPendingDeletes.isEmpty() || !mPendingSamples.isEmpty();
}

NetDevices::PendingWrites NetDevices::pendingWrites() const
{
    return {mPendingSyncs.size(), mPendingDeletes.size(), mPendingSamples.size()};
}

void NetDevices::dropPendingWrites()
{
    const PendingWrites pending = pendingWrites();
    if (pending.rows + pending.removals + pending.samples > 0) {
        qCWarning(lcDevices).noquote() << QStringLiteral("Not written to the statistics database: %1 device rows, %2 "
                                                         "device removals and %3 load samples.")
                                              .arg(pending.rows)
                                              .arg(pending.removals)
                                              .arg(pending.samples);
    }
    const QString dropped = takeDroppedSamplesReport();
    if (!dropped.isEmpty())
        qCWarning(lcDevices).noquote() << dropped;
    mSyncTimer.stop();
    mRetryTimer.stop();
    mWriteSliceTimer.stop();
    mRowSliceDue = mSampleSliceDue = false;
    mPendingSyncs.clear();
    mPendingSyncSet.clear();
    mPendingDeletes.clear();
    takePendingSamples();
}

void NetDevices::setWriteProtection(const QString &reason)
{
    mWriteProtection = reason;
}

void NetDevices::SyncStats()
{
    const bool wasInTick = std::exchange(mInTick, true);
    ++mBusy;
    for (size_t i = 0; i < mDevices.size(); ++i)
        mDevices.at(i)->SyncStats();
    --mBusy;
    mInTick = wasInTick;
    if (!mInTick)
        flushSamples();
}

void NetDevices::queueSample(NetDevice *device, qint16 load, const QDateTime &when)
{
    // The samples of one tick share their time: it is converted to UTC once.
    if (when != mLastSampleTime) {
        mLastSampleTime = when;
        mLastSampleTimeUtc = when.toUTC();
    }
    // Every sample is kept until it is stored, however long the database
    // refuses writes, within the backlog's bound; the next one is due an
    // interval after this one was taken either way.
    device->sampleTaken(mLastSampleTimeUtc);
    // A tick queues a sample of most devices at once: room for all of
    // them is made in one go rather than by growing (and copying) the list.
    if (mPendingSamples.isEmpty() && mInTick)
        mPendingSamples.reserve(qsizetype(mDevices.size()));
    mPendingSamples.append({when, device->ID(), load, sampleStatementIndex(device->statsStatement())});
    if (mPendingSamples.size() > mSampleBacklog.limit()) {
        const qint64 dropped = mSampleBacklog.dropped();
        mSampleBacklog.trim(mPendingSamples, [](const PendingSample &sample) { return sample.when; });
        Q_EMIT BacklogTrimmed(mSampleBacklog.dropped() - dropped);
    }
    Q_EMIT SampleTaken(device, load);
    if (!mInTick)
        flushSamples(WriteScope::Slice);
}

void NetDevices::flushSamples(WriteScope scope)
{
    if (scope == WriteScope::Whole)
        mSampleSliceDue = false;
    if (mPendingSamples.isEmpty())
        return;
    if (dialect().isPostgres()) {
        flushSampleArrays(scope);
        return;
    }
    // The devices stay marked as having a sample queued while it is written.
    QList<PendingSample> samples = std::exchange(mPendingSamples, {});
    QList<bool> done;
    const bool ok = writeBatch(
        samples.size(),
        [&](DeviceStore &store, qsizetype i) {
            const PendingSample &sample = samples.at(i);
            return store.appendSample(mSampleStatements.at(sample.statement), sample.id, sample.load, sample.when);
        },
        done, scope == WriteScope::Slice ? &mSamplePace : nullptr);
    QList<PendingSample> refused;
    for (qsizetype i = 0; i < done.size(); ++i) {
        // Kept, and tried again at the next tick (or when the lock is gone);
        // the sample of a device removed since stays too: it is history.
        if (!done.at(i))
            refused.append(samples.at(i));
    }
    const bool unfinished = done.size() < samples.size();
    mPendingSamples = requeueAfterSlice(std::move(samples), done.size(), refused, mPendingSamples);
    if (ok && unfinished) {
        mSampleSliceDue = true;
        mWriteSliceTimer.start();
    }
}

void NetDevices::flushSampleArrays(WriteScope scope)
{
    // A server takes a slice of samples in one statement: a cycle of
    // thousands costs a round trip, not one (and two savepoints) per sample.
    // A refused slice stays queued whole, oldest first.
    std::unique_ptr<DeviceStore> store;
    if (!openStore(store))
        return;
    while (!mPendingSamples.isEmpty()) {
        const qsizetype count = std::min(mPendingSamples.size(), DeviceStore::SampleArrayChunk);
        QList<LoadSample> batch;
        batch.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            const PendingSample &sample = mPendingSamples.at(i);
            batch.append({sample.id, sample.load, sample.when});
        }
        QElapsedTimer took;
        took.start();
        bool ok = false;
        if (mShare.writeSamples) {
            QString error;
            ok = mShare.writeSamples(batch, error);
            if (ok)
                noteStored();
            else
                noteFailure(error, false);
        } else {
            ok = store->appendSamples(batch);
            noteWrite(*store, ok);
        }
        Q_EMIT DatabaseWriteTimed(double(took.nsecsElapsed()) / 1e9);
        if (!ok)
            return;
        mPendingSamples.remove(0, count);
        if (scope == WriteScope::Slice && !mPendingSamples.isEmpty()) {
            // The rest in the next pass of the event loop.
            mSampleSliceDue = true;
            mWriteSliceTimer.start();
            return;
        }
    }
}

QList<NetDevices::PendingSample> NetDevices::takePendingSamples()
{
    return std::exchange(mPendingSamples, {});
}

quint8 NetDevices::sampleStatementIndex(const QString &statement)
{
    // A handful of families, each with its one statement.
    qsizetype index = mSampleStatements.indexOf(statement);
    if (index < 0) {
        index = mSampleStatements.size();
        mSampleStatements.append(statement);
    }
    Q_ASSERT(index <= 0xff);
    return quint8(index);
}

void NetDevices::noteWrite(const DeviceStore &store, bool ok)
{
    if (!ok) {
        noteFailure(store.error(), store.lastFailureWasLock());
        return;
    }
    // Only a write that stored something new proves that the database takes writes again.
    if (store.changes() > 0)
        noteStored();
}

void NetDevices::noteStored()
{
    if (mWritesFailing) {
        mWritesFailing = false;
        qCInfo(lcDevices) << "Writing to the statistics database works again.";
        const QString dropped = takeDroppedSamplesReport();
        Q_EMIT DatabaseWritesRecovered();
        if (!dropped.isEmpty()) {
            qCWarning(lcDevices).noquote() << dropped;
            Q_EMIT SamplesDropped(dropped);
        }
    }
}

void NetDevices::noteFailure(const QString &error, bool locked)
{
    // A server may have gone: its connection is checked before the next
    // write, and the writes held meanwhile are tried again like a lock's.
    mDatabase.connectionSuspect();
    if ((locked || mDatabase.isServer()) && !mRetryTimer.isActive())
        mRetryTimer.start();
    // SQLite calls a deleted file a read-only database; the user deserves the real reason.
    if (checkDatabaseFile())
        return;
    if (mWritesFailing)
        return;
    mWritesFailing = true;
    // A write on a lost server connection fails with a bare "not open"; the
    // user is told what happened and that nothing is lost yet.
    const QString message = mDatabase.serverLost()
                                ? QStringLiteral("The database server cannot be reached. The samples wait in "
                                                 "memory and are written when it is back; Mirelant connects again "
                                                 "on its own.")
                                : error;
    qCWarning(lcDevices).noquote() << "Writing to the statistics database failed:" << message;
    Q_EMIT DatabaseWriteFailed(message);
}

bool NetDevices::checkDatabaseFile()
{
    if (!mWriteProtection.isEmpty() || !mDatabase.fileReplaced())
        return false;
    const QString lost =
        QStringLiteral("The statistics database file ") + QDir::toNativeSeparators(mDatabase.database().databaseName())
        + QStringLiteral(" was deleted or replaced while Mirelant had it open. Nothing more can be stored in "
                         "it; the devices and their history are still open in Mirelant and can be saved to "
                         "a new database.");
    // Nothing more is tried on the lost file; the queued writes stay in memory.
    mWriteProtection = lost;
    qCWarning(lcDevices).noquote() << lost;
    mWritesFailing = true;
    Q_EMIT DatabaseWriteFailed(lost);
    Q_EMIT DatabaseFileLost(lost);
    return true;
}
