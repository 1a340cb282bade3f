/*
 * Keeps this collector's share of shard leases in the shared database. start runs a round at once
 * and then one every renewEveryMs. Each round reopens a lost connection, renews the leases,
 * balances against the group's live collectors and writes the heartbeat. A single-shot deadline
 * timer drops leases that expire between rounds. shardsChanged is emitted when the held set
 * changes, databaseFailed once per outage and databaseRestored on the first good round after it.
 * stop releases everything and removes the heartbeat.
 */
#include "core/cluster/clustermember.h"

#include "core/cluster/serverconnection.h"
#include "core/cluster/shardbalance.h"
#include "core/storage/pgschema.h"

ClusterMember::ClusterMember(const QSqlDatabase &db, const CollectorIdentity &identity, LeaseTerms terms,
                             ShardLeases::SteadyClock steady, QObject *parent)
    : QObject(parent)
    , mLeases(db, identity.id, identity.group, terms, std::move(steady))
    , mHeartbeat(db, identity)
    , mRoster(db)
{
    mRounds.setInterval(int(terms.renewEveryMs()));
    connect(&mRounds, &QTimer::timeout, this, [this] { round(); });
    mDeadline.setSingleShot(true);
    connect(&mDeadline, &QTimer::timeout, this, &ClusterMember::expireLeases);
}

ClusterMember::~ClusterMember() = default;

void ClusterMember::setServerOffsetMs(qint64 offsetMs)
{
    mLeases.serverTime().setOffsetMs(offsetMs);
    mHeartbeat.serverTime().setOffsetMs(offsetMs);
    // The roster is rebuilt with the leases' server time so that it reads with the new offset.
    mRoster = CollectorRoster(mLeases.database(), mLeases.serverTime());
}

void ClusterMember::setFigures(int devicesHeld, double cycleSeconds, int backlog)
{
    mFigures.devicesHeld = devicesHeld;
    mFigures.cycleSeconds = cycleSeconds;
    mFigures.backlog = backlog;
}

void ClusterMember::start()
{
    // Heartbeats of collectors gone for a day are of no use to anyone.
    constexpr qint64 kDayMs = 24 * 3600 * 1000;
    mRoster.pruneSilent(kDayMs);
    round();
    mRounds.start();
}

void ClusterMember::stop()
{
    mRounds.stop();
    mDeadline.stop();
    // Checked before releaseAll, so shardsChanged fires only when something was actually held.
    const bool had = mLeases.count() > 0;
    mLeases.releaseAll();
    mHeartbeat.remove();
    if (had)
        Q_EMIT shardsChanged();
}

void ClusterMember::failed(const QString &reason)
{
    mLastError = reason;
    // mLost keeps databaseFailed to once per outage, while mLastError follows every failure.
    if (!mLost) {
        mLost = true;
        Q_EMIT databaseFailed(reason);
    }
}

bool ClusterMember::round()
{
    const QList<int> before = mLeases.shards();
    QString error;
    const bool ok = exchange(error);
    if (ok && mLost) {
        mLost = false;
        Q_EMIT databaseRestored();
    } else if (!ok) {
        failed(error);
    }
    // Expiry runs even after a failed exchange, so during an outage leases lapse on time instead
    // of being kept.
    mLeases.dropExpired();
    armDeadline();
    if (mLeases.shards() != before)
        Q_EMIT shardsChanged();
    return ok;
}

bool ClusterMember::exchange(QString &error)
{
    // Reopens only after a failure has been recorded.
    if (mLost && !ServerConnection::reopen(mLeases.database(), error))
        return false;
    if (!mLeases.ensureGroup() || !mLeases.renew()) {
        error = mLeases.error();
        return false;
    }
    if (!balance(error))
        return false;
    mFigures.shardsHeld = mLeases.count();
    if (!mHeartbeat.write(mFigures)) {
        error = mHeartbeat.error();
        return false;
    }
    return true;
}

bool ClusterMember::balance(QString &error)
{
    // Live collectors of the group, this one among them even before its
    // first heartbeat.
    QList<CollectorStatus> collectors;
    const QString group = mLeases.group();
    if (!mRoster.read(collectors, mLeases.terms().lifeMs, &group)) {
        error = mRoster.error();
        return false;
    }
    QStringList live;
    for (const CollectorStatus &collector : std::as_const(collectors)) {
        if (!collector.stale)
            live.append(collector.identity.id);
    }
    // The list is re-sorted after appending, so this collector's index comes from the same order
    // as the others'.
    if (!live.contains(mLeases.collectorId())) {
        live.append(mLeases.collectorId());
        live.sort();
    }
    int free = 0;
    if (!mLeases.countClaimable(free)) {
        error = mLeases.error();
        return false;
    }
    const int target =
        ShardBalance::fairShare(PgSchema::ShardCount, int(live.size()), int(live.indexOf(mLeases.collectorId())));
    // A positive change claims that many free shards, a negative one releases shards, and 0 leaves
    // them as they are.
    const int change = ShardBalance::adjustment(mLeases.count(), target, free, mThreshold);
    if ((change > 0 && !mLeases.claim(change)) || (change < 0 && !mLeases.release(-change))) {
        error = mLeases.error();
        return false;
    }
    return true;
}

void ClusterMember::expireLeases()
{
    if (!mLeases.dropExpired().isEmpty())
        Q_EMIT shardsChanged();
    armDeadline();
}

void ClusterMember::armDeadline()
{
    const qint64 deadline = mLeases.nextDeadline();
    // A negative deadline means nothing is due to expire, so the timer is stopped.
    if (deadline < 0) {
        mDeadline.stop();
        return;
    }
    // A deadline already past is clamped to 0, so the timer fires at once.
    mDeadline.start(int(std::max<qint64>(0, deadline - mLeases.steadyNow())));
}
