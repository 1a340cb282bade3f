#pragma once

#include "core/alerts/alertevaluator.h"
#include "core/alerts/alertrule.h"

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
// tables are left as they are, so such a database keeps working. Dates are day
// serials like the rest of the file, and every value is a bound parameter.
class AlertStore
{
public:
    explicit AlertStore(const QSqlDatabase &db);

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

    QString error() const { return mError; }

private:
    bool exec(QSqlQuery &query);
    bool replaceRow(const QString &deleteStatement, qint32 deviceId, QSqlQuery &insert);
    // `statement` prepared once per store: a batch of thousands of events
    // and states compiles each statement once, not once per row.
    QSqlQuery &prepared(const QString &statement);

    QSqlDatabase mDb;
    QString mError;
    std::map<QString, QSqlQuery> mPrepared; // (a map: references stay valid as it grows)
};
