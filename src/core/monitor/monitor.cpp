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
    connect(&mDevices, &NetDevices::PingAnswered, mAlerts,
            [this](NetDevice *device, bool answered) { mAlerts->addAnswer(device->ID(), answered); });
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
    connect(&mPollTimer, &QTimer::timeout, this, &Monitor::PollTimerTick);
    connect(&mSettings, &Settings::Changed, this, &Monitor::onSettingsChanged);
}

Monitor::~Monitor()
{
    Detach();
}

void Monitor::loadAlerts()
{
    flushAlerts();
    mAlerts->reset();
    const QSqlDatabase db = mDatabase.database();
    if (!db.isValid())
        return;
    AlertStore store(db);
    AlertRule defaults;
    QHash<qint32, AlertRule> deviceRules;
    QHash<qint32, AlertState> states;
    if (!store.ensureTables() || !store.loadRules(defaults, deviceRules) || !store.loadStates(states)) {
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
    QSqlDatabase db = mDatabase.database();
    if (mPendingAlertEvents.isEmpty() || !db.isValid()) {
        mPendingAlertEvents.clear();
        return;
    }
    QList<AlertEvent> events = std::exchange(mPendingAlertEvents, {});
    const bool batched = db.transaction();
    AlertStore store(db);
    QSet<qint32> devices;
    qsizetype written = 0;
    if (pace)
        pace->startSlice();
    for (; written < events.size(); ++written) {
        if (pace && pace->full(written, written))
            break;
        const AlertEvent &event = events.at(written);
        if (!store.appendEvent(event))
            qCWarning(lcMonitor).noquote() << "Alert event not stored:" << store.error();
        devices.insert(event.deviceId);
    }
    for (const qint32 deviceId : std::as_const(devices)) {
        if (!store.saveState(deviceId, mAlerts->state(deviceId)))
            qCWarning(lcMonitor).noquote() << "Alert state not stored:" << store.error();
    }
    if (batched && !db.commit()) {
        qCWarning(lcMonitor).noquote() << "Alert events not stored:" << db.lastError().text();
        db.rollback();
    }
    if (pace)
        pace->finishSlice(written);
    // The rest waits for the next pass, ahead of the events raised meanwhile.
    if (written < events.size()) {
        mPendingAlertEvents = requeueAfterSlice(std::move(events), written, {}, mPendingAlertEvents);
        mAlertWriteTimer.start();
    }
}

void Monitor::saveAlertState(qint32 deviceId)
{
    const QSqlDatabase db = mDatabase.database();
    if (!db.isValid())
        return;
    AlertStore store(db);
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
    if (db.isValid() && !mSettings.RetentionHeld()) {
        QSqlQuery query(db);
        if (!query.exec(StatsDatabase::archiveStatement(now.addDays(-mSettings.StatRetention()))))
            qCWarning(lcMonitor) << "Pruning old load samples failed:" << query.lastError().text();
    }
    mSettings.setNextArchive(now.addSecs(3600));
}

void Monitor::flush()
{
    mDevices.flushPendingWrites();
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
