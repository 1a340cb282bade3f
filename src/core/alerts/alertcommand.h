#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <deque>

struct AlertEvent;
struct AlertRule;
class QProcess;
class Settings;

// How the notification command is run: a program and its arguments, started
// directly (never through a shell), with a time-out and a rate limit.
struct AlertCommandConfig
{
    static constexpr int DefaultTimeoutSeconds = 30;
    static constexpr int DefaultPerMinute = 10;

    QString program; // empty: no command
    QStringList arguments;
    int timeoutMs = DefaultTimeoutSeconds * 1000;
    int perMinute = DefaultPerMinute; // runs started within any minute

    // The settings keys (group [Settings] of the program's settings file).
    static QString programKey() { return QStringLiteral("AlertCommand"); }
    static QString argumentsKey() { return QStringLiteral("AlertCommandArguments"); }
    static QString timeoutKey() { return QStringLiteral("AlertCommandTimeout"); }
    static QString rateKey() { return QStringLiteral("AlertCommandRate"); }

    // The command the settings give; a time-out or rate that is missing or
    // refused (SettingRules) gives its default.
    static AlertCommandConfig fromSettings(const Settings &settings);
};

// The fields of one alert notice, as the command gets them.
struct AlertNotice
{
    QString deviceName;
    QString address;
    const AlertEvent *event = nullptr;
    const AlertRule *rule = nullptr;
};

// Runs the notification command once per alert notice, with the notice's
// fields in environment variables (see environment()) on top of the
// caller's environment. The program's output goes where the caller's goes.
//
// - A run that has not finished after the time-out is killed, with a line
//   saying so.
// - At most `perMinute` runs start within any minute (Clock::now()); a
//   notice beyond that is dropped. The first drop gives a line, and further
//   drops at most one line a minute, counting those dropped since.
// - A program that cannot be started or ends with a failure status gives a line.
//
// Lines go out through Logged (the collector writes them to standard error).
class AlertCommand : public QObject
{
    Q_OBJECT

public:
    explicit AlertCommand(AlertCommandConfig config, QObject *parent = nullptr);
    // Kills runs still going.
    ~AlertCommand() override;

    const AlertCommandConfig &config() const { return mConfig; }
    bool enabled() const { return !mConfig.program.isEmpty(); }
    // The command for notices from now on; runs going on keep their time-out.
    void setConfig(AlertCommandConfig config) { mConfig = std::move(config); }
    int running() const { return int(mRunning.size()); }

    // Starts the command for a notice; false when there is no command or the
    // rate limit dropped it.
    bool run(const AlertNotice &notice);

    // MIRELANT_ALERT_DEVICE, _DEVICE_ID, _ADDRESS, _KIND, _SEVERITY, _LOAD,
    // _LEVEL, _TIME and _MESSAGE of a notice, added to `base`.
    static QProcessEnvironment environment(const AlertNotice &notice,
                                           const QProcessEnvironment &base = QProcessEnvironment());

Q_SIGNALS:
    void Logged(const QString &line);
    // A run ended (killed: it ran past the time-out).
    void Finished(int exitCode, bool killed);

private:
    bool admit(const QDateTime &now);
    void log(const QString &text);

    AlertCommandConfig mConfig;
    std::deque<QDateTime> mStarts; // start times within the last minute
    QDateTime mDropLineAt;         // when the last line about dropped notices was given
    int mDropped = 0;              // notices dropped since that line
    QList<QProcess *> mRunning;
};
