// The statistics database behind its one interface, on both engines: every
// test function runs once on an SQLite file and once on a PostgreSQL database
// of a server the test starts itself (skipped where PostgreSQL is missing).
#include "core/common/apppaths.h"
#include "core/storage/databasename.h"
#include "core/storage/devicestore.h"
#include "core/storage/pgschema.h"
#include "core/storage/statsdatabase.h"
#include "core/storage/statsstore.h"
#include "support/pgtestserver.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>

#include <ctime>

#include <unistd.h>

namespace {

const QDateTime kBase(QDate(2025, 3, 10), QTime(0, 0));

NetDeviceRow deviceRow(const QString &name)
{
    NetDeviceRow row;
    row.deviceType = 3;
    row.ip = QStringLiteral("127.0.0.5");
    row.community = QStringLiteral("pub'lic\\\"; --");
    row.sysObjectID = QStringLiteral("1.3.6.1.4.1.8072.3.2.10");
    row.sysName = name;
    row.sysDescr = QStringLiteral("Linux  Ünïcødé – 東京 \t tab");
    row.sysContact = QStringLiteral("O'Brien <ops@example.org>");
    row.sysLocation = QStringLiteral("");
    row.lastBoot = QDateTime(QDate(2025, 3, 1), QTime(4, 5, 6, 789));
    row.processors = 4;
    row.vendor = QStringLiteral("net-snmp");
    row.snmpVersion = QStringLiteral("3");
    row.credentialProfile = QStringLiteral("core routers");
    row.deviceProfile = QStringLiteral("Junos");
    return row;
}

} // namespace

class TestStatsStore : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    PgTestServer mServer;
    int mDatabases = 0;

    // A new, empty database of `backend`; none (the test is skipped) when
    // the server cannot be had.
    std::unique_ptr<StatsStore> newStore(const QString &backend, QString *name = nullptr)
    {
        const QString connection = QStringLiteral("store%1").arg(++mDatabases);
        QString database;
        if (backend == u"postgresql") {
            if (!mServer.running())
                return nullptr;
            const QString dbName = QStringLiteral("stats%1").arg(mDatabases);
            if (!mServer.createDatabase(dbName))
                return nullptr;
            database = mServer.uri(dbName);
        } else {
            database = mEnv.path(QStringLiteral("stats%1.CPUDB").arg(mDatabases));
            StatsDatabase::createFromTemplate(AppPaths::resourcePath(QStringLiteral("Mirelant.Template")), database,
                                              true);
        }
        if (name)
            *name = database;
        QString error;
        auto store = openStatsStore(database, connection, &error);
        if (!store)
            qWarning("%s", qPrintable(error));
        return store;
    }

    void backends()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    bool needServer(const QString &backend) { return backend == u"postgresql" && !mServer.running(); }

    static QList<LoadSample> samplesOf(int devices, int minutes, const QDateTime &from)
    {
        QList<LoadSample> samples;
        for (int minute = 0; minute < minutes; ++minute)
            for (int device = 1; device <= devices; ++device)
                samples.append({device, qint16((minute * 7 + device * 13) % 103 - 1),
                                from.addMSecs(qint64(minute) * 60000 + device * 7)});
        return samples;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Graph buckets are compared across engines: one engine stores local
        // day serials, the other UTC; a zone without daylight saving keeps
        // the buckets the same length on both.
        qputenv("TZ", "UTC");
        ::tzset();
        QString error;
        if (PgTestServer::missing().isEmpty())
            QVERIFY2(mServer.start(&error), qPrintable(error));
    }

    void rows_data() { backends(); }
    void rows()
    {
        QFETCH(QString, backend);
        if (needServer(backend))
            QSKIP("PostgreSQL is not installed");
        auto store = newStore(backend);
        QVERIFY(store);

        NetDeviceRow first = deviceRow(QStringLiteral("core-1 "));
        qint32 id = 0;
        QVERIFY2(store->writeRow(first, id), qPrintable(store->error()));
        QVERIFY(id > 0);
        first.id = id;
        NetDeviceRow second = deviceRow(QStringLiteral("edge"));
        second.processors.reset();
        second.lastBoot = {};
        qint32 secondId = 0;
        QVERIFY(store->writeRow(second, secondId));
        QVERIFY(secondId > id);
        second.id = secondId;

        first.sysLocation = QStringLiteral("rack 'B' \\ row 2");
        QVERIFY(store->writeRow(first, id));
        QCOMPARE(id, first.id);

        // A copied row keeps its id; copied again it adds nothing; the next
        // new row is numbered after it.
        NetDeviceRow copied = deviceRow(QStringLiteral("copied"));
        copied.id = 500;
        QVERIFY2(store->addRowKeepingId(copied), qPrintable(store->error()));
        QVERIFY(store->addRowKeepingId(copied));
        qint32 newer = 0;
        QVERIFY(store->writeRow(deviceRow(QStringLiteral("newer")), newer));
        QVERIFY(newer > 500);
        QCOMPARE(store->rowCount(), 4);

        QList<NetDeviceRow> rows;
        QVERIFY2(store->readRows(rows), qPrintable(store->error()));
        QCOMPARE(rows.size(), 4);
        first.sysName = first.sysName.trimmed();
        QCOMPARE(rows.at(0).sysName, first.sysName);
        QCOMPARE(rows.at(0).sysDescr, first.sysDescr.trimmed());
        QCOMPARE(rows.at(0).community, first.community);
        QCOMPARE(rows.at(0).sysContact, first.sysContact);
        QCOMPARE(rows.at(0).sysLocation, first.sysLocation);
        QCOMPARE(rows.at(0).lastBoot, first.lastBoot);
        QCOMPARE(rows.at(0).processors, first.processors);
        // How the device is reached and read: a v3 device or a profile device
        // without them would be polled wrongly.
        QCOMPARE(rows.at(0).snmpVersion, first.snmpVersion);
        QCOMPARE(rows.at(0).credentialProfile, first.credentialProfile);
        QCOMPARE(rows.at(0).deviceProfile, first.deviceProfile);
        QCOMPARE(rows.at(1).id, secondId);
        QVERIFY(!rows.at(1).lastBoot.isValid());
        QVERIFY(!rows.at(1).processors.has_value());
        QCOMPARE(rows.at(2).id, 500);

        QVERIFY(store->deleteRow(secondId));
        QCOMPARE(store->rowCount(), 3);
    }

    void samples_data() { backends(); }
    void samples()
    {
        QFETCH(QString, backend);
        if (needServer(backend))
            QSKIP("PostgreSQL is not installed");
        auto store = newStore(backend);
        QVERIFY(store);
        // Three days, so that the samples cross day partitions.
        const QList<LoadSample> samples = samplesOf(3, 3 * 1440, kBase);
        QVERIFY2(store->appendSamples(samples), qPrintable(store->error()));
        QCOMPARE(store->sampleCount(), samples.size());
        QDateTime first, last;
        QVERIFY(store->sampleSpan(first, last));
        QCOMPARE(first, samples.first().when);
        QCOMPARE(last, samples.last().when);
        QList<LoadSample> day;
        QVERIFY(store->readSamples(kBase.addDays(1), kBase.addDays(2), day));
        QCOMPARE(day.size(), 3 * 1440);
        QCOMPARE(day.first(), samples.at(3 * 1440));
        QCOMPARE(day.last(), samples.at(2 * 3 * 1440 - 1));

        // A time far from any partition made ahead still stores.
        const LoadSample stray{9, 50, QDateTime(QDate(2001, 1, 1), QTime(12, 0))};
        QVERIFY2(store->appendSamples({stray}), qPrintable(store->error()));
        QVERIFY(store->sampleSpan(first, last));
        QCOMPARE(first, stray.when);
    }

    // The devices' own batched writer (rows, samples through the design's
    // empty record set, savepoints) runs on both engines.
    void deviceWriter_data() { backends(); }
    void deviceWriter()
    {
        QFETCH(QString, backend);
        if (needServer(backend))
            QSKIP("PostgreSQL is not installed");
        auto store = newStore(backend);
        QVERIFY(store);
        DeviceStore writer(store->database());
        QVERIFY(writer.begin());
        qint32 id = 0;
        QVERIFY2(writer.guarded([&] { return writer.writeRow(deviceRow(QStringLiteral("r")), id); }),
                 qPrintable(writer.error()));
        for (int i = 0; i < 3; ++i)
            QVERIFY2(writer.guarded([&] {
                return writer.appendSample(QStringLiteral("Select * From CPULoad Where 1=0"), id, qint16(10 * i),
                                           kBase.addSecs(i * 60));
            }),
                     qPrintable(writer.error()));
        QVERIFY(writer.commit());
        QList<LoadSample> samples;
        QVERIFY(store->readSamples(kBase, kBase.addDays(1), samples));
        QCOMPARE(samples.size(), 3);
        QCOMPARE(samples.last(), (LoadSample{id, 20, kBase.addSecs(120)}));
        QCOMPARE(writer.changes(), 4);
        QVERIFY(!writer.batchLost());
    }

    // The history graph's buckets are the same on both engines for the same
    // rows: boundaries, unknown loads (-1) left out, gaps, the last bucket cut
    // at the range's end.
    void graphBuckets_data() { backends(); }
    void graphBuckets()
    {
        QFETCH(QString, backend);
        if (needServer(backend))
            QSKIP("PostgreSQL is not installed");
        auto reference = newStore(QStringLiteral("sqlite"));
        auto store = newStore(backend);
        QVERIFY(reference && store);
        QList<LoadSample> samples = samplesOf(2, 2 * 1440, kBase);
        // Exactly on a bucket boundary, on the range's end, and past it.
        samples.append({1, 90, kBase.addSecs(3600)});
        samples.append({1, 10, kBase.addSecs(7200)});
        samples.append({1, 77, kBase.addDays(1)});
        samples.append({1, 33, kBase.addDays(1).addMSecs(1)});
        QVERIFY(reference->appendSamples(samples));
        QVERIFY(store->appendSamples(samples));

        const PlotRange ranges[] = {
            {kBase, kBase.addDays(1), std::chrono::minutes(60)},
            {kBase, kBase.addDays(1), std::chrono::minutes(7)},
            {kBase.addSecs(-86400), kBase.addDays(2), std::chrono::minutes(10)},
            {kBase.addSecs(1800), kBase.addSecs(3 * 3600 + 900), std::chrono::minutes(60)},
        };
        for (const PlotRange &range : ranges) {
            const LoadHistory::Result want = reference->readBuckets(1, range);
            const LoadHistory::Result got = store->readBuckets(1, range);
            QVERIFY2(want.ok && got.ok, qPrintable(got.error + want.error));
            QCOMPARE(got.filled, want.filled);
            QCOMPARE(got.points, want.points);
        }
        QVERIFY(reference->readBuckets(1, ranges[2]).filled > 0);
        QVERIFY(LoadHistory::isGap(reference->readBuckets(1, ranges[2]).points.first()));
    }

    // Retention removes exactly the samples older than the cut-off; on a
    // server the whole days before it go as partitions.
    void archive_data() { backends(); }
    void archive()
    {
        QFETCH(QString, backend);
        if (needServer(backend))
            QSKIP("PostgreSQL is not installed");
        auto store = newStore(backend);
        QVERIFY(store);
        const QList<LoadSample> samples = samplesOf(2, 5 * 1440, kBase);
        QVERIFY(store->appendSamples(samples));
        const QDateTime cutoff = kBase.addDays(3).addSecs(5 * 3600 + 30);
        QVERIFY2(store->archive(cutoff), qPrintable(store->error()));
        qint64 kept = 0;
        for (const LoadSample &sample : samples)
            kept += sample.when >= cutoff ? 1 : 0;
        QCOMPARE(store->sampleCount(), kept);
        QDateTime first, last;
        QVERIFY(store->sampleSpan(first, last));
        QVERIFY(first >= cutoff);
        if (backend == u"postgresql") {
            QSqlQuery query(store->database());
            QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM pg_class WHERE relname = '")
                               + PgSchema::partitionName(kBase.addDays(2).date()) + QStringLiteral("'")));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toInt(), 0);
            QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM pg_class WHERE relname = '")
                               + PgSchema::partitionName(kBase.addDays(3).date()) + QStringLiteral("'")));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toInt(), 1);
        }
    }

    void alerts_data() { backends(); }
    void alerts()
    {
        QFETCH(QString, backend);
        if (needServer(backend))
            QSKIP("PostgreSQL is not installed");
        auto store = newStore(backend);
        QVERIFY(store);
        AlertStore &alerts = store->alerts();
        AlertRule rule;
        rule.warningLevel = 70.25;
        rule.criticalLevel = 90.125; // more than a 4-byte REAL keeps exactly
        QVERIFY2(alerts.saveRule(0, rule), qPrintable(alerts.error()));
        AlertRule own = rule;
        own.criticalLevel = 95.0000001;
        QVERIFY(alerts.saveRule(7, own));
        QVERIFY(alerts.saveRule(7, own));
        AlertRule defaults;
        QHash<qint32, AlertRule> deviceRules;
        QVERIFY(alerts.loadRules(defaults, deviceRules));
        QCOMPARE(defaults.criticalLevel, rule.criticalLevel);
        QCOMPARE(deviceRules.size(), 1);
        QCOMPARE(deviceRules.value(7).criticalLevel, own.criticalLevel);

        AlertState state;
        state.loadSeverity = AlertSeverity::Critical;
        state.since = kBase.addSecs(61).addMSecs(250);
        state.maintenanceUntil = kBase.addDays(1);
        QVERIFY2(alerts.saveState(7, state), qPrintable(alerts.error()));
        QHash<qint32, AlertState> states;
        QVERIFY(alerts.loadStates(states));
        QCOMPARE(states.value(7).since, state.since);
        QCOMPARE(states.value(7).maintenanceUntil, state.maintenanceUntil);
        QVERIFY(!states.value(7).lastNotified.isValid());

        for (int i = 0; i < 3; ++i) {
            AlertEvent event;
            event.deviceId = 7;
            event.when = kBase.addSecs(i * 60);
            event.kind = AlertEventKind::Raised;
            event.severity = AlertSeverity::Warning;
            event.load = qint16(80 + i);
            QVERIFY(alerts.appendEvent(event));
            QVERIFY(alerts.addEventIfMissing(event));
        }
        QCOMPARE(alerts.history(-1).size(), 3);
        QCOMPARE(alerts.history(2).size(), 2);
        QCOMPARE(alerts.history(2).first().load, qint16(82));
        QCOMPARE(alerts.history(2).first().when, kBase.addSecs(120));
        QVERIFY(alerts.addRuleIfMissing(7, rule));
        QVERIFY(alerts.addStateIfMissing(7, AlertState()));
        deviceRules.clear();
        QVERIFY(alerts.loadRules(defaults, deviceRules));
        QCOMPARE(deviceRules.value(7).criticalLevel, own.criticalLevel);
    }

    // A database the program may only read: reads work, writes fail with the
    // engine's reason and change nothing.
    void writeProtection_data() { backends(); }
    void writeProtection()
    {
        QFETCH(QString, backend);
        if (needServer(backend))
            QSKIP("PostgreSQL is not installed");
        QString name;
        {
            auto store = newStore(backend, &name);
            QVERIFY(store);
            qint32 id = 0;
            QVERIFY(store->writeRow(deviceRow(QStringLiteral("kept")), id));
            QVERIFY(store->appendSamples(samplesOf(1, 10, kBase)));
        }
        QString readOnlyName = name;
        if (backend == u"postgresql") {
            const QString database = name.section(u'/', 3).section(u'?', 0, 0);
            QVERIFY(mServer.psql(QStringLiteral("DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = "
                                                "'reader') THEN CREATE ROLE reader LOGIN; END IF; END$$")));
            QVERIFY(mServer.psql(QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO reader"), nullptr,
                                 database));
            readOnlyName.replace(QStringLiteral("user=") + PgTestServer::superuser(), QStringLiteral("user=reader"));
        } else {
            if (::geteuid() == 0)
                QSKIP("root writes any file; the read-only role is tested on the server");
            QFile::setPermissions(name, QFile::ReadOwner);
        }
        QString error;
        auto store = openStatsStore(readOnlyName, QStringLiteral("readonly") + backend, &error);
        QVERIFY2(store, qPrintable(error));
        QList<NetDeviceRow> rows;
        QVERIFY(store->readRows(rows));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(store->readBuckets(1, {kBase, kBase.addSecs(600), std::chrono::minutes(10)}).filled, 1);
        qint32 id = 0;
        QVERIFY(!store->writeRow(deviceRow(QStringLiteral("refused")), id));
        QVERIFY(!store->error().isEmpty());
        QVERIFY(!store->appendSamples(samplesOf(1, 1, kBase.addDays(1))));
        QVERIFY(!store->archive(kBase.addDays(1)));
        QCOMPARE(store->sampleCount(), 10);
        QCOMPARE(store->rowCount(), 1);
    }

    // A server database made by a newer Mirelant is refused, untouched.
    void newerSchemaRefused()
    {
        if (needServer(QStringLiteral("postgresql")))
            QSKIP("PostgreSQL is not installed");
        QString name;
        QVERIFY(newStore(QStringLiteral("postgresql"), &name));
        const QString database = name.section(u'/', 3).section(u'?', 0, 0);
        QVERIFY(mServer.psql(QStringLiteral("UPDATE MirelantSchema SET Version = 99"), nullptr, database));
        QString error;
        QVERIFY(!openStatsStore(name, QStringLiteral("newer"), &error));
        QVERIFY2(error.contains(QStringLiteral("schema version 99, newer than this Mirelant knows")),
                 qPrintable(error));
        QVERIFY(mServer.psql(QStringLiteral("SELECT 1 FROM NetDevices"), nullptr, database));
    }

    // Addresses that cannot be used are refused before anything connects.
    void serverNames_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("message");
        QTest::newRow("password in the address")
            << QStringLiteral("postgresql://monitor:secret@dbhost/mirelant") << QStringLiteral("~/.pgpass");
        QTest::newRow("password option") << QStringLiteral("postgresql://dbhost/mirelant?password=secret")
                                         << QStringLiteral("~/.pgpass");
        QTest::newRow("option smuggled in a value")
            << QStringLiteral("postgresql://dbhost/mirelant?sslmode=disable%20host=evil") << QStringLiteral("blanks");
        QTest::newRow("unknown option") << QStringLiteral("postgresql://dbhost/mirelant?krbsrvname=x")
                                        << QStringLiteral("does not pass on");
        QTest::newRow("bad port") << QStringLiteral("postgresql://dbhost/mirelant?port=99999")
                                  << QStringLiteral("not a port number");
    }
    void serverNames()
    {
        QFETCH(QString, uri);
        QFETCH(QString, message);
        QVERIFY(DatabaseName::isServer(uri));
        QString error;
        QVERIFY(!openStatsStore(uri, QStringLiteral("refused"), &error));
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY(!error.contains(QStringLiteral("secret")));
    }

    void cannotConnect()
    {
        QString error;
        QVERIFY(!openStatsStore(QStringLiteral("postgresql:///mirelant?host=") + mEnv.path(QStringLiteral("nowhere")),
                                QStringLiteral("nowhere"), &error));
        QVERIFY2(error.startsWith(QStringLiteral("Cannot connect to postgresql:///mirelant")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestStatsStore)
#include "tst_statsstore.moc"
