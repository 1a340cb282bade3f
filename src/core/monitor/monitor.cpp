#include "core/monitor/monitor.h"

#include "core/alerts/alertevaluator.h"
#include "core/alerts/alertstore.h"
#include "core/common/clock.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"
#include "core/settings/settings.h"
#include "core/storage/statsconnection.h"
#include "core/storage/statsdatabase.h"

#include <QLoggingCategory>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

Q_LOGGING_CATEGORY(lcMonitor, "mirelant.monitor")

Monitor::Monitor(Settings &settings, NetDevices &devices, const StatsConnection &database, QObject *parent)
    : QObject(parent)
    , mSettings(settings)
    , mDevices(devices)
    , mDatabase(database)
    , mSnmp(new SnmpControl(this))
    , mIcmp(new IcmpControl(this))
    , mAlerts(new AlertEvaluator(this))
{
    mAlerts->setObjectName(QStringLiteral("Alerts"));
    connect(&mDevices, &NetDevices::SampleTaken, mAlerts,
            [this](NetDevice *device, qint16 load) { mAlerts->addSample(device->ID(), load); });
    connect(&mDevices, &NetDevices::PingAnswered, this, &Monitor::onPingAnswered);
    connect(&mDevices, &NetDevices::SnmpAnswered, mAlerts,
            [this](NetDevice *device, bool answered) { mAlerts->addSnmpAnswer(device->ID(), answered); });
    connect(&mDevices, &NetDevices::RemoveDevice, mAlerts,
            [this](NetDevice *device) { mAlerts->removeDevice(device->ID()); });
    connect(mAlerts, &AlertEvaluator::AlertEventRaised, this, &Monitor::onAlertEvent);
    mSnmp->setObjectName(QStringLiteral("SNMP"));
    mIcmp->setObjectName(QStringLiteral("ICMP"));
    mPollTimer.setObjectName(QStringLiteral("PollTimer"));
    mPollTimer.setInterval(PollTimerInterval);
    mAlertWriteTimer.setSingleShot(true);
    mAlertWriteTimer.setInterval(0);
    connect(&mAlertWriteTimer, &QTimer::timeout, this, [this] { writeAlerts(&mAlertPace); });
    mAlertRetryTimer.setSingleShot(true);
    mAlertRetryTimer.setInterval(AlertRetryMs);
    connect(&mAlertRetryTimer, &QTimer::timeout, this, [this] { writeAlerts(&mAlertPace); });
    connect(&mPollTimer, &QTimer::timeout, this, &Monitor::PollTimerTick);
    connect(&mSettings, &Settings::Changed, this, &Monitor::onSettingsChanged);
}

Monitor::~Monitor()
{
    Detach();
}

bool Monitor::writable() const
{
    return mDatabase.database().isValid() && mDevices.writeProtection().isEmpty();
}

bool Monitor::ensureAlertTables()
{
    if (mAlertTablesReady)
        return true;
    const QSqlDatabase db = mDatabase.database();
    if (!db.isValid())
        return false;
    const QStringList tables = db.tables();
    // A server folds the names to lower case.
    mAlertTablesReady = tables.contains(QStringLiteral("AlertRules"), Qt::CaseInsensitive)
                        && tables.contains(QStringLiteral("AlertState"), Qt::CaseInsensitive)
                        && tables.contains(QStringLiteral("AlertHistory"), Qt::CaseInsensitive);
    // A damaged or read-only file is never written, not even to add tables.
    if (mAlertTablesReady || !writable())
        return mAlertTablesReady;
    AlertStore store(db);
    mAlertTablesReady = store.ensureTables();
    if (!mAlertTablesReady)
        noteAlertWriteFailure(QStringLiteral("Cannot add the alert tables: ") + store.error());
    return mAlertTablesReady;
}

void Monitor::loadAlerts()
{
    flushAlerts();
    mAlerts->reset();
    mAlertTablesReady = false;
    const QSqlDatabase db = mDatabase.database();
    if (!db.isValid())
        return;
    // An older database gets the alert tables now, or, when it cannot take
    // them yet (a full disk, a lock), before the first alert is written.
    if (!ensureAlertTables())
        return; // the defaults stand
    AlertStore store(db);
    AlertRule defaults;
    QHash<qint32, AlertRule> deviceRules;
    QHash<qint32, AlertState> states;
    if (!store.loadRules(defaults, deviceRules) || !store.loadStates(states)) {
        qCWarning(lcMonitor).noquote() << "Alert rules and states not read:" << store.error();
        return;
    }
    mAlerts->setDefaultRule(defaults);
    for (auto it = deviceRules.cbegin(); it != deviceRules.cend(); ++it)
        mAlerts->setDeviceRule(it.key(), it.value());
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        mAlerts->restoreState(it.key(), it.value());
}

bool Monitor::saveAlertRule(qint32 deviceId, const AlertRule &rule)
{
    if (!rule.isValid())
        return false;
    const QSqlDatabase db = mDatabase.database();
    if (db.isValid() && !ensureAlertTables()) {
        qCWarning(lcMonitor).noquote() << "Alert rule not stored: the statistics database takes no writes.";
        return false;
    }
    if (db.isValid()) {
        AlertStore store(db);
        if (!store.saveRule(deviceId, rule)) {
            qCWarning(lcMonitor).noquote() << "Alert rule not stored:" << store.error();
            return false;
        }
    }
    if (deviceId == 0)
        mAlerts->setDefaultRule(rule);
    else
        mAlerts->setDeviceRule(deviceId, rule);
    return true;
}

bool Monitor::clearAlertRule(qint32 deviceId)
{
    const QSqlDatabase db = mDatabase.database();
    if (db.isValid() && !ensureAlertTables()) {
        qCWarning(lcMonitor).noquote() << "Alert rule not removed: the statistics database takes no writes.";
        return false;
    }
    if (db.isValid()) {
        AlertStore store(db);
        if (!store.removeRule(deviceId)) {
            qCWarning(lcMonitor).noquote() << "Alert rule not removed:" << store.error();
            return false;
        }
    }
    mAlerts->clearDeviceRule(deviceId);
    return true;
}

bool Monitor::acknowledgeAlert(qint32 deviceId)
{
    return mAlerts->acknowledge(deviceId);
}

void Monitor::setMaintenance(qint32 deviceId, const QDateTime &from, const QDateTime &until)
{
    mAlerts->setMaintenance(deviceId, from, until);
    if (deviceId != 0)
        saveAlertState(deviceId);
}

void Monitor::onPingAnswered(NetDevice *device, bool answered)
{
    // Where this user may not ping (no ping sockets, no raw socket) every
    // echo fails at once: whether a device answers is then judged by its
    // SNMP answers alone, and the reason is told once.
    const QString icmpProblem = answered ? QString() : mIcmp->SocketError();
    if (!icmpProblem.isEmpty()) {
        if (!std::exchange(mIcmpUnavailableTold, true))
            qCWarning(lcMonitor).noquote()
                << icmpProblem << "Until then whether a device answers is judged by SNMP alone.";
        answered = device->SNMPOK();
    } else if (answered) {
        mIcmpUnavailableTold = false;
    }
    mAlerts->addAnswer(device->ID(), answered);
}

void Monitor::onAlertEvent(const AlertEvent &event)
{
    // Written with the others of this pass of the event loop, in one
    // transaction: when thousands of devices stop answering together, a
    // commit per event would keep the event loop busy for many seconds.
    mPendingAlertEvents.append(event);
    mAlertWriteTimer.start();
}

void Monitor::flushAlerts()
{
    writeAlerts(nullptr);
}

void Monitor::writeAlerts(WritePace *pace)
{
    mAlertWriteTimer.stop();
    mAlertRetryTimer.stop();
    QSqlDatabase db = mDatabase.database();
    if (mPendingAlertEvents.isEmpty())
        return;
    if (!db.isValid()) {
        // No database to keep them in: they were told on standard error or in
        // the window, and the next database starts its own history.
        mPendingAlertEvents.clear();
        return;
    }
    // The events wait in memory while the file takes no writes (a lock, a
    // full disk, a file that is read-only, damaged or gone) and are tried
    // again, like the load samples.
    if (!ensureAlertTables()) {
        keepAlertEvents({}, 0);
        return;
    }
    QList<AlertEvent> events = std::exchange(mPendingAlertEvents, {});
    const bool batched = db.transaction();
    AlertStore store(db);
    store.joinTransaction(batched);
    QSet<qint32> devices;
    qsizetype written = 0;
    bool ok = true;
    if (pace)
        pace->startSlice();
    for (; ok && written < events.size(); ++written) {
        if (pace && pace->full(written, written))
            break;
        const AlertEvent &event = events.at(written);
        ok = store.appendEvent(event);
        devices.insert(event.deviceId);
    }
    for (const qint32 deviceId : std::as_const(devices)) {
        if (ok)
            ok = store.saveState(deviceId, mAlerts->state(deviceId));
    }
    QString error = store.error();
    if (ok && batched && !db.commit()) {
        ok = false;
        error = db.lastError().text();
    }
    if (!ok) {
        if (batched)
            db.rollback();
        noteAlertWriteFailure(QStringLiteral("Alert events not stored yet: ") + error);
        keepAlertEvents(std::move(events), 0);
        return;
    }
    if (pace)
        pace->finishSlice(written);
    if (std::exchange(mAlertWritesFailing, false)) {
        qCInfo(lcMonitor) << "Alert events are stored again.";
        const QString dropped = mAlertBacklog.takeReport(QStringLiteral("alert events raised"));
        if (!dropped.isEmpty())
            qCWarning(lcMonitor).noquote() << dropped;
    }
    // The rest waits for the next pass, ahead of the events raised meanwhile.
    if (written < events.size()) {
        mPendingAlertEvents = requeueAfterSlice(std::move(events), written, {}, mPendingAlertEvents);
        mAlertWriteTimer.start();
    }
}

void Monitor::keepAlertEvents(QList<AlertEvent> events, qsizetype written)
{
    mPendingAlertEvents = requeueAfterSlice(std::move(events), written, {}, mPendingAlertEvents);
    mAlertBacklog.trim(mPendingAlertEvents, [](const AlertEvent &event) { return event.when; });
    if (writable())
        mAlertRetryTimer.start();
}

void Monitor::noteAlertWriteFailure(const QString &error)
{
    // Told once per run of failures; the events stay queued.
    if (std::exchange(mAlertWritesFailing, true))
        return;
    qCWarning(lcMonitor).noquote() << error;
}

void Monitor::saveAlertState(qint32 deviceId)
{
    if (!ensureAlertTables())
        return;
    AlertStore store(mDatabase.database());
    if (!store.saveState(deviceId, mAlerts->state(deviceId)))
        qCWarning(lcMonitor).noquote() << "Alert state not stored:" << store.error();
}

void Monitor::Attach()
{
    mDevices.setControls(mSnmp, mIcmp);
}

void Monitor::Detach()
{
    if (mDevices.SnmpControl() == mSnmp && mDevices.IcmpControl() == mIcmp)
        mDevices.setControls(nullptr, nullptr);
}

void Monitor::applySnmpSettings()
{
    mSnmp->setTimeout(mSettings.SNMPTimeout());
    mSnmp->setRetries(mSettings.SNMPRetries());
    mSnmp->setPort(mPortOverride.value_or(mSettings.SNMPPort()));
    mSnmp->setSnmpVersion(mSettings.SNMPVersion() == QLatin1String("1") ? SnmpControl::Version::V1
                                                                        : SnmpControl::Version::V2c);
}

void Monitor::setSnmpPortOverride(std::optional<quint16> port)
{
    mPortOverride = port;
    applySnmpSettings();
}

void Monitor::Start()
{
    applySnmpSettings();
    mDevices.ReDiscover();
    mPollTimer.start();
}

void Monitor::Stop()
{
    mPollTimer.stop();
    mDevices.cancelSweeps();
    flush();
    mDevices.Sync();
    mSnmp->CancelAll();
    mIcmp->CancelAll();
}

void Monitor::PollTimerTick()
{
    // Writes to a file deleted behind the program's back would succeed, into nothing.
    mDevices.checkDatabaseFile();
    // Alert tables a full disk or a lock kept out of an older database.
    ensureAlertTables();
    mDevices.Tick();
    if (mSettings.NextArchive() < Clock::now())
        ArchiveData();
    Q_EMIT Ticked();
}

void Monitor::ArchiveData()
{
    const QDateTime now = Clock::now();
    QSqlDatabase db = mDatabase.database();
    // A held retention (its stored value was refused) deletes nothing.
    if (writable() && !mSettings.RetentionHeld()) {
        StatsDatabase::Error error;
        if (!StatsDatabase::archive(db, now.addDays(-mSettings.StatRetention()), error))
            qCWarning(lcMonitor) << "Pruning old load samples failed:" << error.description;
    }
    mSettings.setNextArchive(now.addSecs(3600));
}

void Monitor::flush()
{
    mDevices.flushPendingWrites();
    ensureAlertTables();
    flushAlerts();
}

bool Monitor::busy() const
{
    return mDevices.sweepInProgress() || mSnmp->PendingRequests() > 0 || mIcmp->PendingRequests() > 0;
}

void Monitor::onSettingsChanged(const QString &key, const QVariant &value)
{
    if (key == QLatin1String("SNMP Timeout"))
        mSnmp->setTimeout(value.toInt());
    else if (key == QLatin1String("SNMP Retries"))
        mSnmp->setRetries(value.toInt());
    else if (key == QLatin1String("SNMP Port") || key == QLatin1String("SNMP Version"))
        applySnmpSettings();
}

bool Monitor::hasPendingWrites() const
{
    return mDevices.hasPendingWrites() || !mPendingAlertEvents.isEmpty();
}
