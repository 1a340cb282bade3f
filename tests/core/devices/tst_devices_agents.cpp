// Every device family against a real agent on loopback: enrolled with Add,
// driven by ticks of the manual clock through the real SNMP and ICMP controls,
// and checked against what the agent serves and what lands in the database.
#include "support/agentapplication.h"
#include "support/manualclock.h"
#include "core/app/application.h"
#include "core/settings/settings.h"
#include "core/common/clock.h"
#include "core/common/commonfunctions.h"
#include "core/devices/ciscorouter.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/devices/netsnmpserver.h"
#include "core/devices/windowsserver.h"
#include "core/storage/discoverydb.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"
#include "support/testagents.h"
#include "support/testenvironment.h"

#include <QHash>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <memory>

namespace {

// chainDone treats an OK answer for this object as the end of the system-group walk that Add
// starts.
const QString kSysUpTime = QStringLiteral("1.3.6.1.2.1.1.3.0");

// One enrolment pairs an agent family with the device type it is added as. The name labels failure
// messages, and expectedLoad is the load percentage that agent's served values should give.
struct Enrolment
{
    TestAgents::Family family;
    qint32 type;
    const char *name;
    int expectedLoad;
};

// Order matters: everyFamily matches enrolled devices to these rows by position. It also reads
// enrolled.at(0) as the process-MIB Cisco, at(1) as the avgBusy5 Cisco and at(2) as the Windows
// host.
const Enrolment kEnrolments[] = {
    {TestAgents::CiscoProcess, DEVICETYPE_CISCO_ROUTER, "Cisco 3750", 25},  // cpmCPUTotal5minRev.1
    {TestAgents::CiscoAvgBusy, DEVICETYPE_CISCO_ROUTER, "Cisco avgBusy5", 14},
    {TestAgents::Windows, DEVICETYPE_WINDOWS_SERVER, "Windows XP", 2},      // its one processor
    {TestAgents::LinuxRecording, DEVICETYPE_NETSNMP_SERVER, "Linux recording", 21}, // idle 79
    {TestAgents::Foundry, DEVICETYPE_FOUNDRY_ROUTER, "Foundry", 12},
    {TestAgents::RapidCity, DEVICETYPE_RAPID_CITY_ROUTER, "RapidCity", 37},
    {TestAgents::Extreme, DEVICETYPE_EXTREME_ROUTER, "Extreme", 63},
};

} // namespace

class TestDevicesAgents : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test runs private slots in declaration order, which is what keeps netSnmpAgent after
    // these two.
    void everyFamily();
    void twoDevicesShareTheControl();
    // Last: snmpd serves its idle percentage only once it has a minute of history.
    void netSnmpAgent();

private:
    // What the agents answered, by request tag and answered object.
    void recordReply(const QString &oid, const QString &value, const QString &tag);
    // Returns the newest OK answer for the device's key whose OID starts with oidPrefix, or an
    // empty string if that object was never answered.
    QString served(const NetDevice *device, const QString &oidPrefix) const;
    bool chainDone(const NetDevice *device) const;

    TestEnvironment mEnv;
    std::unique_ptr<AgentApplication> mAgents;
    // Keyed by request tag, which is the device Key; each list holds (OID, text value) pairs in
    // arrival order.
    QHash<QString, QList<std::pair<QString, QString>>> mServed;
};

void TestDevicesAgents::initTestCase()
{
    // initTestCase runs once before every test function, so this check gates the whole class.
    MIRELANT_REQUIRE_AGENTS();
}

void TestDevicesAgents::init()
{
    // Cleared per test function so that answers recorded for an earlier device cannot satisfy
    // chainDone or served.
    mServed.clear();
    // Each test function gets a fresh application with its own database, its own controls and a
    // manual clock.
    mAgents = std::make_unique<AgentApplication>(mEnv, QStringLiteral("agents.CPUDB"));
    QVERIFY(mAgents->opened());
    // The connection is made before any Add, so the rediscovery that Add starts at once is already
    // recorded. Only ReplyCodeOK answers are kept, so noSuch or failed answers leave served empty.
    connect(&mAgents->snmp(), &SnmpControl::Reply, this,
            [this](const QString &, const QString &oid, int code, const SnmpValue &value, const QString &tag,
                   const QString &) {
                if (code == SnmpControl::ReplyCodeOK)
                    recordReply(oid, value.text(), tag);
            });
}

void TestDevicesAgents::cleanup()
{
    // The application is destroyed after each test function, and with it any outstanding requests
    // and devices.
    mAgents.reset();
}

void TestDevicesAgents::recordReply(const QString &oid, const QString &value, const QString &tag)
{
    // Appended, never replaced, so served can pick the latest of repeated answers by scanning from
    // the back.
    mServed[tag].append({oid, value});
}

QString TestDevicesAgents::served(const NetDevice *device, const QString &oidPrefix) const
{
    const auto answers = mServed.value(device->Key());
    // Scanning backwards makes a later poll's answer win over an earlier walk's answer to the same
    // object.
    for (auto it = answers.crbegin(); it != answers.crend(); ++it) {
        if (it->first.startsWith(oidPrefix))
            return it->second;
    }
    return {};
}

bool TestDevicesAgents::chainDone(const NetDevice *device) const
{
    return !served(device, kSysUpTime).isEmpty();
}

void TestDevicesAgents::everyFamily()
{
    NetDevices &devices = mAgents->devices();
    QList<NetDevice *> enrolled;
    for (const Enrolment &e : kEnrolments) {
        const TestAgents::Agent agent = TestAgents::agent(e.family);
        // Add enrols the device and starts its rediscovery and first poll immediately, without
        // waiting for a tick.
        NetDevice *device = devices.Add(agent.address, agent.community, e.type);
        QVERIFY2(device, e.name);
        enrolled << device;
    }
    // All seven entries must be present, so no Add was merged with or lost to another.
    QCOMPARE(devices.Count(), int(std::size(kEnrolments)));

    // Add rediscovers at once: the walk of the system group and the first poll.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(enrolled.cbegin(), enrolled.cend(),
                                         [this](const NetDevice *d) { return chainDone(d); }),
                             20000);
    // Taken after every chain has finished, so it is at or just after each uptime answer.
    const QDateTime walkedAt = Clock::now();

    // A few ticks: the first sample after a minute, then a poll.
    for (int tick = 0; tick < 4; ++tick) {
        // Four 20-second ticks pass the first minute after creation, so one tick writes the first
        // CPULoad sample. The tick after the poll interval then polls again.
        mAgents->clock().advanceSeconds(20);
        devices.Tick();
    }
    mAgents->clock().advanceSeconds(mAgents->settings().PollInterval());
    devices.Tick();
    // The checks below need every answer in, so the test waits until neither control has a request
    // outstanding.
    QTRY_VERIFY_WITH_TIMEOUT(mAgents->snmp().PendingRequests() == 0 && mAgents->icmp().PendingRequests() == 0, 20000);
    // Rows queued by changed devices are written now, so the SQL checks see them.
    devices.flushPendingSyncs();

    // Without an ICMP socket for this user every ping fails; the rest still holds.
    const bool icmpWorks = mAgents->icmp().SocketError().isEmpty();
    for (int i = 0; i < enrolled.size(); ++i) {
        const Enrolment &e = kEnrolments[i];
        NetDevice *device = enrolled.at(i);
        const QByteArray what = e.name;
        QVERIFY2(device->SNMPOK(), QByteArray(what + ": " + device->LastError().toUtf8()).constData());
        QVERIFY2(device->LastError().isEmpty(), what.constData());
        if (icmpWorks)
            QVERIFY2(device->ICMPOK(), QByteArray(what + ": " + device->ResponseTimeString().toUtf8()).constData());

        // System group and vendor as served.
        QCOMPARE(device->SysObjectID(), served(device, QStringLiteral("1.3.6.1.2.1.1.2.0")));
        QCOMPARE(device->SysName(), served(device, QStringLiteral("1.3.6.1.2.1.1.5.0")));
        QCOMPARE(device->SysDescription(), served(device, QStringLiteral("1.3.6.1.2.1.1.1.0")));
        QCOMPARE(device->SysContact(), served(device, QStringLiteral("1.3.6.1.2.1.1.4.0")));
        QCOMPARE(device->SysLocation(), served(device, QStringLiteral("1.3.6.1.2.1.1.6.0")));
        QVERIFY2(!device->SysObjectID().isEmpty(), what.constData());
        const QString vendor = LookupVendor(device->SysObjectID());
        // A Windows vendor starting with "Windows NT" is renamed to "Windows XP", as expected for
        // this agent's description.
        if (e.type == DEVICETYPE_WINDOWS_SERVER && vendor.startsWith(QStringLiteral("Windows NT")))
            QCOMPARE(device->Vendor(), QString(vendor).replace(QStringLiteral("Windows NT"), QStringLiteral("Windows XP")));
        else
            QCOMPARE(device->Vendor(), vendor);

        // Uptime: the boot time is the time of the answer minus the served ticks.
        const double ticks = served(device, kSysUpTime).toDouble();
        QVERIFY2(ticks > 0, what.constData());
        const qint64 expectedSeconds = qint64(ticks / 100.0);
        // sysUpTime counts hundredths of a second, so the boot time should lie ticks/100 seconds
        // before the answer. For example, 360000 ticks puts it 3600 s before walkedAt, and the
        // check allows a one-second slack.
        QVERIFY2(std::abs(device->LastBoot().secsTo(walkedAt) - expectedSeconds) <= 1, what.constData());
        QVERIFY2(!device->UpTime().isEmpty(), what.constData());

        // Truncating CurrentLoad to int compares it with the table's whole percentage.
        QCOMPARE(int(device->CurrentLoad()), e.expectedLoad);
        QVERIFY2(device->MaxLoadToday() >= device->CurrentLoad(), what.constData());

        // Its NetDevices row.
        QSqlQuery row(mAgents->app().DB());
        QVERIFY(row.prepare(QStringLiteral("Select * From NetDevices Where NetDeviceID = ?")));
        row.addBindValue(device->ID());
        QVERIFY(row.exec() && row.next());
        QCOMPARE(row.value(QStringLiteral("DeviceType")).toInt(), e.type);
        QCOMPARE(row.value(QStringLiteral("IP")).toString(), device->IP());
        // Text columns are stored with one trailing blank, so each comparison adds it.
        QCOMPARE(row.value(QStringLiteral("SysName")).toString(), device->SysName() + QStringLiteral(" "));
        QCOMPARE(row.value(QStringLiteral("SysObjectID")).toString(), device->SysObjectID() + QStringLiteral(" "));
        QCOMPARE(row.value(QStringLiteral("Vendor")).toString(), device->Vendor() + QStringLiteral(" "));
        // LastBoot is stored as a day serial and must round-trip through FromDaySerial to exactly
        // the device's value.
        QCOMPARE(FromDaySerial(row.value(QStringLiteral("LastBoot")).toDouble()), device->LastBoot());
        if (e.type == DEVICETYPE_WINDOWS_SERVER)
            QCOMPARE(row.value(QStringLiteral("Processors")).toInt(), 1);

        // Its load samples: one from the tick after the first minute.
        QSqlQuery samples(mAgents->app().DB());
        // Ordered by time, the first row is the sample from the tick after the first minute.
        QVERIFY(samples.prepare(QStringLiteral("Select Load From CPULoad Where NetDeviceID = ? Order By DateTime")));
        samples.addBindValue(device->ID());
        QVERIFY(samples.exec() && samples.next());
        QCOMPARE(samples.value(0).toInt(), e.expectedLoad);
    }

    // The Cisco with the process MIB settled on the revised column and polls it alone.
    auto *cisco = qobject_cast<CiscoRouter *>(enrolled.at(0));
    QCOMPARE(cisco->LoadOID(), QStringLiteral("1.3.6.1.4.1.9.9.109.1.1.1.1.8.1"));
    QCOMPARE(qobject_cast<CiscoRouter *>(enrolled.at(1))->LoadOID(), CiscoRouter::AvgBusy5);
    QCOMPARE(enrolled.at(2)->Processors(), qint16(1));
}

void TestDevicesAgents::twoDevicesShareTheControl()
{
    // Two devices on different agents with requests outstanding at once each
    // get their own answers.
    NetDevices &devices = mAgents->devices();
    const TestAgents::Agent rapid = TestAgents::agent(TestAgents::RapidCity);
    const TestAgents::Agent extreme = TestAgents::agent(TestAgents::Extreme);
    NetDevice *a = devices.Add(rapid.address, rapid.community, DEVICETYPE_RAPID_CITY_ROUTER);
    NetDevice *b = devices.Add(extreme.address, extreme.community, DEVICETYPE_EXTREME_ROUTER);
    QVERIFY(a && b);
    // Each Add leaves at least a system-group get and a load request outstanding, so two devices
    // give at least four. This checks that both run at the same time.
    QVERIFY(mAgents->snmp().PendingRequests() >= 4);
    QTRY_VERIFY_WITH_TIMEOUT(chainDone(a) && chainDone(b), 20000);
    QCOMPARE(a->CurrentLoad(), qint16(37));
    QCOMPARE(b->CurrentLoad(), qint16(63));
    QCOMPARE(a->SysName(), QStringLiteral("pp8600-core"));
    QCOMPARE(b->SysName(), QStringLiteral("summit-edge"));

    // One removed while its poll is outstanding: its answer reaches nobody.
    const qint32 removedId = a->ID();
    // The spy is attached before Poll and Remove so that any update emitted for the removed device
    // afterwards is caught.
    QSignalSpy updates(&devices, &NetDevices::UpdateDevice);
    a->Poll();
    devices.Remove(a->Key());
    QTRY_VERIFY_WITH_TIMEOUT(mAgents->snmp().PendingRequests() == 0 && mAgents->icmp().PendingRequests() == 0, 20000);
    devices.flushPendingSyncs();
    // Only b may appear in updates once a is gone; an answer reaching a would show up as an update
    // for it.
    for (const QList<QVariant> &args : std::as_const(updates))
        QVERIFY(args.first().value<NetDevice *>() == b);
    QSqlQuery row(mAgents->app().DB());
    QVERIFY(row.prepare(QStringLiteral("Select Count(*) From NetDevices Where NetDeviceID = ?")));
    row.addBindValue(removedId);
    QVERIFY(row.exec() && row.next());
    // Remove also deletes the device's NetDevices row.
    QCOMPARE(row.value(0).toInt(), 0);
}

void TestDevicesAgents::netSnmpAgent()
{
    NetDevices &devices = mAgents->devices();
    const TestAgents::Agent agent = TestAgents::agent(TestAgents::NetSnmp);
    NetDevice *device = devices.Add(agent.address, agent.community, DEVICETYPE_NETSNMP_SERVER);
    QVERIFY(device);
    QTRY_VERIFY_WITH_TIMEOUT(chainDone(device), 20000);
    QCOMPARE(device->SysObjectID(), served(device, QStringLiteral("1.3.6.1.2.1.1.2.0")));
    QCOMPARE(device->SysName(), served(device, QStringLiteral("1.3.6.1.2.1.1.5.0")));
    QCOMPARE(device->SysDescription(), served(device, QStringLiteral("1.3.6.1.2.1.1.1.0")));
    QCOMPARE(device->Vendor(), LookupVendor(device->SysObjectID()));

    // Poll at each tick until the agent has computed its idle figure (it says
    // noSuchInstance for about a minute after it starts).
    const auto idleAnswered = [&] {
        // Done once the idle object has an OK answer. Until then, each time no SNMP request is
        // outstanding, the clock moves past a poll interval and a tick sends a new poll. QTRY
        // re-runs this for up to 90 s of real time.
        if (!served(device, NetSNMPServer::CpuIdle).isEmpty())
            return true;
        if (mAgents->snmp().PendingRequests() == 0) {
            mAgents->clock().advanceSeconds(mAgents->settings().PollInterval() + 1);
            devices.Tick();
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(idleAnswered(), 90000);
    const QString idle = served(device, NetSNMPServer::CpuIdle);
    // The load is 100 minus the idle figure; for example, an idle of 79 gives 21.
    QCOMPARE(int(device->CurrentLoad()), 100 - idle.toInt());
    QVERIFY(device->SNMPOK());
    QCOMPARE(device->LastError(), QString());

    // The next sample logs that load; the row carries the one processor.
    const qint16 load = device->CurrentLoad();
    // Moving one second past NextStatSync makes SyncStats due. Cancelling pending requests first
    // keeps a late answer from changing the load between reading it and writing the sample.
    mAgents->clock().set(device->NextStatSync().addSecs(1));
    mAgents->snmp().CancelAll();
    mAgents->icmp().CancelAll();
    device->SyncStats();
    devices.Sync();
    QSqlQuery samples(mAgents->app().DB());
    // Newest first, so the row read is the one SyncStats just wrote.
    QVERIFY(samples.prepare(QStringLiteral("Select Load From CPULoad Where NetDeviceID = ? Order By DateTime Desc")));
    samples.addBindValue(device->ID());
    QVERIFY(samples.exec() && samples.next());
    QCOMPARE(samples.value(0).toInt(), int(load));
    QSqlQuery row(mAgents->app().DB());
    QVERIFY(row.prepare(QStringLiteral("Select Processors, SysName From NetDevices Where NetDeviceID = ?")));
    row.addBindValue(device->ID());
    QVERIFY(row.exec() && row.next());
    QCOMPARE(row.value(0).toInt(), 1);
    QCOMPARE(row.value(1).toString(), device->SysName() + QStringLiteral(" "));
}

// QTEST_GUILESS_MAIN runs the tests with a core application only, without a GUI.
QTEST_GUILESS_MAIN(TestDevicesAgents)
#include "tst_devices_agents.moc"
