#pragma once

#include "core/alerts/alertevaluator.h"
#include "core/alerts/alertrule.h"
#include "core/storage/sqldialect.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <map>

// The alert tables of the statistics database:
//   AlertRules   (NetDeviceID 0 holds the global default, others a device's own rule)
//   AlertState   (one row per device with a standing alert or a maintenance window;
//                 NotResponding is 1 when the host does not answer ping, 2 when
//                 only its SNMP agent does not answer)
//   AlertHistory (every alert event, oldest first)
// ensureTables() adds them to a database made before alerts existed; the older
// tables are left as they are, so such a database keeps working (a server
// database has them from its schema). Dates are stored as the rest of the
// database stores them (SqlDialect), and every value is a bound parameter.
class AlertStore
{
public:
    explicit AlertStore(const QSqlDatabase &db);

    // The caller holds a transaction open around the store's writes: the
    // store opens none of its own. (A server would take a nested BEGIN as a
    // mere warning, and the store's COMMIT would end the caller's batch.)
    void joinTransaction(bool inside) { mCallerTransaction = inside; }

    // Creates whichever alert table is missing. False (see error()) when the
    // database cannot take them, a read-only file for instance.
    bool ensureTables();

    // Reads the default rule (left untouched when none is stored) and the
    // devices' own rules.
    bool loadRules(AlertRule &defaults, QHash<qint32, AlertRule> &deviceRules);
    // Stores the rule of `deviceId` (0: the default), replacing the one stored.
    bool saveRule(qint32 deviceId, const AlertRule &rule);
    bool removeRule(qint32 deviceId);

    bool loadStates(QHash<qint32, AlertState> &states);
    // Stores the device's state; a device without alert or maintenance loses its row.
    bool saveState(qint32 deviceId, const AlertState &state);

    bool appendEvent(const AlertEvent &event);
    // The newest `limit` events (every one with -1), newest first.
    QList<AlertEvent> history(int limit);

    // For copies between databases: each adds what the database lacks and
    // leaves what it holds (a rule or state of the device, an event of the
    // same device, time and kind), so a copy run again adds nothing.
    bool addRuleIfMissing(qint32 deviceId, const AlertRule &rule);
    bool addStateIfMissing(qint32 deviceId, const AlertState &state);
    bool addEventIfMissing(const AlertEvent &event);

    QString error() const { return mError; }

private:
    bool exec(QSqlQuery &query);
    bool replaceRow(const QString &deleteStatement, qint32 deviceId, QSqlQuery &insert);
    void bindRule(QSqlQuery &query, qint32 deviceId, const AlertRule &rule) const;
    void bindState(QSqlQuery &query, qint32 deviceId, const AlertState &state) const;
    void bindEvent(QSqlQuery &query, const AlertEvent &event) const;
    // `statement` prepared once per store: a batch of thousands of events
    // and states compiles each statement once, not once per row.
    QSqlQuery &prepared(const QString &statement);

    QSqlDatabase mDb;
    SqlDialect mDialect;
    QString mError;
    bool mCallerTransaction = false;
    std::map<QString, QSqlQuery> mPrepared; // (a map: references stay valid as it grows)
};
