// Device profiles against recordings of current devices served by snmpsimd:
// the profile the detection finds, then the processors and the load the
// device reads through it on its first poll.
#include "support/agentapplication.h"
#include "support/manualclock.h"
#include "core/app/application.h"
#include "core/settings/settings.h"
#include "core/devices/devicedetector.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/devices/profiledevice.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"
#include "support/testagents.h"
#include "support/testenvironment.h"

#include <QTest>

#include <memory>

class TestProfilesAgents : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void profiles_data();
    void profiles();

private:
    TestEnvironment mEnv;
    std::unique_ptr<AgentApplication> mAgents;
};

void TestProfilesAgents::initTestCase()
{
    MIRELANT_REQUIRE_AGENTS();
}

void TestProfilesAgents::init()
{
    mAgents = std::make_unique<AgentApplication>(mEnv, QStringLiteral("profiles.CPUDB"));
    QVERIFY(mAgents->opened());
}

void TestProfilesAgents::cleanup()
{
    mAgents.reset();
}

void TestProfilesAgents::profiles_data()
{
    QTest::addColumn<QString>("recording");
    QTest::addColumn<QString>("forced");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("processors");
    QTest::addColumn<int>("load");
    QTest::addColumn<QString>("firstLabel");
    // Two units, the 300-second rows: 6 and 11 %, mean 8.5, halves to even.
    QTest::newRow("ICX stack") << "icx" << QString() << "Foundry" << 2 << 8 << "CPU 1";
    // VOSS with Extreme's enterprise number, matched by its slot table.
    QTest::newRow("VOSS") << "voss" << QString() << "VOSS" << 2 << 4 << "CPU 1";
    QTest::newRow("ERS stack") << "ers" << QString() << "ERS" << 2 << 6 << "CPU 1";
    // A text value, read by its leading number.
    QTest::newRow("ExtremeXOS") << "exos" << QString() << "ExtremeXOS" << 1 << 4 << "CPU 1";
    // The routing engines only (first index 9), with their names.
    QTest::newRow("Junos") << "junos" << QString() << "Junos" << 2 << 5 << "Routing Engine 0";
    QTest::newRow("FortiGate") << "fortigate" << QString() << "FortiGate" << 1 << 9 << "CPU 1";
    QTest::newRow("ProCurve") << "procurve" << QString() << "ProCurve" << 1 << 3 << "CPU 1";
    // Only the entities with a threshold have a processor; named by entPhysicalName.
    QTest::newRow("Huawei VRP") << "huawei-vrp" << QString() << "Huawei VRP" << 2 << 10 << "S5720-52X-PWR-SI-AC 0";
    // Percentages all 0: not 100 % but the counters, which need a second poll.
    QTest::newRow("Net-SNMP all zero") << "netsnmp-zero"
                                       << "Net-SNMP"
                                       << "Net-SNMP" << 1 << -1 << "CPU 1";
}

void TestProfilesAgents::profiles()
{
    QFETCH(QString, recording);
    QFETCH(QString, forced);
    QFETCH(QString, profile);
    QFETCH(int, processors);
    QFETCH(int, load);
    QFETCH(QString, firstLabel);
    const QString address = TestAgents::agent(TestAgents::CiscoProcess).address;
    const QString community = QStringLiteral("profile-") + recording;

    NetDevices &devices = mAgents->devices();
    mAgents->snmp().setCommunity(community);
    DeviceDetector detector(mAgents->snmp(), devices.deviceProfiles());
    const DeviceDetector::Result found = detector.detect(address, forced);
    QVERIFY(found.answered);
    QCOMPARE(found.type, DEVICETYPE_PROFILE);
    QCOMPARE(found.profile, profile);

    NetDevice *device = devices.Add(address, community, found.type, SnmpAccess{}, found.profile);
    QVERIFY(device);
    QTRY_VERIFY_WITH_TIMEOUT(mAgents->snmp().PendingRequests() == 0, 20000);
    QVERIFY2(device->SNMPOK(), qPrintable(device->LastError()));
    QCOMPARE(device->DeviceProfileName(), profile);
    QCOMPARE(int(device->Processors()), processors);
    QCOMPARE(int(device->CurrentLoad()), load);
    QCOMPARE(device->ProcessorLabel(1), firstLabel);
}

QTEST_GUILESS_MAIN(TestProfilesAgents)
#include "tst_profiles_agents.moc"
