#include "core/app/collector.h"

#include "core/alerts/alertevaluator.h"
#include "core/app/application.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"
#include "core/settings/settings.h"

#include <QCommandLineParser>
#include <QTextStream>

#include <cstdio>

std::optional<CollectorOptions> parseCollectorOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Monitors the devices of a statistics database without a window."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("Statistics database to use instead of the configured one."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("SNMP port to use instead of the configured one."),
                                  QStringLiteral("N"));
    const QCommandLineOption once(QStringLiteral("once"),
                                  QStringLiteral("Rediscover and poll every device once, write one sample per "
                                                 "device and exit."));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Print a one-line summary per cycle."));
    parser.addOptions({database, port, once, verbose});
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("Unexpected argument: ") + parser.positionalArguments().constFirst();
        return std::nullopt;
    }

    CollectorOptions options;
    options.database = parser.value(database);
    if (parser.isSet(database) && options.database.isEmpty()) {
        *error = QStringLiteral("--database needs a file name.");
        return std::nullopt;
    }
    if (parser.isSet(port)) {
        bool ok = false;
        const uint number = parser.value(port).toUInt(&ok);
        if (!ok || number < 1 || number > 65535) {
            *error = QStringLiteral("--port needs a number from 1 to 65535, not \"%1\".").arg(parser.value(port));
            return std::nullopt;
        }
        options.port = quint16(number);
    }
    options.once = parser.isSet(once);
    options.verbose = parser.isSet(verbose);
    return options;
}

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
{
    connect(&mApplication.monitor().alerts(), &AlertEvaluator::AlertEventRaised, this, &Collector::onAlertEvent);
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
    if (event.kind == AlertEventKind::Repeated || event.kind == AlertEventKind::Acknowledged)
        return;
    const NetDevice *device = mApplication.NetDevices().Item(NetDevice::KeyFor(event.deviceId));
    const QString line =
        alertLine(event, device ? device->Name() : QStringLiteral("device ") + QString::number(event.deviceId));
    QTextStream err(stderr);
    err << line << Qt::endl;
    Q_EMIT AlertLogged(line);
}

Collector::~Collector()
{
    mApplication.monitor().Detach();
}

bool Collector::start(QString *error)
{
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
    if (mOptions.verbose) {
        QTextStream out(stdout);
        out << cycle.summary() << Qt::endl;
    }
    Q_EMIT CycleFinished(cycle);
    if (mOptions.once) {
        NetDevices &devices = mApplication.NetDevices();
        devices.Sync();
        devices.SyncStats();
        stop();
    }
}
