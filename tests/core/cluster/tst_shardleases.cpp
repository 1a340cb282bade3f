// Shard leases and fenced writes on a real PostgreSQL server, with several
// collectors each on its own connection. Time moves through a steady clock the
// test sets and an offset on the server's now(), never through sleeps.
#include "clustertestdb.h"
#include "core/cluster/fencedwriter.h"
#include "core/cluster/shardleases.h"
#include "core/storage/pgschema.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTest>

namespace {

constexpr LeaseTerms kTerms{30000, 5000};
const QDateTime kStart = QDateTime(QDate(2026, 12, 13), QTime(12, 0, 30), Qt::UTC);

LoadSample sample(qint32 device, const QDateTime &when, qint16 load = 40)
{
    return {device, load, when};
}

QList<LoadSample> samples(int devices, const QDateTime &when)
{
    QList<LoadSample> list;
    for (int id = 1; id <= devices; ++id)
        list.append(sample(id, when, qint16(id % 100)));
    return list;
}

// A collector: its connection and its leases.
struct Collector
{
    std::unique_ptr<StatsStore> store;
    std::unique_ptr<ShardLeases> leases;
};

} // namespace

class TestShardLeases : public QObject
{
    Q_OBJECT

    ClusterTestDb mDb;
    qint64 mSteady = 0;

    Collector collector(const QString &uri, const QString &id, const QString &group = QString())
    {
        Collector made;
        made.store = mDb.connect(uri);
        if (made.store) {
            made.leases =
                std::make_unique<ShardLeases>(made.store->database(), id, group, kTerms, [this] { return mSteady; });
            made.leases->ensureGroup();
        }
        return made;
    }

private Q_SLOTS:
    void initTestCase() { MIRELANT_REQUIRE_PG(mDb.server); }
    void init() { mSteady = 0; }

    void schemaHasLeaseRows()
    {
        const QString uri = mDb.create(0);
        auto store = mDb.connect(uri);
        QVERIFY(store);
        QCOMPARE(PgSchema::storedVersion(store->database()), PgSchema::Version);
        QCOMPARE(ClusterTestDb::value(*store, QStringLiteral("SELECT COUNT(*) FROM ShardLeases WHERE GroupName = ''"))
                     .toInt(),
                 PgSchema::ShardCount);
        QCOMPARE(ShardLeases::shardOf(1), 1);
        QCOMPARE(ShardLeases::shardOf(PgSchema::ShardCount + 3), 3);
    }

    // Claims take only what nobody holds, and skip rows another transaction
    // has locked instead of waiting for them.
    void claimsSkipHeldAndLocked()
    {
        const QString uri = mDb.create(0);
        Collector a = collector(uri, QStringLiteral("a")), b = collector(uri, QStringLiteral("b"));
        QVERIFY(a.leases && b.leases);
        int claimed = 0;
        QVERIFY(a.leases->claim(100, &claimed));
        QCOMPARE(claimed, 100);
        QVERIFY(b.leases->claim(PgSchema::ShardCount, &claimed));
        QCOMPARE(claimed, PgSchema::ShardCount - 100);
        for (const int shard : b.leases->shards())
            QVERIFY(!a.leases->holds(shard));
        QVERIFY(a.leases->claim(10, &claimed));
        QCOMPARE(claimed, 0);

        // A third connection locks ten free rows; a claim passes them by.
        QVERIFY(a.leases->releaseAll());
        auto locker = mDb.connect(uri);
        QVERIFY(locker && locker->begin());
        QSqlQuery lock(locker->database());
        QVERIFY(lock.exec(QStringLiteral("SELECT Shard FROM ShardLeases WHERE Shard < 10 FOR UPDATE")));
        QElapsedTimer took;
        took.start();
        QVERIFY2(a.leases->claim(PgSchema::ShardCount, &claimed), qPrintable(a.leases->error()));
        QVERIFY2(took.elapsed() < 5000, "a claim waited for a locked row");
        QCOMPARE(claimed, 90);
        QVERIFY(!a.leases->holds(0) && a.leases->holds(10));
        locker->rollback();
        QVERIFY(a.leases->claim(PgSchema::ShardCount, &claimed));
        QCOMPARE(claimed, 10);
        for (const int shard : a.leases->shards())
            QVERIFY(a.leases->epoch(shard) >= 1);
    }

    // Expiry is the server's: another collector can take the leases only
    // once the server's now is past them; their epochs go up, and the old
    // holder's renewal finds them gone.
    void expiryOnServerClock()
    {
        const QString uri = mDb.create(0);
        Collector a = collector(uri, QStringLiteral("a")), b = collector(uri, QStringLiteral("b"));
        QVERIFY(a.leases && b.leases);
        QVERIFY(a.leases->claim(PgSchema::ShardCount));
        const qint64 epoch = a.leases->epoch(7);
        int claimed = -1;
        b.leases->serverTime().setOffsetMs(kTerms.lifeMs - 1000);
        QVERIFY(b.leases->claim(PgSchema::ShardCount, &claimed));
        QCOMPARE(claimed, 0);
        int free = -1;
        QVERIFY(b.leases->countClaimable(free));
        QCOMPARE(free, 0);
        b.leases->serverTime().setOffsetMs(kTerms.lifeMs + 1000);
        QVERIFY(b.leases->countClaimable(free));
        QCOMPARE(free, PgSchema::ShardCount);
        QVERIFY(b.leases->claim(PgSchema::ShardCount, &claimed));
        QCOMPARE(claimed, PgSchema::ShardCount);
        QCOMPARE(b.leases->epoch(7), epoch + 1);
        QVERIFY(a.leases->renew());
        QCOMPARE(a.leases->count(), 0);
    }

    // A holder that cannot renew stops using its leases at the lease life
    // less the margin after its last renewal was sent, which is before the
    // server lets anyone else take them.
    void stopsBeforeExpiry()
    {
        const QString uri = mDb.create(0);
        Collector a = collector(uri, QStringLiteral("a")), b = collector(uri, QStringLiteral("b"));
        QVERIFY(a.leases && b.leases);
        QVERIFY(a.leases->claim(PgSchema::ShardCount));
        QCOMPARE(a.leases->nextDeadline(), kTerms.lifeMs - kTerms.marginMs);

        mSteady = kTerms.renewEveryMs();
        QVERIFY(a.leases->renew());
        QCOMPARE(a.leases->count(), PgSchema::ShardCount);
        QCOMPARE(a.leases->nextDeadline(), mSteady + kTerms.lifeMs - kTerms.marginMs);
        const qint64 renewedAt = mSteady;

        // The database goes away: renewals fail, the leases hold until the deadline.
        QSqlDatabase connection = a.store->database();
        connection.close();
        mSteady = renewedAt + kTerms.lifeMs - kTerms.marginMs - 1;
        QVERIFY(!a.leases->renew());
        QVERIFY(!a.leases->error().isEmpty());
        QVERIFY(a.leases->dropExpired().isEmpty());
        QCOMPARE(a.leases->count(), PgSchema::ShardCount);
        mSteady += 1;
        QCOMPARE(a.leases->dropExpired().size(), PgSchema::ShardCount);
        QCOMPARE(a.leases->count(), 0);
        QVERIFY(a.leases->shards().isEmpty());

        // At that moment (at the latest) nobody can take them yet.
        int claimed = -1;
        b.leases->serverTime().setOffsetMs(kTerms.lifeMs - kTerms.marginMs);
        QVERIFY(b.leases->claim(PgSchema::ShardCount, &claimed));
        QCOMPARE(claimed, 0);
        b.leases->serverTime().setOffsetMs(kTerms.lifeMs + 1000);
        QVERIFY(b.leases->claim(PgSchema::ShardCount, &claimed));
        QCOMPARE(claimed, PgSchema::ShardCount);
    }

    // The epoch changes exactly when a lease changes hands.
    void epochChangesWithTheHolder()
    {
        const QString uri = mDb.create(0);
        Collector a = collector(uri, QStringLiteral("a")), b = collector(uri, QStringLiteral("b"));
        QVERIFY(a.leases && b.leases);
        QVERIFY(a.leases->claim(1));
        const qint64 first = a.leases->epoch(0);
        // Expired but nobody took it: the same holder gets it back unchanged.
        mSteady = kTerms.lifeMs;
        QCOMPARE(a.leases->dropExpired(), QList<int>{0});
        a.leases->serverTime().setOffsetMs(kTerms.lifeMs + 1000);
        QVERIFY(a.leases->claim(1));
        QVERIFY(a.leases->holds(0));
        QCOMPARE(a.leases->epoch(0), first);
        // Given back and taken by another: up.
        QVERIFY(a.leases->releaseAll());
        QVERIFY(b.leases->claim(1));
        QCOMPARE(b.leases->epoch(0), first + 1);
        QVERIFY(b.leases->releaseAll());
        QVERIFY(a.leases->claim(1));
        QCOMPARE(a.leases->epoch(0), first + 2);
    }

    // Samples carry the writer's epoch and a slot: a stale epoch is refused,
    // and a second sample of a device in one slot is not written.
    void fencedSamples()
    {
        constexpr int kDevices = 600;
        const QString uri = mDb.create(kDevices);
        Collector a = collector(uri, QStringLiteral("a")), b = collector(uri, QStringLiteral("b"));
        QVERIFY(a.leases && b.leases);
        QVERIFY(a.leases->claim(PgSchema::ShardCount));
        FencedWriter writerA(*a.leases, 60), writerB(*b.leases, 60);
        FencedWriter::Outcome outcome;

        QVERIFY2(writerA.appendSamples(samples(kDevices, kStart), outcome), qPrintable(writerA.error()));
        QCOMPARE(outcome.written, kDevices);
        QCOMPARE(outcome.stale, 0);
        // Same slot again (20 s later, the slot is a minute): nothing written.
        QVERIFY(writerA.appendSamples(samples(kDevices, kStart.addSecs(20)), outcome));
        QCOMPARE(outcome.written, 0);
        QCOMPARE(outcome.duplicate, kDevices);

        // b takes over; in the same slot its samples are the second ones.
        b.leases->serverTime().setOffsetMs(kTerms.lifeMs + 1000);
        QVERIFY(b.leases->claim(PgSchema::ShardCount));
        QVERIFY(writerB.appendSamples(samples(kDevices, kStart.addSecs(25)), outcome));
        QCOMPARE(outcome.written, 0);
        QCOMPARE(outcome.duplicate, kDevices);
        // The next slot: a, cut off and unaware, is refused; b writes.
        QVERIFY(writerA.appendSamples(samples(kDevices, kStart.addSecs(60)), outcome));
        QCOMPARE(outcome.written, 0);
        QCOMPARE(outcome.stale, kDevices);
        QVERIFY(writerB.appendSamples(samples(kDevices, kStart.addSecs(61)), outcome));
        QCOMPARE(outcome.written, kDevices);
        // A backlog of one device's slots in one call: each written once.
        QVERIFY(writerB.appendSamples({sample(5, kStart.addSecs(120)), sample(5, kStart.addSecs(180)),
                                       sample(5, kStart.addSecs(181)), sample(6, kStart.addSecs(120))},
                                      outcome));
        QCOMPARE(outcome.written, 3);
        QCOMPARE(outcome.duplicate, 1);

        QCOMPARE(b.store->sampleCount(), 2 * kDevices + 3);
        QCOMPARE(ClusterTestDb::value(*b.store, QStringLiteral("SELECT COUNT(*) FROM (SELECT NetDeviceID FROM "
                                                               "CPULoad GROUP BY NetDeviceID, "
                                                               "FLOOR(EXTRACT(EPOCH FROM DateTime) / 60) "
                                                               "HAVING COUNT(*) > 1) d"))
                     .toInt(),
                 0);
        // The latest slot row names the writer and the sample.
        QCOMPARE(ClusterTestDb::value(*b.store, QStringLiteral("SELECT Collector || ' ' || Load FROM LatestSamples "
                                                               "WHERE NetDeviceID = 5"))
                     .toString(),
                 QStringLiteral("b 40"));
    }

    // A device of another group is not this collector's to write.
    void groupsKeepTheirDevices()
    {
        const QString uri = mDb.create(4);
        Collector plain = collector(uri, QStringLiteral("plain"));
        QVERIFY(plain.leases);
        QVERIFY(ClusterTestDb::value(*plain.store, QStringLiteral("UPDATE NetDevices SET CollectorGroup = 'site b' "
                                                                  "WHERE NetDeviceID = 2 RETURNING 1"))
                    .isValid());
        Collector site = collector(uri, QStringLiteral("site"), QStringLiteral("site b"));
        QVERIFY(site.leases);
        QVERIFY(plain.leases->claim(PgSchema::ShardCount));
        QVERIFY(site.leases->claim(PgSchema::ShardCount));
        QCOMPARE(site.leases->count(), PgSchema::ShardCount);
        FencedWriter plainWriter(*plain.leases, 60), siteWriter(*site.leases, 60);
        FencedWriter::Outcome outcome;
        QVERIFY(plainWriter.appendSamples(samples(4, kStart), outcome));
        QCOMPARE(outcome.written, 3);
        QCOMPARE(outcome.stale, 1);
        QVERIFY(siteWriter.appendSamples(samples(4, kStart), outcome));
        QCOMPARE(outcome.written, 1);
        QCOMPARE(outcome.stale, 3);
    }

    // Other writes take the fence in their transaction: while it is held, a
    // successor cannot take those leases; after a hand-over it lets nothing
    // through.
    void fenceForOtherWrites()
    {
        const QString uri = mDb.create(300);
        Collector a = collector(uri, QStringLiteral("a")), b = collector(uri, QStringLiteral("b"));
        QVERIFY(a.leases && b.leases);
        QVERIFY(a.leases->claim(PgSchema::ShardCount));
        FencedWriter writerA(*a.leases, 60);
        QList<qint32> allowed;
        QVERIFY(a.store->begin());
        QVERIFY2(writerA.fence({300, 1, 2, 999}, allowed), qPrintable(writerA.error()));
        QCOMPARE(allowed, (QList<qint32>{1, 2, 300})); // 999 is no device

        b.leases->serverTime().setOffsetMs(kTerms.lifeMs + 1000);
        int claimed = -1;
        QVERIFY(b.leases->claim(PgSchema::ShardCount, &claimed));
        QCOMPARE(claimed, PgSchema::ShardCount - 3);
        QVERIFY(!b.leases->holds(1) && !b.leases->holds(2) && !b.leases->holds(300 % PgSchema::ShardCount));
        QVERIFY(a.store->commit());

        QVERIFY(b.leases->claim(PgSchema::ShardCount, &claimed));
        QCOMPARE(claimed, 3);
        QVERIFY(writerA.fence({1, 2, 300}, allowed));
        QVERIFY(allowed.isEmpty());
        FencedWriter writerB(*b.leases, 60);
        QVERIFY(writerB.fence({1, 2, 300}, allowed));
        QCOMPARE(allowed.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestShardLeases)
#include "tst_shardleases.moc"
