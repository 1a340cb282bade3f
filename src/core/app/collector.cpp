#include "core/app/collector.h"

#include "core/alerts/alertevaluator.h"
#include "core/app/application.h"
#include "core/app/servicelog.h"
#include "core/credentials/credentialsfile.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"
#include "core/settings/settings.h"

#include <QTextStream>

#include <cstdio>

QString CollectorCycle::summary() const
{
    return QStringLiteral("cycle %1: %2 devices, %3 answered, %4 failed, %5 s")
        .arg(number)
        .arg(devices)
        .arg(answered)
        .arg(failed)
        .arg(double(milliseconds) / 1000.0, 0, 'f', 3);
}

Collector::Collector(Application &application, CollectorOptions options, QObject *parent)
    : QObject(parent)
    , mApplication(application)
    , mOptions(std::move(options))
    , mAlertCommand(new AlertCommand(mOptions.alertCommandConfig(application.Settings()), this))
{
    connect(&mApplication.monitor().alerts(), &AlertEvaluator::AlertEventRaised, this, &Collector::onAlertEvent);
    connect(mAlertCommand, &AlertCommand::Logged, this, &Collector::logAlert);
    // Settings read before this point (the start-up's) and any read later.
    const auto warn = [](const QString &line) { ServiceLog::warning(line); };
    for (const QString &line : application.Settings().Refusals())
        warn(line);
    connect(&application.Settings(), &Settings::Refused, this, warn);
}

QString Collector::alertLine(const AlertEvent &event, const QString &name)
{
    QString line = event.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" alert: ")
        + AlertEvaluator::describe(event, name);
    if (!event.notify)
        line += QStringLiteral(" (no notice)");
    return line;
}

void Collector::onAlertEvent(const AlertEvent &event)
{
    if (event.kind == AlertEventKind::Acknowledged)
        return;
    const NetDevices &devices = mApplication.NetDevices();
    const QString name = devices.nameOf(event.deviceId);
    if (event.kind != AlertEventKind::Repeated)
        logAlert(alertLine(event, name));
    if (event.notify && mAlertCommand->enabled()) {
        const NetDevice *device = devices.ItemById(event.deviceId);
        const AlertRule rule = mApplication.monitor().alerts().rule(event.deviceId);
        mAlertCommand->run({name, device ? device->IP() : QString(), &event, &rule});
    }
}

void Collector::logAlert(const QString &line)
{
    ServiceLog::warning(line);
    Q_EMIT AlertLogged(line);
}

Collector::~Collector()
{
    mApplication.monitor().Detach();
}

bool Collector::start(QString *error)
{
    QString refusal;
    mCredentials = FileCredentials::open(mOptions.credentialsFile, &refusal);
    if (!refusal.isEmpty()) {
        *error = refusal;
        return false;
    }
    // Without a file the SNMPv3 devices report that no credentials are available.
    mApplication.NetDevices().setCredentials(mCredentials.get());

    Settings &settings = mApplication.Settings();
    const QString configured = settings.DatabaseFilename();
    const QString file = mOptions.database.isEmpty() ? configured : mOptions.database;
    QString message;
    if (!mApplication.OpenDatabase(file, false, &message)) {
        *error = message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return false;
    }
    // A database given on the command line is used for this run only.
    if (settings.DatabaseFilename() != configured)
        settings.setDatabaseFilename(configured);

    Monitor &monitor = mApplication.monitor();
    monitor.Attach();
    monitor.setSnmpPortOverride(mOptions.port);
    connect(&monitor.SNMP(), &SnmpControl::Reply, this,
            [this](const QString &, const QString &, int, const SnmpValue &, const QString &tag, const QString &status) {
                onSnmpReply(tag, status);
            });
    // Queued: a reply's handler may send the next request of its chain first.
    connect(&monitor.SNMP(), &SnmpControl::Reply, this, &Collector::checkCycleEnd, Qt::QueuedConnection);
    connect(&monitor.ICMP(), &IcmpControl::Reply, this, &Collector::checkCycleEnd, Qt::QueuedConnection);
    // A v3 device without usable credentials sends nothing: it failed this cycle.
    connect(&mApplication.NetDevices(), &NetDevices::CredentialsMissing, this,
            [this](NetDevice *device) { mFailed.insert(device->Key()); });
    // A long device list is gone through in slices; its end may come after the last answer.
    connect(&mApplication.NetDevices(), &NetDevices::PollsDeferred, this, &Collector::checkCycleEnd,
            Qt::QueuedConnection);
    connect(&monitor, &Monitor::Ticked, this, [this] {
        if (!mInCycle && mApplication.monitor().busy())
            beginCycle();
    });

    beginCycle();
    if (mOptions.once) {
        // The first step of a fresh start: every device is due for rediscovery and its poll.
        monitor.PollTimerTick();
    } else {
        monitor.Start();
    }
    // A run without requests (no devices) ends its cycle once the event loop runs.
    QMetaObject::invokeMethod(this, &Collector::checkCycleEnd, Qt::QueuedConnection);
    return true;
}

void Collector::stop()
{
    if (mStopped)
        return;
    mStopped = true;
    mApplication.monitor().Stop();
    Q_EMIT Finished(0);
}

void Collector::beginCycle()
{
    mInCycle = true;
    mAnswered.clear();
    mFailed.clear();
    mCycleTime.start();
}

void Collector::onSnmpReply(const QString &tag, const QString &status)
{
    if (!mApplication.NetDevices().Item(tag))
        return;
    if (status == QLatin1String("OK"))
        mAnswered.insert(tag);
    else
        mFailed.insert(tag);
}

void Collector::checkCycleEnd()
{
    if (!mInCycle || mStopped || mApplication.monitor().busy())
        return;
    mInCycle = false;
    CollectorCycle cycle;
    cycle.number = ++mCycles;
    cycle.devices = mApplication.NetDevices().Count();
    cycle.failed = int(mFailed.size());
    cycle.answered = int((mAnswered - mFailed).size());
    cycle.milliseconds = mCycleTime.elapsed();
    if (mOptions.verbose)
        ServiceLog::info(cycle.summary(), stdout);
    Q_EMIT CycleFinished(cycle);
    if (mOptions.once) {
        NetDevices &devices = mApplication.NetDevices();
        devices.Sync();
        devices.SyncStats();
        stop();
    }
}
