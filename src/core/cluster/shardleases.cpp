/*
 * Keeps one collector's shard leases, each with its epoch and a local deadline, in step with the
 * shared ShardLeases table. ensureGroup() creates the group's rows. claim() takes rows that are
 * free, expired or still this collector's. renew() extends the rows still owned under the same
 * epoch and forgets the rest. release() and releaseAll() forget shards locally before clearing
 * them on the server, and dropExpired() forgets shards whose local deadline has passed.
 * Placeholders are positional, so values are bound in the order the SQL text names them, and
 * claimable() and bindClaimable() must change together.
 */
#include "core/cluster/shardleases.h"

#include "core/storage/pgschema.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// Milliseconds since the first call, from one timer started then; it is the steady clock used when
// the caller gives none.
qint64 processSteadyMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

} // namespace

ShardLeases::ShardLeases(const QSqlDatabase &db, const QString &collectorId, const QString &group, LeaseTerms terms,
                         SteadyClock steady)
    : mDb(db)
    , mCollectorId(collectorId)
    , mGroup(notNullText(group))
    , mTerms(terms)
    , mSteady(steady ? std::move(steady) : SteadyClock(processSteadyMs))
{
}

// The double modulo keeps negative ids in range: C++ % keeps the dividend's sign, so -1 gives -1,
// and adding ShardCount then taking the modulo again gives ShardCount - 1.
int ShardLeases::shardOf(qint64 deviceId)
{
    return int(((deviceId % PgSchema::ShardCount) + PgSchema::ShardCount) % PgSchema::ShardCount);
}

// Always returns false, so a caller can end with `return query.exec() || fail(query)`; a blank
// driver message is replaced so error() is not blank after a failure.
bool ShardLeases::fail(const QSqlQuery &query)
{
    mError = query.lastError().text();
    if (mError.trimmed().isEmpty())
        mError = QStringLiteral("The database did not answer.");
    return false;
}

bool ShardLeases::ensureGroup()
{
    QSqlQuery query(mDb);
    // generate_series includes both ends, hence ShardCount - 1 for one row per shard counted from
    // 0; rows that conflict with existing ones are skipped.
    query.prepare(QStringLiteral("INSERT INTO ShardLeases (GroupName, Shard) SELECT CAST(? AS TEXT), "
                                 "generate_series(0, CAST(? AS INTEGER)) "
                                 "ON CONFLICT DO NOTHING"));
    query.addBindValue(mGroup);
    query.addBindValue(PgSchema::ShardCount - 1);
    return query.exec() || fail(query);
}

bool ShardLeases::renew()
{
    if (mHeld.isEmpty())
        return true;
    QList<int> shards;
    QList<qint64> epochs;
    for (auto it = mHeld.cbegin(); it != mHeld.cend(); ++it) {
        shards.append(it.key());
        epochs.append(it->epoch);
    }
    // Read before the query is sent, so the deadline counts from a moment no later than when the
    // server set Expires. Example: sent 1000, life 30000 and margin 5000 give a deadline of 26000.
    const qint64 sent = mSteady();
    QSqlQuery query(mDb);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("UPDATE ShardLeases SET Expires = ") + ServerTime::nowPlus()
                  + QStringLiteral(" WHERE GroupName = ? AND Owner = ? AND (Shard, Epoch) IN "
                                   "(SELECT * FROM UNNEST(CAST(? AS INTEGER[]), CAST(? AS BIGINT[]))) "
                                   "RETURNING Shard"));
    // The expiry term comes first in the SQL text, so its value is bound before the WHERE values.
    mServerTime.bindPlus(query, mTerms.lifeMs);
    query.addBindValue(mGroup);
    query.addBindValue(mCollectorId);
    query.addBindValue(sqlArray(shards));
    query.addBindValue(sqlArray(epochs));
    if (!query.exec())
        return fail(query);
    // Only returned shards survive; a row whose owner or epoch changed is not updated, is not
    // returned, and so drops out here.
    QMap<int, Held> kept;
    while (query.next()) {
        const int shard = query.value(0).toInt();
        kept.insert(shard, {mHeld.value(shard).epoch, sent + mTerms.lifeMs - mTerms.marginMs});
    }
    mHeld = kept;
    return true;
}

bool ShardLeases::claim(int count, int *claimed)
{
    if (claimed)
        *claimed = 0;
    if (count <= 0)
        return true;
    const qint64 sent = mSteady();
    QSqlQuery query(mDb);
    query.setForwardOnly(true);
    // The epoch stays when the lease comes back to the collector that held it
    // last and nobody had it in between; it goes up when it changes hands.
    query.prepare(QStringLiteral("UPDATE ShardLeases l SET Owner = ?, "
                                 "Epoch = CASE WHEN l.Owner = ? THEN l.Epoch ELSE l.Epoch + 1 END, Expires = ")
                  + ServerTime::nowPlus() + QStringLiteral(" FROM (SELECT GroupName, Shard FROM ShardLeases WHERE ")
                  + claimable()
                  + QStringLiteral(" ORDER BY Shard LIMIT ? FOR UPDATE SKIP LOCKED) f "
                                   "WHERE l.GroupName = f.GroupName AND l.Shard = f.Shard RETURNING l.Shard, l.Epoch"));
    // Bound in SQL order: the new owner, the owner compared in CASE, the expiry, the claimable()
    // values, then the LIMIT.
    query.addBindValue(mCollectorId);
    query.addBindValue(mCollectorId);
    mServerTime.bindPlus(query, mTerms.lifeMs);
    bindClaimable(query);
    query.addBindValue(count);
    if (!query.exec())
        return fail(query);
    while (query.next()) {
        // Added to the shards already held; claimable() excludes those, so no held entry is
        // overwritten. As in renew(), the deadline counts from before sending.
        mHeld.insert(query.value(0).toInt(), {query.value(1).toLongLong(), sent + mTerms.lifeMs - mTerms.marginMs});
        if (claimed)
            ++*claimed;
    }
    return true;
}

bool ShardLeases::releaseShards(const QList<int> &shards)
{
    if (shards.isEmpty())
        return true;
    // Forgotten locally before the update, so these shards stop being polled even when the
    // statement fails.
    for (const int shard : shards)
        mHeld.remove(shard);
    QSqlQuery query(mDb);
    // Only rows this collector still owns are cleared; a shard another collector took meanwhile is
    // left alone.
    query.prepare(QStringLiteral("UPDATE ShardLeases SET Owner = NULL, Expires = NULL "
                                 "WHERE GroupName = ? AND Owner = ? AND Shard = ANY (CAST(? AS INTEGER[]))"));
    query.addBindValue(mGroup);
    query.addBindValue(mCollectorId);
    query.addBindValue(sqlArray(shards));
    return query.exec() || fail(query);
}

bool ShardLeases::release(int count)
{
    // QMap keys come in ascending order, so after reversing, the first `count` are the highest; a
    // count above the number held releases all, and zero or less releases none.
    QList<int> shards = mHeld.keys();
    std::reverse(shards.begin(), shards.end());
    return releaseShards(shards.mid(0, std::max(0, count)));
}

bool ShardLeases::releaseAll()
{
    return releaseShards(mHeld.keys());
}

QList<int> ShardLeases::dropExpired()
{
    const qint64 now = mSteady();
    QList<int> dropped;
    for (auto it = mHeld.begin(); it != mHeld.end();) {
        // Inclusive: a lease is dropped at the very millisecond of its deadline.
        if (it->deadline <= now) {
            dropped.append(it.key());
            // erase() returns the next entry, which keeps the loop valid while removing.
            it = mHeld.erase(it);
        } else {
            ++it;
        }
    }
    return dropped;
}

QString ShardLeases::claimable()
{
    // Four placeholders in this order: group, this collector, the server's now, the held shards.
    // Owner = ? lets a collector take back rows it still owns but stopped using; an empty held
    // array ("{}") excludes nothing.
    return QStringLiteral("GroupName = ? AND (Owner IS NULL OR Owner = ? OR Expires <= ") + ServerTime::now()
           + QStringLiteral(") AND Shard <> ALL (CAST(? AS INTEGER[]))");
}

void ShardLeases::bindClaimable(QSqlQuery &query) const
{
    query.addBindValue(mGroup);
    query.addBindValue(mCollectorId);
    mServerTime.bind(query);
    query.addBindValue(sqlArray(mHeld.keys()));
}

bool ShardLeases::countClaimable(int &claimable)
{
    QSqlQuery query(mDb);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM ShardLeases WHERE ") + ShardLeases::claimable());
    bindClaimable(query);
    // A missing result row counts as a failure; `claimable` is then left unchanged.
    if (!query.exec() || !query.next())
        return fail(query);
    claimable = query.value(0).toInt();
    return true;
}

qint64 ShardLeases::nextDeadline() const
{
    // Stays -1 when nothing is held; otherwise it ends as the smallest deadline.
    qint64 earliest = -1;
    for (const Held &held : mHeld) {
        if (earliest < 0 || held.deadline < earliest)
            earliest = held.deadline;
    }
    return earliest;
}
