/*
 * Runs statistics collection without windows: it opens the statistics database, attaches to the
 * monitor and tracks which devices answer or fail in each poll cycle. A cycle begins at start and
 * on each monitor tick that finds work, and ends in checkCycleEnd once the monitor is idle; that
 * reports the cycle and, in once mode, syncs and stops. Stopping goes through tryFinish, which
 * retries on a single-shot timer while writes wait, then emits Finished with the exit code. A
 * one-second timer watches the database file and, after it is lost, tries to reopen it until
 * LostFileWaitMs has passed.
 */
#include "core/app/collector.h"

#include "core/alerts/alertevaluator.h"
#include "core/app/application.h"
#include "core/app/servicelog.h"
#include "core/cluster/clustermember.h"
#include "core/cluster/fencedwriter.h"
#include "core/common/commonfunctions.h"
#include "core/credentials/credentialsfile.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"
#include "core/settings/settings.h"
#include "core/storage/databasename.h"
#include "core/storage/statsstore.h"

#include <QDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

QString CollectorCycle::summary() const
{
    // Example: cycle 3 with 10 devices, 8 answered, 2 failed and 1234 ms gives "cycle 3: 10
    // devices, 8 answered, 2 failed, 1.234 s".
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
    // Alert events from the monitor's evaluator are logged and may run the alert command; the
    // command's own log lines go through the same escaping.
    connect(&mApplication.monitor().alerts(), &AlertEvaluator::AlertEventRaised, this, &Collector::onAlertEvent);
    connect(mAlertCommand, &AlertCommand::Logged, this, &Collector::logAlert);
    // The finish timer retries tryFinish every 250 ms while writes are still waiting.
    mFinishTimer.setSingleShot(true);
    mFinishTimer.setInterval(250);
    connect(&mFinishTimer, &QTimer::timeout, this, &Collector::tryFinish);
    // The file watch is only started in start, after the database has opened.
    mFileWatch.setInterval(1000);
    connect(&mFileWatch, &QTimer::timeout, this, &Collector::watchDatabaseFile);
    NetDevices &devices = mApplication.NetDevices();
    connect(&devices, &NetDevices::DatabaseFileLost, this, &Collector::onDatabaseFileLost);
    // The last write error is kept so the final report in tryFinish can name it.
    connect(&devices, &NetDevices::DatabaseWriteFailed, this,
            [this](const QString &error) { mLastWriteError = error; });
    // Settings read before this point (the start-up's) and any read later.
    const auto warn = [](const QString &line) { ServiceLog::warning(line); };
    // Refusals gathered before this object existed are logged here; later ones arrive through the
    // Refused signal.
    for (const QString &line : application.Settings().Refusals())
        warn(line);
    connect(&application.Settings(), &Settings::Refused, this, warn);
}

QString Collector::alertLine(const AlertEvent &event, const QString &name)
{
    // Example line: "2024-01-02 03:04:05 alert: " followed by the evaluator's description, plus "
    // (no notice)" when the event does not notify.
    QString line = event.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" alert: ")
        + AlertEvaluator::describe(event, name);
    if (!event.notify)
        line += QStringLiteral(" (no notice)");
    return line;
}

void Collector::onAlertEvent(const AlertEvent &event)
{
    // Acknowledged events are dropped entirely; repeated events are not logged again but can still
    // run the command.
    if (event.kind == AlertEventKind::Acknowledged)
        return;
    const NetDevices &devices = mApplication.NetDevices();
    const QString name = devices.nameOf(event.deviceId);
    if (event.kind != AlertEventKind::Repeated)
        logAlert(alertLine(event, name));
    if (event.notify && mAlertCommand->enabled()) {
        const NetDevice *device = devices.ItemById(event.deviceId);
        const AlertRule rule = mApplication.monitor().alerts().rule(event.deviceId);
        // The IP is empty when the device is no longer in the collection; the event and rule are
        // passed by address and stay valid for the call.
        mAlertCommand->run({name, device ? device->IP() : QString(), &event, &rule});
    }
}

void Collector::logAlert(const QString &text)
{
    // Device names and the command's messages come from outside: one line each.
    const QString line = escapeControlCharacters(text);
    ServiceLog::warning(line);
    Q_EMIT AlertLogged(line);
}

Collector::~Collector()
{
    // Leaving the cluster before detaching keeps the monitor attached for as long as the collector
    // reports to it.
    leaveCluster();
    mApplication.monitor().Detach();
}

bool Collector::start(QString *error)
{
    QString refusal;
    // A refusal fails start; `error` is written without a null check, so callers must pass one.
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
    // Server names are kept as given; file paths are shown with native separators in every later
    // message.
    mDatabaseFile = DatabaseName::isServer(file) ? file : QDir::toNativeSeparators(file);
    tellProtection();
    // Only a writable server database joins the cluster, and a failed join fails start.
    if (DatabaseName::isServer(file) && !mApplication.DatabaseReadOnly() && !joinCluster(file, error))
        return false;
    mFileWatch.start();

    Monitor &monitor = mApplication.monitor();
    monitor.Attach();
    monitor.setSnmpPortOverride(mOptions.port);
    // Replies fill the answered and failed sets directly, so they are complete before the queued
    // checkCycleEnd runs.
    connect(&monitor.SNMP(), &SnmpControl::Reply, this,
            [this](const QString &, const QString &, int, const SnmpValue &, const QString &tag, const QString &status) {
                onSnmpReply(tag, status);
            });
    // Queued: a reply's handler may send the next request of its chain first.
    connect(&monitor.SNMP(), &SnmpControl::Reply, this, &Collector::checkCycleEnd, Qt::QueuedConnection);
    connect(&monitor.ICMP(), &IcmpControl::Reply, this, &Collector::checkCycleEnd, Qt::QueuedConnection);
    // A v3 device without usable credentials sends nothing: it failed this cycle.
    connect(&mApplication.NetDevices(), &NetDevices::CredentialsMissing, this,
            [this](NetDevice *device, const QString &problem) {
                mFailed.insert(device->Key());
                mFailureReasons.insert(device->Key(), problem);
            });
    // A long device list is gone through in slices; its end may come after the last answer.
    connect(&mApplication.NetDevices(), &NetDevices::PollsDeferred, this, &Collector::checkCycleEnd,
            Qt::QueuedConnection);
    // A tick opens a new cycle only when none is running and the monitor has work.
    connect(&monitor, &Monitor::Ticked, this, [this] {
        if (!mInCycle && mApplication.monitor().busy())
            beginCycle();
    });

    beginCycle();
    // Once mode runs a single tick; otherwise the monitor polls on its own timer.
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
    // Repeated calls, such as from the lost-file timeout and a signal, do nothing.
    if (mStopped)
        return;
    mStopped = true;
    mFileWatch.stop();
    mApplication.monitor().Stop();
    // The finish clock measures how long tryFinish has waited for writes.
    mFinishClock.start();
    tryFinish();
}

void Collector::tryFinish()
{
    Monitor &monitor = mApplication.monitor();
    monitor.flush();
    NetDevices &devices = mApplication.NetDevices();
    const QString protection = devices.writeProtection();
    // It waits only while writes remain, the database takes writes and less than FinishWaitMs has
    // passed; a protected database is not waited for.
    if (monitor.hasPendingWrites() && protection.isEmpty() && mFinishClock.elapsed() < FinishWaitMs) {
        mFinishTimer.start();
        return;
    }
    const QString dropped = devices.takeDroppedSamplesReport();
    if (!dropped.isEmpty())
        tell(dropped);
    if (monitor.hasPendingWrites()) {
        const NetDevices::PendingWrites pending = devices.pendingWrites();
        // The reason prefers the protection, then the last write error, then a generic refusal.
        const QString reason = !protection.isEmpty()        ? QStringLiteral("it takes no writes")
                               : !mLastWriteError.isEmpty() ? mLastWriteError.simplified()
                                                            : QStringLiteral("it refused the writes");
        tell(QStringLiteral("Could not write to the statistics database %1 (%2; waited %3 s). Not written: %4 "
                            "device rows, %5 device removals, %6 load samples and %7 alert events.")
                 .arg(mDatabaseFile, reason)
                 .arg(double(std::min<qint64>(mFinishClock.elapsed(), FinishWaitMs)) / 1000.0, 0, 'f', 1)
                 .arg(pending.rows)
                 .arg(pending.removals)
                 .arg(pending.samples)
                 .arg(monitor.pendingAlertEvents()));
        // Unwritten data makes the run end with exit code 1.
        mExitCode = 1;
    }
    leaveCluster();
    Q_EMIT Finished(mExitCode);
}

void Collector::tell(const QString &line)
{
    ServiceLog::warning(QStringLiteral("mirelant-collector: ") + line);
}

void Collector::tellProtection()
{
    if (mApplication.DatabaseProtection().isEmpty())
        return;
    // A server that refuses writes, a read-only file and a damaged file each get their own advice.
    if (mApplication.DatabaseReadOnly() && DatabaseName::isServer(mDatabaseFile)) {
        tell(QStringLiteral("The statistics database %1 takes no writes from the collector's database user: "
                            "nothing is stored. Grant that user the right to write Mirelant's tables, or give the "
                            "collector another database with --database, and start it again.")
                 .arg(mDatabaseFile));
    } else if (mApplication.DatabaseReadOnly()) {
        tell(QStringLiteral("The statistics database %1 is read-only for this collector: nothing is stored. Make "
                            "the file writable for the user the collector runs as, or give it a writable database "
                            "with --database, and start it again.")
                 .arg(mDatabaseFile));
    } else {
        tell(QStringLiteral("The statistics database %1 is damaged: the collector leaves the file as it is and "
                            "stores nothing. Restore it from a backup, or give the collector another database "
                            "with --database, and start it again.")
                 .arg(mDatabaseFile));
    }
}

void Collector::onDatabaseFileLost()
{
    // The loss is told once, and ignored after stop.
    if (mFileLost || mStopped)
        return;
    mFileLost = true;
    mLostClock.start();
    tell(QStringLiteral("The statistics database file %1 was deleted or replaced. Nothing is written until a "
                        "statistics database is at that path again; the collector looks for one every second for "
                        "up to %2 minutes, then stops.")
             .arg(mDatabaseFile)
             .arg(LostFileWaitMs / 60000));
}

void Collector::watchDatabaseFile()
{
    // While the file is present, each second checks whether it was deleted or replaced.
    if (!mFileLost) {
        // Writes into a deleted file would succeed, into nothing.
        mApplication.NetDevices().checkDatabaseFile();
        return;
    }
    QString why;
    // Reopening keeps the devices and waiting writes; the flush writes them into the returned
    // file.
    if (mApplication.ReopenDatabase(&why)) {
        mFileLost = false;
        tell(QStringLiteral("The statistics database file %1 is back; the collector writes to it again.")
                 .arg(mDatabaseFile));
        tellProtection();
        mApplication.monitor().flush();
        return;
    }
    // After LostFileWaitMs without the file, the collector stops with exit code 1.
    if (mLostClock.elapsed() >= LostFileWaitMs) {
        tell(QStringLiteral("The statistics database file %1 did not come back within %2 minutes: the collector "
                            "stops.")
                 .arg(mDatabaseFile)
                 .arg(LostFileWaitMs / 60000));
        mExitCode = 1;
        stop();
    }
}

void Collector::beginCycle()
{
    mInCycle = true;
    // Each cycle starts with empty answer and failure sets and a fresh clock.
    mAnswered.clear();
    mFailed.clear();
    mFailureReasons.clear();
    mCycleTime.start();
}

void Collector::onSnmpReply(const QString &tag, const QString &status)
{
    // Replies whose tag names no device are ignored.
    if (!mApplication.NetDevices().Item(tag))
        return;
    // Any status other than "OK" counts as a failure, with the status kept as its reason.
    if (status == QLatin1String("OK")) {
        mAnswered.insert(tag);
    } else {
        mFailed.insert(tag);
        mFailureReasons.insert(tag, status);
    }
}

void Collector::tellFailures()
{
    // One line when a device starts failing, one when it answers again; a
    // device failing cycle after cycle is told once.
    QTextStream out(stdout);
    const NetDevices &devices = mApplication.NetDevices();
    const auto label = [](const NetDevice *device) {
        const QString name = device->Name();
        return escapeControlCharacters(name == device->IP() ? name : device->IP() + u' ' + name);
    };
    // Only devices not already failing are printed, so a device failing cycle after cycle is told
    // once.
    for (const QString &key : std::as_const(mFailed)) {
        const NetDevice *device = devices.Item(key);
        if (!device || mFailing.contains(key))
            continue;
        mFailing.insert(key);
        out << label(device) << QStringLiteral(": failed: ") << escapeControlCharacters(mFailureReasons.value(key))
            << Qt::endl;
    }
    // Devices gone from the collection are forgotten silently; a device that both answered and
    // failed this cycle stays failing.
    for (auto it = mFailing.begin(); it != mFailing.end();) {
        const NetDevice *device = devices.Item(*it);
        if (!device) {
            it = mFailing.erase(it);
        } else if (mAnswered.contains(*it) && !mFailed.contains(*it)) {
            out << label(device) << QStringLiteral(": answers again") << Qt::endl;
            it = mFailing.erase(it);
        } else {
            ++it;
        }
    }
}

void Collector::checkCycleEnd()
{
    // Several queued calls can arrive; only the first one with an idle monitor ends the cycle, the
    // rest return early.
    if (!mInCycle || mStopped || mApplication.monitor().busy())
        return;
    mInCycle = false;
    CollectorCycle cycle;
    cycle.number = ++mCycles;
    cycle.devices = devicesHeld();
    cycle.failed = int(mFailed.size());
    // Devices that both answered and failed count only as failed: answered {a,b,c} with failed
    // {c,d} gives 2 answered and 2 failed.
    cycle.answered = int((mAnswered - mFailed).size());
    cycle.milliseconds = mCycleTime.elapsed();
    if (mOptions.verbose) {
        tellFailures();
        ServiceLog::info(cycle.summary(), stdout);
    }
    reportToCluster(cycle);
    Q_EMIT CycleFinished(cycle);
    // In once mode, device rows and statistics are synced before stop, so tryFinish sees them as
    // pending writes.
    if (mOptions.once) {
        NetDevices &devices = mApplication.NetDevices();
        devices.Sync();
        devices.SyncStats();
        stop();
    }
}
