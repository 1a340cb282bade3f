#include "core/monitor/monitor.h"

#include "core/common/clock.h"
#include "core/devices/netdevices.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"
#include "core/settings/settings.h"
#include "core/storage/statsconnection.h"
#include "core/storage/statsdatabase.h"

#include <QLoggingCategory>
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
{
    mSnmp->setObjectName(QStringLiteral("SNMP"));
    mIcmp->setObjectName(QStringLiteral("ICMP"));
    mPollTimer.setObjectName(QStringLiteral("PollTimer"));
    mPollTimer.setInterval(PollTimerInterval);
    connect(&mPollTimer, &QTimer::timeout, this, &Monitor::PollTimerTick);
    connect(&mSettings, &Settings::Changed, this, &Monitor::onSettingsChanged);
}

Monitor::~Monitor()
{
    Detach();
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
    if (db.isValid()) {
        QSqlQuery query(db);
        if (!query.exec(StatsDatabase::archiveStatement(now.addDays(-mSettings.StatRetention()))))
            qCWarning(lcMonitor) << "Pruning old load samples failed:" << query.lastError().text();
    }
    mSettings.setNextArchive(now.addSecs(3600));
}

void Monitor::flush()
{
    mDevices.flushPendingWrites();
}

bool Monitor::busy() const
{
    return mSnmp->PendingRequests() > 0 || mIcmp->PendingRequests() > 0;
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
