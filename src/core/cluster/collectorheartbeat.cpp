/*
 * Keeps the shared Collectors table in step with each collector and reads it back.
 * CollectorHeartbeat upserts its own row, stamping the server's now as both start and last renewal
 * on first insert; later writes keep Host, Version, GroupName and Started and replace only the
 * renewal time and figures. CollectorRoster lists rows with their silence measured on the server's
 * clock and deletes rows silent past a given span. A failing call keeps the driver's error text
 * for error() and returns false.
 */
#include "core/cluster/collectorheartbeat.h"

#include <QSqlError>
#include <QSqlQuery>

CollectorHeartbeat::CollectorHeartbeat(const QSqlDatabase &db, CollectorIdentity identity)
    : mDb(db)
    , mIdentity(std::move(identity))
{
    // Done once here, so every later write binds empty text rather than NULL for an unset host,
    // version or group.
    mIdentity.host = notNullText(mIdentity.host);
    mIdentity.version = notNullText(mIdentity.version);
    mIdentity.group = notNullText(mIdentity.group);
}

bool CollectorHeartbeat::write(const CollectorFigures &figures)
{
    QSqlQuery query(mDb);
    // Placeholders bind in the order they appear in the text. The eight values come first, and the
    // offset for ServerTime::now() inside the subquery is the ninth, which is why bind() runs
    // last.
    query.prepare(
        QStringLiteral("INSERT INTO Collectors (CollectorID, Host, Version, GroupName, Started, "
                       "LastRenewal, ShardsHeld, DevicesHeld, CycleSeconds, Backlog) "
                       "SELECT CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT), t.Now, t.Now, "
                       "CAST(? AS INTEGER), CAST(? AS INTEGER), CAST(? AS DOUBLE PRECISION), "
                       "CAST(? AS INTEGER) FROM (SELECT ")
        + ServerTime::now()
        + QStringLiteral(" AS Now) t ON CONFLICT (CollectorID) DO UPDATE SET "
                         "LastRenewal = EXCLUDED.LastRenewal, ShardsHeld = EXCLUDED.ShardsHeld, "
                         "DevicesHeld = EXCLUDED.DevicesHeld, CycleSeconds = EXCLUDED.CycleSeconds, "
                         "Backlog = EXCLUDED.Backlog"));
    query.addBindValue(mIdentity.id);
    query.addBindValue(mIdentity.host);
    query.addBindValue(mIdentity.version);
    query.addBindValue(mIdentity.group);
    query.addBindValue(figures.shardsHeld);
    query.addBindValue(figures.devicesHeld);
    query.addBindValue(figures.cycleSeconds);
    query.addBindValue(figures.backlog);
    mServerTime.bind(query);
    if (query.exec())
        return true;
    mError = query.lastError().text();
    return false;
}

bool CollectorHeartbeat::remove()
{
    QSqlQuery query(mDb);
    query.prepare(QStringLiteral("DELETE FROM Collectors WHERE CollectorID = ?"));
    query.addBindValue(mIdentity.id);
    if (query.exec())
        return true;
    mError = query.lastError().text();
    return false;
}

CollectorRoster::CollectorRoster(const QSqlDatabase &db, ServerTime serverTime)
    : mDb(db)
    , mServerTime(serverTime)
{
}

// The roster is cleared first, so a failed read leaves it empty.
bool CollectorRoster::read(QList<CollectorStatus> &collectors, qint64 staleAfterMs, const QString *group)
{
    collectors.clear();
    QSqlQuery query(mDb);
    query.setForwardOnly(true);
    // Silence is computed on the server: the seconds between now and LastRenewal, times 1000 and
    // floored to whole milliseconds. Now's placeholder sits in FROM, ahead of the group test, so
    // the offset binds first.
    query.prepare(QStringLiteral("SELECT CollectorID, Host, Version, GroupName, Started, LastRenewal, ShardsHeld, "
                                 "DevicesHeld, CycleSeconds, Backlog, "
                                 "CAST(FLOOR(EXTRACT(EPOCH FROM (t.Now - LastRenewal)) * 1000) AS BIGINT) "
                                 "FROM Collectors, (SELECT ")
                  + ServerTime::now()
                  + QStringLiteral(" AS Now) t WHERE (CAST(? AS TEXT) IS NULL OR GroupName = ?) ORDER BY CollectorID"));
    mServerTime.bind(query);
    // With no group, a typed null string makes CAST(? AS TEXT) IS NULL true, so every row matches.
    // A given group is bound twice: once for the null test and once for the comparison.
    const QVariant groupValue = group ? QVariant(*group) : QVariant(QMetaType(QMetaType::QString));
    query.addBindValue(groupValue);
    query.addBindValue(groupValue);
    if (!query.exec()) {
        mError = query.lastError().text();
        return false;
    }
    while (query.next()) {
        CollectorStatus status;
        status.identity = {query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                           query.value(3).toString()};
        status.started = query.value(4).toDateTime();
        status.lastRenewal = query.value(5).toDateTime();
        status.figures = {query.value(6).toInt(), query.value(7).toInt(), query.value(8).toDouble(),
                          query.value(9).toInt()};
        status.silentMs = query.value(10).toLongLong();
        // Strictly greater than the limit: with staleAfterMs 30000, a collector silent for 30000
        // ms is still live, and one silent for 30001 ms is stale.
        status.stale = status.silentMs > staleAfterMs;
        collectors.append(status);
    }
    return true;
}

bool CollectorRoster::pruneSilent(qint64 silentMs)
{
    QSqlQuery query(mDb);
    // Deletes rows whose last renewal is older than the server's now minus silentMs; 86400000, for
    // example, drops collectors silent for more than a day. The offset binds before the span
    // because now() comes first in the text.
    query.prepare(QStringLiteral("DELETE FROM Collectors WHERE LastRenewal < ") + ServerTime::now()
                  + QStringLiteral(" - CAST(? AS BIGINT) * INTERVAL '1 millisecond'"));
    mServerTime.bind(query);
    query.addBindValue(silentMs);
    if (query.exec())
        return true;
    mError = query.lastError().text();
    return false;
}
