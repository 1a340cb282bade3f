// Behaviour of the six device families against a fake SNMP/ICMP pair and a
// manual clock: scheduling, the change rule, the system-group walk, the boot
// time, the daily maximum and each family's load arithmetic.
#include "core/common/clock.h"
#include "core/common/commonfunctions.h"
#include "core/storage/discoverydb.h"
#include "support/devicebench.h"
#include "core/devices/ciscorouter.h"
#include "core/devices/netsnmpserver.h"
#include "core/devices/switchrouters.h"
#include "core/devices/windowsserver.h"

#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <memory>

namespace {

const QString kOK = QStringLiteral("OK");
const QString kSysObjectID = QStringLiteral("1.3.6.1.2.1.1.2.0");
const QString kSysUpTime = QStringLiteral("1.3.6.1.2.1.1.3.0");
const QString kSysDescr = QStringLiteral("1.3.6.1.2.1.1.1.0");

void addFamilies()
{
    QTest::addColumn<qint32>("type");
    QTest::newRow("Cisco") << DEVICETYPE_CISCO_ROUTER;
    QTest::newRow("Windows") << DEVICETYPE_WINDOWS_SERVER;
    QTest::newRow("Net-SNMP") << DEVICETYPE_NETSNMP_SERVER;
    QTest::newRow("Foundry") << DEVICETYPE_FOUNDRY_ROUTER;
    QTest::newRow("RapidCity") << DEVICETYPE_RAPID_CITY_ROUTER;
    QTest::newRow("Extreme") << DEVICETYPE_EXTREME_ROUTER;
}

// An agent's objects from "oid=value" lines.
QMap<QString, QString> mibOf(const QStringList &objects)
{
    QMap<QString, QString> mib;
    for (const QString &object : objects)
        mib.insert(object.section(u'=', 0, 0), object.section(u'=', 1));
    return mib;
}

// UCD-SNMP-MIB raw processor counters (interrupt, softirq and steal at 0);
// ssCpuRawKernel beside them, which must not count.
QStringList netSnmpCounters(quint32 user, quint32 system, quint32 idle, quint32 wait, quint32 kernel)
{
    const QString base = QStringLiteral("1.3.6.1.4.1.2021.11.");
    return {base + QStringLiteral("50.0=") + QString::number(user),
            base + QStringLiteral("51.0=0"),
            base + QStringLiteral("52.0=") + QString::number(system),
            base + QStringLiteral("53.0=") + QString::number(idle),
            base + QStringLiteral("54.0=") + QString::number(wait),
            base + QStringLiteral("55.0=") + QString::number(kernel),
            base + QStringLiteral("56.0=0"),
            base + QStringLiteral("61.0=0"),
            base + QStringLiteral("64.0=0")};
}

} // namespace

class TestNetDevice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void construction_data() { addFamilies(); }
    void construction();
    void scheduling_data() { addFamilies(); }
    void scheduling();
    void countdownDoesEverythingDue();
    void changeRule();
    void systemGroupChain_data() { addFamilies(); }
    void systemGroupChain();
    void chainStopsAtFailure();
    void missingSystemObject_data();
    void missingSystemObject();
    void uptimeWrap_data();
    void uptimeWrap();
    void setOperations();
    void refusedSetIsRecordedAndKept_data();
    void refusedSetIsRecordedAndKept();
    void lastBootRule_data();
    void lastBootRule();
    void uptimeReading_data();
    void uptimeReading();
    void dailyMaximum_data();
    void dailyMaximum();
    void failureStep_data() { addFamilies(); }
    void invalidLoad_data();
    void invalidLoad();
    void failureStep();
    void ping();

    void ciscoRevisedColumn();
    void ciscoAvgBusyOnly();
    void ciscoRounding_data();
    void ciscoRounding();
    void ciscoLateFailure();
    void ciscoNoLoadObject();
    void storedLoadChangedOnce();

    void windowsAverage_data();
    void windowsAverage();
    void windowsEveryProcessorCounts();
    void windowsProcessorLoadLimits();
    void windowsWalkFailure();
    void windowsWalkAfterFailureAveragesOnlyReadLoads();
    void windowsNoProcessorTable();
    void windowsReleaseNaming_data();
    void windowsReleaseNaming();

    void netSnmpLoad_data();
    void netSnmpLoad();
    void netSnmpLoadFollowsEveryAnswer();
    void netSnmpReading_data();
    void netSnmpReading();
    void singleObjectRouterLoad();
    void familyFallback_data();
    void familyFallback();

private:
    // Moves a minute on, ticks, and reads the load sample written for the
    // device (-2 when none was).
    int sampleAfterAMinute(const NetDevice *device)
    {
        mBench->clock->advanceSeconds(61);
        mBench->devices().Tick();
        QSqlQuery sample(mBench->db());
        sample.prepare(QStringLiteral("Select Load From CPULoad Where NetDeviceID = ?"));
        sample.addBindValue(device->ID());
        return sample.exec() && sample.next() ? sample.value(0).toInt() : -2;
    }

    TestEnvironment mEnv;
    std::unique_ptr<DeviceBench> mBench;
};

void TestNetDevice::init()
{
    mEnv.clearSettings();
    mBench = std::make_unique<DeviceBench>(mEnv);
}

void TestNetDevice::cleanup()
{
    mBench.reset();
}

void TestNetDevice::construction()
{
    QFETCH(qint32, type);
    const QDateTime start = Clock::now();
    std::unique_ptr<NetDevice> device = mBench->devices().CreateDevice(type);
    QVERIFY(device);
    QCOMPARE(device->DeviceType(), type);
    QCOMPARE(device->ID(), 0);
    QCOMPARE(device->Key(), QStringLiteral("ND:0"));
    QVERIFY(!device->ICMPOK());
    QVERIFY(!device->SNMPOK());
    QVERIFY(!device->Active());
    QCOMPARE(device->MaxLoadToday(), qint16(0));
    QVERIFY(!device->MaxLoadTime().isValid());
    QVERIFY(!device->NextReDiscovery().isValid());
    QCOMPARE(device->NextPoll(), start.addMSecs(mBench->settings.PollInterval()));
    QCOMPARE(device->NextStatSync(), start.addSecs(60));
    QCOMPARE(device->UpTime(), QString());
    // Unknown until the first answer, in every family.
    QCOMPARE(device->CurrentLoad(), qint16(-1));
    QCOMPARE(device->Processors(), qint16(type == DEVICETYPE_WINDOWS_SERVER ? 0 : 1));
    // The Foundry, RapidCity and Extreme families open their sample record set with another empty selection.
    const bool singleObject = type >= DEVICETYPE_FOUNDRY_ROUTER;
    QCOMPARE(device->statsStatement(), singleObject ? QStringLiteral("Select * From CPULoad Where 1=0")
                                                    : QStringLiteral("Select * From CPULoad Where NetDeviceID=0"));
    // Name falls back to the address.
    device->setIP(QStringLiteral("127.0.0.9"));
    QCOMPARE(device->Name(), QStringLiteral("127.0.0.9"));
}

void TestNetDevice::scheduling()
{
    QFETCH(qint32, type);
    const QDateTime start = Clock::now();
    NetDevice *device = mBench->loadDevice(type);
    QVERIFY(device);
    QVERIFY(mBench->snmp.sent.isEmpty());

    // First tick: rediscovery (sysObjectID first) and a poll.
    mBench->clock->advanceSeconds(20);
    mBench->devices().Tick();
    QVERIFY(!mBench->snmp.sent.isEmpty());
    QCOMPARE(mBench->snmp.sent.first().oid, kSysObjectID);
    QCOMPARE(mBench->snmp.sent.first().tag, device->Key());
    QCOMPARE(mBench->snmp.sent.first().community, QStringLiteral("public"));
    QCOMPARE(mBench->snmp.sent.first().host, QStringLiteral("127.0.0.1"));
    QCOMPARE(mBench->icmp.requests.size(), 1);
    QCOMPARE(mBench->icmp.requests.first().tag, device->Key());
    const QDateTime firstTick = Clock::now();
    QCOMPARE(device->NextReDiscovery(), firstTick.addSecs(mBench->settings.ReDiscoveryInterval()));
    QCOMPARE(device->NextPoll(), firstTick.addSecs(mBench->settings.PollInterval()));
    QCOMPARE(mBench->sampleCount(device->ID()), 0);

    // Nothing is due at the next ticks until the poll interval has passed;
    // the first sample falls at the first tick after one minute.
    mBench->icmp.requests.clear();
    mBench->snmp.requests.clear();
    const qsizetype sentBefore = mBench->snmp.sent.size();
    mBench->clock->advanceSeconds(20);
    mBench->devices().Tick();
    QCOMPARE(mBench->icmp.requests.size(), 0);
    QCOMPARE(mBench->sampleCount(device->ID()), 0);
    mBench->clock->advanceSeconds(25); // 65 s after creation
    mBench->devices().Tick();
    QCOMPARE(mBench->icmp.requests.size(), 0);
    QCOMPARE(mBench->snmp.sent.size(), sentBefore);
    QCOMPARE(mBench->sampleCount(device->ID()), 1);
    QCOMPARE(device->NextStatSync(), Clock::now().addSecs(60 * mBench->settings.StatSyncInterval()));

    // The poll falls due at the first tick after the poll interval.
    mBench->clock->set(firstTick.addSecs(mBench->settings.PollInterval() + 1));
    mBench->devices().Tick();
    QCOMPARE(mBench->icmp.requests.size(), 1);
    QVERIFY(mBench->snmp.sent.size() > sentBefore);
    QVERIFY(mBench->snmp.find(kSysObjectID) < 0);
    QCOMPARE(device->NextPoll(), Clock::now().addSecs(mBench->settings.PollInterval()));

    // And the rediscovery after its own interval (the requests of the poll
    // before have timed out).
    mBench->snmp.requests.clear();
    mBench->icmp.requests.clear();
    mBench->clock->set(firstTick.addSecs(mBench->settings.ReDiscoveryInterval() + 1));
    mBench->devices().Tick();
    QVERIFY(mBench->snmp.find(kSysObjectID) >= 0);
    Q_UNUSED(start);
}

void TestNetDevice::countdownDoesEverythingDue()
{
    // A first tick more than a minute after loading: the rediscovery (with its
    // poll) and the first sample fall due together, and both happen.
    NetDevice *device = mBench->loadDevice(DEVICETYPE_WINDOWS_SERVER);
    mBench->clock->advanceSeconds(61);
    mBench->devices().Tick();
    QCOMPARE(mBench->snmp.sent.size(), 2);
    QCOMPARE(mBench->snmp.sent.at(0).oid, kSysObjectID);
    QCOMPARE(mBench->snmp.sent.at(1).oid, WindowsServer::ProcessorLoadColumn);
    QCOMPARE(mBench->icmp.requests.size(), 1);
    QCOMPARE(mBench->sampleCount(device->ID()), 1);
    QCOMPARE(device->NextPoll(), Clock::now().addSecs(mBench->settings.PollInterval()));
    QCOMPARE(device->NextReDiscovery(), Clock::now().addSecs(mBench->settings.ReDiscoveryInterval()));

    // A later tick with the poll due (the requests before have timed out)
    // polls once, without a rediscovery.
    mBench->snmp.requests.clear();
    mBench->icmp.requests.clear();
    mBench->clock->advanceSeconds(mBench->settings.PollInterval() + 1);
    mBench->devices().Tick();
    QCOMPARE(mBench->snmp.sent.size(), 3);
    QCOMPARE(mBench->snmp.sent.at(2).oid, WindowsServer::ProcessorLoadColumn);
    QCOMPARE(mBench->icmp.requests.size(), 1);
}

void TestNetDevice::changeRule()
{
    NetDevice *device = mBench->loadDevice(DEVICETYPE_CISCO_ROUTER);
    QVERIFY(!device->DirtyFlag());
    QSignalSpy changed(device, &NetDevice::Changed);
    QSignalSpy updates(&mBench->devices(), &NetDevices::UpdateDevice);
    device->setCommunity(QStringLiteral("private"));
    device->setCommunity(QStringLiteral("private"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(updates.count(), 1);
    QCOMPARE(updates.first().first().value<NetDevice *>(), device);
    QVERIFY(device->DirtyFlag());

    // Good SNMP answers clear LastError and set SNMPOK once each.
    device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("core"), kOK);
    const int afterFirst = changed.count();
    device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("core"), kOK);
    QCOMPARE(changed.count(), afterFirst);
    QCOMPARE(device->Name(), QStringLiteral("core"));
}

void TestNetDevice::systemGroupChain()
{
    QFETCH(qint32, type);
    NetDevice *device = mBench->loadDevice(type);
    QMap<QString, QString> mib = {
        {kSysDescr, QStringLiteral("Test host, Version 5.1")},
        {kSysObjectID, QStringLiteral("1.3.6.1.4.1.8072.3.2.10")},
        {kSysUpTime, QStringLiteral("360000")},
        {QStringLiteral("1.3.6.1.2.1.1.4.0"), QStringLiteral("ops@example.org")},
        {QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("host-a")},
        {QStringLiteral("1.3.6.1.2.1.1.6.0"), QStringLiteral("Rack 4")},
    };
    // The walk asks one object at a time.
    device->ReDiscover();
    mBench->snmp.requests.removeIf([](const SnmpRequest &r) { return !r.oid.startsWith(u"1.3.6.1.2.1.1."); });
    QCOMPARE(mBench->snmp.requests.size(), 1);
    QStringList order;
    while (!mBench->snmp.requests.isEmpty()) {
        QCOMPARE(mBench->snmp.requests.size(), 1);
        order << mBench->snmp.requests.first().oid;
        mBench->snmp.serve(mib, 1);
    }
    QCOMPARE(order, QStringList({kSysObjectID, QStringLiteral("1.3.6.1.2.1.1.5.0"), kSysDescr,
                                 QStringLiteral("1.3.6.1.2.1.1.4.0"), QStringLiteral("1.3.6.1.2.1.1.6.0"), kSysUpTime}));
    QCOMPARE(device->SysObjectID(), QStringLiteral("1.3.6.1.4.1.8072.3.2.10"));
    QCOMPARE(device->Vendor(), LookupVendor(QStringLiteral("1.3.6.1.4.1.8072.3.2.10")));
    QCOMPARE(device->SysName(), QStringLiteral("host-a"));
    QCOMPARE(device->Name(), QStringLiteral("host-a"));
    QCOMPARE(device->SysDescription(), QStringLiteral("Test host, Version 5.1"));
    QCOMPARE(device->SysContact(), QStringLiteral("ops@example.org"));
    QCOMPARE(device->SysLocation(), QStringLiteral("Rack 4"));
    QCOMPARE(device->LastBoot(), Clock::now().addSecs(-3600));
    QCOMPARE(device->UpTime(), FormatDuration(0, 0, 0, 3600));
    QVERIFY(device->SNMPOK());

    // The uptime answer of a changed device writes its row (texts with a trailing blank).
    mBench->devices().flushPendingSyncs();
    const QSqlRecord row = mBench->row(device->ID());
    QCOMPARE(row.value(QStringLiteral("SysName")).toString(), QStringLiteral("host-a "));
    QCOMPARE(row.value(QStringLiteral("SysContact")).toString(), QStringLiteral("ops@example.org "));
    QCOMPARE(row.value(QStringLiteral("SysObjectID")).toString(), QStringLiteral("1.3.6.1.4.1.8072.3.2.10 "));
    QCOMPARE(row.value(QStringLiteral("DeviceType")).toInt(), type);
    QCOMPARE(FromDaySerial(row.value(QStringLiteral("LastBoot")).toDouble()), device->LastBoot());
}

void TestNetDevice::chainStopsAtFailure()
{
    NetDevice *device = mBench->loadDevice(DEVICETYPE_FOUNDRY_ROUTER);
    device->ReDiscover();
    const qsizetype index = mBench->snmp.find(kSysObjectID);
    QVERIFY(index >= 0);
    mBench->snmp.answer(index, kSysObjectID, QString(), QStringLiteral("Timeout"));
    QCOMPARE(mBench->snmp.find(QStringLiteral("1.3.6.1.2.1.1.5.0")), -1);
    QCOMPARE(device->LastError(), QStringLiteral("127.0.0.1 is not responding to SNMP Queries :Timeout"));
}

void TestNetDevice::missingSystemObject_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("noSuchObject") << SnmpControl::ReplyCodeNoSuchObject;
    QTest::newRow("noSuchInstance") << SnmpControl::ReplyCodeNoSuchInstance;
    QTest::newRow("SNMPv1 noSuchName") << SnmpControl::ReplyCodeNoSuchName;
}

void TestNetDevice::missingSystemObject()
{
    // An agent without sysContact: the field stays empty, the walk goes on
    // and the load found by the poll stays.
    QFETCH(int, code);
    NetDevice *device = mBench->loadDevice(DEVICETYPE_FOUNDRY_ROUTER);
    device->ReDiscover();
    QMap<QString, QString> mib = {
        {kSysObjectID, QStringLiteral("1.3.6.1.4.1.1991.1.3.1")},
        {QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("edge")},
        {kSysDescr, QStringLiteral("FastIron")},
        {QStringLiteral("1.3.6.1.2.1.1.6.0"), QStringLiteral("rack 4")},
        {kSysUpTime, QStringLiteral("100")},
        {QStringLiteral("1.3.6.1.4.1.1991.1.1.2.1.52.0"), QStringLiteral("12")},
    };
    for (int i = 0; i < 10; ++i) {
        const qsizetype contact = mBench->snmp.find(QStringLiteral("1.3.6.1.2.1.1.4.0"));
        if (contact >= 0) {
            mBench->snmp.answerEndOfView(contact, code);
            break;
        }
        mBench->snmp.answerFrom(mib, 0);
    }
    mBench->snmp.serve(mib);
    QCOMPARE(device->SysContact(), QString());
    QCOMPARE(device->SysLocation(), QStringLiteral("rack 4"));
    QVERIFY(device->LastBoot().isValid());
    QCOMPARE(device->CurrentLoad(), qint16(12));
    QVERIFY(device->SNMPOK());
    QCOMPARE(device->LastError(), QString());
}

void TestNetDevice::uptimeWrap_data()
{
    QTest::addColumn<QString>("engineTime");
    QTest::addColumn<bool>("reboot");
    const qint64 days = 86400;
    QTest::newRow("engine up 500 days") << QString::number(500 * days) << false;
    QTest::newRow("engine up 3 days") << QString::number(3 * days) << true;
    QTest::newRow("no engine time") << QString() << false;
}

void TestNetDevice::uptimeWrap()
{
    // A device up for 500 days: its sysUpTime ran over 2^32 hundredths after
    // 497.1 days and reads as if it had booted 2.9 days ago.
    QFETCH(QString, engineTime);
    QFETCH(bool, reboot);
    const QDateTime booted = Clock::now().addDays(-500);
    const qint32 id = mBench->insertRow(DEVICETYPE_CISCO_ROUTER);
    QSqlQuery update(mBench->db());
    QVERIFY(update.prepare(QStringLiteral("Update NetDevices Set LastBoot = ? Where NetDeviceID = ?")));
    update.addBindValue(ToDaySerial(booted));
    update.addBindValue(id);
    QVERIFY(update.exec());
    mBench->devices().Refresh();
    NetDevice *device = mBench->devices().Item(NetDevice::KeyFor(id));
    QVERIFY(device);
    device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.6.0"), QString(), kOK);
    QSignalSpy changed(device, &NetDevice::Changed);
    const qint64 ticks = booted.secsTo(Clock::now()) * 100 - 4294967296LL;
    mBench->snmp.requests.clear();
    device->SNMPReply(kSysUpTime, QString::number(ticks), kOK);
    QCOMPARE(device->LastBoot(), booted);
    const qsizetype check = mBench->snmp.find(NetDevice::EngineTimeOID());
    QVERIFY(check >= 0);
    if (engineTime.isEmpty())
        mBench->snmp.answerEndOfView(check, SnmpControl::ReplyCodeNoSuchObject);
    else
        mBench->snmp.answer(check, NetDevice::EngineTimeOID(), engineTime);
    QVERIFY(device->SNMPOK());
    QCOMPARE(changed.count(), reboot ? 1 : 0);
    if (reboot) {
        QCOMPARE(device->LastBoot().secsTo(Clock::now()), ticks / 100);
        return;
    }
    QCOMPARE(device->LastBoot(), booted);
    // Later answers read with the wrap added back: no check, no change.
    mBench->clock->advanceSeconds(3600);
    device->SNMPReply(kSysUpTime, QString::number(ticks + 360000), kOK);
    QCOMPARE(mBench->snmp.find(NetDevice::EngineTimeOID()), -1);
    QCOMPARE(device->LastBoot(), booted);
    QCOMPARE(changed.count(), 0);
}

void TestNetDevice::setOperations()
{
    NetDevice *device = mBench->loadDevice(DEVICETYPE_NETSNMP_SERVER);
    QMap<QString, QString> mib = {{kSysUpTime, QStringLiteral("100")},
                                  {QStringLiteral("1.3.6.1.2.1.1.6.0"), QStringLiteral("old place")}};
    device->SetLocation(QStringLiteral("new place"));
    QCOMPARE(mBench->snmp.requests.size(), 1);
    const SnmpRequest set = mBench->snmp.requests.first();
    QCOMPARE(set.kind, SnmpRequest::Set);
    QCOMPARE(set.oid, QStringLiteral("1.3.6.1.2.1.1.6.0"));
    QCOMPARE(set.value, QStringLiteral("new place"));
    QCOMPARE(set.tag, device->Key());
    QCOMPARE(mBench->snmp.ValueType(), qint16(4));
    // Nothing is stored until the agent's answer comes back; then the walk goes on.
    QCOMPARE(device->SysLocation(), QString());
    mBench->snmp.serve(mib, 1);
    QCOMPARE(device->SysLocation(), QStringLiteral("new place"));
    QCOMPARE(mBench->snmp.requests.first().oid, kSysUpTime);

    device->SetSysName(QStringLiteral("n"));
    device->SetContact(QStringLiteral("c"));
    QCOMPARE(mBench->snmp.requests.at(1).oid, QStringLiteral("1.3.6.1.2.1.1.5.0"));
    QCOMPARE(mBench->snmp.requests.at(2).oid, QStringLiteral("1.3.6.1.2.1.1.4.0"));
}

void TestNetDevice::refusedSetIsRecordedAndKept_data()
{
    QTest::addColumn<bool>("endOfView");
    QTest::addColumn<QString>("status");
    QTest::newRow("v2c notWritable") << false << QStringLiteral("Object is not writable (notWritable)");
    QTest::newRow("v2c noAccess") << false << QStringLiteral("No access (noAccess)");
    QTest::newRow("v1 noSuchName") << true << QString();
}

void TestNetDevice::refusedSetIsRecordedAndKept()
{
    QFETCH(bool, endOfView);
    QFETCH(QString, status);
    NetDevice *device = mBench->loadDevice(DEVICETYPE_FOUNDRY_ROUTER);
    QMap<QString, QString> mib = {{kSysObjectID, QStringLiteral("1.3.6.1.4.1.1991.1")},
                                  {NetDevice::SysNameOID(), QStringLiteral("core-1")},
                                  {QStringLiteral("1.3.6.1.2.1.1.1.0"), QStringLiteral("switch")},
                                  {NetDevice::SysContactOID(), QStringLiteral("nobody")},
                                  {NetDevice::SysLocationOID(), QStringLiteral("rack")},
                                  {kSysUpTime, QStringLiteral("100")},
                                  {QStringLiteral("1.3.6.1.4.1.1991.1.1.2.1.52.0"), QStringLiteral("40")}};
    device->ReDiscover();
    mBench->snmp.serve(mib);
    const qint16 load = device->CurrentLoad();
    QCOMPARE(device->LastError(), QString());
    QSignalSpy answered(device, &NetDevice::SetAnswered);

    device->SetSysName(QStringLiteral("renamed"));
    QVERIFY(device->AwaitsSet(NetDevice::SysNameOID()));
    const qsizetype index = mBench->snmp.find(NetDevice::SysNameOID());
    QVERIFY(index >= 0);
    if (endOfView) {
        mBench->snmp.answerEndOfView(index, SnmpControl::ReplyCodeNoSuchName);
        status = mBench->snmp.ReplyStatus();
    } else {
        mBench->snmp.answer(index, NetDevice::SysNameOID(), QString(), status);
    }
    QVERIFY(!device->AwaitsSet(NetDevice::SysNameOID()));
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered.first().at(0).toString(), NetDevice::SysNameOID());
    QCOMPARE(answered.first().at(1).toBool(), false);
    QCOMPARE(answered.first().at(2).toString(), status);
    const QString refusal = QStringLiteral("core-1 did not accept the change of System Name: ") + status;
    QCOMPARE(device->LastError(), refusal);
    // The agent answered: nothing of the load or the SNMP state changes.
    QVERIFY(device->SNMPOK());
    QCOMPARE(device->CurrentLoad(), load);
    QCOMPARE(device->SysName(), QStringLiteral("core-1"));

    // The rediscovery and poll that follow a change answer well and leave it.
    device->ReDiscover();
    QVERIFY(mBench->snmp.serve(mib) > 0);
    QCOMPARE(device->LastError(), refusal);

    // A newer failure replaces it, and the next good answer clears that as usual.
    device->Poll();
    const qsizetype poll = mBench->snmp.find(QStringLiteral("1.3.6.1.4.1.1991.1.1.2.1.52.0"));
    QVERIFY(poll >= 0);
    mBench->snmp.answer(poll, QStringLiteral("1.3.6.1.4.1.1991.1.1.2.1.52.0"), QString(), QStringLiteral("Timeout"));
    QVERIFY(device->LastError().endsWith(QLatin1String(":Timeout")));
    device->ReDiscover();
    mBench->snmp.serve(mib);
    QCOMPARE(device->LastError(), QString());

    // The answer to a get of the same object (a rediscovery running meanwhile)
    // is not the set's answer; the set's own refusal that follows still counts.
    answered.clear();
    device->SetSysName(QStringLiteral("again"));
    mBench->snmp.answerTag(device->Key(), NetDevice::SysNameOID(), QStringLiteral("core-1"));
    QVERIFY(device->AwaitsSet(NetDevice::SysNameOID()));
    QCOMPARE(answered.size(), 0);
    const qsizetype set = mBench->snmp.find(NetDevice::SysNameOID());
    QVERIFY(set >= 0);
    QCOMPARE(mBench->snmp.requests.at(set).kind, SnmpRequest::Set);
    mBench->snmp.answer(set, NetDevice::SysNameOID(), QString(), QStringLiteral("No access (noAccess)"));
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered.first().at(1).toBool(), false);
    QVERIFY(device->LastError().contains(QLatin1String("System Name: No access (noAccess)")));
    mBench->snmp.serve(mib);

    // An accepted set clears a refusal.
    device->SetContact(QStringLiteral("noc"));
    const qsizetype refused = mBench->snmp.find(NetDevice::SysContactOID());
    mBench->snmp.answer(refused, NetDevice::SysContactOID(), QString(), QStringLiteral("No access (noAccess)"));
    QVERIFY(device->LastError().contains(QLatin1String("System Contact: No access (noAccess)")));
    device->SetContact(QStringLiteral("noc"));
    mBench->snmp.serve(mib);
    QCOMPARE(device->LastError(), QString());
    QCOMPARE(answered.last().at(1).toBool(), true);
}

void TestNetDevice::lastBootRule_data()
{
    QTest::addColumn<qint32>("type");
    QTest::addColumn<int>("moveSeconds");
    QTest::addColumn<bool>("raisesChanged");
    for (qint32 type : {DEVICETYPE_CISCO_ROUTER, DEVICETYPE_WINDOWS_SERVER, DEVICETYPE_NETSNMP_SERVER,
                        DEVICETYPE_EXTREME_ROUTER}) {
        const QByteArray name = QByteArray::number(type);
        QTest::newRow(QByteArray(name + " drift of 3 minutes").constData()) << type << 180 << false;
        QTest::newRow(QByteArray(name + " exactly 5 minutes").constData()) << type << 300 << false;
        // Minute boundaries count, not elapsed time: 5 min 55 s from a full minute crosses five.
        QTest::newRow(QByteArray(name + " 5 min 55 s").constData()) << type << 355 << false;
        QTest::newRow(QByteArray(name + " 6 minutes").constData()) << type << 360 << true;
        QTest::newRow(QByteArray(name + " reboot 10 minutes later").constData()) << type << 600 << true;
        QTest::newRow(QByteArray(name + " 10 minutes earlier").constData()) << type << -600 << true;
    }
}

void TestNetDevice::lastBootRule()
{
    QFETCH(qint32, type);
    QFETCH(int, moveSeconds);
    QFETCH(bool, raisesChanged);
    // The boot time comes from the device's row, one day ago.
    const QDateTime before = Clock::now().addDays(-1);
    const qint32 id = mBench->insertRow(type);
    QSqlQuery update(mBench->db());
    QVERIFY(update.prepare(QStringLiteral("Update NetDevices Set LastBoot = ? Where NetDeviceID = ?")));
    update.addBindValue(ToDaySerial(before));
    update.addBindValue(id);
    QVERIFY(update.exec());
    mBench->devices().Refresh();
    NetDevice *device = mBench->devices().Item(NetDevice::KeyFor(id));
    QVERIFY(device);
    QCOMPARE(device->LastBoot(), before);
    // A first good answer (SNMPOK turns true) so that only the boot time can change below.
    device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.6.0"), QString(), kOK);
    QVERIFY(device->SNMPOK());
    QSignalSpy changed(device, &NetDevice::Changed);
    QSignalSpy updates(&mBench->devices(), &NetDevices::UpdateDevice);

    // Uptime that moves the boot time by moveSeconds, an hour later.
    mBench->clock->advanceSeconds(3600);
    const qint64 uptimeSeconds = before.secsTo(Clock::now()) - moveSeconds;
    device->SNMPReply(kSysUpTime, QString::number(uptimeSeconds * 100), kOK);
    const QDateTime moved = before.addSecs(moveSeconds);
    QCOMPARE(device->LastBoot(), moved);
    QCOMPARE(changed.count(), raisesChanged ? 1 : 0);
    QCOMPARE(updates.count(), raisesChanged ? 1 : 0);
    // The device is dirty (SNMPOK changed), so the uptime answer writes the row,
    // drift included.
    mBench->devices().flushPendingSyncs();
    QCOMPARE(FromDaySerial(mBench->row(id).value(QStringLiteral("LastBoot")).toDouble()), moved);
}

void TestNetDevice::uptimeReading_data()
{
    QTest::addColumn<qint32>("type");
    QTest::addColumn<QString>("ticks");
    QTest::addColumn<qint64>("expectedMsecs");
    // Whole seconds, halves to even; the other families keep the fraction.
    QTest::newRow("Windows 123.5 s") << DEVICETYPE_WINDOWS_SERVER << QStringLiteral("12350") << qint64(124000);
    QTest::newRow("Windows 122.5 s") << DEVICETYPE_WINDOWS_SERVER << QStringLiteral("12250") << qint64(122000);
    QTest::newRow("Net-SNMP 122.5 s") << DEVICETYPE_NETSNMP_SERVER << QStringLiteral("12250") << qint64(122000);
    QTest::newRow("Cisco 122.5 s") << DEVICETYPE_CISCO_ROUTER << QStringLiteral("12250") << qint64(122500);
    QTest::newRow("RapidCity 1.23 s") << DEVICETYPE_RAPID_CITY_ROUTER << QStringLiteral("123") << qint64(1230);
    // Above 2^31 hundredths (more than 248 days up) the count is unsigned.
    QTest::newRow("Windows 2^32-1") << DEVICETYPE_WINDOWS_SERVER << QStringLiteral("4294967295")
                                    << qint64(42949673000);
    QTest::newRow("Net-SNMP 3e9") << DEVICETYPE_NETSNMP_SERVER << QStringLiteral("3000000000")
                                  << qint64(30000000000);
    QTest::newRow("Cisco 3e9") << DEVICETYPE_CISCO_ROUTER << QStringLiteral("3000000000") << qint64(30000000000);
    // Answers that are no TimeTicks count: never beyond the counter's range, never a boot in the future.
    QTest::newRow("Cisco 1e300") << DEVICETYPE_CISCO_ROUTER << QStringLiteral("1e300") << qint64(42949672950);
    QTest::newRow("Extreme 1e999") << DEVICETYPE_EXTREME_ROUTER << QStringLiteral("1e999") << qint64(42949672950);
    QTest::newRow("Windows 1e300") << DEVICETYPE_WINDOWS_SERVER << QStringLiteral("1e300") << qint64(42949673000);
    QTest::newRow("Foundry negative") << DEVICETYPE_FOUNDRY_ROUTER << QStringLiteral("-6000") << qint64(0);
    QTest::newRow("Net-SNMP no number") << DEVICETYPE_NETSNMP_SERVER << QStringLiteral("up") << qint64(0);
}

void TestNetDevice::uptimeReading()
{
    QFETCH(qint32, type);
    QFETCH(QString, ticks);
    QFETCH(qint64, expectedMsecs);
    NetDevice *device = mBench->loadDevice(type);
    device->SNMPReply(kSysUpTime, ticks, kOK);
    QCOMPARE(device->LastBoot().msecsTo(Clock::now()), expectedMsecs);
    QVERIFY(device->SNMPOK());
}

void TestNetDevice::dailyMaximum_data()
{
    QTest::addColumn<qint32>("type");
    QTest::addColumn<bool>("tiesTaken");
    QTest::newRow("Cisco") << DEVICETYPE_CISCO_ROUTER << true;
    QTest::newRow("Foundry") << DEVICETYPE_FOUNDRY_ROUTER << true;
    QTest::newRow("RapidCity") << DEVICETYPE_RAPID_CITY_ROUTER << true;
    QTest::newRow("Extreme") << DEVICETYPE_EXTREME_ROUTER << true;
    QTest::newRow("Windows") << DEVICETYPE_WINDOWS_SERVER << false;
    QTest::newRow("Net-SNMP") << DEVICETYPE_NETSNMP_SERVER << false;
}

void TestNetDevice::dailyMaximum()
{
    QFETCH(qint32, type);
    QFETCH(bool, tiesTaken);
    mBench->clock->set(QDateTime(QDate(2026, 3, 14), QTime(23, 50)));
    NetDevice *device = mBench->loadDevice(type);

    DeviceBench::feedLoad(device, 50);
    QCOMPARE(device->CurrentLoad(), qint16(50));
    QCOMPARE(device->MaxLoadToday(), qint16(50));
    const QDateTime first = Clock::now();
    QCOMPARE(device->MaxLoadTime(), first);

    mBench->clock->advanceSeconds(60);
    DeviceBench::feedLoad(device, 30);
    QCOMPARE(device->MaxLoadToday(), qint16(50));
    QCOMPARE(device->MaxLoadTime(), first);

    // A tie: taken (time moves) or not, by family.
    mBench->clock->advanceSeconds(60);
    DeviceBench::feedLoad(device, 50);
    QCOMPARE(device->MaxLoadToday(), qint16(50));
    QCOMPARE(device->MaxLoadTime(), tiesTaken ? Clock::now() : first);

    // After midnight the first load update starts a new day, even below yesterday's maximum.
    mBench->clock->set(QDateTime(QDate(2026, 3, 15), QTime(0, 5)));
    QCOMPARE(device->MaxLoadToday(), qint16(50)); // no reset without a load update
    DeviceBench::feedLoad(device, 20);
    QCOMPARE(device->MaxLoadToday(), qint16(20));
    QCOMPARE(device->MaxLoadTime(), Clock::now());
}

void TestNetDevice::failureStep()
{
    QFETCH(qint32, type);
    NetDevice *device = mBench->loadDevice(type);
    DeviceBench::feedLoad(device, 40);
    QCOMPARE(device->CurrentLoad(), qint16(40));
    QVERIFY(device->SNMPOK());

    device->SNMPReply(DeviceBench::loadObject(type), QString(), QStringLiteral("Timeout"));
    QCOMPARE(device->LastError(), QStringLiteral("127.0.0.1 is not responding to SNMP Queries :Timeout"));
    QVERIFY(!device->SNMPOK());
    QVERIFY(!device->Active());
    // Every family, Net-SNMP included, reports unknown: no made-up load.
    QCOMPARE(device->CurrentLoad(), qint16(-1));
    // The maximum never takes -1.
    QCOMPARE(device->MaxLoadToday(), qint16(40));
    // The sample is written whatever the state: unknown, drawn as a gap.
    QCOMPARE(sampleAfterAMinute(device), -1);

    // The next good answer of any kind clears the error.
    device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.6.0"), QStringLiteral("here"), kOK);
    QVERIFY(device->SNMPOK());
    QCOMPARE(device->LastError(), QString());
}

void TestNetDevice::invalidLoad_data()
{
    // Every family against answers that are no number from 0 to 100 (for
    // the Net-SNMP family, no idle time from 0 to 100).
    QTest::addColumn<qint32>("type");
    QTest::addColumn<SnmpValue>("value");
    const QList<std::pair<const char *, SnmpValue>> values = {
        {"INTEGER -5", SnmpValue(QStringLiteral("-5"), -5)},
        {"INTEGER 2^31-1", SnmpValue(QStringLiteral("2147483647"), 2147483647.0)},
        {"Gauge32 101", SnmpValue(QStringLiteral("101"), 101)},
        {"IpAddress", SnmpValue::notNumber(QStringLiteral("10.0.0.1"))},
        {"Opaque float", SnmpValue::notNumber(QStringLiteral("9F 78 04 42 B4 00 00"))},
        {"text without a number", SnmpValue(QStringLiteral("busy"))},
        {"empty text", SnmpValue(QString())},
        {"text -0.6", SnmpValue(QStringLiteral("-0.6"))},
        {"text 100.4", SnmpValue(QStringLiteral("100.4"))},
    };
    const QList<std::pair<const char *, qint32>> families = {
        {"Cisco", DEVICETYPE_CISCO_ROUTER},         {"Windows", DEVICETYPE_WINDOWS_SERVER},
        {"Net-SNMP", DEVICETYPE_NETSNMP_SERVER},    {"Foundry", DEVICETYPE_FOUNDRY_ROUTER},
        {"RapidCity", DEVICETYPE_RAPID_CITY_ROUTER}, {"Extreme", DEVICETYPE_EXTREME_ROUTER},
    };
    for (const auto &[family, type] : families) {
        for (const auto &[name, value] : values)
            QTest::addRow("%s, %s", family, name) << type << value;
    }
}

void TestNetDevice::invalidLoad()
{
    QFETCH(qint32, type);
    QFETCH(SnmpValue, value);
    NetDevice *device = mBench->loadDevice(type);
    DeviceBench::feedLoad(device, 40);
    QVERIFY(device->SNMPOK());

    if (type == DEVICETYPE_WINDOWS_SERVER)
        device->Poll();
    const qsizetype sent = mBench->snmp.sent.size();
    device->SNMPReply(DeviceBench::loadObject(type), value, kOK);
    QVERIFY2(device->LastError().startsWith(QStringLiteral("127.0.0.1 gave an invalid answer for ")),
             qPrintable(device->LastError()));
    QVERIFY(!device->SNMPOK());
    // As after any failed answer, the load is unknown.
    const qint16 expected = -1;
    QCOMPARE(device->CurrentLoad(), expected);
    QCOMPARE(device->MaxLoadToday(), qint16(40));
    // A Windows walk goes no further than the bad row.
    QCOMPARE(mBench->snmp.sent.size(), sent);

    // The sample written is the state's, never the answer's number.
    QCOMPARE(sampleAfterAMinute(device), int(expected));

    // A good load afterwards is taken as always.
    DeviceBench::feedLoad(device, 25);
    QCOMPARE(device->CurrentLoad(), qint16(25));
    QVERIFY(device->SNMPOK());
    QVERIFY(device->LastError().isEmpty());
}

void TestNetDevice::ping()
{
    NetDevice *device = mBench->loadDevice(DEVICETYPE_EXTREME_ROUTER);
    QSignalSpy changed(device, &NetDevice::Changed);
    device->ICMPReply(0, kOK);
    QVERIFY(device->ICMPOK());
    QCOMPARE(device->ResponseTimeString(), QStringLiteral("0 ms"));
    QCOMPARE(changed.count(), 1); // the time was 0 already

    device->ICMPReply(0, QStringLiteral("Destination host unreachable"));
    QVERIFY(!device->ICMPOK());
    QCOMPARE(device->ResponseTime(), qint16(-1));
    QCOMPARE(device->ResponseTimeString(), QStringLiteral("Destination host unreachable"));

    // An answered ping of a changed device writes its row.
    device->setIP(QStringLiteral("127.0.0.2"));
    device->ICMPReply(12, kOK);
    QCOMPARE(device->ResponseTimeString(), QStringLiteral("12 ms"));
    QTRY_COMPARE(mBench->row(device->ID()).value(QStringLiteral("IP")).toString(), QStringLiteral("127.0.0.2"));
}

void TestNetDevice::ciscoRevisedColumn()
{
    auto *device = qobject_cast<CiscoRouter *>(mBench->loadDevice(DEVICETYPE_CISCO_ROUTER));
    QVERIFY(device);
    device->Poll();
    QCOMPARE(mBench->snmp.requests.size(), 3);
    QCOMPARE(mBench->snmp.requests.at(0).kind, SnmpRequest::GetNext);
    QCOMPARE(mBench->snmp.requests.at(0).oid, CiscoRouter::CPUTotal5minRev);
    QCOMPARE(mBench->snmp.requests.at(1).kind, SnmpRequest::GetNext);
    QCOMPARE(mBench->snmp.requests.at(1).oid, QStringLiteral("1.3.6.1.4.1.9.9.109.1.1.1.1.5."));
    QCOMPARE(mBench->snmp.requests.at(2).kind, SnmpRequest::Get);
    QCOMPARE(mBench->snmp.requests.at(2).oid, CiscoRouter::AvgBusy5);

    // A two-switch stack: every row of the revised column counts.
    QMap<QString, QString> mib = {
        {QStringLiteral("1.3.6.1.4.1.9.9.109.1.1.1.1.5.1"), QStringLiteral("7")},
        {QStringLiteral("1.3.6.1.4.1.9.9.109.1.1.1.1.8.1"), QStringLiteral("8")},
        {QStringLiteral("1.3.6.1.4.1.9.9.109.1.1.1.1.8.1000"), QStringLiteral("4")},
        {CiscoRouter::AvgBusy5, QStringLiteral("11")},
    };
    mBench->snmp.answerFrom(mib, 0);
    QCOMPARE(device->LoadOID(), QStringLiteral("1.3.6.1.4.1.9.9.109.1.1.1.1.8.1"));
    QCOMPARE(device->CurrentLoad(), qint16(8)); // the first row, until the walk is in
    mBench->snmp.serve(mib);
    QCOMPARE(device->CurrentLoad(), qint16(6)); // the other answers are ignored
    QCOMPARE(device->Processors(), qint16(2));
    qint16 second = 2;
    QCOMPARE(device->ProcessorLoad(second), qint16(4));

    // Later polls walk the column alone.
    device->Poll();
    QCOMPARE(mBench->snmp.requests.size(), 1);
    QCOMPARE(mBench->snmp.requests.first().kind, SnmpRequest::GetBulk);
    QCOMPARE(mBench->snmp.requests.first().oid, CiscoRouter::CPUTotal5minRev);
    mib[QStringLiteral("1.3.6.1.4.1.9.9.109.1.1.1.1.8.1000")] = QStringLiteral("10");
    mBench->snmp.serve(mib);
    QCOMPARE(device->CurrentLoad(), qint16(9));
}

void TestNetDevice::ciscoAvgBusyOnly()
{
    auto *device = qobject_cast<CiscoRouter *>(mBench->loadDevice(DEVICETYPE_CISCO_ROUTER));
    device->Poll();
    // The get-nexts run past both columns and land on unrelated objects.
    QMap<QString, QString> mib = {
        {CiscoRouter::AvgBusy5, QStringLiteral("23")},
        {QStringLiteral("1.3.6.1.4.1.9.9.200.1.1"), QStringLiteral("x")},
    };
    mBench->snmp.answer(0, QStringLiteral("1.3.6.1.4.1.9.9.200.1.1"), QStringLiteral("x"));
    QCOMPARE(device->LoadOID(), QString());
    mBench->snmp.answer(0, QStringLiteral("1.3.6.1.4.1.9.9.200.1.1"), QStringLiteral("x"));
    mBench->snmp.serve(mib);
    QCOMPARE(device->LoadOID(), CiscoRouter::AvgBusy5);
    QCOMPARE(device->CurrentLoad(), qint16(23));
}

void TestNetDevice::ciscoRounding_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<qint16>("load");
    QTest::newRow("37.5") << QStringLiteral("37.5") << qint16(38);
    QTest::newRow("36.5") << QStringLiteral("36.5") << qint16(36);
    // An answer that is no load leaves it unknown.
    QTest::newRow("text") << QStringLiteral("busy") << qint16(-1);
    QTest::newRow("leading number") << QStringLiteral("42 percent") << qint16(42);
    QTest::newRow("2.5") << QStringLiteral("2.5") << qint16(2);
    QTest::newRow("blank then number") << QStringLiteral("  7") << qint16(7);
    QTest::newRow("exponent") << QStringLiteral("1.5e1") << qint16(15);
    QTest::newRow("huge") << QStringLiteral("99999999999999999999") << qint16(-1);
    QTest::newRow("beyond a double") << QStringLiteral("1e999") << qint16(-1);
    QTest::newRow("empty") << QString() << qint16(-1);
}

void TestNetDevice::ciscoRounding()
{
    QFETCH(QString, value);
    QFETCH(qint16, load);
    NetDevice *device = mBench->loadDevice(DEVICETYPE_CISCO_ROUTER);
    device->SNMPReply(CiscoRouter::AvgBusy5, value, kOK);
    QCOMPARE(device->CurrentLoad(), load);
}

void TestNetDevice::ciscoLateFailure()
{
    // A router that has avgBusy5 and refuses the other two discovery requests
    // keeps the load it found, whatever order the answers come in.
    auto *device = qobject_cast<CiscoRouter *>(mBench->loadDevice(DEVICETYPE_CISCO_ROUTER));
    device->Poll();
    mBench->snmp.answer(2, CiscoRouter::AvgBusy5, QStringLiteral("15"));
    QCOMPARE(device->CurrentLoad(), qint16(15));
    mBench->snmp.answer(0, CiscoRouter::CPUTotal5minRev, QString(), QStringLiteral("No Such Object"));
    mBench->snmp.answerEndOfView(0, SnmpControl::ReplyCodeNoSuchObject);
    QCOMPARE(device->CurrentLoad(), qint16(15));
    QVERIFY(device->SNMPOK());
    QCOMPARE(device->LastError(), QString());
    QCOMPARE(device->LoadOID(), CiscoRouter::AvgBusy5);
    // A failure of the chosen object still makes the load unknown.
    device->Poll();
    const qsizetype get = mBench->snmp.find(CiscoRouter::AvgBusy5);
    QVERIFY(get >= 0);
    mBench->snmp.answer(get, CiscoRouter::AvgBusy5, QString(), QStringLiteral("Timeout"));
    QCOMPARE(device->CurrentLoad(), qint16(-1));
    QVERIFY(!device->SNMPOK());
}

void TestNetDevice::ciscoNoLoadObject()
{
    // A router that answers none of the three keeps asking all three, and a
    // failed answer never chooses the load object.
    auto *device = qobject_cast<CiscoRouter *>(mBench->loadDevice(DEVICETYPE_CISCO_ROUTER));
    device->Poll();
    QCOMPARE(mBench->snmp.requests.size(), 3);
    mBench->snmp.answer(2, CiscoRouter::AvgBusy5, QString(), QStringLiteral("No Such Object"));
    mBench->snmp.answer(1, CiscoRouter::CPUTotal5min, QString(), QStringLiteral("No Such Object"));
    mBench->snmp.answer(0, CiscoRouter::CPUTotal5minRev, QString(), QStringLiteral("No Such Object"));
    QCOMPARE(device->LoadOID(), QString());
    QCOMPARE(device->CurrentLoad(), qint16(-1));
    QVERIFY(!device->SNMPOK());
    device->Poll();
    QCOMPARE(mBench->snmp.requests.size(), 3);

    // Once chosen, a rediscovery keeps it: its poll sends the one get.
    mBench->snmp.answer(2, CiscoRouter::AvgBusy5, QStringLiteral("5"));
    mBench->snmp.requests.clear();
    device->ReDiscover();
    QCOMPARE(device->LoadOID(), CiscoRouter::AvgBusy5);
    QCOMPARE(mBench->snmp.requests.size(), 2);
    QCOMPARE(mBench->snmp.requests.at(0).oid, kSysObjectID);
    QCOMPARE(mBench->snmp.requests.at(1).oid, CiscoRouter::AvgBusy5);
}

void TestNetDevice::storedLoadChangedOnce()
{
    NetDevice *device = mBench->loadDevice(DEVICETYPE_CISCO_ROUTER);
    device->SNMPReply(CiscoRouter::AvgBusy5, QStringLiteral("50"), kOK); // also SNMPOK and LastError
    QSignalSpy changed(device, &NetDevice::Changed);
    const QDateTime first = device->MaxLoadTime();
    mBench->clock->advanceSeconds(60);
    device->SNMPReply(CiscoRouter::AvgBusy5, QStringLiteral("50"), kOK);
    QCOMPARE(changed.count(), 0);
    // An unchanged load does not run the daily maximum at all.
    QCOMPARE(device->MaxLoadTime(), first);
    device->SNMPReply(CiscoRouter::AvgBusy5, QStringLiteral("51"), kOK);
    QCOMPARE(changed.count(), 1);
}

void TestNetDevice::windowsAverage_data()
{
    QTest::addColumn<QStringList>("loads");
    QTest::addColumn<qint16>("average");
    QTest::newRow("10 and 21") << QStringList{QStringLiteral("10"), QStringLiteral("21")} << qint16(16);
    QTest::newRow("10 and 20") << QStringList{QStringLiteral("10"), QStringLiteral("20")} << qint16(15);
    QTest::newRow("one row") << QStringList{QStringLiteral("37")} << qint16(37);
}

void TestNetDevice::windowsAverage()
{
    QFETCH(QStringList, loads);
    QFETCH(qint16, average);
    NetDevice *device = mBench->loadDevice(DEVICETYPE_WINDOWS_SERVER);
    QMap<QString, QString> mib;
    for (qsizetype i = 0; i < loads.size(); ++i)
        mib.insert(WindowsServer::ProcessorLoadColumn + QString::number(i + 1), loads.at(i));
    mib.insert(QStringLiteral("1.3.6.1.2.1.25.3.4.1.1.1"), QStringLiteral("1"));
    device->Poll();
    mBench->snmp.serve(mib);
    QCOMPARE(device->Processors(), qint16(loads.size()));
    QCOMPARE(device->CurrentLoad(), average);
    QCOMPARE(device->MaxLoadToday(), average);
    device->ICMPReply(1, kOK);
    QVERIFY(device->Active());
    // Each walk costs one get-next per processor plus one.
    QCOMPARE(mBench->snmp.sent.size(), loads.size() + 1);

    // The count is stored with the row and read back.
    mBench->devices().flushPendingSyncs();
    mBench->devices().Sync();
    QCOMPARE(mBench->row(device->ID()).value(QStringLiteral("Processors")).toInt(), int(loads.size()));
    mBench->devices().Refresh();
    QCOMPARE(mBench->devices().Item(1)->Processors(), qint16(loads.size()));
}

void TestNetDevice::windowsEveryProcessorCounts()
{
    // A 32-processor host (an ESXi server): every row counts. The first 19
    // processors at 17 %, the other 13 at 7 %: the mean is 13 %, where the
    // first 19 alone would say 17 %.
    NetDevice *device = mBench->loadDevice(DEVICETYPE_WINDOWS_SERVER);
    QMap<QString, QString> mib;
    for (int i = 1; i <= 32; ++i)
        mib.insert(WindowsServer::ProcessorLoadColumn + QString::number(i), QString::number(i <= 19 ? 17 : 7));
    mib.insert(QStringLiteral("1.3.6.1.2.1.25.3.4.1.1.1"), QStringLiteral("1"));
    device->Poll();
    mBench->snmp.serve(mib);
    // One get-next per row, and the one that leaves the column.
    QCOMPARE(mBench->snmp.sent.size(), 33);
    QVERIFY(mBench->snmp.requests.isEmpty());
    QVERIFY(device->SNMPOK());
    QCOMPARE(device->Processors(), qint16(32));
    QCOMPARE(device->CurrentLoad(), qint16(13));
    qint16 last = 32;
    QCOMPARE(device->ProcessorLoad(last), qint16(7));
    QCOMPARE(last, qint16(32));
    qint16 beyond = 33;
    QCOMPARE(device->ProcessorLoad(beyond), qint16(-1));
    mBench->devices().Sync();
    QCOMPARE(mBench->row(device->ID()).value(QStringLiteral("Processors")).toInt(), 32);
    // Read back, the device knows its 32 processors before the next walk.
    mBench->devices().Refresh();
    QCOMPARE(mBench->devices().Item(1)->Processors(), qint16(32));
}

void TestNetDevice::windowsProcessorLoadLimits()
{
    NetDevice *device = mBench->loadDevice(DEVICETYPE_WINDOWS_SERVER);
    device->Poll();
    device->SNMPReply(WindowsServer::ProcessorLoadColumn + QStringLiteral("1"), QStringLiteral("33"), kOK);
    // A processor the host has not reported has no load; the argument is
    // only limited to the rows a device may keep.
    qint16 processor = 25;
    QCOMPARE(device->ProcessorLoad(processor), qint16(-1));
    QCOMPARE(processor, qint16(25));
    processor = qint16(WindowsServer::MaxProcessors + 1);
    QCOMPARE(device->ProcessorLoad(processor), qint16(-1));
    QCOMPARE(processor, WindowsServer::MaxProcessors);
    processor = 1;
    QCOMPARE(device->ProcessorLoad(processor), qint16(33));
    processor = -4;
    device->ProcessorLoad(processor);
    QCOMPARE(processor, qint16(0));
}

void TestNetDevice::windowsWalkFailure()
{
    NetDevice *device = mBench->loadDevice(DEVICETYPE_WINDOWS_SERVER);
    DeviceBench::feedLoad(device, 30);
    QCOMPARE(device->CurrentLoad(), qint16(30));
    QSignalSpy changed(device, &NetDevice::Changed);
    device->Poll();
    device->SNMPReply(WindowsServer::ProcessorLoadColumn, QString(), QStringLiteral("Timeout"));
    QCOMPARE(device->CurrentLoad(), qint16(-1));
    QCOMPARE(device->Processors(), qint16(1));
    qint16 processor = 1;
    QCOMPARE(device->ProcessorLoad(processor), qint16(-1));
}

void TestNetDevice::windowsWalkAfterFailureAveragesOnlyReadLoads()
{
    // Two processors at 30 and 50; a poll fails; the next walk has read
    // processor 1 only: the load is that reading, not an average with the
    // unknown -1 of processor 2.
    NetDevice *device = mBench->loadDevice(DEVICETYPE_WINDOWS_SERVER);
    QMap<QString, QString> mib{{WindowsServer::ProcessorLoadColumn + QStringLiteral("1"), QStringLiteral("30")},
                               {WindowsServer::ProcessorLoadColumn + QStringLiteral("2"), QStringLiteral("50")},
                               {QStringLiteral("1.3.6.1.2.1.25.3.4.1.1.1"), QStringLiteral("1")}};
    device->Poll();
    mBench->snmp.serve(mib);
    QCOMPARE(device->CurrentLoad(), qint16(40));
    device->Poll();
    mBench->snmp.answer(0, WindowsServer::ProcessorLoadColumn, QString(), QStringLiteral("Timeout"));
    QCOMPARE(device->CurrentLoad(), qint16(-1));
    device->Poll();
    mBench->snmp.serve(mib, 1);
    QCOMPARE(device->CurrentLoad(), qint16(30));
    mBench->snmp.serve(mib);
    QCOMPARE(device->CurrentLoad(), qint16(40));
}

void TestNetDevice::windowsNoProcessorTable()
{
    NetDevice *device = mBench->loadDevice(DEVICETYPE_WINDOWS_SERVER);
    device->ICMPReply(1, kOK);
    device->Poll();
    device->SNMPReply(QStringLiteral("1.3.6.1.2.1.25.4.2.1.1.1"), QStringLiteral("1"), kOK);
    QCOMPARE(device->Processors(), qint16(0));
    QCOMPARE(device->CurrentLoad(), qint16(-1));
    QVERIFY(!device->Active());
}

void TestNetDevice::windowsReleaseNaming_data()
{
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Version 5.1 before Windows 2000")
        << QStringLiteral("Windows NT Workstation") << QStringLiteral("Hardware x86 - Software: Windows 2000 Version 5.1")
        << QStringLiteral("Windows XP Workstation");
    QTest::newRow("Version 5.2") << QStringLiteral("Windows NT Server") << QStringLiteral("Windows Version 5.2")
                                 << QStringLiteral("Windows 2003 Server");
    QTest::newRow("Windows 2000") << QStringLiteral("Windows NT Server") << QStringLiteral("Windows 2000 Version 5.0")
                                  << QStringLiteral("Windows 2000 Server");
    QTest::newRow("case matters") << QStringLiteral("Windows NT Server") << QStringLiteral("version 5.1")
                                  << QStringLiteral("Windows NT Server");
    QTest::newRow("not a Windows vendor") << QStringLiteral("Microsoft Windows NT") << QStringLiteral("Version 5.1")
                                          << QStringLiteral("Microsoft Windows NT");
}

void TestNetDevice::windowsReleaseNaming()
{
    QFETCH(QString, vendor);
    QFETCH(QString, description);
    QFETCH(QString, expected);
    NetDevice *device = mBench->loadDevice(DEVICETYPE_WINDOWS_SERVER, QStringLiteral("127.0.0.1"), vendor);
    QCOMPARE(device->Vendor(), vendor);
    QSignalSpy updates(&mBench->devices(), &NetDevices::UpdateDevice);
    device->SNMPReply(kSysDescr, description, kOK);
    QCOMPARE(device->Vendor(), expected);
    QCOMPARE(device->SysDescription(), description);
    QVERIFY(updates.count() >= 1);
    // The same description again still asks the window to redraw.
    const int before = updates.count();
    device->SNMPReply(kSysDescr, description, kOK);
    QCOMPARE(updates.count(), before + 1);
}

void TestNetDevice::netSnmpLoad_data()
{
    QTest::addColumn<QString>("idle");
    QTest::addColumn<qint16>("load");
    QTest::newRow("97") << QStringLiteral("97") << qint16(3);
    QTest::newRow("100") << QStringLiteral("100") << qint16(0);
    // No idle time: the load is unknown.
    QTest::newRow("no number") << QStringLiteral("idle") << qint16(-1);
    QTest::newRow("half") << QStringLiteral("97.5") << qint16(2);
}

void TestNetDevice::netSnmpLoad()
{
    QFETCH(QString, idle);
    QFETCH(qint16, load);
    NetDevice *device = mBench->loadDevice(DEVICETYPE_NETSNMP_SERVER);
    QCOMPARE(device->CurrentLoad(), qint16(-1));
    device->SNMPReply(NetSNMPServer::CpuIdle, idle, kOK);
    QCOMPARE(device->CurrentLoad(), load);
    qint16 processor = 7;
    QCOMPARE(device->ProcessorLoad(processor), load);
}

void TestNetDevice::netSnmpLoadFollowsEveryAnswer()
{
    // The grid row follows every load the host reports, not only new maxima:
    // loads of 63, 19 and 40 % each update the row once.
    NetDevice *device = mBench->loadDevice(DEVICETYPE_NETSNMP_SERVER);
    device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.6.0"), QStringLiteral("here"), kOK); // the agent answers
    QSignalSpy changed(device, &NetDevice::Changed);
    QSignalSpy updates(&mBench->devices(), &NetDevices::UpdateDevice);
    const QList<std::pair<const char *, qint16>> answers = {{"37", 63}, {"81", 19}, {"60", 40}};
    int expected = 0;
    for (const auto &[idle, load] : answers) {
        device->SNMPReply(NetSNMPServer::CpuIdle, QString::fromLatin1(idle), kOK);
        ++expected;
        QCOMPARE(device->CurrentLoad(), load);
        QCOMPARE(changed.count(), expected);
        QCOMPARE(updates.count(), expected);
        QVERIFY(device->DirtyFlag());
    }
    QCOMPARE(device->MaxLoadToday(), qint16(63));
    // The same load again changes nothing.
    device->SNMPReply(NetSNMPServer::CpuIdle, QStringLiteral("60"), kOK);
    QCOMPARE(changed.count(), expected);
    // A later equal maximum keeps the time it was first reached.
    const QDateTime firstPeak = device->MaxLoadTime();
    mBench->clock->advanceSeconds(30);
    device->SNMPReply(NetSNMPServer::CpuIdle, QStringLiteral("37"), kOK);
    QCOMPARE(device->MaxLoadTime(), firstPeak);
}

void TestNetDevice::netSnmpReading_data()
{
    // What a Net-SNMP agent answers at two polls a poll interval apart, and
    // the load after each.
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<qint16>("firstLoad");
    QTest::addColumn<qint16>("secondLoad");
    const QString user = QStringLiteral("1.3.6.1.4.1.2021.11.9.0=");
    const QString system = QStringLiteral("1.3.6.1.4.1.2021.11.10.0=");
    const QString idle = QStringLiteral("1.3.6.1.4.1.2021.11.11.0=");
    const QStringList allZero = {user + u'0', system + u'0', idle + u'0'};
    // Between the polls: user +300, system +100, idle +500 across the 2^32
    // wrap, wait +0, kernel +99000 (not counted): 400 busy of 900, 44 %.
    const QStringList before = netSnmpCounters(1000, 500, 4294967000U, 100, 1000);
    const QStringList after = netSnmpCounters(1300, 600, 204, 100, 100000);

    QTest::newRow("100 - ssCpuIdle") << QStringList{user + u'6', system + u'3', idle + QStringLiteral("91")}
                                     << QStringList{user + u'6', system + u'3', idle + QStringLiteral("80")}
                                     << qint16(9) << qint16(20);
    QTest::newRow("ssCpuIdle without user and system")
        << QStringList{idle + QStringLiteral("70")} << QStringList{idle + QStringLiteral("70")} << qint16(30)
        << qint16(30);
    QTest::newRow("all zero, no counters") << allZero << allZero << qint16(-1) << qint16(-1);
    QTest::newRow("no ssCpuIdle: counters with a wrap") << before << after << qint16(-1) << qint16(44);
    QTest::newRow("all zero: counters") << (allZero + before) << (allZero + after) << qint16(-1) << qint16(44);
    QTest::newRow("counters that did not move") << before << before << qint16(-1) << qint16(-1);
}

void TestNetDevice::netSnmpReading()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(qint16, firstLoad);
    QFETCH(qint16, secondLoad);
    mBench->snmp.missingAsNoSuchObject = true;
    NetDevice *device = mBench->loadDevice(DEVICETYPE_NETSNMP_SERVER);

    // The first tick rediscovers the host and polls it.
    QMap<QString, QString> mib = mibOf(first);
    mBench->clock->advanceSeconds(20);
    mBench->devices().Tick();
    mBench->snmp.serve(mib);
    mBench->icmp.requests.clear(); // the ping is not the point here
    QCOMPARE(device->CurrentLoad(), firstLoad);
    QVERIFY(device->SNMPOK());

    mib = mibOf(second);
    mBench->clock->set(device->NextPoll().addSecs(1));
    mBench->devices().Tick();
    QVERIFY(!mBench->snmp.requests.isEmpty());
    mBench->snmp.serve(mib);
    QCOMPARE(device->CurrentLoad(), secondLoad);
    QVERIFY(device->SNMPOK());
    QCOMPARE(device->Processors(), qint16(1));
    // ssCpuRawKernel is never asked for.
    for (const SnmpRequest &request : std::as_const(mBench->snmp.sent))
        QVERIFY(request.oid != QStringLiteral("1.3.6.1.4.1.2021.11.55.0"));
}

void TestNetDevice::familyFallback_data()
{
    // Families whose design object the agent does not have: the other
    // sources of the family's profile give the load.
    QTest::addColumn<qint32>("type");
    QTest::addColumn<QStringList>("objects");
    QTest::addColumn<qint16>("processors");
    QTest::addColumn<qint16>("load");
    // ICX: snAgentCpuUtil100thPercent rows by slot, processor and interval;
    // only the 300-second interval counts: 8 % and 4 %.
    const QString icx = QStringLiteral("1.3.6.1.4.1.1991.1.1.2.11.1.1.6.");
    QTest::newRow("Foundry: ICX rows") << DEVICETYPE_FOUNDRY_ROUTER
                                       << QStringList{icx + QStringLiteral("1.1.1=3000"),
                                                      icx + QStringLiteral("1.1.60=2000"),
                                                      icx + QStringLiteral("1.1.300=800"),
                                                      icx + QStringLiteral("2.1.1=100"),
                                                      icx + QStringLiteral("2.1.300=400")}
                                       << qint16(2) << qint16(6);
    // VOSS: rcKhiSlotCpu5MinAve per slot.
    const QString voss = QStringLiteral("1.3.6.1.4.1.2272.1.85.10.1.1.3.");
    QTest::newRow("RapidCity: VOSS slots")
        << DEVICETYPE_RAPID_CITY_ROUTER << QStringList{voss + QStringLiteral("1=10"), voss + QStringLiteral("2=21")}
        << qint16(2) << qint16(16);
    QTest::newRow("Extreme: ExtremeXOS total")
        << DEVICETYPE_EXTREME_ROUTER << QStringList{QStringLiteral("1.3.6.1.4.1.1916.1.32.1.2.0=7")} << qint16(1)
        << qint16(7);
}

void TestNetDevice::familyFallback()
{
    QFETCH(qint32, type);
    QFETCH(QStringList, objects);
    QFETCH(qint16, processors);
    QFETCH(qint16, load);
    const auto asked = [this](const QString &oid) {
        return std::any_of(mBench->snmp.sent.cbegin(), mBench->snmp.sent.cend(),
                           [&oid](const SnmpRequest &request) { return request.oid == oid; });
    };
    mBench->snmp.missingAsNoSuchObject = true;
    NetDevice *device = mBench->loadDevice(type);
    QSignalSpy changed(device, &NetDevice::Changed);
    QMap<QString, QString> mib = mibOf(objects);
    device->Poll();
    mBench->snmp.serve(mib);
    QVERIFY(asked(DeviceBench::loadObject(type)));
    QCOMPARE(device->CurrentLoad(), load);
    QCOMPARE(device->Processors(), processors);
    QVERIFY(device->SNMPOK());
    QCOMPARE(device->DeviceType(), type);
    QVERIFY(changed.count() > 0);

    // Every poll asks for the family's object first: an agent that has it
    // again is read the design's way.
    mBench->snmp.sent.clear();
    device->Poll();
    QCOMPARE(mBench->snmp.requests.size(), 1);
    QCOMPARE(mBench->snmp.requests.first().oid, DeviceBench::loadObject(type));
    mBench->snmp.serve(mib);
    QCOMPARE(device->CurrentLoad(), load);

    // Once that source gives nothing either, the load is unknown; the poll
    // after asks for the family's own object again.
    QMap<QString, QString> none;
    device->Poll();
    mBench->snmp.serve(none);
    QCOMPARE(device->CurrentLoad(), qint16(-1));
    QCOMPARE(device->Processors(), qint16(1));
    QVERIFY(device->SNMPOK());
    mBench->snmp.sent.clear();
    device->Poll();
    QVERIFY(asked(DeviceBench::loadObject(type)));
    mBench->snmp.serve(none);
    // The family's object answering again is read as always.
    DeviceBench::feedLoad(device, 33);
    QCOMPARE(device->CurrentLoad(), qint16(33));
    QCOMPARE(device->Processors(), qint16(1));
}

void TestNetDevice::singleObjectRouterLoad()
{
    // A RapidCity that answers its load object; one get per poll.
    NetDevice *device = mBench->loadDevice(DEVICETYPE_RAPID_CITY_ROUTER);
    device->Poll();
    QCOMPARE(mBench->snmp.requests.size(), 1);
    QCOMPARE(mBench->snmp.requests.first().kind, SnmpRequest::Get);
    QCOMPARE(mBench->snmp.requests.first().oid, QStringLiteral("1.3.6.1.4.1.2272.1.1.20.0"));
    mBench->snmp.answer(0, QStringLiteral("1.3.6.1.4.1.2272.1.1.20.0"), QStringLiteral("12"));
    QCOMPARE(device->CurrentLoad(), qint16(12));
    QCOMPARE(device->MaxLoadToday(), qint16(12));

    // One that does not know it fails every poll but the system group still answers.
    NetDevice *extreme = mBench->loadDevice(DEVICETYPE_EXTREME_ROUTER);
    extreme->ReDiscover();
    QMap<QString, QString> mib = {{kSysObjectID, QStringLiteral("1.3.6.1.4.1.1916.2.1")}};
    mBench->snmp.requests.removeIf([extreme](const SnmpRequest &r) { return r.tag != extreme->Key(); });
    mBench->snmp.answer(mBench->snmp.find(QStringLiteral("1.3.6.1.4.1.1916.1.1.1.28.0")),
                        QStringLiteral("1.3.6.1.4.1.1916.1.1.1.28.0"), QString(), QStringLiteral("No Such Object"));
    QCOMPARE(extreme->CurrentLoad(), qint16(-1));
    QVERIFY(!extreme->SNMPOK());
    mBench->snmp.serve(mib, 1);
    QVERIFY(extreme->SNMPOK());
    QCOMPARE(extreme->SysObjectID(), QStringLiteral("1.3.6.1.4.1.1916.2.1"));
}

QTEST_GUILESS_MAIN(TestNetDevice)
#include "tst_netdevice.moc"
