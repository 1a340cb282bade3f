// The live view of a shared database: a window's own connection follows what
// collectors write (notifications, read in batches), shows each device's
// collector or none, and comes back after losing its connection.
#include "clustertestdb.h"
#include "core/cluster/fencedwriter.h"
#include "core/cluster/liveview.h"
#include "core/cluster/shardleases.h"
#include "core/storage/pgschema.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

namespace {

constexpr LeaseTerms kTerms{30000, 5000};

QList<LoadSample> samples(const QList<qint32> &devices, const QDateTime &when)
{
    QList<LoadSample> list;
    for (const qint32 id : devices)
        list.append({id, qint16(id % 100), when});
    return list;
}

QList<qint32> range(qint32 first, qint32 last)
{
    QList<qint32> ids;
    for (qint32 id = first; id <= last; ++id)
        ids.append(id);
    return ids;
}

// A collector holding every shard and a view, each on its own connection.
struct Scene
{
    Scene(ClusterTestDb &db, const QString &uri)
        : collectorStore(db.connect(uri))
        , viewStore(db.connect(uri))
    {
        if (!collectorStore || !viewStore)
            return;
        leases = std::make_unique<ShardLeases>(collectorStore->database(), QStringLiteral("c1"), QString(), kTerms);
        writer = std::make_unique<FencedWriter>(*leases, 60);
        view = std::make_unique<LiveView>(viewStore->database());
        ready = leases->claim(PgSchema::ShardCount);
    }

    std::unique_ptr<StatsStore> collectorStore, viewStore;
    std::unique_ptr<ShardLeases> leases;
    std::unique_ptr<FencedWriter> writer;
    std::unique_ptr<LiveView> view;
    bool ready = false;
};

} // namespace

class TestLiveView : public QObject
{
    Q_OBJECT

    ClusterTestDb mDb;

private Q_SLOTS:
    void initTestCase() { MIRELANT_REQUIRE_PG(mDb.server); }

    // A collector's new samples reach the view within 2 s: a few devices by
    // their ids, a whole cycle as one full read.
    void followsTheCollectors()
    {
        Scene scene(mDb, mDb.create(1000));
        QVERIFY(scene.ready);
        FencedWriter &writer = *scene.writer;
        LiveView &view = *scene.view;
        QSignalSpy changed(&view, &LiveView::devicesChanged);
        QVERIFY2(view.start(), qPrintable(view.error()));
        QCOMPARE(view.devices().size(), 1000);
        const DeviceLiveState before = view.devices().value(7);
        QCOMPARE(before.collector, QStringLiteral("c1"));
        QVERIFY(!before.lastSample.isValid());
        QCOMPARE(before.ageMs, qint64(-1));
        changed.clear();

        const QDateTime now = QDateTime::currentDateTimeUtc();
        FencedWriter::Outcome outcome;
        QElapsedTimer took;
        took.start();
        QVERIFY(writer.appendSamples(samples({7, 8, 900}, now), outcome));
        QTRY_VERIFY_WITH_TIMEOUT(view.devices().value(900).lastSample.isValid(), 2000);
        qInfo("a sample seen by the view %lld ms after its write began", took.elapsed());
        const DeviceLiveState seen = view.devices().value(7);
        QCOMPARE(seen.lastSample.toMSecsSinceEpoch(), now.toMSecsSinceEpoch());
        QCOMPARE(seen.load, 7);
        QCOMPARE(seen.sampledBy, QStringLiteral("c1"));
        QVERIFY(seen.ageMs >= 0 && seen.ageMs < 10000);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().value<QList<qint32>>(), (QList<qint32>{7, 8, 900}));

        changed.clear();
        QVERIFY(writer.appendSamples(samples(range(1, 1000), now.addSecs(60)), outcome));
        QCOMPARE(outcome.written, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(view.devices().value(1000).lastSample.toMSecsSinceEpoch(),
                                  now.addSecs(60).toMSecsSinceEpoch(), 2000);
        QCOMPARE(changed.first().first().value<QList<qint32>>(), QList<qint32>());
    }

    // A device whose shard nobody holds has no collector: another group's,
    // or all of them once the leases ran out.
    void noCollector()
    {
        Scene scene(mDb, mDb.create(10));
        QVERIFY(scene.ready);
        QSqlQuery move(scene.collectorStore->database());
        QVERIFY(move.exec(QStringLiteral("UPDATE NetDevices SET CollectorGroup = 'west' WHERE NetDeviceID = 3")));
        LiveView &view = *scene.view;
        QVERIFY(view.start());
        QCOMPARE(view.devices().value(2).collector, QStringLiteral("c1"));
        QCOMPARE(view.devices().value(3).group, QStringLiteral("west"));
        QVERIFY(view.devices().value(3).collector.isEmpty());
        view.serverTime().setOffsetMs(kTerms.lifeMs + 1000);
        QVERIFY(view.refresh());
        QVERIFY(view.devices().value(2).collector.isEmpty());
    }

    // The view's connection is cut: said once; at the next check it
    // reconnects, reads everything and hears the collectors again.
    void reconnects()
    {
        const QString uri = mDb.create(20);
        Scene scene(mDb, uri);
        QVERIFY(scene.ready);
        FencedWriter &writer = *scene.writer;
        LiveView &view = *scene.view;
        QSignalSpy lost(&view, &LiveView::connectionLost);
        QSignalSpy restored(&view, &LiveView::connectionRestored);
        QVERIFY(view.start());

        const QString name = mDb.cut(scene.viewStore->database(), uri);
        QVERIFY(!name.isEmpty());
        QVERIFY(!view.refresh());
        QVERIFY(!view.refresh());
        QCOMPARE(lost.size(), 1);
        QVERIFY(!view.connected());

        // Written while the view was away: seen by the full read.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        FencedWriter::Outcome outcome;
        QVERIFY(writer.appendSamples(samples({4}, now), outcome));
        ClusterTestDb::restore(scene.viewStore->database(), name);
        QVERIFY2(view.refresh(), qPrintable(view.error()));
        QCOMPARE(restored.size(), 1);
        QVERIFY(view.devices().value(4).lastSample.isValid());
        // And notified again afterwards.
        QVERIFY(writer.appendSamples(samples({5}, now), outcome));
        QTRY_VERIFY_WITH_TIMEOUT(view.devices().value(5).lastSample.isValid(), 2000);
    }
};

QTEST_GUILESS_MAIN(TestLiveView)
#include "tst_liveview.moc"
