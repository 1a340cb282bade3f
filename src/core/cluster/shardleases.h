#pragma once

#include "core/cluster/servertime.h"

#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>

// How long a lease lasts and how early its holder stops using it.
struct LeaseTerms
{
    qint64 lifeMs = 30000;
    // A holder that could not renew stops polling this long before its lease
    // can be taken, so a successor never polls beside it.
    qint64 marginMs = 5000;
    qint64 renewEveryMs() const { return lifeMs / 3; }
};

// The shard leases of one collector on a shared PostgreSQL database.
//
// Devices are grouped into PgSchema::ShardCount shards by device id within
// their collector group; a collector polls a device only while it holds the
// lease of the device's shard. A lease row names its owner, its expiry and an
// epoch (the fencing token): the epoch goes up whenever the lease passes to
// another collector, so writes carrying an older epoch can be refused.
//
// - Expiry is the server's now() plus the lease life (ServerTime), never a
//   collector's clock. Claims take only free or expired leases, locking them
//   FOR UPDATE SKIP LOCKED so two collectors claiming at once never wait for
//   or take the same shard.
// - Locally, a lease may be used until the steady clock passes the moment its
//   renewal was sent plus the life less the margin: the server set its expiry
//   no earlier than that moment, so the holder stops before anyone can take
//   it, whatever the two machines' wall clocks say.
// - renew() keeps the leases still owned; a lease another collector took
//   drops out at once. When renew() fails (the database cannot be reached)
//   the leases stay usable until their local deadline; dropExpired() then
//   takes them away.
// The connection is the caller's and must stay open; one instance per
// connection, used from one thread.
class ShardLeases
{
public:
    using SteadyClock = std::function<qint64()>; // milliseconds, never going back

    ShardLeases(const QSqlDatabase &db, const QString &collectorId, const QString &group, LeaseTerms terms = {},
                SteadyClock steady = {});

    static int shardOf(qint64 deviceId);

    QString collectorId() const { return mCollectorId; }
    QString group() const { return mGroup; }
    const LeaseTerms &terms() const { return mTerms; }
    ServerTime &serverTime() { return mServerTime; }
    const ServerTime &serverTime() const { return mServerTime; }
    QSqlDatabase database() const { return mDb; }
    QString error() const { return mError; }

    // Makes the lease rows of this collector's group when there are none.
    bool ensureGroup();
    // Renews every lease held; those no longer ours drop out.
    bool renew();
    // Claims up to `count` shards nobody holds (or that are still this
    // collector's on the server though it stopped using them); how many in
    // `claimed`.
    bool claim(int count, int *claimed = nullptr);
    // Gives back `count` held shards (the highest first); they stop being
    // used before the database hears of it.
    bool release(int count);
    bool releaseAll();
    // Drops the leases whose local deadline passed; the shards dropped.
    QList<int> dropExpired();
    // The shards of the group claim() could take right now.
    bool countClaimable(int &claimable);

    // The shards that may be polled now.
    QList<int> shards() const { return mHeld.keys(); }
    int count() const { return int(mHeld.size()); }
    bool holds(int shard) const { return mHeld.contains(shard); }
    bool ownsDevice(qint64 deviceId) const { return holds(shardOf(deviceId)); }
    // The epoch of a held shard, 0 when not held.
    qint64 epoch(int shard) const { return mHeld.value(shard).epoch; }
    // The steady time of the earliest local deadline; -1 when none is held.
    qint64 nextDeadline() const;
    qint64 steadyNow() const { return mSteady(); }

private:
    struct Held
    {
        qint64 epoch = 0;
        qint64 deadline = 0;
    };
    // The condition on a lease row that claim() may take, and its values.
    static QString claimable();
    void bindClaimable(QSqlQuery &query) const;
    bool fail(const QSqlQuery &query);
    bool releaseShards(const QList<int> &shards);

    QSqlDatabase mDb;
    QString mCollectorId;
    QString mGroup;
    LeaseTerms mTerms;
    SteadyClock mSteady;
    ServerTime mServerTime;
    QMap<int, Held> mHeld;
    QString mError;
};

// The text of a PostgreSQL array of numbers ("{1,2,3}"), to bind as one value.
template <typename List>
QString sqlArray(const List &values)
{
    QString text(QLatin1Char('{'));
    for (const auto value : values) {
        if (text.size() > 1)
            text += QLatin1Char(',');
        text += QString::number(value);
    }
    return text + QLatin1Char('}');
}
