// Device profile files (the shipped ones, mistakes, overriding by name) and
// the reading of a profile device against a fake agent on a manual clock:
// sources tried in order, counters over two polls with a wrap.
#include "core/devices/deviceprofile.h"
#include "core/devices/deviceprofiles.h"
#include "core/devices/profiledevice.h"
#include "support/devicebench.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Each slot gets a new bench from init, so profiles added through addDevice do not carry over to
// the next test.
class TestDeviceProfile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void shippedProfiles();
    void mistakes_data();
    void mistakes();
    void laterFolderOverrides();
    void matching();
    void sourcesInOrder();
    void counters_data();
    void counters();

private:
    ProfileDevice *addDevice(const QByteArray &yaml);

    TestEnvironment mEnv;
    std::unique_ptr<DeviceBench> mBench;
};

void TestDeviceProfile::init()
{
    mEnv.clearSettings();
    mBench = std::make_unique<DeviceBench>(mEnv);
}

void TestDeviceProfile::cleanup()
{
    mBench.reset();
}

// Returns nullptr if the text has any problem or not exactly one profile, so callers can QVERIFY
// the result; otherwise it registers the profile, adds a DEVICETYPE_PROFILE device under its name,
// and clears the requests Add sent so each test counts only its own.
ProfileDevice *TestDeviceProfile::addDevice(const QByteArray &yaml)
{
    const DeviceProfileFile::Result parsed = DeviceProfileFile::parse(yaml, QStringLiteral("test.yaml"));
    if (!parsed.problems.empty() || parsed.profiles.size() != 1)
        return nullptr;
    mBench->devices().deviceProfiles().add(parsed);
    NetDevice *device = mBench->devices().Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"), DEVICETYPE_PROFILE,
                                              SnmpAccess{}, parsed.profiles.front()->name);
    mBench->snmp.requests.clear();
    // qobject_cast yields nullptr if the device that was created is not a ProfileDevice.
    return qobject_cast<ProfileDevice *>(device);
}

void TestDeviceProfile::shippedProfiles()
{
    // Every shipped file reads without a mistake; the six families come first, in probe order.
    const DeviceProfiles &profiles = mBench->devices().deviceProfiles();
    // Any problem fails the test with its own text.
    for (const DeviceProfileFile::Problem &problem : profiles.problems())
        QFAIL(qPrintable(problem.text()));
    const QStringList names = {QStringLiteral("Cisco"),      QStringLiteral("Windows"),    QStringLiteral("Net-SNMP"),
                               QStringLiteral("Foundry"),    QStringLiteral("RapidCity"),  QStringLiteral("Extreme"),
                               QStringLiteral("ERS"),        QStringLiteral("ExtremeXOS"), QStringLiteral("FortiGate"),
                               QStringLiteral("Huawei VRP"), QStringLiteral("Junos"),      QStringLiteral("ProCurve"),
                               QStringLiteral("VOSS")};
    QStringList read;
    for (const DeviceProfilePtr &profile : profiles.all())
        read << profile->name;
    // Names and order are both compared, so a new shipped file must be added to this list at its
    // place.
    QCOMPARE(read, names);
    // For each family number from 1 to 6, the profile returned must carry that same number.
    for (int family = 1; family <= 6; ++family)
        QCOMPARE(profiles.family(family)->family, family);
}

void TestDeviceProfile::mistakes_data()
{
    // Each row holds the YAML text, the line the single problem is reported on, a part of its
    // reason, and how many profiles survive.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("kept");
    // A valid one-profile list item, used to show that a bad sibling next to it does not drop it.
    const QByteArray good = "- name: Good\n  match: {object: 1.3.6.1.4.1.1.1}\n  load: [{get: 1.3.6.1.4.1.1.1.0}]\n";
    QTest::newRow("not YAML") << QByteArray("name: [a\n") << 2 << "end of sequence" << 0;
    QTest::newRow("no name") << QByteArray("match: {object: 1.3.6.1.4.1.1}\nload: [{get: 1.3.6.1.4.1.1.0}]\n") << 1
                             << "needs a name" << 0;
    QTest::newRow("no match") << QByteArray("name: X\nload: [{get: 1.3.6.1.4.1.1.0}]\n") << 1 << "needs a match" << 0;
    QTest::newRow("no load") << QByteArray("name: X\nmatch: {object: 1.3.6.1.4.1.1}\n") << 1 << "needs a load list"
                             << 0;
    QTest::newRow("bad object identifier")
        << QByteArray("name: X\nmatch: {object: 1.3.6.1.4.1.1}\nload:\n  - get: sysUpTime.0\n") << 4
        << "is not a dotted object identifier" << 0;
    QTest::newRow("unknown key") << QByteArray("name: X\nmatch: {object: 1.3.6.1.4.1.1}\nlaod: []\n") << 3
                                 << "Unknown profile key \"laod\"" << 0;
    // get and walk given in the same source entry.
    QTest::newRow("two kinds in a source") << QByteArray(
        "name: X\nmatch: {object: 1.3.6.1.4.1.1}\nload:\n  - get: 1.3.6.1.4.1.1.0\n    walk: 1.3.6.1.4.1.2\n")
                                           << 4 << "exactly one of get, walk and counters" << 0;
    QTest::newRow("filter on a get") << QByteArray("name: X\nmatch: {object: 1.3.6.1.4.1.1}\nload:\n  - get: "
                                                   "1.3.6.1.4.1.1.0\n    index: {position: 1, equals: 9}\n")
                                     << 4 << "belong to a walk" << 0;
    QTest::newRow("position 0") << QByteArray("name: X\nmatch: {object: 1.3.6.1.4.1.1}\nload:\n  - walk: "
                                              "1.3.6.1.4.1.1\n    index: {position: 0, equals: 9}\n")
                                << 5 << "other than 0" << 0;
    QTest::newRow("divide by 0") << QByteArray(
        "name: X\nmatch: {object: 1.3.6.1.4.1.1}\nload:\n  - walk: 1.3.6.1.4.1.1\n    divide: 0\n")
                                 << 5 << "divide must be above 0" << 0;
    QTest::newRow("counters without idle")
        << QByteArray("name: X\nmatch: {object: 1.3.6.1.4.1.1}\nload:\n  - counters: {busy: [1.3.6.1.4.1.1.0]}\n") << 4
        << "both busy and idle" << 0;
    QTest::newRow("family out of range") << QByteArray(
        "name: X\nfamily: 9\nmatch: {object: 1.3.6.1.4.1.1}\nload: [{get: 1.3.6.1.4.1.1.0}]\n")
                                         << 2 << "family must be" << 0;
    // A mistake skips its profile; the others in the file stay.
    QTest::newRow("one bad of two") << QByteArray(good + "- name: Bad\n  match: {sysObjectID: [x]}\n  load: []\n") << 5
                                    << "is not a dotted object identifier" << 1;
}

void TestDeviceProfile::mistakes()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, reason);
    QFETCH(int, kept);
    const DeviceProfileFile::Result result =
        DeviceProfileFile::parse(text, QStringLiteral("/etc/mirelant/profiles/x.yaml"));
    // Every row must give exactly one problem.
    QCOMPARE(result.problems.size(), size_t(1));
    const DeviceProfileFile::Problem &problem = result.problems.front();
    QCOMPARE(problem.file, QStringLiteral("/etc/mirelant/profiles/x.yaml"));
    QCOMPARE(problem.line, line);
    QVERIFY2(problem.reason.contains(reason), qPrintable(problem.text()));
    // text() begins with the file path, a colon, the line number and another colon.
    QVERIFY(problem.text().startsWith(QStringLiteral("/etc/mirelant/profiles/x.yaml:") + QString::number(line) + u':'));
    QCOMPARE(int(result.profiles.size()), kept);
}

void TestDeviceProfile::laterFolderOverrides()
{
    QTemporaryDir system;
    QTemporaryDir user;
    const auto write = [](const QString &folder, const QString &name, const QByteArray &text) {
        QFile file(QDir(folder).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(system.path(), QStringLiteral("fortigate.yaml"),
          "name: FortiGate\nmatch: {sysObjectID: [1.3.6.1.4.1.12356]}\nload: [{get: 1.3.6.1.4.1.12356.101.4.1.3.0}]\n");
    // The name differs from the system file's only in case, yet the later folder's profile
    // replaces it: one profile remains, and find("FortiGate") returns the user's source.
    write(user.path(), QStringLiteral("mine.yaml"),
          "name: fortigate\nmatch: {sysObjectID: [1.3.6.1.4.1.12356]}\nload: [{get: 1.3.6.1.4.1.12356.1.0}]\n");
    // Has no match and no load; it is reported as a problem without stopping the other files from
    // loading.
    write(user.path(), QStringLiteral("broken.yaml"), "name: Broken\n");
    DeviceProfiles profiles;
    // The missing folder in the middle adds no problem, since only broken.yaml is reported.
    profiles.load({system.path(), QStringLiteral("/nonexistent/folder"), user.path()});
    QCOMPARE(profiles.all().size(), size_t(1));
    QCOMPARE(profiles.find(QStringLiteral("FortiGate"))->sources.front().oid, QStringLiteral("1.3.6.1.4.1.12356.1.0"));
    QCOMPARE(profiles.problems().size(), size_t(1));
    QVERIFY(profiles.problems().front().file.endsWith(QStringLiteral("broken.yaml")));
}

void TestDeviceProfile::matching()
{
    const DeviceProfiles &profiles = mBench->devices().deviceProfiles();
    QCOMPARE(profiles.matchObjectID(QStringLiteral("1.3.6.1.4.1.2636.1.1.1.2.25"))->name, QStringLiteral("Junos"));
    // A leading dot is accepted.
    QCOMPARE(profiles.matchObjectID(QStringLiteral(".1.3.6.1.4.1.9.1.1208"))->name, QStringLiteral("Cisco"));
    // A prefix ends at a number: enterprise 99 is not Cisco.
    QCOMPARE(profiles.matchObjectID(QStringLiteral("1.3.6.1.4.1.99.1")), nullptr);
}

void TestDeviceProfile::sourcesInOrder()
{
    // The first source is missing on the agent, the second reads 100 - 70.
    ProfileDevice *device =
        addDevice("name: Two\nmatch: {object: 1.3.6.1.4.1.5}\nload:\n"
                  "  - get: 1.3.6.1.4.1.5.1.0\n  - get: 1.3.6.1.4.1.5.2.0\n    hundred-minus: true\n");
    QVERIFY(device);
    device->Poll();
    QMap<QString, QString> mib = {{QStringLiteral("1.3.6.1.4.1.5.2.0"), QStringLiteral("70")}};
    // Only the first source is asked; the second is tried only after the first fails.
    QCOMPARE(mBench->snmp.requests.size(), 1);
    // A NoSuchObject reply to request 0 moves the device on to the next source.
    mBench->snmp.answerEndOfView(0, SnmpControl::ReplyCodeNoSuchObject);
    mBench->snmp.serve(mib);
    // hundred-minus turns the served 70 into a load of 30.
    QCOMPARE(device->CurrentLoad(), qint16(30));
    QVERIFY(device->SNMPOK());
    // The source that gave the load is asked first on the next poll.
    device->Poll();
    QCOMPARE(mBench->snmp.requests.size(), 1);
    QCOMPARE(mBench->snmp.requests.at(0).oid, QStringLiteral("1.3.6.1.4.1.5.2.0"));
    // A time-out makes the load unknown.
    mBench->snmp.answer(0, QStringLiteral("1.3.6.1.4.1.5.2.0"), QString(), QStringLiteral("Timeout"));
    // After the time-out the load is -1, the value for unknown.
    QCOMPARE(device->CurrentLoad(), qint16(-1));
}

void TestDeviceProfile::counters_data()
{
    QTest::addColumn<quint32>("busyBefore");
    QTest::addColumn<quint32>("busyAfter");
    QTest::addColumn<int>("load");
    // 300 busy and 700 idle ticks between the polls.
    QTest::newRow("plain") << quint32(1000) << quint32(1300) << 30;
    // The busy counter runs over 2^32 in between: 4294967196 + 300 = 200.
    QTest::newRow("wrap") << quint32(4294967196u) << quint32(200) << 30;
}

void TestDeviceProfile::counters()
{
    QFETCH(quint32, busyBefore);
    QFETCH(quint32, busyAfter);
    QFETCH(int, load);
    ProfileDevice *device = addDevice("name: Raw\nmatch: {object: 1.3.6.1.4.1.6}\nload:\n"
                                      "  - counters: {busy: [1.3.6.1.4.1.6.1.0], idle: [1.3.6.1.4.1.6.2.0]}\n");
    QVERIFY(device);
    QMap<QString, QString> mib = {{QStringLiteral("1.3.6.1.4.1.6.1.0"), QString::number(busyBefore)},
                                  {QStringLiteral("1.3.6.1.4.1.6.2.0"), QStringLiteral("5000")}};
    device->Poll();
    mBench->snmp.serve(mib);
    // One reading sets the counters; there is no load yet.
    QCOMPARE(device->CurrentLoad(), qint16(-1));
    QVERIFY(device->SNMPOK());
    // The manual clock moves one poll interval forward, so the second reading is a full interval
    // later.
    mBench->clock->advanceSeconds(mBench->settings.PollInterval());
    mib[QStringLiteral("1.3.6.1.4.1.6.1.0")] = QString::number(busyAfter);
    mib[QStringLiteral("1.3.6.1.4.1.6.2.0")] = QStringLiteral("5700");
    device->Poll();
    mBench->snmp.serve(mib);
    QCOMPARE(int(device->CurrentLoad()), load);
    // Nothing counted in between: unknown, not 0 or 100.
    device->Poll();
    mBench->snmp.serve(mib);
    QCOMPARE(device->CurrentLoad(), qint16(-1));
}

QTEST_GUILESS_MAIN(TestDeviceProfile)
#include "tst_deviceprofile.moc"
