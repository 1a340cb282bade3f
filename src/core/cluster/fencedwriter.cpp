/*
 * Writes a collector's data only where the database confirms that the collector still holds each
 * device's shard lease at the epoch it knows locally. appendSamples makes sure the day partitions
 * exist and splits the samples into rounds, so each device appears at most once per statement.
 * Each round is one statement that filters rows by lease, advances the device's latest slot, adds
 * the history row and then announces the written devices. fence applies the same lease filter
 * inside a caller's transaction. Any failure stores its message for error() and returns false.
 */
#include "core/cluster/fencedwriter.h"

#include "core/cluster/shardleases.h"
#include "core/storage/pgschema.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// The rows of `input` (Id, Epoch, ...) whose device's lease is held by the
// collector (the one parameter) at the row's epoch, with those leases locked
// FOR SHARE.
QString fencedRows(const QString &input)
{
    // Each device is matched to its group's lease row for shard Id mod ShardCount. Rows drop out
    // when the device is absent from NetDevices, the lease epoch differs, or another collector
    // owns the lease. The one placeholder, the collector id, follows any placeholders inside
    // `input`.
    return QStringLiteral("SELECT i.* FROM ") + input
           + QStringLiteral(" i JOIN NetDevices d ON d.NetDeviceID = i.Id "
                            "JOIN ShardLeases l ON l.GroupName = d.CollectorGroup AND l.Shard = MOD(i.Id, %1) "
                            "AND l.Epoch = i.Epoch AND l.Owner = ? FOR SHARE OF l")
                 .arg(PgSchema::ShardCount);
}

} // namespace

FencedWriter::FencedWriter(ShardLeases &leases, qint64 slotSeconds)
    : mLeases(leases)
    , mSlotSeconds(std::max<qint64>(1, slotSeconds))
{
}

bool FencedWriter::fail(const QSqlQuery &query)
{
    return fail(query.lastError().text());
}

bool FencedWriter::fail(const QString &message)
{
    mError = message;
    return false;
}

bool FencedWriter::appendSamples(const QList<LoadSample> &samples, Outcome &outcome)
{
    // The counts cover this call only. An empty list returns true without running any statement.
    outcome = {};
    if (samples.isEmpty())
        return true;
    // The day partitions the times need, before the write.
    QDateTime first = samples.first().when, last = first;
    for (const LoadSample &sample : samples) {
        first = std::min(first, sample.when);
        last = std::max(last, sample.when);
    }
    // Partition days are UTC dates. Only a range that reaches outside the remembered one calls
    // ensurePartitions, and the remembered range then becomes exactly the new range. For example,
    // if days 3 to 5 are covered and samples arrive for day 6, day 6 alone is ensured and becomes
    // the covered range, so a later sample on day 4 ensures again.
    const QDate firstDay = first.toUTC().date(), lastDay = last.toUTC().date();
    if (!mCovered.first.isValid() || firstDay < mCovered.first || lastDay > mCovered.second) {
        QString error;
        if (!PgSchema::ensurePartitions(mLeases.database(), firstDay, lastDay, &error))
            return fail(error);
        mCovered = {firstDay, lastDay};
    }
    // A device's slot row may change once per statement: a device with
    // several samples (a backlog) has them written in rounds, oldest first.
    QList<QList<LoadSample>> rounds;
    QHash<qint32, int> seen;
    for (const LoadSample &sample : samples) {
        // The nth sample of a device, in list order, goes into round n. For example, A1, B1, A2
        // gives round 0 = {A1, B1} and round 1 = {A2}.
        const int round = seen[sample.deviceId]++;
        if (round >= rounds.size())
            rounds.resize(round + 1);
        rounds[round].append(sample);
    }
    // Rounds run in order, and the first failing round stops the rest; the counts of earlier
    // rounds stay in outcome.
    for (const QList<LoadSample> &round : std::as_const(rounds)) {
        if (!appendRound(round, outcome))
            return false;
    }
    return true;
}

bool FencedWriter::appendRound(const QList<LoadSample> &samples, Outcome &outcome)
{
    QList<qint32> ids;
    QList<qint16> loads;
    QList<qint64> epochs;
    // Times travel as one text array literal of seconds with three decimals; samples at 1500 ms
    // and 2250 ms give "{1.500,2.250}".
    QString times(QLatin1Char('{'));
    for (const LoadSample &sample : samples) {
        ids.append(sample.deviceId);
        loads.append(sample.load);
        // This is the epoch this collector has locally for the shard. The statement accepts the
        // row only if the lease row still carries it.
        epochs.append(mLeases.epoch(ShardLeases::shardOf(sample.deviceId)));
        const qint64 msecs = sample.when.toMSecsSinceEpoch();
        if (times.size() > 1)
            times += QLatin1Char(',');
        times += QString::number(double(msecs) / 1000.0, 'f', 3);
    }
    times += QLatin1Char('}');
    QSqlQuery query(mLeases.database());
    query.setForwardOnly(true);
    // The `input` step unnests the four arrays side by side, and Slot is floor(seconds / slot
    // length). `fenced` keeps the leased rows. `slots` upserts LatestSamples only when the new
    // slot is greater than the stored one and returns just the rows it changed, and `written`
    // copies exactly those rows into CPULoad. With 60-second slots, samples at 120.0 and 179.9
    // share slot 2, so the later one is refused. The last column lists the changed ids, or "*"
    // above the limit.
    query.prepare(
        QStringLiteral("WITH input AS (SELECT Id, Epoch, Load, TO_TIMESTAMP(Seconds) AS DateTime, "
                       "CAST(FLOOR(Seconds / ?) AS BIGINT) AS Slot FROM UNNEST(CAST(? AS INTEGER[]), "
                       "CAST(? AS BIGINT[]), CAST(? AS SMALLINT[]), CAST(? AS DOUBLE PRECISION[])) "
                       "AS u(Id, Epoch, Load, Seconds)), fenced AS (")
        + fencedRows(QStringLiteral("input"))
        + QStringLiteral("), slots AS (INSERT INTO LatestSamples (NetDeviceID, Slot, DateTime, Load, Collector) "
                         "SELECT Id, Slot, DateTime, Load, ? FROM fenced ON CONFLICT (NetDeviceID) DO UPDATE "
                         "SET Slot = EXCLUDED.Slot, DateTime = EXCLUDED.DateTime, Load = EXCLUDED.Load, "
                         "Collector = EXCLUDED.Collector WHERE LatestSamples.Slot < EXCLUDED.Slot "
                         "RETURNING NetDeviceID, Load, DateTime), written AS (INSERT INTO CPULoad "
                         "(NetDeviceID, Load, DateTime) SELECT NetDeviceID, Load, DateTime FROM slots RETURNING 1) "
                         "SELECT (SELECT COUNT(*) FROM input), (SELECT COUNT(*) FROM fenced), "
                         "(SELECT COUNT(*) FROM written), (SELECT CASE WHEN COUNT(*) <= ? "
                         "THEN string_agg(CAST(NetDeviceID AS TEXT), ',') ELSE '*' END FROM slots)"));
    // Bind order follows the placeholders: slot length, the four arrays, the collector id in
    // fencedRows, the Collector column value, then the list limit.
    query.addBindValue(double(mSlotSeconds));
    query.addBindValue(sqlArray(ids));
    query.addBindValue(sqlArray(epochs));
    query.addBindValue(sqlArray(loads));
    query.addBindValue(times);
    query.addBindValue(mLeases.collectorId());
    query.addBindValue(mLeases.collectorId());
    query.addBindValue(NoticeListLimit);
    if (!query.exec() || !query.next())
        return fail(query);
    const int total = query.value(0).toInt(), fenced = query.value(1).toInt(), written = query.value(2).toInt();
    outcome.written += written;
    // Refused rows split into two kinds: stale is total minus fenced, and duplicate is fenced
    // minus written. For example, 10 input, 8 fenced and 6 written count 2 stale and 2 duplicate.
    outcome.stale += total - fenced;
    outcome.duplicate += fenced - written;
    // Nothing is announced when nothing was written. A failed announcement fails the call even
    // though the round's rows were already written.
    return written == 0 || notify(query.value(3).toString());
}

bool FencedWriter::notify(const QString &devices)
{
    QSqlQuery query(mLeases.database());
    query.prepare(QStringLiteral("SELECT pg_notify(?, ?)"));
    query.addBindValue(QLatin1String(SamplesChannel));
    query.addBindValue(devices);
    return query.exec() || fail(query);
}

bool FencedWriter::fence(const QList<qint32> &deviceIds, QList<qint32> &allowed)
{
    // Cleared first, so an empty input or a failed query leaves no devices allowed.
    allowed.clear();
    if (deviceIds.isEmpty())
        return true;
    QList<qint64> epochs;
    for (const qint32 id : deviceIds)
        epochs.append(mLeases.epoch(ShardLeases::shardOf(id)));
    QSqlQuery query(mLeases.database());
    query.setForwardOnly(true);
    // The input is an inline UNNEST of the ids and their local epochs. Because fencedRows selects
    // i.*, column 0 of each result row is the device id.
    query.prepare(fencedRows(QStringLiteral("(SELECT * FROM UNNEST(CAST(? AS INTEGER[]), CAST(? AS BIGINT[])) "
                                            "AS u(Id, Epoch))")));
    query.addBindValue(sqlArray(deviceIds));
    query.addBindValue(sqlArray(epochs));
    query.addBindValue(mLeases.collectorId());
    if (!query.exec())
        return fail(query);
    while (query.next())
        allowed.append(query.value(0).toInt());
    // Sorted ascending, whatever order the database returns the rows in.
    std::sort(allowed.begin(), allowed.end());
    return true;
}
