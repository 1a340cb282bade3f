/*
 * Runs the configured notification program for alert notices. Each run passes the admit() rate
 * limit, gets the notice in MIRELANT_ALERT_ variables, is tracked in mRunning, and is killed by
 * its own timer after the time-out. Finished is emitted when a run ends or cannot start.
 */
#include "core/alerts/alertcommand.h"

#include "core/alerts/alertevaluator.h"
#include "core/alerts/alertrule.h"
#include "core/common/clock.h"
#include "core/settings/settings.h"

#include <QProcess>
#include <QTimer>

namespace {

// The threshold crossed for the notice's severity. This is empty without a rule, and for
// answer-based severities, which have no level. The event must be set whenever a rule is.
QString levelOf(const AlertNotice &notice)
{
    if (!notice.rule)
        return QString();
    switch (notice.event->severity) {
    case AlertSeverity::Warning:
        return QString::number(notice.rule->warningLevel);
    case AlertSeverity::Critical:
        return QString::number(notice.rule->criticalLevel);
    case AlertSeverity::NotResponding:
    case AlertSeverity::SnmpNotResponding:
    case AlertSeverity::None:
        break;
    }
    return QString();
}

} // namespace

AlertCommandConfig AlertCommandConfig::fromSettings(const Settings &settings)
{
    AlertCommandConfig config;
    // The program name is trimmed, so a name of only spaces is empty and disables the command
    // (enabled()).
    config.program = settings.RetrieveOption(programKey(), QString()).toString().trimmed();
    config.arguments = settings.RetrieveList(argumentsKey());
    // Seconds become milliseconds: the default 30 gives 30000.
    config.timeoutMs =
        int(settings.RetrieveNumber(timeoutKey(), SettingRules::AlertCommandTimeout, DefaultTimeoutSeconds) * 1000);
    config.perMinute = int(settings.RetrieveNumber(rateKey(), SettingRules::AlertCommandRate, DefaultPerMinute));
    return config;
}

AlertCommand::AlertCommand(AlertCommandConfig config, QObject *parent)
    : QObject(parent)
    , mConfig(std::move(config))
{
}

AlertCommand::~AlertCommand()
{
    // Disconnecting first keeps the finished and error handlers, which use this object, from
    // running or emitting Finished while it is destroyed; each kill is waited for up to 1 s.
    for (QProcess *process : std::as_const(mRunning)) {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
    }
}

QProcessEnvironment AlertCommand::environment(const AlertNotice &notice, const QProcessEnvironment &base)
{
    const AlertEvent &event = *notice.event;
    QProcessEnvironment env = base;
    const auto set = [&env](const char *name, const QString &value) {
        env.insert(QStringLiteral("MIRELANT_ALERT_") + QLatin1String(name), value);
    };
    set("DEVICE", notice.deviceName);
    set("DEVICE_ID", QString::number(event.deviceId));
    set("ADDRESS", notice.address);
    set("KIND", AlertEvaluator::kindText(event.kind));
    set("SEVERITY", AlertEvaluator::severityText(event.severity));
    set("LOAD", event.load >= 0 ? QString::number(event.load) : QString());
    set("LEVEL", levelOf(notice));
    set("TIME", event.when.toOffsetFromUtc(event.when.offsetFromUtc()).toString(Qt::ISODate));
    set("MESSAGE", AlertEvaluator::describe(event, notice.deviceName));
    return env;
}

// A sliding one-minute window. Start times 60 s old or older are dropped, and a run is admitted
// while fewer than perMinute remain. With perMinute 10 and ten starts in the last 50 s, the 11th
// is dropped. A line is logged on the first drop, or when the last drop line is a minute old, and
// the count then restarts.
bool AlertCommand::admit(const QDateTime &now)
{
    const QDateTime minuteAgo = now.addSecs(-60);
    while (!mStarts.empty() && mStarts.front() <= minuteAgo)
        mStarts.pop_front();
    if (int(mStarts.size()) < mConfig.perMinute) {
        mStarts.push_back(now);
        return true;
    }
    ++mDropped;
    if (!mDropLineAt.isValid() || mDropLineAt <= minuteAgo) {
        log(QStringLiteral("more than %1 runs a minute; %2 notice(s) dropped").arg(mConfig.perMinute).arg(mDropped));
        mDropLineAt = now;
        mDropped = 0;
    }
    return false;
}

bool AlertCommand::run(const AlertNotice &notice)
{
    // The rate check comes only after the enabled check, so a disabled command uses no slots.
    if (!enabled() || !admit(Clock::now()))
        return false;

    auto *process = new QProcess(this);
    process->setProgram(mConfig.program);
    process->setArguments(mConfig.arguments);
    process->setProcessEnvironment(environment(notice, QProcessEnvironment::systemEnvironment()));
    // Output goes to the collector's own channels, and standard input is the null device, so the
    // program cannot wait for input.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // Parented to the process, so the timer is deleted along with it.
    auto *timer = new QTimer(process);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, process, [this, process] {
        log(QStringLiteral("%1 did not finish within %2 s and was killed")
                .arg(mConfig.program)
                .arg(double(mConfig.timeoutMs) / 1000.0));
        // Marks the kill, so the finished handler reports killed instead of logging a crash.
        process->setProperty("killed", true);
        process->kill();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // Only FailedToStart needs cleanup here, because QProcess emits no finished signal in that
        // case; the other errors are followed by finished.
        if (error != QProcess::FailedToStart)
            return;
        log(QStringLiteral("cannot start %1: %2").arg(mConfig.program, process->errorString()));
        mRunning.removeOne(process);
        process->deleteLater();
        Q_EMIT Finished(-1, false);
    });
    connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
        const bool killed = process->property("killed").toBool();
        if (!killed && status == QProcess::CrashExit)
            log(QStringLiteral("%1 crashed").arg(mConfig.program));
        else if (!killed && exitCode != 0)
            log(QStringLiteral("%1 ended with status %2").arg(mConfig.program).arg(exitCode));
        mRunning.removeOne(process);
        process->deleteLater();
        Q_EMIT Finished(exitCode, killed);
    });
    // Listed before start(), so either handler can remove it even when start() reports failure.
    mRunning.append(process);
    process->start();
    timer->start(mConfig.timeoutMs);
    return true;
}

void AlertCommand::log(const QString &text)
{
    Q_EMIT Logged(QStringLiteral("alert command: ") + text);
}
