#include "core/devices/netdevice.h"

#include "core/settings/settings.h"
#include "core/common/clock.h"
#include "core/common/commonfunctions.h"
#include "core/storage/discoverydb.h"
#include "core/devices/deviceprofiles.h"
#include "core/devices/netdevices.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"

#include <QSqlRecord>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// MIB-II system group.
const QString kSysDescr = QStringLiteral("1.3.6.1.2.1.1.1.0");
const QString kSysObjectID = QStringLiteral("1.3.6.1.2.1.1.2.0");
const QString kSysUpTime = QStringLiteral("1.3.6.1.2.1.1.3.0");
const QString kSysContact = QStringLiteral("1.3.6.1.2.1.1.4.0");
const QString kSysName = QStringLiteral("1.3.6.1.2.1.1.5.0");
const QString kSysLocation = QStringLiteral("1.3.6.1.2.1.1.6.0");
// SNMP-FRAMEWORK-MIB snmpEngineTime.0: seconds since the agent's engine started.
const QString kEngineTime = QStringLiteral("1.3.6.1.6.3.10.2.1.3.0");
// sysUpTime is a 32-bit count of hundredths: it wraps after this many seconds.
constexpr double kUptimeWrapSeconds = 4294967296.0 / 100.0;

constexpr qint16 kOctetString = 4;
// A boot time that moves by more than this many minute boundaries is a restart.
constexpr qint64 kRebootMinutes = 5;


// Minute boundaries since the day-serial epoch; the zero date counts as the epoch itself.
qint64 minuteIndex(const QDateTime &when)
{
    static const QDate epoch(1899, 12, 30);
    if (!when.isValid())
        return 0;
    const QTime time = when.time();
    return epoch.daysTo(when.date()) * 1440 + time.hour() * 60 + time.minute();
}

// A text column without its leading and trailing blanks (a null reads as
// empty). Only blanks go: a sysDescr that ends in a line break keeps it, so
// the value read back equals the one the agent serves.
QString fieldText(const QSqlRecord &record, const QString &name)
{
    const QString text = record.value(name).toString();
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}

} // namespace

const QString NetDevice::StatusOK = QStringLiteral("OK");

namespace {

QDateTime scheduleNow()
{
    return Clock::nowUtc();
}

} // namespace

NetDevice::NetDevice(NetDevices &collection)
    : mCollection(collection)
{
    const QDateTime now = scheduleNow();
    // The poll interval read as milliseconds puts the first poll at the first tick.
    mNextPoll = now.addMSecs(mCollection.settings().PollInterval());
    mNextStatSync = now.addSecs(60);
}

NetDevice::~NetDevice() = default;

QString NetDevice::KeyFor(qint32 id)
{
    return QStringLiteral("ND:") + QString::number(id);
}

qint32 NetDevice::IDFromKey(QStringView key)
{
    constexpr QStringView prefix = u"ND:";
    if (!key.startsWith(prefix))
        return 0;
    const QStringView digits = key.sliced(prefix.size());
    // Only the spelling KeyFor writes: no sign, blank or leading zero.
    if (digits.isEmpty() || digits.front() < u'1' || digits.front() > u'9')
        return 0;
    qint64 id = 0;
    for (const QChar ch : digits) {
        if (ch < u'0' || ch > u'9')
            return 0;
        id = id * 10 + (ch.unicode() - u'0');
        if (id > std::numeric_limits<qint32>::max())
            return 0;
    }
    return qint32(id);
}

QString NetDevice::Name() const
{
    return mSysName.isEmpty() ? mIP : mSysName;
}

bool NetDevice::Active() const
{
    return mICMPOK && mSNMPOK;
}

void NetDevice::setIP(const QString &ip)
{
    assign(mIP, ip);
}

void NetDevice::setCommunity(const QString &community)
{
    assignShared(mCommunity, community);
}

void NetDevice::setAccess(const SnmpAccess &access)
{
    SnmpAccess normal{SnmpAccess::normalVersion(access.version), access.profile.trimmed()};
    if (!normal.isV3())
        normal.profile.clear();
    assign(mAccess, normal);
}

QString NetDevice::sharedText(const QString &text) const
{
    return mCollection.sharedText(text);
}

void NetDevice::SetSysName(const QString &name)
{
    sendSet(kSysName, name);
}

void NetDevice::SetContact(const QString &contact)
{
    sendSet(kSysContact, contact);
}

void NetDevice::SetLocation(const QString &location)
{
    sendSet(kSysLocation, location);
}

QString NetDevice::SysNameOID()
{
    return kSysName;
}

QString NetDevice::SysContactOID()
{
    return kSysContact;
}

QString NetDevice::SysLocationOID()
{
    return kSysLocation;
}

QString NetDevice::SetRefusalText(const QString &oid, const QString &status) const
{
    QString field = oid;
    if (oid == kSysName)
        field = QStringLiteral("System Name");
    else if (oid == kSysContact)
        field = QStringLiteral("System Contact");
    else if (oid == kSysLocation)
        field = QStringLiteral("System Location");
    return Name() + QStringLiteral(" did not accept the change of ") + field + QStringLiteral(": ") + status;
}

bool NetDevice::takeSetAnswer(const QString &oid, bool good, const QString &value, const QString &status)
{
    const auto pending = mPendingSets.find(oid);
    if (pending == mPendingSets.end())
        return false;
    // An accepted set echoes its value; a good answer with another value
    // answers a get of the same object (a rediscovery running meanwhile). A
    // failure is taken as the set's: gets of the system group do not fail
    // with an agent's error.
    const qsizetype index = good ? pending.value().indexOf(value) : 0;
    if (index < 0)
        return false;
    pending.value().removeAt(index);
    if (pending.value().isEmpty())
        mPendingSets.erase(pending);
    if (good) {
        mLastErrorIsRefusedSet = false;
    } else {
        // The agent is there (or merely slow): the load and the SNMP state are
        // left to the polls. Only the refusal is recorded.
        setLastError(SetRefusalText(oid, status));
        mLastErrorIsRefusedSet = true;
    }
    Q_EMIT SetAnswered(oid, good, status);
    return true;
}

QString NetDevice::UpTime() const
{
    if (!mLastBoot.isValid())
        return {};
    const qint64 seconds = mLastBoot.secsTo(Clock::now());
    return FormatDuration(0, 0, 0, qint32(std::clamp<qint64>(seconds, 0, std::numeric_limits<qint32>::max())));
}

qint16 NetDevice::ResponseTime() const
{
    return qint16(std::clamp<qint32>(mResponseTime, std::numeric_limits<qint16>::min(),
                                     std::numeric_limits<qint16>::max()));
}

QString NetDevice::ResponseTimeString() const
{
    return mICMPOK ? QString::number(ResponseTime()) + QStringLiteral(" ms") : mPingStatus;
}

qint16 NetDevice::ProcessorLoad(qint16 &processor) const
{
    Q_UNUSED(processor);
    return CurrentLoad();
}

QString NetDevice::ProcessorLabel(qint16 processor) const
{
    return QStringLiteral("CPU ") + QString::number(processor);
}

QString NetDevice::DeviceProfileName() const
{
    const DeviceProfilePtr profile = mCollection.deviceProfiles().family(DeviceType());
    return profile ? profile->name : QString();
}

void NetDevice::Countdown()
{
    const QDateTime now = scheduleNow();
    const Settings &settings = mCollection.settings();
    const bool rediscoveryDue = !mNextReDiscovery.isValid() || mNextReDiscovery < now;
    if ((rediscoveryDue || mNextPoll < now) && OutstandingRequests() > 0) {
        // The previous poll still waits for answers (a silent device, a slow
        // agent): asking again would only queue more requests behind them.
        // This poll waits for a later tick; every request ends in an answer
        // or its time-out.
        mCollection.notePollDeferred();
    } else if (rediscoveryDue) {
        ReDiscover();
        mNextReDiscovery = now.addSecs(settings.ReDiscoveryInterval());
        mNextPoll = now.addSecs(settings.PollInterval());
    } else if (mNextPoll < now) {
        Poll();
        mNextPoll = now.addSecs(settings.PollInterval());
    }
    if (mNextStatSync < now)
        SyncStats();
}

void NetDevice::Poll()
{
    mAgentOutcome = AgentOutcome::None;
    sendPing();
    sendLoadRequests();
    mNextPoll = scheduleNow().addSecs(mCollection.settings().PollInterval());
    mCollection.notePolled(this);
}

void NetDevice::limitNextPoll()
{
    const QDateTime latest = scheduleNow().addSecs(mCollection.settings().PollInterval());
    if (!mNextPoll.isValid() || mNextPoll > latest)
        mNextPoll = latest;
}

void NetDevice::ReDiscover()
{
    mNextReDiscovery = scheduleNow().addSecs(mCollection.settings().ReDiscoveryInterval());
    sendGet(kSysObjectID);
    Poll();
}

void NetDevice::ICMPReply(qint32 responseTime, const QString &error)
{
    if (error != StatusOK) {
        mPingStatus = sharedText(error);
        assign(mResponseTime, qint32(-1));
        assign(mICMPOK, false);
        return;
    }
    assign(mICMPOK, true);
    assign(mResponseTime, responseTime);
    if (mDirty)
        requestSync();
}

void NetDevice::SNMPReply(const QString &oid, const SnmpValue &value, const QString &error)
{
    const bool good = error == StatusOK;
    if (takeSetAnswer(oid, good, value.text(), error) && !good)
        return;
    if (takeEngineTimeAnswer(oid, good, value))
        return;
    if (!awaitsAnswer(oid, !good))
        return;
    if (!good) {
        snmpFailed(error);
        return;
    }
    snmpAnswered();
    if (handleLoadAnswer(oid, value))
        return;
    if (handleSystemAnswer(oid, value))
        return;
    handleUnmatchedAnswer();
}

void NetDevice::SNMPEndOfView(const QString &oid, const QString &status)
{
    // SNMPv1 agents refuse a set with noSuchName.
    if (takeSetAnswer(oid, false, QString(), status))
        return;
    if (takeEngineTimeAnswer(oid, false, SnmpValue()))
        return;
    if (!awaitsAnswer(oid, true))
        return;
    if (skipMissingSystemObject(oid) || handleMissingObject(oid))
        return;
    if (!walkEndsAt(oid)) {
        snmpFailed(status);
        return;
    }
    // The agent answered: its objects simply end after the walk's last row.
    snmpAnswered();
    handleUnmatchedAnswer();
}

void NetDevice::SNMPBulkReply(const QList<SnmpControl::VarBind> &bindings, const QString &status)
{
    if (status != StatusOK) {
        snmpFailed(status);
        return;
    }
    snmpAnswered();
    handleBulkAnswer(bindings);
}

QString NetDevice::EngineTimeOID()
{
    return kEngineTime;
}

bool NetDevice::skipMissingSystemObject(const QString &oid)
{
    // Agents may leave out sysContact, sysLocation and the like: that is an
    // answer, not a failure of the device.
    if (oid == kSysUpTime) {
        snmpAnswered();
        if (mDirty)
            requestSync();
        return true;
    }
    if (oid != kSysObjectID && oid != kSysName && oid != kSysDescr && oid != kSysContact && oid != kSysLocation)
        return false;
    snmpAnswered();
    handleSystemAnswer(oid, SnmpValue());
    return true;
}

bool NetDevice::takeAgentOutcome(bool answered)
{
    const AgentOutcome outcome = answered ? AgentOutcome::Answered : AgentOutcome::Silent;
    const bool news = answered ? mAgentOutcome != AgentOutcome::Answered : mAgentOutcome == AgentOutcome::None;
    if (news)
        mAgentOutcome = outcome;
    return news;
}

void NetDevice::snmpAnswered()
{
    if (!mLastErrorIsRefusedSet)
        setLastError(QString());
    assign(mSNMPOK, true);
}

void NetDevice::snmpFailed(const QString &error)
{
    mLastErrorIsRefusedSet = false;
    setLastError(sharedText(error), true);
    assign(mSNMPOK, false);
    failureStep();
}

const QString NetDevice::ValidLoadText = QStringLiteral("load from 0 to 100");

std::optional<double> NetDevice::percentFrom(const SnmpValue &value)
{
    if (!value.hasNumber())
        return std::nullopt;
    const double number = value.toNumber();
    if (!(number >= 0.0 && number <= 100.0))
        return std::nullopt;
    return number;
}

void NetDevice::invalidAnswer(const QString &oid, const SnmpValue &value, const QString &what)
{
    // The text is the agent's: keep what it adds to the message short.
    constexpr qsizetype shownLength = 40;
    QString shown = value.text();
    if (shown.size() > shownLength)
        shown = shown.left(shownLength) + QStringLiteral("...");
    mLastErrorIsRefusedSet = false;
    setLastError(mIP + QStringLiteral(" gave an invalid answer for ") + oid + QStringLiteral(": \"") + shown
                 + QStringLiteral("\" is not a ") + what);
    assign(mSNMPOK, false);
    failureStep();
}

bool NetDevice::handleSystemAnswer(const QString &oid, const SnmpValue &value)
{
    if (oid.startsWith(kSysObjectID)) {
        setSysObjectID(value.text());
        sendGet(kSysName);
    } else if (oid.startsWith(kSysName)) {
        assign(mSysName, value.text());
        sendGet(kSysDescr);
    } else if (oid.startsWith(kSysDescr)) {
        setSysDescription(value.text());
        sendGet(kSysContact);
    } else if (oid.startsWith(kSysContact)) {
        assignShared(mSysContact, value.text());
        sendGet(kSysLocation);
    } else if (oid.startsWith(kSysLocation)) {
        assignShared(mSysLocation, value.text());
        sendGet(kSysUpTime);
    } else if (oid.startsWith(kSysUpTime)) {
        setLastBootFromUptime(value);
        if (mDirty)
            requestSync();
    } else {
        return false;
    }
    return true;
}

void NetDevice::setSysObjectID(const QString &oid)
{
    if (mSysObjectID == oid)
        return;
    mSysObjectID = sharedText(oid);
    mVendor = sharedText(LookupVendor(oid));
    markChanged();
}

void NetDevice::setSysDescription(const QString &description)
{
    assignShared(mSysDescription, description);
}

void NetDevice::setLastBootFromUptime(const SnmpValue &value)
{
    const QDateTime now = Clock::now();
    // TimeTicks are an unsigned 32-bit count of hundredths: reading them as
    // signed would fail on hosts that have been up for more than 248 days, and
    // a value outside that range (a malformed answer) must not carry the boot
    // time out of the calendar.
    const double ticks = std::clamp(value.toNumber(), 0.0, 4294967295.0);
    QDateTime counted;
    if (wholeUptimeSeconds())
        counted = now.addSecs(-qint64(std::nearbyint(std::trunc(ticks) / 100.0)));
    else
        counted = now.addMSecs(-qint64(std::llround(ticks * 10.0)));
    const auto wrapsBack = [&counted](qint32 wraps) {
        return counted.addMSecs(-qint64(std::llround(double(wraps) * kUptimeWrapSeconds * 1000.0)));
    };
    QDateTime boot = wrapsBack(mUptimeWraps);
    if (mUptimeWraps > 0 && mLastBoot.isValid() && minuteIndex(mLastBoot) - minuteIndex(boot) > kRebootMinutes) {
        // With the wraps added back the boot would lie before the known one:
        // the counter started again, so the wraps no longer count.
        mUptimeWraps = 0;
        boot = counted;
    }
    if (mLastBoot.isValid() && boot > mLastBoot) {
        // A boot time a whole number of wraps after the stored one is the
        // counter running over, or a restart at just that time: the agent's
        // engine time tells which. Until it answers the boot time stays.
        const double apart = double(mLastBoot.msecsTo(boot)) / 1000.0;
        const double wraps = std::nearbyint(apart / kUptimeWrapSeconds);
        if (wraps >= 1.0 && std::abs(apart - wraps * kUptimeWrapSeconds) <= double(kRebootMinutes * 60)) {
            mWrappedBoot = boot;
            mWrapsPending = mUptimeWraps + qint32(wraps);
            sendGet(kEngineTime);
            return;
        }
    }
    if (std::abs(minuteIndex(boot) - minuteIndex(mLastBoot)) > kRebootMinutes)
        assign(mLastBoot, boot);
    else
        mLastBoot = boot;
}

bool NetDevice::takeEngineTimeAnswer(const QString &oid, bool good, const SnmpValue &value)
{
    if (!mWrappedBoot.isValid() || !oid.startsWith(kEngineTime))
        return false;
    const QDateTime wrapped = mWrappedBoot;
    mWrappedBoot = QDateTime();
    if (good && value.hasNumber()) {
        const double seconds = std::clamp(value.toNumber(), 0.0, 2147483647.0);
        const QDateTime engineStart = Clock::now().addSecs(-qint64(seconds));
        if (minuteIndex(engineStart) - minuteIndex(mLastBoot) > kRebootMinutes) {
            // The agent started after the stored boot: a restart.
            mUptimeWraps = 0;
            assign(mLastBoot, wrapped);
            if (mDirty)
                requestSync();
            return true;
        }
    }
    // The engine has run since the stored boot (or cannot say): the counter
    // wrapped, and the boot time stays.
    mUptimeWraps = mWrapsPending;
    return true;
}

bool NetDevice::takeDailyMaximum(qint32 load)
{
    const QDateTime now = Clock::now();
    if (!mMaxLoadTime.isValid() || mMaxLoadTime.date() != now.date()) {
        mMaxLoadToday = 0;
        mMaxLoadTime = now;
    }
    const bool take = maximumTakesTies() ? load >= mMaxLoadToday : load > mMaxLoadToday;
    if (!take)
        return false;
    mMaxLoadToday = qint16(std::clamp<qint32>(load, 0, std::numeric_limits<qint16>::max()));
    mMaxLoadTime = now;
    return true;
}

void NetDevice::restoreDailyMaximum(qint16 load, const QDateTime &first, const QDateTime &last)
{
    const QDateTime when = maximumTakesTies() ? last : first;
    if (mMaxLoadTime.isValid() && mMaxLoadTime.date() == when.date() && mMaxLoadToday > load)
        return;
    mMaxLoadToday = std::max<qint16>(load, 0);
    mMaxLoadTime = when;
}

QString NetDevice::LastError() const
{
    if (mLastErrorNotResponding)
        return mIP + QStringLiteral(" is not responding to SNMP Queries :") + mLastError;
    return mLastError;
}

void NetDevice::setLastError(const QString &text, bool notResponding)
{
    if (mLastErrorNotResponding == notResponding && mLastError == text)
        return;
    mLastErrorNotResponding = notResponding;
    mLastError = text;
    markChanged();
}

void NetDevice::markChanged()
{
    mDirty = true;
    Q_EMIT Changed();
    raiseUpdate();
}

void NetDevice::raiseUpdate()
{
    mCollection.RaiseUpdate(this);
}

void NetDevice::requestSync()
{
    mCollection.scheduleSync(this);
}

void NetDevice::Load(const QSqlRecord &record)
{
    mID = record.value(QStringLiteral("NetDeviceID")).toInt();
    mIP = record.value(QStringLiteral("IP")).toString();
    // IP and sysName name one device; the other texts tend to repeat across
    // a fleet and are shared.
    mCommunity = sharedText(record.value(QStringLiteral("Community")).toString());
    mSysObjectID = sharedText(fieldText(record, QStringLiteral("SysObjectID")));
    mSysName = fieldText(record, QStringLiteral("SysName"));
    mSysDescription = sharedText(fieldText(record, QStringLiteral("SysDescr")));
    mSysContact = sharedText(fieldText(record, QStringLiteral("SysContact")));
    mSysLocation = sharedText(fieldText(record, QStringLiteral("SysLocation")));
    // A file keeps the boot time as a day serial (an empty one reads as its
    // day zero, as it always did); a server as a time stamp.
    const SqlDialect dialect = mCollection.dialect();
    const QVariant boot = record.value(QStringLiteral("LastBoot"));
    mLastBoot = dialect.isPostgres() ? dialect.timeFrom(boot) : FromDaySerial(boot.toDouble());
    mVendor = sharedText(fieldText(record, QStringLiteral("Vendor")));
    // Rows of databases older than SNMPv3 have neither column: their devices
    // keep the program's version.
    mAccess.version = SnmpAccess::normalVersion(record.value(QStringLiteral("SnmpVersion")).toString());
    mAccess.profile =
        mAccess.isV3() ? sharedText(record.value(QStringLiteral("CredentialProfile")).toString().trimmed()) : QString();
}

NetDeviceRow NetDevice::row() const
{
    NetDeviceRow row;
    row.id = mID;
    row.deviceType = DeviceType();
    row.ip = mIP;
    row.community = mCommunity;
    row.snmpVersion = mAccess.version;
    row.credentialProfile = mAccess.profile;
    row.sysObjectID = mSysObjectID;
    row.sysName = mSysName;
    row.sysDescr = mSysDescription;
    row.sysContact = mSysContact;
    row.sysLocation = mSysLocation;
    row.lastBoot = mLastBoot;
    row.processors = rowProcessors();
    row.vendor = mVendor;
    row.deviceProfile = DeviceProfileName();
    return row;
}

bool NetDevice::Sync()
{
    return mCollection.writeRow(this);
}

void NetDevice::SyncStats()
{
    mCollection.queueSample(this, CurrentLoad(), Clock::now());
}

QString NetDevice::statsStatement() const
{
    return QStringLiteral("Select * From CPULoad Where NetDeviceID=0");
}

void NetDevice::sampleTaken(const QDateTime &whenUtc)
{
    mNextStatSync = whenUtc.addSecs(qint64(mCollection.settings().StatSyncInterval()) * 60);
}

int NetDevice::OutstandingRequests() const
{
    const QString key = Key();
    const SnmpControl *snmp = mCollection.SnmpControl();
    const IcmpControl *icmp = mCollection.IcmpControl();
    return (snmp ? snmp->PendingRequestsFor(key) : 0) + (icmp ? icmp->PendingRequestsFor(key) : 0);
}

void NetDevice::sendPing()
{
    IcmpControl *icmp = mCollection.IcmpControl();
    if (!icmp)
        return;
    icmp->setAsync(true);
    icmp->setRequestTag(Key());
    icmp->Ping(mIP);
}

SnmpControl *NetDevice::snmpRequest(const QString &oid)
{
    SnmpControl *snmp = mCollection.SnmpControl();
    if (!snmp)
        return nullptr;
    QString problem;
    if (!mAccess.apply(*snmp, mCollection.settings().SNMPVersion(), mCollection.credentials(), &problem)) {
        credentialsMissing(problem);
        return nullptr;
    }
    snmp->setRequestTag(Key());
    snmp->setOID(oid);
    snmp->setCommunity(mCommunity);
    return snmp;
}

void NetDevice::credentialsMissing(const QString &problem)
{
    // Nothing is sent, so no answer will come: the device says at once why it
    // cannot be asked. The walk stops here; the next poll tries again.
    mLastErrorIsRefusedSet = false;
    setLastError(mIP + QStringLiteral(" cannot be queried over SNMPv3: ") + problem);
    assign(mSNMPOK, false);
    // No load can be read: it is unknown, not the last one read.
    failureStep();
    mCollection.noteCredentialsMissing(this, problem);
}

void NetDevice::sendGet(const QString &oid)
{
    if (SnmpControl *snmp = snmpRequest(oid))
        snmp->Get(mIP);
}

void NetDevice::sendGetNext(const QString &oid)
{
    if (SnmpControl *snmp = snmpRequest(oid))
        snmp->GetNext(mIP);
}

void NetDevice::sendGetBulk(const QString &oid, int maxRepetitions)
{
    if (SnmpControl *snmp = snmpRequest(oid))
        snmp->GetBulk(mIP, maxRepetitions);
}

void NetDevice::sendSet(const QString &oid, const QString &value)
{
    if (SnmpControl *snmp = snmpRequest(oid)) {
        snmp->setValueType(kOctetString);
        snmp->setValue(value);
        mPendingSets[oid].append(value);
        snmp->Set(mIP);
    }
}

namespace {

// Rounds halves to even and clamps into the range of T.
template <typename T>
T roundInto(double value)
{
    const double rounded = std::nearbyint(value);
    return T(std::clamp(rounded, double(std::numeric_limits<T>::min()), double(std::numeric_limits<T>::max())));
}

} // namespace

qint16 NetDevice::roundToShort(double value)
{
    return roundInto<qint16>(value);
}

qint32 NetDevice::roundToLong(double value)
{
    return roundInto<qint32>(value);
}
