// The device collection: adding, loading, removing, reply routing by tag, the
// tick and the database writes, including writes that fail.
#include "core/common/clock.h"
#include "core/common/commonfunctions.h"
#include "support/devicebench.h"
#include "core/devices/ciscorouter.h"
#include "core/devices/netsnmpserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <memory>

namespace {
const QString kOK = QStringLiteral("OK");
const QString kSysObjectID = QStringLiteral("1.3.6.1.2.1.1.2.0");
} // namespace

class TestNetDevices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void add();
    void addUnknownType();
    void addWithoutDatabase();
    void itemAndIteration();
    void refreshSkipsUnknownTypes();
    void refreshReadsRowFields();
    void fleetTextsHeldOnce();
    void clearEmptyStillRaisesRefresh();
    void clearRaisesRemoveForEach();
    void remove();
    void replyRouting();
    void replyForRemovedDeviceDropped();
    void pingTagsReachNoDevice();
    void syncWritesEveryRow();
    void tickWritesSamples();
    void failedWritesKeepState();
    void refusedRowLeavesOthersStored();
    void refusedSampleLeavesOthersStored();
    void outageKeepsSamplesWithinBound();
    void unchangedWriteIsNoRecovery();
    void pingWritesOnlyNewRows();
    void lockedDatabaseKeepsQueuedWrites();
    void removeDuringReply();
    void rowDeletedBehindOurBack();
    void pollWaitsForOutstandingAnswers();
    void longListSweptInSlices();
    void longWritesGoInSlices();
    void maxLoadTodaySurvivesReopen_data();
    void maxLoadTodaySurvivesReopen();
    void agentSilenceCountsOncePerPoll();

private:
    TestEnvironment mEnv;
    std::unique_ptr<DeviceBench> mBench;
};

void TestNetDevices::init()
{
    mEnv.clearSettings();
    mBench = std::make_unique<DeviceBench>(mEnv);
}

void TestNetDevices::cleanup()
{
    mBench.reset();
}

void TestNetDevices::add()
{
    NetDevices &devices = mBench->devices();
    QSignalSpy added(&devices, &NetDevices::NewDevice);
    NetDevice *device = devices.Add(QStringLiteral("127.0.0.5"), QStringLiteral("s3cret"), DEVICETYPE_NETSNMP_SERVER);
    QVERIFY(device);
    QVERIFY(device->ID() > 0);
    QCOMPARE(device->Key(), QStringLiteral("ND:") + QString::number(device->ID()));
    QCOMPARE(devices.Count(), 1);
    QCOMPARE(devices.Item(device->Key()), device);
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.first().first().value<NetDevice *>(), device);

    // The row exists, with the texts padded and the family's Processors.
    const QSqlRecord row = mBench->row(device->ID());
    QCOMPARE(row.value(QStringLiteral("IP")).toString(), QStringLiteral("127.0.0.5"));
    QCOMPARE(row.value(QStringLiteral("Community")).toString(), QStringLiteral("s3cret"));
    QCOMPARE(row.value(QStringLiteral("SysName")).toString(), QStringLiteral(" "));
    QCOMPARE(row.value(QStringLiteral("DeviceType")).toInt(), DEVICETYPE_NETSNMP_SERVER);
    QCOMPARE(row.value(QStringLiteral("Processors")).toInt(), 1);

    // Rediscovered and polled at once, every request tagged with the new key.
    QCOMPARE(mBench->snmp.requests.first().oid, kSysObjectID);
    for (const SnmpRequest &request : std::as_const(mBench->snmp.requests)) {
        QCOMPARE(request.tag, device->Key());
        QCOMPARE(request.community, QStringLiteral("s3cret"));
        QCOMPARE(request.host, QStringLiteral("127.0.0.5"));
    }
    QCOMPARE(mBench->icmp.requests.size(), 1);

    // A second add of the same address is a new device with a new id.
    NetDevice *again = devices.Add(QStringLiteral("127.0.0.5"), QStringLiteral("s3cret"), DEVICETYPE_NETSNMP_SERVER);
    QVERIFY(again);
    QVERIFY(again->ID() > device->ID());
}

void TestNetDevices::addUnknownType()
{
    // 7 is a device read through a device profile; 8 is no type.
    for (qint32 type : {0, 8, -1}) {
        QVERIFY(!mBench->devices().Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"), type));
    }
    QCOMPARE(mBench->devices().Count(), 0);
    QCOMPARE(mBench->rowCount(), 0);
}

void TestNetDevices::addWithoutDatabase()
{
    mBench->app.CloseDatabase();
    QSignalSpy failed(&mBench->devices(), &NetDevices::DatabaseWriteFailed);
    QVERIFY(!mBench->devices().Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"), DEVICETYPE_CISCO_ROUTER));
    QCOMPARE(mBench->devices().Count(), 0);
    QCOMPARE(failed.count(), 1);
    QVERIFY(mBench->snmp.sent.isEmpty());
}

void TestNetDevices::itemAndIteration()
{
    NetDevices &devices = mBench->devices();
    QList<NetDevice *> added;
    for (qint32 type = 1; type <= 6; ++type)
        added << devices.Add(QStringLiteral("127.0.0.%1").arg(type), QStringLiteral("public"), type);
    QCOMPARE(devices.Count(), 6);
    QList<NetDevice *> iterated;
    for (NetDevice *device : devices)
        iterated << device;
    QCOMPARE(iterated, added);
    for (int position = 1; position <= 6; ++position)
        QCOMPARE(devices.Item(position), added.at(position - 1));
    QCOMPARE(devices.Item(0), nullptr);
    QCOMPARE(devices.Item(7), nullptr);
    QCOMPARE(devices.Item(QStringLiteral("ND:99999")), nullptr);
    QCOMPARE(devices.Item(QStringLiteral("PING:router")), nullptr);
    QCOMPARE(devices.Item(added.at(2)->Key()), added.at(2));
    // Only the key's own spelling finds the device: no other text that reads
    // as the same number (leading zero, sign, blank, case, 2^32 above it).
    const qint32 id = added.at(2)->ID();
    const QString number = QString::number(id);
    for (const QString &other : QStringList{QStringLiteral("ND:0") + number, QStringLiteral("ND:+") + number,
                                            QStringLiteral("ND: ") + number, QStringLiteral("nd:") + number,
                                            QStringLiteral("ND:") + number + QStringLiteral(" "), QStringLiteral("ND:"),
                                            QStringLiteral("ND:") + QString::number(qint64(id) + (qint64(1) << 32)),
                                            QStringLiteral("ND:-") + number, number})
        QVERIFY2(!devices.Item(other), qPrintable(other));

    // Removing by position keeps the order of the rest.
    devices.Remove(2);
    iterated.clear();
    for (NetDevice *device : devices)
        iterated << device;
    added.removeAt(1);
    QCOMPARE(iterated, added);
}

void TestNetDevices::refreshSkipsUnknownTypes()
{
    const qint32 zero = mBench->insertRow(0);
    const qint32 eight = mBench->insertRow(8);
    const qint32 empty = mBench->insertRow(QString());
    const qint32 null = mBench->insertRow(QVariant());
    const qint32 text = mBench->insertRow(QStringLiteral("3 (Net-SNMP)"));
    const qint32 cisco = mBench->insertRow(1);
    mBench->devices().Refresh();
    QCOMPARE(mBench->devices().Count(), 2);
    QCOMPARE(mBench->devices().Item(1)->ID(), text);
    QCOMPARE(mBench->devices().Item(1)->DeviceType(), DEVICETYPE_NETSNMP_SERVER);
    QCOMPARE(mBench->devices().Item(2)->ID(), cisco);
    // The skipped rows stay, also after every row is written back.
    mBench->devices().Sync();
    for (qint32 id : {zero, eight, empty, null})
        QVERIFY(!mBench->row(id).isEmpty());
    QCOMPARE(mBench->rowCount(), 6);
}

void TestNetDevices::refreshReadsRowFields()
{
    QSqlQuery query(mBench->db());
    QVERIFY(query.prepare(QStringLiteral(
        "Insert Into NetDevices (DeviceType, IP, Community, SysObjectID, SysName, SysDescr, SysContact, SysLocation, "
        "LastBoot, Processors, Vendor) Values (2, ' 127.0.0.7', 'pub ', ' 1.3.6.1.4.1.311.1.1.3.1.2 ', 'win ', "
        "NULL, ?, 'Room 5 ', ?, 4, 'Windows NT Server ')")));
    // Only blanks are trimmed: a contact that ends in a line break keeps it.
    query.addBindValue(QStringLiteral(" ops\r\n "));
    const QDateTime boot(QDate(2026, 1, 2), QTime(3, 4, 5));
    query.addBindValue(ToDaySerial(boot));
    QVERIFY(query.exec());
    QSignalSpy added(&mBench->devices(), &NetDevices::NewDevice);
    mBench->devices().Refresh();
    QCOMPARE(added.count(), 0);
    NetDevice *device = mBench->devices().Item(1);
    QVERIFY(device);
    QCOMPARE(device->IP(), QStringLiteral(" 127.0.0.7")); // address and community as stored
    QCOMPARE(device->Community(), QStringLiteral("pub "));
    QCOMPARE(device->SysObjectID(), QStringLiteral("1.3.6.1.4.1.311.1.1.3.1.2"));
    QCOMPARE(device->SysName(), QStringLiteral("win"));
    QCOMPARE(device->SysDescription(), QString());
    QCOMPARE(device->SysContact(), QStringLiteral("ops\r\n"));
    QCOMPARE(device->SysLocation(), QStringLiteral("Room 5"));
    QCOMPARE(device->Vendor(), QStringLiteral("Windows NT Server"));
    QCOMPARE(device->LastBoot(), boot);
    QCOMPARE(device->Processors(), qint16(4));
    QVERIFY(!device->DirtyFlag());
}

void TestNetDevices::fleetTextsHeldOnce()
{
    // Many devices of one model carry the same community, vendor and system
    // texts: each device must not keep a copy of its own.
    mBench->insertRow(DEVICETYPE_NETSNMP_SERVER, QStringLiteral("127.0.0.7"), QStringLiteral("public"),
                      QStringLiteral("net-snmp"));
    mBench->insertRow(DEVICETYPE_CISCO_ROUTER, QStringLiteral("127.0.0.8"), QStringLiteral("public"),
                      QStringLiteral("net-snmp"));
    NetDevices &devices = mBench->devices();
    devices.Refresh();
    QCOMPARE(devices.Count(), 2);
    NetDevice *first = devices.Item(1);
    NetDevice *second = devices.Item(2);
    QCOMPARE(first->Community(), second->Community());
    QCOMPARE(first->Community().constData(), second->Community().constData());
    QCOMPARE(first->Vendor().constData(), second->Vendor().constData());

    // Answers arrive in buffers of their own.
    const QString description = QStringLiteral("Linux gateway 6.8.0 x86_64");
    for (NetDevice *device : {first, second}) {
        const QString copy = QString(description).toUpper().toLower();
        device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.1.0"), SnmpValue(copy), NetDevice::StatusOK);
        device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.4.0"), SnmpValue(QString(copy).append(u'!')),
                          NetDevice::StatusOK);
    }
    QCOMPARE(first->SysDescription(), description.toLower());
    QCOMPARE(first->SysDescription().constData(), second->SysDescription().constData());
    QCOMPARE(first->SysContact().constData(), second->SysContact().constData());
}

void TestNetDevices::clearEmptyStillRaisesRefresh()
{
    QSignalSpy refreshed(&mBench->devices(), &NetDevices::Refreshed);
    QSignalSpy removed(&mBench->devices(), &NetDevices::RemoveDevice);
    mBench->devices().Clear();
    QCOMPARE(refreshed.count(), 1);
    QCOMPARE(removed.count(), 0);
}

void TestNetDevices::clearRaisesRemoveForEach()
{
    NetDevices &devices = mBench->devices();
    devices.Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"), 1);
    devices.Add(QStringLiteral("127.0.0.2"), QStringLiteral("public"), 2);
    QList<int> countsSeen;
    QStringList keys;
    connect(&devices, &NetDevices::RemoveDevice, this, [&](NetDevice *device) {
        countsSeen << devices.Count(); // still in the list while the event runs
        keys << device->Key();
    });
    QSignalSpy refreshed(&devices, &NetDevices::Refreshed);
    devices.Clear();
    QCOMPARE(countsSeen, QList<int>({2, 1}));
    QCOMPARE(keys.size(), 2);
    QCOMPARE(refreshed.count(), 1);
    QCOMPARE(devices.Count(), 0);
    QCOMPARE(mBench->rowCount(), 2); // the database is not touched
}

void TestNetDevices::remove()
{
    NetDevices &devices = mBench->devices();
    NetDevice *device = devices.Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"), 4);
    const qint32 id = device->ID();
    const QString key = device->Key();
    mBench->clock->advanceSeconds(61);
    device->SyncStats();
    QCOMPARE(mBench->sampleCount(id), 1);

    QSignalSpy removed(&devices, &NetDevices::RemoveDevice);
    devices.Remove(QStringLiteral("ND:424242")); // nothing there
    QCOMPARE(removed.count(), 0);
    devices.Remove(key);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(devices.Count(), 0);
    QVERIFY(mBench->row(id).isEmpty());
    QCOMPARE(mBench->sampleCount(id), 1); // samples stay
}

void TestNetDevices::replyRouting()
{
    NetDevices &devices = mBench->devices();
    NetDevice *a = devices.Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"), DEVICETYPE_FOUNDRY_ROUTER);
    NetDevice *b = devices.Add(QStringLiteral("127.0.0.2"), QStringLiteral("public"), DEVICETYPE_FOUNDRY_ROUTER);
    const QString load = QStringLiteral("1.3.6.1.4.1.1991.1.1.2.1.52.0");
    // Both have a load get outstanding; answer b's first, then a's.
    const qsizetype forB = mBench->snmp.find(load, b->Key());
    QVERIFY(forB >= 0);
    mBench->snmp.answer(forB, load, QStringLiteral("77"));
    const qsizetype forA = mBench->snmp.find(load, a->Key());
    QVERIFY(forA >= 0);
    mBench->snmp.answer(forA, load, QString(), QStringLiteral("Timeout"));
    QCOMPARE(b->CurrentLoad(), qint16(77));
    QVERIFY(b->SNMPOK());
    QCOMPARE(a->CurrentLoad(), qint16(-1));
    QVERIFY(!a->SNMPOK());

    // Pings in reverse order as well.
    QCOMPARE(mBench->icmp.requests.size(), 2);
    mBench->icmp.answer(1, 5);
    mBench->icmp.answer(0, 0, QStringLiteral("Request timed out"));
    QCOMPARE(b->ResponseTimeString(), QStringLiteral("5 ms"));
    QCOMPARE(a->ResponseTimeString(), QStringLiteral("Request timed out"));
}

void TestNetDevices::replyForRemovedDeviceDropped()
{
    NetDevices &devices = mBench->devices();
    NetDevice *device = devices.Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"), DEVICETYPE_CISCO_ROUTER);
    const QString key = device->Key();
    const qint32 id = device->ID();
    devices.Remove(key);
    QSignalSpy updates(&devices, &NetDevices::UpdateDevice);
    mBench->snmp.answerTag(key, kSysObjectID, QStringLiteral("1.3.6.1.4.1.9.1.1"));
    mBench->icmp.answerAll(3);
    devices.flushPendingSyncs();
    QCOMPARE(updates.count(), 0);
    QVERIFY(mBench->row(id).isEmpty()); // no row comes back
}

void TestNetDevices::pingTagsReachNoDevice()
{
    NetDevices &devices = mBench->devices();
    NetDevice *device = devices.Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"), DEVICETYPE_CISCO_ROUTER);
    mBench->icmp.requests.clear();
    mBench->icmp.setRequestTag(QStringLiteral("PING:") + device->Name());
    mBench->icmp.Ping(device->IP());
    mBench->icmp.answerAll(1);
    QVERIFY(!device->ICMPOK());
}

void TestNetDevices::syncWritesEveryRow()
{
    NetDevices &devices = mBench->devices();
    for (qint32 type = 1; type <= 6; ++type)
        devices.Add(QStringLiteral("127.0.0.%1").arg(type), QStringLiteral("public"), type);
    for (NetDevice *device : devices)
        device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("name %1").arg(device->ID()), kOK);
    devices.Sync();
    for (NetDevice *device : devices) {
        const QSqlRecord row = mBench->row(device->ID());
        QCOMPARE(row.value(QStringLiteral("SysName")).toString(), QStringLiteral("name %1 ").arg(device->ID()));
        // Only the Windows and Net-SNMP families write a processor count.
        const bool writesProcessors =
            device->DeviceType() == DEVICETYPE_WINDOWS_SERVER || device->DeviceType() == DEVICETYPE_NETSNMP_SERVER;
        QCOMPARE(row.value(QStringLiteral("Processors")).isNull(), !writesProcessors);
    }
}

void TestNetDevices::tickWritesSamples()
{
    NetDevices &devices = mBench->devices();
    for (qint32 type = 1; type <= 6; ++type)
        mBench->insertRow(type, QStringLiteral("127.0.0.%1").arg(type));
    devices.Refresh();
    for (NetDevice *device : devices)
        DeviceBench::feedLoad(device, 10 + device->DeviceType());
    mBench->clock->advanceSeconds(61);
    devices.Tick();
    const double now = ToDaySerial(Clock::now());
    QSqlQuery query(mBench->db());
    QVERIFY(query.exec(QStringLiteral("Select NetDeviceID, Load, DateTime From CPULoad Order By NetDeviceID")));
    int rows = 0;
    for (NetDevice *device : devices) {
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), device->ID());
        QCOMPARE(query.value(1).toInt(), 10 + device->DeviceType());
        QCOMPARE(query.value(2).toDouble(), now);
        QCOMPARE(device->NextStatSync(), Clock::now().addSecs(120));
        ++rows;
    }
    QCOMPARE(rows, 6);
}

void TestNetDevices::failedWritesKeepState()
{
    NetDevices &devices = mBench->devices();
    NetDevice *device = devices.Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"), DEVICETYPE_CISCO_ROUTER);
    const qint32 id = device->ID();
    QSignalSpy failed(&devices, &NetDevices::DatabaseWriteFailed);
    QSignalSpy recovered(&devices, &NetDevices::DatabaseWritesRecovered);

    // The file turns read-only under the program.
    QVERIFY(mBench->exec(QStringLiteral("PRAGMA query_only = 1")));
    mBench->clock->advanceSeconds(61);
    const QDateTime taken = Clock::now();
    for (int tick = 0; tick < 5; ++tick) {
        devices.Tick();
        mBench->clock->advanceSeconds(20);
    }
    // The sample waits for its write; the next one is due an interval after it was taken.
    QCOMPARE(device->NextStatSync(), taken.addSecs(60 * mBench->settings.StatSyncInterval()));
    QCOMPARE(devices.pendingWrites().samples, 1);
    device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("renamed"), kOK);
    QVERIFY(!devices.Add(QStringLiteral("127.0.0.2"), QStringLiteral("public"), DEVICETYPE_CISCO_ROUTER));
    devices.Sync();
    QCOMPARE(failed.count(), 1); // once for the whole episode
    QVERIFY(!failed.first().first().toString().isEmpty());
    QVERIFY(devices.databaseWritesFailing());
    QCOMPARE(devices.Count(), 1);
    QCOMPARE(device->ID(), id);
    QCOMPARE(device->SysName(), QStringLiteral("renamed"));

    // Writable again: the next tick writes the sample, the row follows.
    QVERIFY(mBench->exec(QStringLiteral("PRAGMA query_only = 0")));
    devices.Tick();
    QCOMPARE(recovered.count(), 1);
    QVERIFY(!devices.databaseWritesFailing());
    QCOMPARE(mBench->sampleCount(id), 1);
    devices.Sync();
    QCOMPARE(mBench->row(id).value(QStringLiteral("SysName")).toString(), QStringLiteral("renamed "));

    // A second episode is reported again (a row with nothing new is not written
    // at all, so the device has to change for a write to be tried).
    QVERIFY(mBench->exec(QStringLiteral("PRAGMA query_only = 1")));
    device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("renamed again"), kOK);
    devices.Sync();
    QCOMPARE(failed.count(), 2);

    // Closing the database ends the episode: the next database starts afresh
    // and its first failure is reported again.
    devices.Clear();
    QVERIFY(!devices.databaseWritesFailing());
    QCOMPARE(recovered.count(), 2);
}

void TestNetDevices::refusedRowLeavesOthersStored()
{
    NetDevices &devices = mBench->devices();
    QList<NetDevice *> added;
    for (int i = 1; i <= 3; ++i)
        added << devices.Add(QStringLiteral("127.0.0.%1").arg(i), QStringLiteral("public"), DEVICETYPE_CISCO_ROUTER);
    QSignalSpy failed(&devices, &NetDevices::DatabaseWriteFailed);
    QSignalSpy recovered(&devices, &NetDevices::DatabaseWritesRecovered);
    // The database refuses the middle device's row, and only that one.
    QVERIFY(mBench->exec(QStringLiteral("CREATE TRIGGER refuse_row BEFORE UPDATE ON NetDevices "
                                        "WHEN NEW.IP = '127.0.0.2' BEGIN SELECT RAISE(ABORT, 'row refused'); END")));
    for (NetDevice *device : std::as_const(added))
        device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("name %1").arg(device->ID()), kOK);
    devices.Sync();
    const auto storedName = [this](const NetDevice *device) {
        return mBench->row(device->ID()).value(QStringLiteral("SysName")).toString();
    };
    QCOMPARE(storedName(added.at(0)), QStringLiteral("name %1 ").arg(added.at(0)->ID()));
    QCOMPARE(storedName(added.at(1)), QStringLiteral(" "));
    QCOMPARE(storedName(added.at(2)), QStringLiteral("name %1 ").arg(added.at(2)->ID()));
    QCOMPARE(failed.count(), 1);
    QVERIFY(failed.first().first().toString().contains(QStringLiteral("row refused")));
    QVERIFY(devices.hasPendingWrites());

    // The refused row stays queued and is written once the database takes it.
    QVERIFY(mBench->exec(QStringLiteral("DROP TRIGGER refuse_row")));
    devices.flushPendingWrites();
    QCOMPARE(storedName(added.at(1)), QStringLiteral("name %1 ").arg(added.at(1)->ID()));
    QCOMPARE(recovered.count(), 1);
    QVERIFY(!devices.hasPendingWrites());
}

void TestNetDevices::refusedSampleLeavesOthersStored()
{
    NetDevices &devices = mBench->devices();
    for (qint32 type = 1; type <= 3; ++type)
        mBench->insertRow(type, QStringLiteral("127.0.0.%1").arg(type));
    devices.Refresh();
    NetDevice *refused = devices.Item(2);
    QVERIFY(mBench->exec(QStringLiteral("CREATE TRIGGER refuse_sample BEFORE INSERT ON CPULoad WHEN NEW.NetDeviceID = %1 "
                                        "BEGIN SELECT RAISE(ABORT, 'sample refused'); END")
                             .arg(refused->ID())));
    for (NetDevice *device : devices)
        DeviceBench::feedLoad(device, 40);
    mBench->clock->advanceSeconds(61);
    const QDateTime taken = Clock::now();
    devices.Tick();
    QCOMPARE(mBench->sampleCount(), 2);
    QCOMPARE(mBench->sampleCount(refused->ID()), 0);
    QCOMPARE(refused->NextStatSync(), taken.addSecs(120));
    QCOMPARE(devices.Item(1)->NextStatSync(), taken.addSecs(120));

    // Kept and tried again at the next ticks, which take no new sample before its interval.
    mBench->clock->advanceSeconds(20);
    devices.Tick();
    QVERIFY(mBench->exec(QStringLiteral("DROP TRIGGER refuse_sample")));
    mBench->clock->advanceSeconds(20);
    devices.Tick();
    QCOMPARE(mBench->sampleCount(refused->ID()), 1);
    QCOMPARE(mBench->sampleCount(), 3);
    QSqlQuery query(mBench->db());
    QVERIFY(query.exec(QStringLiteral("Select DateTime From CPULoad Where NetDeviceID = %1").arg(refused->ID())));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toDouble(), ToDaySerial(taken));
    QCOMPARE(refused->NextStatSync(), taken.addSecs(120));
}

void TestNetDevices::outageKeepsSamplesWithinBound()
{
    // A database that takes no writes for a while (a full disk): every sample
    // of the outage waits and is written when it takes them again, except
    // the oldest beyond the bound, which are told rather than lost silently.
    NetDevices &devices = mBench->devices();
    NetDevice *device = devices.Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"), DEVICETYPE_CISCO_ROUTER);
    const qint32 id = device->ID();
    devices.setSampleBacklogLimit(5);
    QSignalSpy dropped(&devices, &NetDevices::BacklogTrimmed);
    QSignalSpy writes(&devices, &NetDevices::DatabaseWriteTimed);
    QVERIFY(mBench->exec(QStringLiteral("PRAGMA query_only = 1")));
    DeviceBench::feedLoad(device, 40);
    const int interval = 60 * mBench->settings.StatSyncInterval() + 1; // a tick after each sample falls due
    mBench->clock->advanceSeconds(61);
    const QDateTime first = Clock::now();
    for (int sample = 0; sample < 8; ++sample) {
        devices.Tick();
        mBench->clock->advanceSeconds(interval);
    }
    QCOMPARE(mBench->sampleCount(id), 0);
    QCOMPARE(devices.pendingWrites().samples, 5);
    // One signal per sample dropped, as it goes.
    QCOMPARE(dropped.size(), 3);
    for (const QList<QVariant> &signal : std::as_const(dropped))
        QCOMPARE(signal.at(0).toLongLong(), 1);
    // Every write tried is timed, refused ones too.
    QVERIFY(!writes.isEmpty());
    for (const QList<QVariant> &signal : std::as_const(writes))
        QVERIFY(signal.at(0).toDouble() >= 0.0 && signal.at(0).toDouble() < 60.0);
    writes.clear();

    QTest::ignoreMessage(
        QtWarningMsg,
        qPrintable(QStringLiteral("3 load samples taken from %1 to %2 were dropped: the statistics "
                                  "database took no writes and at most 5 are kept waiting.")
                       .arg(first.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                            first.addSecs(2 * interval).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))));
    QVERIFY(mBench->exec(QStringLiteral("PRAGMA query_only = 0")));
    devices.flushPendingWrites();
    QCOMPARE(mBench->sampleCount(id), 5);
    QVERIFY(!writes.isEmpty());
    QCOMPARE(dropped.size(), 3);
    QSqlQuery query(mBench->db());
    QVERIFY(query.exec(QStringLiteral("Select Min(DateTime) From CPULoad Where NetDeviceID = %1").arg(id)));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toDouble(), ToDaySerial(first.addSecs(3 * interval)));
    QVERIFY(devices.takeDroppedSamplesReport().isEmpty());
}

void TestNetDevices::unchangedWriteIsNoRecovery()
{
    NetDevices &devices = mBench->devices();
    NetDevice *device = devices.Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"), DEVICETYPE_CISCO_ROUTER);
    QSignalSpy failed(&devices, &NetDevices::DatabaseWriteFailed);
    QSignalSpy recovered(&devices, &NetDevices::DatabaseWritesRecovered);
    QVERIFY(mBench->exec(QStringLiteral("CREATE TRIGGER refuse_sample BEFORE INSERT ON CPULoad "
                                        "BEGIN SELECT RAISE(ABORT, 'sample refused'); END")));
    DeviceBench::feedLoad(device, 40);
    mBench->clock->advanceSeconds(61);
    devices.Tick();
    QCOMPARE(failed.count(), 1);

    // Rows that hold nothing new commit without storing anything: no proof
    // that the database takes writes, so the failure stands.
    for (int i = 0; i < 3; ++i)
        devices.Sync();
    QCOMPARE(recovered.count(), 0);
    QVERIFY(devices.databaseWritesFailing());

    // A row that does change is written and ends the episode.
    device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("renamed"), kOK);
    devices.Sync();
    QCOMPARE(recovered.count(), 1);
    QCOMPARE(failed.count(), 1);
}

void TestNetDevices::pingWritesOnlyNewRows()
{
    // Answered pings of a changed device ask for its row again and again; a
    // row equal to the one stored is left out, but a change after it, or a
    // row whose write failed, is still written by the next answered ping.
    NetDevices &devices = mBench->devices();
    NetDevice *device = devices.Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"), DEVICETYPE_CISCO_ROUTER);
    QSignalSpy failed(&devices, &NetDevices::DatabaseWriteFailed);
    QSignalSpy recovered(&devices, &NetDevices::DatabaseWritesRecovered);
    const auto storedName = [&] { return mBench->row(device->ID()).value(QStringLiteral("SysName")).toString(); };
    const auto pingAnswered = [&] {
        device->ICMPReply(3, kOK);
        devices.flushPendingSyncs();
    };

    device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("first"), kOK);
    pingAnswered();
    QCOMPARE(storedName(), QStringLiteral("first "));
    pingAnswered(); // nothing new: nothing to write, nothing reported
    QCOMPARE(failed.count(), 0);
    QVERIFY(!devices.hasPendingWrites());

    const auto rename = [&](const QString &name) { device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"), name, kOK); };
    // A refused write is not taken for stored: the next answered ping after
    // the database takes writes again writes the row.
    QVERIFY(mBench->exec(QStringLiteral("PRAGMA query_only = 1")));
    rename(QStringLiteral("second"));
    pingAnswered();
    QCOMPARE(failed.count(), 1);
    QVERIFY(devices.hasPendingWrites());
    QVERIFY(mBench->exec(QStringLiteral("PRAGMA query_only = 0")));
    pingAnswered();
    QCOMPARE(storedName(), QStringLiteral("second "));
    QCOMPARE(recovered.count(), 1);
    QVERIFY(!devices.hasPendingWrites());

    // Back to the stored value while the database refuses: the database
    // already holds the row, so the queued write stores nothing new and the
    // failure stands until a real change is written.
    QVERIFY(mBench->exec(QStringLiteral("PRAGMA query_only = 1")));
    rename(QStringLiteral("third"));
    pingAnswered();
    QCOMPARE(failed.count(), 2);
    rename(QStringLiteral("second"));
    QVERIFY(mBench->exec(QStringLiteral("PRAGMA query_only = 0")));
    pingAnswered();
    QCOMPARE(recovered.count(), 1);
    QVERIFY(devices.databaseWritesFailing());
    rename(QStringLiteral("fourth"));
    pingAnswered();
    QCOMPARE(storedName(), QStringLiteral("fourth "));
    QCOMPARE(recovered.count(), 2);
}

void TestNetDevices::lockedDatabaseKeepsQueuedWrites()
{
    NetDevices &devices = mBench->devices();
    QList<NetDevice *> added;
    for (int i = 1; i <= 3; ++i)
        added << devices.Add(QStringLiteral("127.0.0.%1").arg(i), QStringLiteral("public"), DEVICETYPE_CISCO_ROUTER);
    const qint32 removedId = added.at(2)->ID();
    QSignalSpy failed(&devices, &NetDevices::DatabaseWriteFailed);
    QSignalSpy recovered(&devices, &NetDevices::DatabaseWritesRecovered);
    const QString otherName = QStringLiteral("another program");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), otherName);
        other.setDatabaseName(mBench->path);
        QVERIFY(other.open());
        QSqlQuery lock(other);
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));

        // Every kind of write meets the lock: rows, samples, a removal.
        QElapsedTimer held;
        held.start();
        for (NetDevice *device : std::as_const(added)) {
            device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("name %1").arg(device->ID()), kOK);
            DeviceBench::feedLoad(device, 30 + device->ID());
        }
        devices.Sync();
        mBench->clock->advanceSeconds(61);
        const QDateTime taken = Clock::now();
        devices.Tick();
        devices.Remove(added.at(2)->Key());
        for (int tick = 0; tick < 3; ++tick) {
            mBench->clock->advanceSeconds(20);
            devices.Tick();
        }
        // None of them waits for the lock: the event loop is not held up.
        QVERIFY2(held.elapsed() < 3000, qPrintable(QString::number(held.elapsed())));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("database is locked by another program"));
        QVERIFY(devices.databaseWritesFailing());
        QVERIFY(devices.hasPendingWrites());
        QCOMPARE(devices.Count(), 2);

        // The other program lets go; the queued writes follow on their own.
        QVERIFY(lock.exec(QStringLiteral("COMMIT")));
        lock.finish();
        other.close();
        QTRY_VERIFY(!devices.hasPendingWrites());
        QCOMPARE(recovered.count(), 1);
        QCOMPARE(failed.count(), 1);
        for (qsizetype i = 0; i < 2; ++i) {
            const NetDevice *device = added.at(i);
            QCOMPARE(mBench->row(device->ID()).value(QStringLiteral("SysName")).toString(),
                     QStringLiteral("name %1 ").arg(device->ID()));
            QSqlQuery sample(mBench->db());
            QVERIFY(sample.exec(QStringLiteral("Select Load, DateTime From CPULoad Where NetDeviceID = %1")
                                    .arg(device->ID())));
            QVERIFY(sample.next());
            QCOMPARE(sample.value(0).toInt(), 30 + device->ID());
            QCOMPARE(sample.value(1).toDouble(), ToDaySerial(taken));
            QVERIFY(!sample.next());
        }
        QVERIFY(mBench->row(removedId).isEmpty());
        QCOMPARE(mBench->rowCount(), 2);
    }
    QSqlDatabase::removeDatabase(otherName);
}

void TestNetDevices::removeDuringReply()
{
    // A window that removes the device while it handles the device's update.
    NetDevices &devices = mBench->devices();
    NetDevice *device = devices.Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"), DEVICETYPE_CISCO_ROUTER);
    const QString key = device->Key();
    connect(&devices, &NetDevices::UpdateDevice, this, [&devices, key](NetDevice *) { devices.Remove(key); });
    QPointer<NetDevice> watched(device);
    mBench->snmp.answer(mBench->snmp.find(kSysObjectID), kSysObjectID, QStringLiteral("1.3.6.1.4.1.9.1.1"));
    QCOMPARE(devices.Count(), 0);
    QTRY_VERIFY(watched.isNull());
}

void TestNetDevices::rowDeletedBehindOurBack()
{
    // Another program deleted the row: the next write makes a new one, and the
    // device stays reachable under the key of its new id.
    NetDevices &devices = mBench->devices();
    NetDevice *device = devices.Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"), DEVICETYPE_CISCO_ROUTER);
    const QString oldKey = device->Key();
    QVERIFY(mBench->exec(QStringLiteral("Delete From NetDevices")));
    QVERIFY(device->Sync());
    QVERIFY(device->Key() != oldKey);
    QCOMPARE(devices.Item(oldKey), nullptr);
    QCOMPARE(devices.Item(device->Key()), device);
    QCOMPARE(mBench->rowCount(), 1);
    mBench->snmp.requests.clear();
    device->Poll();
    QCOMPARE(mBench->snmp.requests.first().tag, device->Key());
}

void TestNetDevices::pollWaitsForOutstandingAnswers()
{
    // A silent device: its ping and load request of the last poll are still
    // waiting when the next poll falls due. Nothing more is queued behind
    // them; the poll follows at the first tick after they ended.
    NetDevices &devices = mBench->devices();
    mBench->insertRow(DEVICETYPE_NETSNMP_SERVER, QStringLiteral("127.0.0.7"));
    mBench->insertRow(DEVICETYPE_NETSNMP_SERVER, QStringLiteral("127.0.0.8"));
    devices.Refresh();
    NetDevice *silent = devices.Item(1);
    NetDevice *live = devices.Item(2);
    QSignalSpy deferred(&devices, &NetDevices::PollsDeferred);
    mBench->clock->advanceSeconds(20);
    devices.Tick();
    QCOMPARE(deferred.count(), 1);
    QCOMPARE(deferred.takeFirst().first().toInt(), 0);
    // The live device answers everything; the silent one nothing.
    const auto answerAllOf = [this](NetDevice *device) {
        // Answers lead to further requests (the system group is read in turn).
        for (int round = 0; round < 20 && device->OutstandingRequests() > 0; ++round) {
            for (qsizetype i = mBench->snmp.requests.size() - 1; i >= 0; --i)
                if (mBench->snmp.requests.at(i).tag == device->Key())
                    mBench->snmp.answer(i, mBench->snmp.requests.at(i).oid, QStringLiteral("1"));
            for (qsizetype i = mBench->icmp.requests.size() - 1; i >= 0; --i)
                if (mBench->icmp.requests.at(i).tag == device->Key())
                    mBench->icmp.answer(i, 1);
        }
    };
    answerAllOf(live);
    const int silentWaiting = silent->OutstandingRequests();
    QVERIFY(silentWaiting >= 2); // its ping and its first request
    QCOMPARE(live->OutstandingRequests(), 0);

    const qsizetype sentBefore = mBench->snmp.sent.size();
    const qsizetype pingsBefore = mBench->icmp.requests.size();
    mBench->clock->advanceSeconds(mBench->settings.PollInterval() + 1);
    devices.Tick();
    QCOMPARE(deferred.takeFirst().first().toInt(), 1);
    QCOMPARE(devices.deferredPolls(), 1);
    QCOMPARE(silent->OutstandingRequests(), silentWaiting); // nothing added
    // The live one was polled: one ping more, its request(s) sent.
    QCOMPARE(mBench->icmp.requests.size(), pingsBefore + 1);
    QVERIFY(mBench->snmp.sent.size() > sentBefore);
    for (qsizetype i = sentBefore; i < mBench->snmp.sent.size(); ++i)
        QCOMPARE(mBench->snmp.sent.at(i).tag, live->Key());

    // Its requests time out: the next tick polls it.
    for (qsizetype i = mBench->snmp.requests.size() - 1; i >= 0; --i)
        if (mBench->snmp.requests.at(i).tag == silent->Key())
            mBench->snmp.answer(i, mBench->snmp.requests.at(i).oid, QString(), QStringLiteral("Timeout"));
    for (qsizetype i = mBench->icmp.requests.size() - 1; i >= 0; --i)
        if (mBench->icmp.requests.at(i).tag == silent->Key())
            mBench->icmp.answer(i, 0, QStringLiteral("Request timed out"));
    QCOMPARE(silent->OutstandingRequests(), 0);
    answerAllOf(live);
    mBench->clock->advanceSeconds(20);
    devices.Tick();
    QCOMPARE(deferred.takeFirst().first().toInt(), 0);
    QCOMPARE(mBench->snmp.sent.last().tag, silent->Key());
    QVERIFY(silent->OutstandingRequests() >= 2);
}

void TestNetDevices::longListSweptInSlices()
{
    // A long list is gone through a slice at a time, leaving the event loop
    // free in between: every device exactly once, also when devices are
    // removed meanwhile, and a tick that comes while one is still going is
    // skipped.
    NetDevices &devices = mBench->devices();
    constexpr int Count = 25;
    for (int i = 0; i < Count; ++i)
        mBench->insertRow(DEVICETYPE_CISCO_ROUTER, QStringLiteral("127.0.1.%1").arg(i + 1));
    devices.Refresh();
    devices.setSweepSlice(4, 0);
    QSignalSpy finished(&devices, &NetDevices::PollsDeferred);
    mBench->clock->advanceSeconds(20);
    devices.Tick();
    QCOMPARE(mBench->icmp.requests.size(), 4);
    QVERIFY(devices.sweepInProgress());
    devices.Tick(); // skipped: the first is still going
    // Removing a device already polled and one not yet polled.
    const QString polledKey = devices.Item(2)->Key();
    const QString laterKey = devices.Item(10)->Key();
    devices.Remove(polledKey);
    devices.Remove(laterKey);
    QTRY_VERIFY(!devices.sweepInProgress());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(mBench->icmp.requests.size(), Count - 1); // all but the one removed before its turn
    QSet<QString> pinged;
    for (const PingRequest &ping : std::as_const(mBench->icmp.requests))
        pinged.insert(ping.tag);
    QCOMPARE(pinged.size(), Count - 1);
    QVERIFY(pinged.contains(polledKey));
    QVERIFY(!pinged.contains(laterKey));

    // A rediscovery asked for during a tick follows it.
    mBench->icmp.requests.clear();
    mBench->snmp.requests.clear();
    mBench->snmp.sent.clear();
    mBench->clock->advanceSeconds(mBench->settings.PollInterval() + 1);
    devices.Tick();
    devices.ReDiscover();
    QTRY_VERIFY(!devices.sweepInProgress());
    QCOMPARE(mBench->icmp.requests.size(), 2 * (Count - 2));
    QCOMPARE(std::count_if(mBench->snmp.sent.cbegin(), mBench->snmp.sent.cend(),
                           [](const SnmpRequest &r) { return r.oid == kSysObjectID; }),
             Count - 2);

    // Clearing the list ends a sweep.
    devices.Poll();
    QVERIFY(devices.sweepInProgress());
    devices.Clear();
    QVERIFY(!devices.sweepInProgress());
}

void TestNetDevices::longWritesGoInSlices()
{
    // A tick's samples and a second's rows of a long list are written a slice
    // (and a commit) at a time, the rest on the next passes of the event loop:
    // each exactly once, a device whose sample still waits takes no second
    // one, and closing writes what is left at once.
    NetDevices &devices = mBench->devices();
    constexpr int Count = 40;
    constexpr int Slice = 8;
    for (int i = 0; i < Count; ++i)
        mBench->insertRow(DEVICETYPE_CISCO_ROUTER, QStringLiteral("127.0.1.%1").arg(i + 1));
    devices.Refresh();
    devices.setWriteSlice(Slice, 0);
    for (NetDevice *device : devices)
        DeviceBench::feedLoad(device, 50);
    const auto samplesPerDevice = [this](const QDateTime &taken) {
        QSqlQuery query(mBench->db());
        query.exec(QStringLiteral("Select Count(*), Min(DateTime), Max(DateTime) From CPULoad Group By NetDeviceID"));
        QList<int> counts;
        while (query.next()) {
            const bool onTime =
                query.value(1).toDouble() == ToDaySerial(taken) && query.value(2).toDouble() == ToDaySerial(taken);
            counts << (onTime ? query.value(0).toInt() : -1);
        }
        return counts;
    };

    mBench->clock->advanceSeconds(61);
    const QDateTime taken = Clock::now();
    devices.Tick();
    QCOMPARE(samplesPerDevice(taken), QList<int>(Slice, 1));
    QVERIFY(devices.hasPendingWrites());
    mBench->clock->advanceSeconds(1);
    devices.Tick();
    QTRY_VERIFY(!devices.hasPendingWrites());
    QCOMPARE(samplesPerDevice(taken), QList<int>(Count, 1));

    // Rows asked for by answered pings, twice over: a row written in one
    // round is asked for and written again in the next.
    for (int round = 1; round <= 2; ++round) {
        for (NetDevice *device : devices) {
            device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("round %1").arg(round), kOK);
            device->ICMPReply(3, kOK);
        }
        QTRY_VERIFY(!devices.hasPendingWrites());
        for (const NetDevice *device : devices)
            QCOMPARE(mBench->row(device->ID()).value(QStringLiteral("SysName")).toString(),
                     QStringLiteral("round %1 ").arg(round));
    }

    // Closing writes the rest of a tick's samples at once.
    mBench->clock->advanceSeconds(120);
    devices.Tick();
    QVERIFY(devices.hasPendingWrites());
    devices.flushPendingWrites();
    QVERIFY(!devices.hasPendingWrites());
    QSqlQuery total(mBench->db());
    QVERIFY(total.exec(QStringLiteral("Select Count(*) From CPULoad")));
    QVERIFY(total.next());
    QCOMPARE(total.value(0).toInt(), 2 * Count);
}

void TestNetDevices::maxLoadTodaySurvivesReopen_data()
{
    QTest::addColumn<qint32>("type");
    // Families that keep the first time of an equal maximum, and those that take the last.
    QTest::addColumn<bool>("takesTies");
    QTest::newRow("Net-SNMP") << DEVICETYPE_NETSNMP_SERVER << false;
    QTest::newRow("Windows") << DEVICETYPE_WINDOWS_SERVER << false;
    QTest::newRow("Cisco") << DEVICETYPE_CISCO_ROUTER << true;
    QTest::newRow("Foundry") << DEVICETYPE_FOUNDRY_ROUTER << true;
}

void TestNetDevices::maxLoadTodaySurvivesReopen()
{
    QFETCH(qint32, type);
    QFETCH(bool, takesTies);
    const QDateTime today = DeviceBench::defaultStart();
    mBench->settings.setStatSyncInterval(1);
    NetDevice *device = mBench->loadDevice(type);
    const qint32 id = device->ID();
    // Yesterday's higher load is not today's.
    QVERIFY(mBench->exec(QStringLiteral("Insert Into CPULoad (NetDeviceID, Load, DateTime) Values (%1, 99, %2)")
                             .arg(id)
                             .arg(FormatSQLNumber(today.addDays(-1).addSecs(3600)))));

    // 91 % at 10:01 and again at 10:05, then 18 % and a poll without an answer.
    const auto logLoad = [&](int load) {
        if (load < 0)
            device->SNMPReply(DeviceBench::loadObject(type), QString(), QStringLiteral("Timeout"));
        else
            DeviceBench::feedLoad(device, load);
        mBench->clock->advanceSeconds(61);
        mBench->devices().Tick();
    };
    logLoad(91);
    const QDateTime first = Clock::now();
    mBench->clock->advanceSeconds(179);
    logLoad(91);
    const QDateTime last = Clock::now();
    logLoad(18);
    logLoad(-1);
    QCOMPARE(mBench->sampleCount(id), 5);
    QCOMPARE(device->MaxLoadToday(), qint16(91));

    // Reopening loads new device objects; their maximum comes from today's samples.
    mBench->devices().Refresh();
    device = mBench->devices().ItemById(id);
    QVERIFY(device);
    QCOMPARE(device->MaxLoadToday(), qint16(91));
    QCOMPARE(device->MaxLoadTime().toString(Qt::ISODate), (takesTies ? last : first).toString(Qt::ISODate));
    // The first new answer below it leaves it standing.
    DeviceBench::feedLoad(device, 30);
    QCOMPARE(device->MaxLoadToday(), qint16(91));

    // A device that logged nothing today starts from nothing.
    mBench->clock->set(today.addDays(1));
    mBench->devices().Refresh();
    QCOMPARE(mBench->devices().ItemById(id)->MaxLoadToday(), qint16(0));
    QVERIFY(!mBench->devices().ItemById(id)->MaxLoadTime().isValid());
}

void TestNetDevices::agentSilenceCountsOncePerPoll()
{
    // However many requests of a poll time out, the agent's silence is told
    // once per poll; its first answer after a silence is told at once.
    NetDevice *device = mBench->loadDevice(DEVICETYPE_CISCO_ROUTER);
    QSignalSpy told(&mBench->devices(), &NetDevices::SnmpAnswered);
    device->Poll(); // three requests: the load object is not known yet
    QCOMPARE(mBench->snmp.requests.size(), 3);
    for (int i = 0; i < 3; ++i)
        mBench->snmp.timeOut(0);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.at(0).at(1).toBool(), false);

    device->Poll();
    mBench->snmp.timeOut(0);
    mBench->snmp.answer(0, CiscoRouter::AvgBusy5, QStringLiteral("14"));
    mBench->snmp.answer(0, CiscoRouter::AvgBusy5, QStringLiteral("14"));
    QCOMPARE(told.size(), 3);
    QCOMPARE(told.at(1).at(1).toBool(), false);
    QCOMPARE(told.at(2).at(1).toBool(), true);
}

QTEST_GUILESS_MAIN(TestNetDevices)
#include "tst_netdevices.moc"
