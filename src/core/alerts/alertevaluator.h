#pragma once

#include "core/alerts/alertrule.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

// How bad a device's state is. The numbers are stored; by urgency the order
// is None, Warning, Critical, SnmpNotResponding, NotResponding.
enum class AlertSeverity {
    None = 0,
    Warning = 1,
    Critical = 2,
    NotResponding = 3,     // the host does not answer ping
    SnmpNotResponding = 4, // the host answers ping, its SNMP agent does not answer
};

// What happened to a device's alert.
enum class AlertEventKind {
    Raised = 1,   // an alert began (or grew worse)
    Changed = 2,  // an alert eased to a lower severity without clearing
    Cleared = 3,  // the device recovered
    Repeated = 4, // the notice of a standing alert was given again
    Acknowledged = 5,
};

struct AlertEvent
{
    qint32 deviceId = 0;
    AlertEventKind kind = AlertEventKind::Raised;
    // The severity after the event (Cleared: the severity that cleared).
    AlertSeverity severity = AlertSeverity::None;
    // The load that caused the event; -1 when no load is involved.
    qint16 load = -1;
    QDateTime when;
    // False when the event is only recorded: acknowledged or in maintenance.
    bool notify = true;
};

// What the evaluator knows of one device's alert.
struct AlertState
{
    AlertSeverity loadSeverity = AlertSeverity::None;
    bool notResponding = false;
    bool snmpNotResponding = false;
    bool acknowledged = false;
    QDateTime since;         // when the current alert began
    QDateTime lastNotified;  // when its notice was last given
    int repeats = 0;         // repeated notices given so far
    QDateTime maintenanceFrom;
    QDateTime maintenanceUntil;

    // NotResponding while the device does not answer, SnmpNotResponding
    // while only its agent does not, else the load severity.
    AlertSeverity severity() const
    {
        if (notResponding)
            return AlertSeverity::NotResponding;
        return snmpNotResponding ? AlertSeverity::SnmpNotResponding : loadSeverity;
    }
    bool active() const { return severity() != AlertSeverity::None; }
};

// Judges the load samples and ping answers of every device against its alert
// rule and raises an event on every change of alert, plus repeated notices.
//
// - A load alert is raised once the load has stayed at or above a level for
//   the rule's duration (consecutive samples or minutes), and clears (or eases
//   from critical to warning) once a sample falls below that level minus the
//   clear margin. A sample of -1 (load unknown) is ignored.
// - unreachableCount consecutive unanswered pings raise "not responding"; the
//   first answer clears it. While a device does not answer its load alerts are
//   neither raised nor repeated (its load is stale).
// - unreachableCount consecutive polls whose SNMP agent stays silent, while
//   the last ping was answered, raise "SNMP not responding"; the agent's
//   first answer clears it. It folds a load alert in and keeps load alerts
//   from being raised or repeated, like "not responding", which replaces it
//   when the pings fail too.
// - An acknowledged alert gives no notice (not even when it grows worse) until
//   it clears; its recovery is still told. A device in maintenance is still judged and its events are
//   still recorded, but none of them is a notice.
// - Notices repeat every renotifyMinutes while the alert stands, at most
//   renotifyMax times; the repeat is checked whenever the device reports.
//
// Every time is Clock::now(). Device 0 in setMaintenance means every device.
class AlertEvaluator : public QObject
{
    Q_OBJECT

public:
    explicit AlertEvaluator(QObject *parent = nullptr);

    void setDefaultRule(const AlertRule &rule) { mDefaultRule = rule; }
    const AlertRule &defaultRule() const { return mDefaultRule; }
    // Gives `deviceId` a rule of its own; no rule: back to the default.
    void setDeviceRule(qint32 deviceId, const AlertRule &rule);
    void clearDeviceRule(qint32 deviceId);
    bool hasDeviceRule(qint32 deviceId) const { return mDeviceRules.contains(deviceId); }
    AlertRule rule(qint32 deviceId) const { return mDeviceRules.value(deviceId, mDefaultRule); }

    // One load sample of the device, taken now.
    void addSample(qint32 deviceId, qint16 load);
    // One ping of the device was answered or not, now.
    void addAnswer(qint32 deviceId, bool answered);
    // The device's SNMP agent answered a poll, or stayed silent through it, now.
    void addSnmpAnswer(qint32 deviceId, bool answered);

    // Silences the device's notices until it clears. False when it has no alert.
    bool acknowledge(qint32 deviceId);
    // Sets the device's (0: every device's) maintenance window; an empty
    // `until` ends it.
    void setMaintenance(qint32 deviceId, const QDateTime &from, const QDateTime &until);
    bool inMaintenance(qint32 deviceId) const;

    AlertState state(qint32 deviceId) const { return mStates.value(deviceId).state; }
    // Devices with an alert standing.
    QList<qint32> activeDevices() const;
    // Puts back a state kept from an earlier run (counts start afresh).
    void restoreState(qint32 deviceId, const AlertState &state);
    // Forgets every rule, state and maintenance window (another database was opened).
    void reset();
    // Forgets a removed device.
    void removeDevice(qint32 deviceId);

    static QString severityText(AlertSeverity severity);
    // The rank of a severity by urgency (None 0 ... NotResponding 4), for sorting.
    static int urgency(AlertSeverity severity);
    static QString kindText(AlertEventKind kind);
    // One line that tells the event: "router1: critical load 95 %".
    static QString describe(const AlertEvent &event, const QString &deviceName);

Q_SIGNALS:
    void AlertEventRaised(const AlertEvent &event);

private:
    struct Tracking
    {
        AlertState state;
        int warningRun = 0;
        int criticalRun = 0;
        QDateTime warningSince;
        QDateTime criticalSince;
        int misses = 0;
        int snmpMisses = 0;
    };

    bool heldFor(const AlertRule &rule, int run, const QDateTime &since, const QDateTime &now) const;
    void emitEvent(qint32 deviceId, Tracking &tracking, AlertEventKind kind, qint16 load, const QDateTime &now);
    void repeatIfDue(qint32 deviceId, Tracking &tracking, const QDateTime &now);
    void begin(Tracking &tracking, const QDateTime &now);
    // One answer (or its absence) towards the alert that `alert` marks,
    // counted in `misses`: cleared by an answer, raised once the rule's number
    // of misses in a row is reached and `mayRaise` holds.
    void judgeAnswer(qint32 deviceId, bool answered, bool AlertState::*alert, int Tracking::*misses, bool mayRaise);

    AlertRule mDefaultRule;
    QHash<qint32, AlertRule> mDeviceRules;
    QHash<qint32, Tracking> mStates;
    QDateTime mAllFrom;
    QDateTime mAllUntil;
};
