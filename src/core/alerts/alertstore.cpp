/*
 * Reads and writes alert rules, per-device alert states and the alert history through one SQL
 * connection, converting times with the connection's SqlDialect. Every write binds its values
 * positionally, in the column order of its INSERT, through bindRule, bindState or bindEvent.
 * Statements run once per row are kept by prepared(), so a batch reuses one compiled query.
 * Replacing a row is a delete followed by an insert, inside a transaction of the store's own
 * unless joinTransaction(true) says the caller holds one. A failure leaves its text in mError for
 * error().
 */
#include "core/alerts/alertstore.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The column order here is the order in which bindRule adds its values; the two must change
// together.
const QString kInsertRule =
    QStringLiteral("INSERT INTO AlertRules (NetDeviceID, WarningLevel, CriticalLevel, ClearMargin, "
                   "DurationSamples, DurationMinutes, RenotifyMinutes, RenotifyMax, UnreachableCount) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
// Bound by bindState in this column order; NotResponding takes 0, 1 or 2 rather than a boolean.
const QString kInsertState =
    QStringLiteral("INSERT INTO AlertState (NetDeviceID, LoadSeverity, NotResponding, Acknowledged, "
                   "Since, LastNotified, Repeats, MaintenanceFrom, MaintenanceUntil) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
// Bound by bindEvent; AlertHistory has no key, so this insert alone never refuses a duplicate row.
const QString kInsertEvent = QStringLiteral(
    "INSERT INTO AlertHistory (NetDeviceID, DateTime, Kind, Severity, Load, Notified) VALUES (?, ?, ?, ?, ?, ?)");
// Appended to the rule and state inserts for copies; it needs NetDeviceID to be the primary key of
// AlertRules and AlertState, as ensureTables creates them.
const QString kIfMissing = QStringLiteral(" ON CONFLICT (NetDeviceID) DO NOTHING");
// AlertState.NotResponding: 0 when the device answers, else who does not.
constexpr int kHostNotResponding = 1;
constexpr int kSnmpNotResponding = 2;

} // namespace

// The dialect taken from the connection decides how times are converted and whether ensureTables
// has anything to do.
AlertStore::AlertStore(const QSqlDatabase &db)
    : mDb(db)
    , mDialect(SqlDialect::of(db))
{
}

bool AlertStore::exec(QSqlQuery &query)
{
    // On failure the driver's message is kept for error(); a later success does not clear it.
    if (query.exec())
        return true;
    mError = query.lastError().text();
    return false;
}

bool AlertStore::ensureTables()
{
    if (mDialect.isPostgres())
        return true; // part of the server schema
    const QString statements[] = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS AlertRules (NetDeviceID INTEGER PRIMARY KEY, "
                       "WarningLevel REAL NOT NULL, CriticalLevel REAL NOT NULL, ClearMargin REAL NOT NULL, "
                       "DurationSamples INTEGER NOT NULL, DurationMinutes INTEGER NOT NULL, "
                       "RenotifyMinutes INTEGER NOT NULL, RenotifyMax INTEGER NOT NULL, "
                       "UnreachableCount INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS AlertState (NetDeviceID INTEGER PRIMARY KEY, "
                       "LoadSeverity INTEGER NOT NULL, NotResponding INTEGER NOT NULL, "
                       "Acknowledged INTEGER NOT NULL, Since REAL, LastNotified REAL, Repeats INTEGER NOT NULL, "
                       "MaintenanceFrom REAL, MaintenanceUntil REAL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS AlertHistory (NetDeviceID INTEGER NOT NULL, "
                       "DateTime REAL NOT NULL, Kind INTEGER NOT NULL, Severity INTEGER NOT NULL, "
                       "Load INTEGER NOT NULL, Notified INTEGER NOT NULL)"),
    };
    // When the driver opens a transaction, the three tables are created inside it, so a failing
    // statement rolls back the ones made before it; without one, each CREATE stands on its own.
    const bool transaction = mDb.transaction();
    for (const QString &statement : statements) {
        QSqlQuery query(mDb);
        if (!query.exec(statement)) {
            mError = query.lastError().text();
            if (transaction)
                mDb.rollback();
            return false;
        }
    }
    // A failed commit keeps the connection's text and rolls back, so the caller gets false even
    // though every statement ran.
    if (transaction && !mDb.commit()) {
        mError = mDb.lastError().text();
        mDb.rollback();
        return false;
    }
    return true;
}

bool AlertStore::loadRules(AlertRule &defaults, QHash<qint32, AlertRule> &deviceRules)
{
    QSqlQuery query(mDb);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT NetDeviceID, WarningLevel, CriticalLevel, ClearMargin, DurationSamples, "
                                 "DurationMinutes, RenotifyMinutes, RenotifyMax, UnreachableCount FROM AlertRules"));
    if (!exec(query))
        return false;
    while (query.next()) {
        AlertRule rule;
        rule.warningLevel = query.value(1).toDouble();
        rule.criticalLevel = query.value(2).toDouble();
        rule.clearMargin = query.value(3).toDouble();
        rule.durationSamples = query.value(4).toInt();
        rule.durationMinutes = query.value(5).toInt();
        rule.renotifyMinutes = query.value(6).toInt();
        rule.renotifyMax = query.value(7).toInt();
        rule.unreachableCount = query.value(8).toInt();
        // Example: a row with warning 95 and critical 90 fails isValid and is skipped, so that
        // device keeps the default and a skipped id 0 leaves `defaults` as passed.
        if (!rule.isValid())
            continue; // a hand-edited row the evaluator cannot use: the default stands
        const qint32 id = query.value(0).toInt();
        // Id 0 is the global default; a stored one replaces what the caller passed in.
        if (id == 0)
            defaults = rule;
        else
            deviceRules.insert(id, rule);
    }
    return true;
}

QSqlQuery &AlertStore::prepared(const QString &statement)
{
    // try_emplace builds a QSqlQuery on mDb only for a statement text not seen before, and prepare
    // runs only then; later calls return that same query object.
    auto [it, created] = mPrepared.try_emplace(statement, mDb);
    if (created)
        it->second.prepare(statement);
    return it->second;
}

bool AlertStore::replaceRow(const QString &deleteStatement, qint32 deviceId, QSqlQuery &insert)
{
    // With joinTransaction(true) no transaction is opened, and when the driver cannot open one the
    // delete and insert run without it; in both cases the commit and rollback below are skipped.
    const bool transaction = !mCallerTransaction && mDb.transaction();
    QSqlQuery &remove = prepared(deleteStatement);
    remove.addBindValue(deviceId);
    // Deleting first turns the insert into a replacement; && runs the insert only after the delete
    // succeeded.
    const bool ok = exec(remove) && exec(insert);
    if (!transaction)
        return ok;
    if (ok && mDb.commit())
        return true;
    // When an exec failed, its message is already in mError; only a failed commit needs the
    // connection's text.
    if (ok)
        mError = mDb.lastError().text();
    mDb.rollback();
    return false;
}

void AlertStore::bindRule(QSqlQuery &insert, qint32 deviceId, const AlertRule &rule) const
{
    insert.addBindValue(deviceId);
    insert.addBindValue(rule.warningLevel);
    insert.addBindValue(rule.criticalLevel);
    insert.addBindValue(rule.clearMargin);
    insert.addBindValue(rule.durationSamples);
    insert.addBindValue(rule.durationMinutes);
    insert.addBindValue(rule.renotifyMinutes);
    insert.addBindValue(rule.renotifyMax);
    insert.addBindValue(rule.unreachableCount);
}

bool AlertStore::saveRule(qint32 deviceId, const AlertRule &rule)
{
    QSqlQuery insert(mDb);
    insert.prepare(kInsertRule);
    bindRule(insert, deviceId, rule);
    return replaceRow(QStringLiteral("DELETE FROM AlertRules WHERE NetDeviceID = ?"), deviceId, insert);
}

bool AlertStore::removeRule(qint32 deviceId)
{
    QSqlQuery remove(mDb);
    // With the row gone, the next loadRules gives the device the default; for id 0 the caller's
    // default is left as it is.
    remove.prepare(QStringLiteral("DELETE FROM AlertRules WHERE NetDeviceID = ?"));
    remove.addBindValue(deviceId);
    return exec(remove);
}

bool AlertStore::loadStates(QHash<qint32, AlertState> &states)
{
    QSqlQuery query(mDb);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT NetDeviceID, LoadSeverity, NotResponding, Acknowledged, Since, LastNotified, "
                                 "Repeats, MaintenanceFrom, MaintenanceUntil FROM AlertState"));
    if (!exec(query))
        return false;
    while (query.next()) {
        AlertState state;
        const int severity = query.value(1).toInt();
        // Only 1 and 2 are load severities here; any other stored number, 3 for instance, reads
        // back as None, since host and agent silence live in the NotResponding column.
        state.loadSeverity = severity == int(AlertSeverity::Critical) ? AlertSeverity::Critical
            : severity == int(AlertSeverity::Warning)                  ? AlertSeverity::Warning
                                                                       : AlertSeverity::None;
        const int notResponding = query.value(2).toInt();
        // 1 marks the host, 2 only the agent, any other value neither, so at most one of the two
        // flags comes back set.
        state.notResponding = notResponding == kHostNotResponding;
        state.snmpNotResponding = notResponding == kSnmpNotResponding;
        state.acknowledged = query.value(3).toInt() != 0;
        state.since = mDialect.timeFrom(query.value(4));
        state.lastNotified = mDialect.timeFrom(query.value(5));
        state.repeats = query.value(6).toInt();
        state.maintenanceFrom = mDialect.timeFrom(query.value(7));
        state.maintenanceUntil = mDialect.timeFrom(query.value(8));
        states.insert(query.value(0).toInt(), state);
    }
    return true;
}

bool AlertStore::saveState(qint32 deviceId, const AlertState &state)
{
    const QString remove = QStringLiteral("DELETE FROM AlertState WHERE NetDeviceID = ?");
    // A device with no standing alert and no valid maintenance end keeps no row; a maintenanceFrom
    // alone does not keep one.
    if (!state.active() && !state.maintenanceUntil.isValid()) {
        QSqlQuery &query = prepared(remove);
        query.addBindValue(deviceId);
        return exec(query);
    }
    // The insert comes from the cache, so the values bound here fill the very query that
    // replaceRow runs after its delete.
    QSqlQuery &insert = prepared(kInsertState);
    bindState(insert, deviceId, state);
    return replaceRow(remove, deviceId, insert);
}

void AlertStore::bindState(QSqlQuery &insert, qint32 deviceId, const AlertState &state) const
{
    insert.addBindValue(deviceId);
    insert.addBindValue(int(state.loadSeverity));
    // Host silence wins when both flags are set, the same order AlertState::severity() uses;
    // loadStates reads 1 and 2 back into the flags.
    insert.addBindValue(state.notResponding ? kHostNotResponding : state.snmpNotResponding ? kSnmpNotResponding : 0);
    insert.addBindValue(state.acknowledged ? 1 : 0);
    insert.addBindValue(mDialect.time(state.since));
    insert.addBindValue(mDialect.time(state.lastNotified));
    insert.addBindValue(state.repeats);
    insert.addBindValue(mDialect.time(state.maintenanceFrom));
    insert.addBindValue(mDialect.time(state.maintenanceUntil));
}

void AlertStore::bindEvent(QSqlQuery &insert, const AlertEvent &event) const
{
    insert.addBindValue(event.deviceId);
    insert.addBindValue(mDialect.time(event.when));
    insert.addBindValue(int(event.kind));
    insert.addBindValue(int(event.severity));
    // A load of -1 (no load involved) is written as -1, since the column is NOT NULL.
    insert.addBindValue(int(event.load));
    insert.addBindValue(event.notify ? 1 : 0);
}

bool AlertStore::appendEvent(const AlertEvent &event)
{
    QSqlQuery &insert = prepared(kInsertEvent);
    bindEvent(insert, event);
    return exec(insert);
}

bool AlertStore::addRuleIfMissing(qint32 deviceId, const AlertRule &rule)
{
    // A row already stored for the device is left as it is, so a copy run twice adds it only once.
    QSqlQuery &insert = prepared(kInsertRule + kIfMissing);
    bindRule(insert, deviceId, rule);
    return exec(insert);
}

bool AlertStore::addStateIfMissing(qint32 deviceId, const AlertState &state)
{
    QSqlQuery &insert = prepared(kInsertState + kIfMissing);
    bindState(insert, deviceId, state);
    return exec(insert);
}

bool AlertStore::addEventIfMissing(const AlertEvent &event)
{
    // AlertHistory has no key to conflict on, so an event counts as present when a row with the
    // same device, time and kind exists; severity, load and notice flag are not compared.
    QSqlQuery &find = prepared(
        QStringLiteral("SELECT COUNT(*) FROM AlertHistory WHERE NetDeviceID = ? AND DateTime = ? AND Kind = ?"));
    find.addBindValue(event.deviceId);
    find.addBindValue(mDialect.time(event.when));
    find.addBindValue(int(event.kind));
    if (!exec(find) || !find.next())
        return false;
    const bool there = find.value(0).toLongLong() > 0;
    // finish() releases the result of the cached query before the insert runs.
    find.finish();
    // An event already there gives true without any write.
    return there || appendEvent(event);
}

QList<AlertEvent> AlertStore::history(int limit)
{
    QList<AlertEvent> events;
    QSqlQuery query(mDb);
    query.setForwardOnly(true);
    // Every event: no LIMIT at all (PostgreSQL refuses a negative one).
    const QString select = QStringLiteral(
        "SELECT NetDeviceID, DateTime, Kind, Severity, Load, Notified FROM AlertHistory ORDER BY DateTime DESC");
    // A negative limit gives every row and a limit of 0 gives none; the limit is bound as a
    // parameter like every other value.
    query.prepare(limit < 0 ? select : select + QStringLiteral(" LIMIT ?"));
    if (limit >= 0)
        query.addBindValue(limit);
    if (!exec(query))
        return events;
    while (query.next()) {
        const int kind = query.value(2).toInt();
        const int severity = query.value(3).toInt();
        // Rows whose kind lies outside 1 to 5 or whose severity lies outside 0 to 4 cannot become
        // the enums and are skipped, so the list may hold fewer than `limit` events.
        if (kind < int(AlertEventKind::Raised) || kind > int(AlertEventKind::Acknowledged)
            || severity < int(AlertSeverity::None) || severity > int(AlertSeverity::SnmpNotResponding))
            continue;
        AlertEvent event;
        event.deviceId = query.value(0).toInt();
        event.when = mDialect.timeFrom(query.value(1));
        event.kind = AlertEventKind(kind);
        event.severity = AlertSeverity(severity);
        // The stored load is narrowed to the 16-bit field of the event.
        event.load = qint16(query.value(4).toInt());
        event.notify = query.value(5).toInt() != 0;
        events.append(event);
    }
    return events;
}
