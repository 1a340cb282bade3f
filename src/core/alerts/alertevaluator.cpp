/*
 * Turns load samples and ping/SNMP answers into alert events per device. Each device's Tracking
 * holds its runs of samples at the warning and critical levels, its miss counts and its
 * AlertState. addSample, addAnswer and addSnmpAnswer move that state and emit AlertEventRaised.
 * emitEvent decides whether an event is told (notify), from acknowledgement, maintenance windows
 * and earlier notices; repeatIfDue renotifies standing alerts.
 */
#include "core/alerts/alertevaluator.h"

#include "core/common/clock.h"

#include <algorithm>

AlertEvaluator::AlertEvaluator(QObject *parent)
    : QObject(parent)
{
}

void AlertEvaluator::setDeviceRule(qint32 deviceId, const AlertRule &rule)
{
    mDeviceRules.insert(deviceId, rule);
}

void AlertEvaluator::clearDeviceRule(qint32 deviceId)
{
    mDeviceRules.remove(deviceId);
}

// With durationMinutes set, the run must have lasted that long: a run begun at 10:00 with 5
// minutes holds at 10:05. Otherwise it needs durationSamples consecutive samples; with both
// durations zero, any run holds, even 0.
bool AlertEvaluator::heldFor(const AlertRule &rule, int run, const QDateTime &since, const QDateTime &now) const
{
    if (rule.durationMinutes > 0)
        return run > 0 && since.secsTo(now) >= qint64(rule.durationMinutes) * 60;
    return run >= rule.durationSamples;
}

// Resets the per-alert notice state; an alert that ends passes an invalid time.
void AlertEvaluator::begin(Tracking &tracking, const QDateTime &now)
{
    tracking.state.since = now;
    tracking.state.acknowledged = false;
    tracking.state.lastNotified = QDateTime();
    tracking.state.repeats = 0;
}

void AlertEvaluator::addSample(qint32 deviceId, qint16 load)
{
    // A negative load means no sample.
    if (load < 0)
        return;
    if (!mStates.contains(deviceId)) {
        // A device with nothing tracked whose load stays below both levels
        // starts no run and raises nothing: it keeps no entry (a large fleet
        // mostly looks like this).
        const AlertRule r = rule(deviceId);
        // An untracked device is skipped only when some duration is set, since with none heldFor
        // holds at run 0.
        if (load < r.warningLevel && load < r.criticalLevel && (r.durationMinutes > 0 || r.durationSamples > 0))
            return;
    }
    Tracking &tracking = mStates[deviceId];
    if (tracking.state.notResponding || tracking.state.snmpNotResponding)
        return; // the load of a device that does not answer is stale
    const QDateTime now = Clock::now();
    const AlertRule r = rule(deviceId);

    // The run counts consecutive samples at or above the level, and since is the time of its first
    // sample. With level 80, loads 85, 90, 70 give runs 1, 2, 0.
    const auto count = [&](int &run, QDateTime &since, double level) {
        if (load >= level) {
            if (run++ == 0)
                since = now;
        } else {
            run = 0;
        }
    };
    count(tracking.warningRun, tracking.warningSince, r.warningLevel);
    count(tracking.criticalRun, tracking.criticalSince, r.criticalLevel);

    AlertSeverity raised = AlertSeverity::None;
    if (heldFor(r, tracking.criticalRun, tracking.criticalSince, now))
        raised = AlertSeverity::Critical;
    else if (heldFor(r, tracking.warningRun, tracking.warningSince, now))
        raised = AlertSeverity::Warning;

    // Hysteresis: an active alert stays critical while the load is at least criticalClearLevel(),
    // and at least warning while it is at least warningClearLevel(). The next severity is the
    // higher of raised and held, in the enum's order.
    const AlertSeverity current = tracking.state.loadSeverity;
    AlertSeverity held = AlertSeverity::None;
    if (current == AlertSeverity::Critical && load >= r.criticalClearLevel())
        held = AlertSeverity::Critical;
    else if (current != AlertSeverity::None && load >= r.warningClearLevel())
        held = AlertSeverity::Warning;

    const AlertSeverity next = std::max(raised, held);
    if (next == current) {
        repeatIfDue(deviceId, tracking, now);
        return;
    }
    tracking.state.loadSeverity = next;
    // From none: Raised with fresh notice state. To none: Cleared, naming the old severity.
    // Higher: Raised again with the repeat count reset. Lower: Changed, which kindText calls
    // "eased".
    if (current == AlertSeverity::None) {
        begin(tracking, now);
        emitEvent(deviceId, tracking, AlertEventKind::Raised, load, now);
    } else if (next == AlertSeverity::None) {
        tracking.state.loadSeverity = current; // the event names what cleared
        emitEvent(deviceId, tracking, AlertEventKind::Cleared, load, now);
        tracking.state.loadSeverity = AlertSeverity::None;
        // An invalid time clears since, as no alert stands.
        begin(tracking, QDateTime());
    } else if (next > current) {
        tracking.state.repeats = 0;
        emitEvent(deviceId, tracking, AlertEventKind::Raised, load, now);
    } else {
        emitEvent(deviceId, tracking, AlertEventKind::Changed, load, now);
    }
}

void AlertEvaluator::addAnswer(qint32 deviceId, bool answered)
{
    judgeAnswer(deviceId, answered, &AlertState::notResponding, &Tracking::misses, true);
}

void AlertEvaluator::addSnmpAnswer(qint32 deviceId, bool answered)
{
    // A host that does not answer ping either is "not responding" (or soon will be).
    const auto it = mStates.constFind(deviceId);
    // True when the device is untracked or answers ping with no misses, so an SNMP alert is raised
    // only while the host itself answers.
    const bool hostAnswers = it == mStates.cend() || (!it->state.notResponding && it->misses == 0);
    judgeAnswer(deviceId, answered, &AlertState::snmpNotResponding, &Tracking::snmpMisses, hostAnswers);
}

// Shared by both answer alerts through member pointers. An answer resets the misses and clears a
// standing alert. A miss counts up, and the alert is raised once the misses reach
// unreachableCount: with 3, the third miss in a row raises it. A miss creates the device's entry.
void AlertEvaluator::judgeAnswer(qint32 deviceId, bool answered, bool AlertState::*alert, int Tracking::*misses,
                                 bool mayRaise)
{
    // An answer from a device with nothing tracked changes nothing.
    if (answered && !mStates.contains(deviceId))
        return;
    Tracking &tracking = mStates[deviceId];
    bool &standing = tracking.state.*alert;
    int &missed = tracking.*misses;
    const QDateTime now = Clock::now();
    if (answered) {
        missed = 0;
        if (standing) {
            // Emitted before the flag is reset, so the event's severity names the alert that
            // cleared.
            emitEvent(deviceId, tracking, AlertEventKind::Cleared, -1, now);
            standing = false;
            begin(tracking, QDateTime());
        } else {
            repeatIfDue(deviceId, tracking, now);
        }
        return;
    }
    ++missed;
    if (standing) {
        repeatIfDue(deviceId, tracking, now);
        return;
    }
    if (!mayRaise || missed < rule(deviceId).unreachableCount)
        return;
    // The load alert, if any, is folded into this one: its load is stale now,
    // and samples judged afresh raise it again after the device answers. An
    // agent that stopped answering before the host is part of "not responding".
    tracking.state.snmpNotResponding = false;
    standing = true;
    tracking.state.loadSeverity = AlertSeverity::None;
    tracking.warningRun = 0;
    tracking.criticalRun = 0;
    begin(tracking, now);
    emitEvent(deviceId, tracking, AlertEventKind::Raised, -1, now);
}

// Repeats a told, unacknowledged alert outside maintenance. With renotifyMinutes 30 and
// renotifyMax 2, after a notice at 10:00 it repeats at 10:30 and 11:00, then stops. An alert
// raised during maintenance gets its first notice here.
void AlertEvaluator::repeatIfDue(qint32 deviceId, Tracking &tracking, const QDateTime &now)
{
    const AlertState &state = tracking.state;
    if (!state.active() || state.acknowledged || inMaintenance(deviceId))
        return;
    const AlertRule r = rule(deviceId);
    if (!state.lastNotified.isValid()) {
        // Raised while silent (maintenance): its first notice is given now.
        emitEvent(deviceId, tracking, AlertEventKind::Repeated, -1, now);
        return;
    }
    if (r.renotifyMinutes <= 0 || state.repeats >= r.renotifyMax
        || state.lastNotified.secsTo(now) < qint64(r.renotifyMinutes) * 60)
        return;
    ++tracking.state.repeats;
    emitEvent(deviceId, tracking, AlertEventKind::Repeated, -1, now);
}

void AlertEvaluator::emitEvent(qint32 deviceId, Tracking &tracking, AlertEventKind kind, qint16 load,
                               const QDateTime &now)
{
    AlertEvent event;
    event.deviceId = deviceId;
    event.kind = kind;
    event.severity = tracking.state.severity();
    event.load = load;
    event.when = now;
    // Acknowledgements are never told, nor any event but a clear once the alert is acknowledged;
    // maintenance silences everything.
    const bool silenced = kind == AlertEventKind::Acknowledged
        || (kind != AlertEventKind::Cleared && tracking.state.acknowledged);
    // A recovery is told only about an alert that was told.
    const bool untold = kind == AlertEventKind::Cleared && !tracking.state.lastNotified.isValid();
    event.notify = !silenced && !untold && !inMaintenance(deviceId);
    // Only told events move lastNotified, which drives the repeat timing and whether a clear is
    // told.
    if (event.notify)
        tracking.state.lastNotified = now;
    Q_EMIT AlertEventRaised(event);
}

bool AlertEvaluator::acknowledge(qint32 deviceId)
{
    const auto it = mStates.find(deviceId);
    // Fails when the device has no active alert or it is already acknowledged.
    if (it == mStates.end() || !it->state.active() || it->state.acknowledged)
        return false;
    it->state.acknowledged = true;
    emitEvent(deviceId, *it, AlertEventKind::Acknowledged, -1, Clock::now());
    return true;
}

void AlertEvaluator::setMaintenance(qint32 deviceId, const QDateTime &from, const QDateTime &until)
{
    // Device id 0 sets the window for all devices; any other id gets an entry created.
    if (deviceId == 0) {
        mAllFrom = from;
        mAllUntil = until;
        return;
    }
    Tracking &tracking = mStates[deviceId];
    tracking.state.maintenanceFrom = from;
    tracking.state.maintenanceUntil = until;
}

bool AlertEvaluator::inMaintenance(qint32 deviceId) const
{
    const QDateTime now = Clock::now();
    const auto within = [&now](const QDateTime &from, const QDateTime &until) {
        // A window needs an end and covers from its start, if set, up to but not including its
        // end.
        return until.isValid() && now < until && (!from.isValid() || from <= now);
    };
    if (within(mAllFrom, mAllUntil))
        return true;
    const auto it = mStates.constFind(deviceId);
    return it != mStates.cend() && within(it->state.maintenanceFrom, it->state.maintenanceUntil);
}

QList<qint32> AlertEvaluator::activeDevices() const
{
    QList<qint32> ids;
    for (auto it = mStates.cbegin(); it != mStates.cend(); ++it) {
        if (it->state.active())
            ids.append(it.key());
    }
    // Sorted, so the order does not depend on the container's.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Replaces any tracking; runs and misses start again at zero.
void AlertEvaluator::restoreState(qint32 deviceId, const AlertState &state)
{
    Tracking tracking;
    tracking.state = state;
    mStates.insert(deviceId, tracking);
}

void AlertEvaluator::reset()
{
    // Rules, states and the all-devices window go back to their initial values.
    mDefaultRule = AlertRule();
    mDeviceRules.clear();
    mStates.clear();
    mAllFrom = QDateTime();
    mAllUntil = QDateTime();
}

void AlertEvaluator::removeDevice(qint32 deviceId)
{
    mStates.remove(deviceId);
    mDeviceRules.remove(deviceId);
}

QString AlertEvaluator::severityText(AlertSeverity severity)
{
    switch (severity) {
    case AlertSeverity::Warning:
        return QStringLiteral("warning");
    case AlertSeverity::Critical:
        return QStringLiteral("critical");
    case AlertSeverity::NotResponding:
        return QStringLiteral("not responding");
    case AlertSeverity::SnmpNotResponding:
        return QStringLiteral("SNMP not responding");
    case AlertSeverity::None:
        break;
    }
    return QString();
}

// Ranks not responding above SNMP not responding; every other severity uses its enum value.
int AlertEvaluator::urgency(AlertSeverity severity)
{
    switch (severity) {
    case AlertSeverity::SnmpNotResponding:
        return 3;
    case AlertSeverity::NotResponding:
        return 4;
    case AlertSeverity::None:
    case AlertSeverity::Warning:
    case AlertSeverity::Critical:
        break;
    }
    return int(severity);
}

QString AlertEvaluator::kindText(AlertEventKind kind)
{
    switch (kind) {
    case AlertEventKind::Raised:
        return QStringLiteral("raised");
    case AlertEventKind::Changed:
        return QStringLiteral("eased");
    case AlertEventKind::Cleared:
        return QStringLiteral("cleared");
    case AlertEventKind::Repeated:
        return QStringLiteral("repeated");
    case AlertEventKind::Acknowledged:
        return QStringLiteral("acknowledged");
    }
    return QString();
}

// A Cleared critical event with load 42 for device core1 gives "core1: recovered from critical,
// load 42 %"; events without a load get no load part.
QString AlertEvaluator::describe(const AlertEvent &event, const QString &deviceName)
{
    const QString severity = severityText(event.severity);
    QString text;
    switch (event.kind) {
    case AlertEventKind::Raised:
        text = severity;
        break;
    case AlertEventKind::Changed:
        text = QStringLiteral("eased to ") + severity;
        break;
    case AlertEventKind::Cleared:
        text = QStringLiteral("recovered from ") + severity;
        break;
    case AlertEventKind::Repeated:
        text = QStringLiteral("still ") + severity;
        break;
    case AlertEventKind::Acknowledged:
        text = severity + QStringLiteral(" acknowledged");
        break;
    }
    if (event.load >= 0)
        text += QStringLiteral(", load ") + QString::number(event.load) + QStringLiteral(" %");
    return deviceName + QStringLiteral(": ") + text;
}
