// The Windows family's processor walk when walks overlap (a slow host polled
// again, a refresh by the user) and when the agent's objects end right after
// the processor rows. Replies come from the fake SNMP control in the order
// each case chooses.
#include "core/devices/windowsserver.h"
#include "support/devicebench.h"

#include <QTest>

#include <memory>

namespace {

// A host with two processors at 10 and 20 percent, with or without an object
// after the processor column.
QMap<QString, QString> twoProcessors(bool objectAfter)
{
    QMap<QString, QString> mib;
    mib.insert(WindowsServer::ProcessorLoadColumn + QStringLiteral("1"), QStringLiteral("10"));
    mib.insert(WindowsServer::ProcessorLoadColumn + QStringLiteral("2"), QStringLiteral("20"));
    if (objectAfter)
        mib.insert(QStringLiteral("1.3.6.1.2.1.25.3.4.1.1.1"), QStringLiteral("1"));
    return mib;
}

} // namespace

class TestWindowsServer : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    std::unique_ptr<DeviceBench> mBench;

private Q_SLOTS:
    void init()
    {
        mEnv.clearSettings();
        mBench = std::make_unique<DeviceBench>(mEnv);
    }
    void cleanup() { mBench.reset(); }

    void overlappingWalks_data();
    void overlappingWalks();
    void endOfViewEndsTheWalk_data();
    void endOfViewEndsTheWalk();
    void missingSystemObjectKeepsTheLoad();
    void columnThatNeverEnds_data();
    void columnThatNeverEnds();
};

void TestWindowsServer::overlappingWalks_data()
{
    // steps: p polls (a new walk); o and n answer the oldest and the newest
    // outstanding request from the host's objects; t and T make them time out.
    // Then every request left is answered, oldest first.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("objectAfter");
    QTest::addColumn<qint16>("processors");
    QTest::addColumn<qint16>("load");
    QTest::addColumn<bool>("snmpOK");
    QTest::newRow("one walk") << QStringLiteral("p") << true << qint16(2) << qint16(15) << true;
    // Mixed, the old walk's second row counted as the new walk's first gave 3 processors and 17 %.
    QTest::newRow("old answer first") << QStringLiteral("popo") << true << qint16(2) << qint16(15) << true;
    QTest::newRow("new answer first") << QStringLiteral("popn") << true << qint16(2) << qint16(15) << true;
    QTest::newRow("new walk ahead") << QStringLiteral("popnn") << true << qint16(2) << qint16(15) << true;
    QTest::newRow("three walks") << QStringLiteral("popopnp") << true << qint16(2) << qint16(15) << true;
    QTest::newRow("new walk at once") << QStringLiteral("pp") << true << qint16(2) << qint16(15) << true;
    QTest::newRow("end of view, old answer first") << QStringLiteral("popo") << false << qint16(2) << qint16(15)
                                                   << true;
    QTest::newRow("end of view, old walk last") << QStringLiteral("popnnn") << false << qint16(2) << qint16(15)
                                                << true;
    // A superseded walk's time-out is not the host's state.
    QTest::newRow("old walk times out") << QStringLiteral("popt") << true << qint16(2) << qint16(15) << true;
    // The current walk's time-out is: every load unknown, the count from the rows seen.
    QTest::newRow("new walk times out") << QStringLiteral("popT") << true << qint16(1) << qint16(-1) << false;
}

void TestWindowsServer::overlappingWalks()
{
    QFETCH(QString, steps);
    QFETCH(bool, objectAfter);
    QFETCH(qint16, processors);
    QFETCH(qint16, load);
    QFETCH(bool, snmpOK);
    NetDevice *device = mBench->loadDevice(DEVICETYPE_WINDOWS_SERVER);
    FakeSnmpControl &snmp = mBench->snmp;
    QMap<QString, QString> mib = twoProcessors(objectAfter);
    for (const QChar step : steps) {
        switch (step.unicode()) {
        case u'p': device->Poll(); break;
        case u'o': snmp.answerFrom(mib, 0); break;
        case u'n': snmp.answerFrom(mib, snmp.requests.size() - 1); break;
        case u't': snmp.answer(0, snmp.requests.first().oid, QString(), QStringLiteral("Timeout")); break;
        case u'T': snmp.answer(snmp.requests.size() - 1, snmp.requests.last().oid, QString(), QStringLiteral("Timeout")); break;
        default: QFAIL("unknown step");
        }
    }
    snmp.serve(mib);
    QVERIFY(snmp.requests.isEmpty());
    QCOMPARE(device->Processors(), processors);
    QCOMPARE(device->CurrentLoad(), load);
    QCOMPARE(device->SNMPOK(), snmpOK);
    QCOMPARE(device->LastError().isEmpty(), snmpOK);
    if (load >= 0) {
        qint16 processor = 1;
        QCOMPARE(device->ProcessorLoad(processor), qint16(10));
        processor = 2;
        QCOMPARE(device->ProcessorLoad(processor), qint16(20));
        QCOMPARE(device->MaxLoadToday(), load);
    }
    // A superseded walk goes no further: the walks sent one get-next per row
    // plus one, and nothing after their first dropped answer.
    for (const SnmpRequest &request : snmp.sent)
        QVERIFY(request.oid.startsWith(WindowsServer::ProcessorLoadColumn));

    // The next walk on its own reads the host as it is.
    device->Poll();
    snmp.serve(mib);
    QCOMPARE(device->Processors(), qint16(2));
    QCOMPARE(device->CurrentLoad(), qint16(15));
    QVERIFY(device->SNMPOK());
}

void TestWindowsServer::endOfViewEndsTheWalk_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("rows");
    QTest::newRow("endOfMibView after two rows") << int(SnmpControl::ReplyCodeEndOfMibView) << 2;
    QTest::newRow("SNMPv1 noSuchName after two rows") << int(SnmpControl::ReplyCodeNoSuchName) << 2;
    QTest::newRow("endOfMibView, no rows") << int(SnmpControl::ReplyCodeEndOfMibView) << 0;
}

void TestWindowsServer::endOfViewEndsTheWalk()
{
    QFETCH(int, code);
    QFETCH(int, rows);
    NetDevice *device = mBench->loadDevice(DEVICETYPE_WINDOWS_SERVER);
    device->ICMPReply(1, NetDevice::StatusOK);
    FakeSnmpControl &snmp = mBench->snmp;
    QMap<QString, QString> mib = twoProcessors(false);
    device->Poll();
    snmp.serve(mib, rows);
    QCOMPARE(snmp.requests.size(), 1);
    snmp.answerEndOfView(0, code);
    QVERIFY(snmp.requests.isEmpty());
    QVERIFY(device->LastError().isEmpty());
    QVERIFY(device->SNMPOK());
    QCOMPARE(device->Processors(), qint16(rows));
    QCOMPARE(device->CurrentLoad(), qint16(rows ? 15 : -1));
    QCOMPARE(device->Active(), rows > 0);
    QCOMPARE(device->MaxLoadToday(), qint16(rows ? 15 : 0));
}

void TestWindowsServer::missingSystemObjectKeepsTheLoad()
{
    // noSuchName to a get of the system group: the agent lacks the object.
    // The field stays empty; the agent still answers and the load stands.
    NetDevice *device = mBench->loadDevice(DEVICETYPE_WINDOWS_SERVER);
    DeviceBench::feedLoad(device, 30);
    mBench->snmp.requests.clear();
    device->ReDiscover();
    const qsizetype get = mBench->snmp.find(QStringLiteral("1.3.6.1.2.1.1.2.0"));
    QVERIFY(get >= 0);
    mBench->snmp.answerEndOfView(get, SnmpControl::ReplyCodeNoSuchName);
    QVERIFY(device->SNMPOK());
    QCOMPARE(device->CurrentLoad(), qint16(30));
}

void TestWindowsServer::columnThatNeverEnds_data()
{
    // polls: walks started before the agent answers anything.
    QTest::addColumn<int>("polls");
    QTest::newRow("one walk") << 1;
    QTest::newRow("four polls before the first answer") << 4;
}

void TestWindowsServer::columnThatNeverEnds()
{
    // An agent whose processor column goes on and on (each get-next answers
    // the next row): a walk stops after the rows the device keeps, and a
    // newer poll's walk replaces the older ones instead of running beside them.
    QFETCH(int, polls);
    NetDevice *device = mBench->loadDevice(DEVICETYPE_WINDOWS_SERVER);
    FakeSnmpControl &snmp = mBench->snmp;
    QMap<QString, QString> mib;
    for (int row = 1; row <= 5000; ++row)
        mib.insert(WindowsServer::ProcessorLoadColumn + QString::number(row), QStringLiteral("50"));
    for (int i = 0; i < polls; ++i)
        device->Poll();
    snmp.serve(mib, 10000);
    QVERIFY(snmp.requests.isEmpty());
    // One get-next per poll, then one per row kept after the first.
    QCOMPARE(snmp.sent.size(), qsizetype(polls + WindowsServer::MaxProcessors - 1));
    QCOMPARE(device->Processors(), WindowsServer::MaxProcessors);
    QCOMPARE(device->CurrentLoad(), qint16(50));
    QVERIFY(device->SNMPOK());

    // The next poll walks the same rows again and stops at the same place.
    snmp.sent.clear();
    device->Poll();
    snmp.serve(mib, 10000);
    QCOMPARE(snmp.sent.size(), qsizetype(WindowsServer::MaxProcessors));
    QVERIFY(snmp.requests.isEmpty());
}

QTEST_GUILESS_MAIN(TestWindowsServer)
#include "tst_windowsserver.moc"
