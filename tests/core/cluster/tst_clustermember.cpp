// Collectors sharing one database: the fair share with damping, heartbeats
// and the roster, and whole lease rounds of several members, each on its own
// connection to a real PostgreSQL server. Time moves through a steady clock
// and an offset on the server's now(), never through sleeps.
#include "clustertestdb.h"
#include "core/cluster/clustermember.h"
#include "core/cluster/shardbalance.h"
#include "core/storage/pgschema.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <map>

namespace {

constexpr LeaseTerms kTerms{30000, 5000};

} // namespace

class TestClusterMember : public QObject
{
    Q_OBJECT

    ClusterTestDb mDb;
    qint64 mSteady = 0;
    qint64 mOffset = 0;

    struct Node
    {
        std::unique_ptr<StatsStore> store;
        std::unique_ptr<ClusterMember> member;
    };
    std::map<QString, Node> mNodes;

    ClusterMember *join(const QString &uri, const QString &id, const QString &group = QString())
    {
        Node node;
        node.store = mDb.connect(uri);
        if (!node.store)
            return nullptr;
        node.member = std::make_unique<ClusterMember>(
            node.store->database(), CollectorIdentity{id, QStringLiteral("host-") + id, QStringLiteral("1.0"), group},
            kTerms, [this] { return mSteady; });
        node.member->setServerOffsetMs(mOffset);
        ClusterMember *member = node.member.get();
        mNodes[id] = std::move(node);
        return member;
    }

    // Moves time on by a renewal period and runs a round of every member.
    bool rounds(int count)
    {
        for (int i = 0; i < count; ++i) {
            mSteady += kTerms.renewEveryMs();
            mOffset += kTerms.renewEveryMs();
            for (auto &[id, node] : mNodes) {
                node.member->setServerOffsetMs(mOffset);
                if (!node.member->round()) {
                    qWarning("%s: %s", qPrintable(id), qPrintable(node.member->lastError()));
                    return false;
                }
            }
        }
        return true;
    }

    // Shard -> owner, from the members' own view; fails on a shard held twice.
    std::map<int, QString> owners()
    {
        std::map<int, QString> held;
        for (auto &[id, node] : mNodes) {
            for (const int shard : node.member->leases().shards()) {
                if (held.count(shard))
                    qWarning("shard %d held by %s and %s", shard, qPrintable(held[shard]), qPrintable(id));
                else
                    held[shard] = id;
            }
        }
        return held;
    }

    int heldTotal()
    {
        int total = 0;
        for (auto &[id, node] : mNodes)
            total += node.member->leases().count();
        return total;
    }

private Q_SLOTS:
    void initTestCase() { MIRELANT_REQUIRE_PG(mDb.server); }
    void init()
    {
        mSteady = 0;
        mOffset = 0;
    }
    void cleanup() { mNodes.clear(); }

    void fairShare_data()
    {
        QTest::addColumn<int>("live");
        for (const int live : {1, 2, 3, 4, 7, 255, 256, 300})
            QTest::addRow("%d live", live) << live;
    }
    void fairShare()
    {
        QFETCH(int, live);
        int total = 0, least = PgSchema::ShardCount, most = 0;
        for (int rank = 0; rank < live; ++rank) {
            const int share = ShardBalance::fairShare(PgSchema::ShardCount, live, rank);
            total += share;
            least = std::min(least, share);
            most = std::max(most, share);
        }
        QCOMPARE(total, PgSchema::ShardCount);
        QVERIFY(most - least <= 1);
        QCOMPARE(ShardBalance::fairShare(PgSchema::ShardCount, live, live), 0);
    }

    void adjustment_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("free");
        QTest::addColumn<int>("change");
        QTest::newRow("below share, enough free") << 10 << 64 << 100 << 54;
        QTest::newRow("below share, few free") << 10 << 64 << 5 << 5;
        QTest::newRow("at share") << 64 << 64 << 100 << 0;
        QTest::newRow("above within threshold") << 68 << 64 << 0 << 0;
        QTest::newRow("above past threshold") << 86 << 64 << 0 << -22;
        QTest::newRow("nothing free") << 0 << 64 << 0 << 0;
    }
    void adjustment()
    {
        QFETCH(int, held);
        QFETCH(int, target);
        QFETCH(int, free);
        QFETCH(int, change);
        QCOMPARE(ShardBalance::adjustment(held, target, free, 4), change);
    }

    // Three collectors share every shard, each once; a fourth joining moves
    // only its fair share; a collector that dies without a word has its
    // shards taken over once its leases run out.
    void shareJoinAndTakeOver()
    {
        const QString uri = mDb.create(0);
        for (const char *id : {"c1", "c2", "c3"})
            QVERIFY(join(uri, QLatin1String(id)));
        QVERIFY(rounds(3));
        std::map<int, QString> before = owners();
        QCOMPARE(int(before.size()), PgSchema::ShardCount);
        QCOMPARE(heldTotal(), PgSchema::ShardCount);
        for (auto &[id, node] : mNodes)
            QVERIFY2(qAbs(node.member->leases().count() - PgSchema::ShardCount / 3) <= 1, qPrintable(id));

        QVERIFY(join(uri, QStringLiteral("c4")));
        QVERIFY(rounds(3));
        const std::map<int, QString> after = owners();
        QCOMPARE(heldTotal(), PgSchema::ShardCount);
        QCOMPARE(int(after.size()), PgSchema::ShardCount);
        int moved = 0;
        for (const auto &[shard, owner] : after)
            moved += before[shard] != owner ? 1 : 0;
        QCOMPARE(moved, PgSchema::ShardCount / 4);
        for (auto &[id, node] : mNodes)
            QCOMPARE(node.member->leases().count(), PgSchema::ShardCount / 4);

        // A few more rounds move nothing.
        QVERIFY(rounds(2));
        QVERIFY(owners() == after);

        // c2 dies (no release, no goodbye): after a lease life the others
        // hold everything, each its new share, at a higher epoch.
        const QList<int> orphaned = mNodes.at(QStringLiteral("c2")).member->leases().shards();
        const qint64 oldEpoch = mNodes.at(QStringLiteral("c2")).member->leases().epoch(orphaned.first());
        mNodes.erase(QStringLiteral("c2"));
        QVERIFY(rounds(int(kTerms.lifeMs / kTerms.renewEveryMs()) + 2));
        QCOMPARE(int(owners().size()), PgSchema::ShardCount);
        QCOMPARE(heldTotal(), PgSchema::ShardCount);
        for (auto &[id, node] : mNodes) {
            QVERIFY(qAbs(node.member->leases().count() - PgSchema::ShardCount / 3) <= 1);
            if (node.member->leases().holds(orphaned.first()))
                QCOMPARE(node.member->leases().epoch(orphaned.first()), oldEpoch + 1);
        }
    }

    // Heartbeats list every collector with its figures; one that stopped
    // renewing is marked; one that stops in order leaves the list and its
    // shards free.
    void heartbeatsAndRoster()
    {
        const QString uri = mDb.create(0);
        ClusterMember *one = join(uri, QStringLiteral("one"));
        ClusterMember *two = join(uri, QStringLiteral("two"), QStringLiteral("east"));
        QVERIFY(one && two);
        one->setFigures(1200, 54.5, 3);
        QVERIFY(rounds(1));
        auto reader = mDb.connect(uri);
        QVERIFY(reader);
        QList<CollectorStatus> collectors;
        CollectorRoster roster(reader->database(), ServerTime(mOffset));
        QVERIFY(roster.read(collectors, kTerms.lifeMs));
        QCOMPARE(collectors.size(), 2);
        const CollectorStatus &first = collectors.first();
        QCOMPARE(first.identity.id, QStringLiteral("one"));
        QCOMPARE(first.identity.host, QStringLiteral("host-one"));
        QCOMPARE(first.identity.version, QStringLiteral("1.0"));
        QCOMPARE(first.identity.group, QString());
        QCOMPARE(first.figures.shardsHeld, PgSchema::ShardCount);
        QCOMPARE(first.figures.devicesHeld, 1200);
        QCOMPARE(first.figures.cycleSeconds, 54.5);
        QCOMPARE(first.figures.backlog, 3);
        QVERIFY(first.started.isValid() && first.lastRenewal >= first.started);
        QVERIFY(!first.stale);
        QCOMPARE(collectors.last().identity.group, QStringLiteral("east"));
        QCOMPARE(collectors.last().figures.shardsHeld, PgSchema::ShardCount);
        const QString east = QStringLiteral("east");
        QVERIFY(roster.read(collectors, kTerms.lifeMs, &east));
        QCOMPARE(collectors.size(), 1);

        // "two" goes silent; the reader, a lease life later, marks it.
        Node silent = std::move(mNodes.at(QStringLiteral("two")));
        mNodes.erase(QStringLiteral("two"));
        QVERIFY(rounds(int(kTerms.lifeMs / kTerms.renewEveryMs()) + 1));
        CollectorRoster later(reader->database(), ServerTime(mOffset));
        QVERIFY(later.read(collectors, kTerms.lifeMs));
        QCOMPARE(collectors.size(), 2);
        QVERIFY(!collectors.first().stale);
        QVERIFY(collectors.last().stale);
        QVERIFY(collectors.last().silentMs > kTerms.lifeMs);
        QVERIFY(later.pruneSilent(kTerms.lifeMs));
        QVERIFY(later.read(collectors, kTerms.lifeMs));
        QCOMPARE(collectors.size(), 1);

        // "one" stops in order: no heartbeat, no lease.
        one->stop();
        QVERIFY(later.read(collectors, kTerms.lifeMs));
        QVERIFY(collectors.isEmpty());
        QCOMPARE(ClusterTestDb::value(*reader, QStringLiteral("SELECT COUNT(*) FROM ShardLeases "
                                                              "WHERE GroupName = '' AND Owner IS NOT NULL"))
                     .toInt(),
                 0);
    }

    // A member that loses the database says so once, stops polling at its
    // deadline, and comes back (with its shards) once it can renew.
    void lostDatabase()
    {
        const QString uri = mDb.create(0);
        ClusterMember *member = join(uri, QStringLiteral("solo"));
        QVERIFY(member);
        QSignalSpy failed(member, &ClusterMember::databaseFailed);
        QSignalSpy restored(member, &ClusterMember::databaseRestored);
        QSignalSpy changed(member, &ClusterMember::shardsChanged);
        QVERIFY(rounds(1));
        QCOMPARE(member->leases().count(), PgSchema::ShardCount);
        QVERIFY(member->mayPoll(1) && member->mayPoll(100000));
        QCOMPARE(changed.size(), 1);

        const QString name = mDb.cut(member->leases().database(), uri);
        QVERIFY(!name.isEmpty());
        mSteady += kTerms.renewEveryMs();
        QVERIFY(!member->round());
        QVERIFY(!member->round());
        QCOMPARE(failed.size(), 1);
        QVERIFY(member->databaseLost());
        QCOMPARE(member->leases().count(), PgSchema::ShardCount);
        mSteady += kTerms.lifeMs;
        member->expireLeases();
        QCOMPARE(member->leases().count(), 0);
        QVERIFY(!member->mayPoll(1));
        QCOMPARE(changed.size(), 2);

        ClusterTestDb::restore(member->leases().database(), name);
        mSteady += kTerms.renewEveryMs();
        QVERIFY2(member->round(), qPrintable(member->lastError()));
        QCOMPARE(restored.size(), 1);
        QVERIFY(!member->databaseLost());
        QCOMPARE(member->leases().count(), PgSchema::ShardCount);
        QCOMPARE(changed.size(), 3);
    }

    // The same on the member's own timers and the steady clock, with a lease
    // of 1.5 s: renewals keep the leases past their first deadline;
    // cut off, the member drops them at the deadline and takes them back
    // once it can.
    void onItsOwnTimers()
    {
        const QString uri = mDb.create(0);
        auto store = mDb.connect(uri);
        QVERIFY(store);
        const LeaseTerms shortTerms{1500, 500};
        ClusterMember member(store->database(), CollectorIdentity{QStringLiteral("timed"), {}, {}, {}}, shortTerms);
        QSignalSpy failed(&member, &ClusterMember::databaseFailed);
        QSignalSpy restored(&member, &ClusterMember::databaseRestored);
        member.start();
        QCOMPARE(member.leases().count(), PgSchema::ShardCount);
        QTest::qWait(int(shortTerms.lifeMs));
        QCOMPARE(member.leases().count(), PgSchema::ShardCount);

        const QString name = mDb.cut(member.leases().database(), uri);
        QVERIFY(!name.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(member.leases().count(), 0, 3000);
        QCOMPARE(failed.size(), 1);
        ClusterTestDb::restore(member.leases().database(), name);
        QTRY_COMPARE_WITH_TIMEOUT(member.leases().count(), PgSchema::ShardCount, 3000);
        QCOMPARE(restored.size(), 1);
        member.stop();
    }
};

QTEST_GUILESS_MAIN(TestClusterMember)
#include "tst_clustermember.moc"
