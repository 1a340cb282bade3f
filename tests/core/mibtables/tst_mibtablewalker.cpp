/*
 * Tests MibTableWalker, which reads chosen columns of an SNMP table through a SnmpControl and
 * reports a Result of row indices and per-column values by Finished, or a text by Failed.
 * MibObjects turns a column list into objects, names the unknown ones and renders each value as
 * text plus a raw QVariant. Most tests aim a walker at loopback test agents, and walk starts a
 * walk and spins the event loop until one of the two signals comes. Others cover a control shared
 * by walkers and a device request, superseded and cancelled walks, a walker deleted from its own
 * signal, and a control destroyed before the walk.
 */
#include "core/credentials/credentialsfile.h"
#include "core/mibtables/mibobjects.h"
#include "core/mibtables/mibtablewalker.h"
#include "core/network/snmpcontrol.h"
#include "support/testagents.h"
#include "support/testenvironment.h"

#include <QElapsedTimer>
#include <QMap>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

namespace {

// Parses a column list and only warns about names MibObjects does not know, so a walk still gets
// the known columns.
QList<const MibObjects::MibObject *> columns(const QString &list)
{
    QStringList unknown;
    const auto objects = MibObjects::parseColumnList(list, &unknown);
    if (!unknown.isEmpty())
        qWarning() << "unknown objects" << unknown;
    return objects;
}

// Four process-table columns; the 1Min column is checked for which table object its values were
// read from.
const QString CiscoColumns = QStringLiteral(
    "CISCO-PROCESS-MIB:cpmProcessName,CISCO-PROCESS-MIB:cpmProcExtUtil1Min,"
    "CISCO-PROCESS-MIB:cpmProcExtUtil5Min,CISCO-PROCESS-MIB:cpmProcExtPriority");

// An agent table answered from memory: GetBulk returns the objects after the
// requested one, from the event loop, as a real control does.
class TableSnmpControl : public SnmpControl
{
public:
    // Values keyed by full OID. QMap orders keys as strings, so ...1.10 comes before ...1.2;
    // GetBulk re-sorts with compareOids to give numeric order.
    QMap<QString, QString> objects; // oid -> value (Gauge32)
    int bulks = 0;

    // Answers the objects strictly after the control's current OID, at most maxRepetitions of
    // them, each with type 66 and its stored value. When nothing follows, it answers one entry
    // repeating the requested OID with type 130 and an empty value, so a reply is never empty.
    void GetBulk(const QString &host, int maxRepetitions) override
    {
        ++bulks;
        QList<VarBind> answer;
        for (auto it = objects.cbegin(); it != objects.cend(); ++it)
            if (compareOids(it.key(), OID()) > 0)
                answer.append({it.key(), it.value(), 66, {}});
        std::sort(answer.begin(), answer.end(),
                  [](const VarBind &a, const VarBind &b) { return compareOids(a.oid, b.oid) < 0; });
        answer = answer.mid(0, maxRepetitions);
        if (answer.isEmpty())
            answer.append({OID(), QString(), 130, {}});
        // The tag is read while GetBulk runs, and the zero timer posts BulkReply to the event loop
        // after GetBulk has returned, as a reply from the network would arrive.
        const QString tag = RequestTag();
        QTimer::singleShot(0, this, [this, host, tag, answer] {
            Q_EMIT BulkReply(host, tag, ReplyCodeOK, QStringLiteral("OK"), answer);
        });
    }
};

} // namespace

// The table walker against the loopback agents, on a control of its own or
// shared with device requests.
class TestMibTableWalker : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;

    // A 2000 ms timeout with one retry lets a silent agent fail a test within seconds rather than
    // hang it.
    static void aimAt(SnmpControl &snmp, MibTableWalker &walker, TestAgents::Family family)
    {
        const auto agent = TestAgents::agent(family);
        snmp.setPort(agent.port);
        snmp.setTimeout(2000);
        snmp.setRetries(1);
        walker.setHostAddress(agent.address);
        walker.setCommunity(agent.community);
    }

    // Runs one walk; the result, or the failure text in `failure`.
    static MibTableWalker::Result walk(MibTableWalker &walker, const QString &list, QString *failure = nullptr)
    {
        MibTableWalker::Result result;
        bool done = false;
        QString failed;
        // The lambdas capture locals by reference; tying both connections to context removes them
        // when walk returns, so a later signal from the same walker cannot write into dead locals.
        QObject context;
        connect(&walker, &MibTableWalker::Finished, &context, [&](const MibTableWalker::Result &r) {
            result = r;
            done = true;
        });
        connect(&walker, &MibTableWalker::Failed, &context, [&](const QString &text) {
            failed = text;
            done = true;
        });
        walker.Start(columns(list));
        // Waits up to 30 seconds for either signal; if neither comes, the walk counts as failed
        // with its own text.
        if (!QTest::qWaitFor([&] { return done; }, 30000))
            failed = QStringLiteral("no end of the walk");
        // Without a failure pointer the text is only logged, and the default Result is returned.
        if (failure)
            *failure = failed;
        else if (!failed.isEmpty())
            qWarning() << failed;
        return result;
    }

private Q_SLOTS:
    void initTestCase() { MIRELANT_REQUIRE_AGENTS(); }

    // Module names match without case, and an object is found only in the module named; a wrong or
    // missing module puts the entry, as typed, into unknown while the other entries still parse.
    void dictionary_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("unknown");
        QTest::newRow("known") << "HOST-RESOURCES-MIB:hrSWRunName, host-resources-mib:hrSWRunPerfMem"
                               << QStringList{QStringLiteral("hrSWRunName"), QStringLiteral("hrSWRunPerfMem")}
                               << QStringList{};
        QTest::newRow("unknown object") << "HOST-RESOURCES-MIB:hrNoSuchThing,LanMgr-Mib-II-MIB:svSvcName"
                                        << QStringList{QStringLiteral("svSvcName")}
                                        << QStringList{QStringLiteral("HOST-RESOURCES-MIB:hrNoSuchThing")};
        QTest::newRow("wrong module") << "CISCO-PROCESS-MIB:hrProcessorLoad" << QStringList{}
                                      << QStringList{QStringLiteral("CISCO-PROCESS-MIB:hrProcessorLoad")};
        QTest::newRow("no module") << "hrProcessorLoad" << QStringList{} << QStringList{QStringLiteral("hrProcessorLoad")};
    }

    void dictionary()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, names);
        QFETCH(QStringList, unknown);
        QStringList missing;
        QStringList found;
        for (const auto *object : MibObjects::parseColumnList(list, &missing))
            found << object->Name();
        QCOMPARE(found, names);
        QCOMPARE(missing, unknown);
    }

    void valueTexts()
    {
        QVariant raw;
        // A value that has a label shows as label(number) with the number as raw; an unlabelled
        // value shows as the plain number.
        const auto *priority = MibObjects::find(QStringLiteral("CISCO-PROCESS-MIB"), QStringLiteral("cpmProcExtPriority"));
        QCOMPARE(MibObjects::displayText(*priority, {QString(), QStringLiteral("2"), 2, {}}, &raw),
                 QStringLiteral("high(2)"));
        QCOMPARE(raw.toInt(), 2);
        QCOMPARE(MibObjects::displayText(*priority, {QString(), QStringLiteral("9"), 2, {}}, &raw), QStringLiteral("9"));
        // For this object the text comes from the octets, as the value string x plays no part in
        // the expected text.
        const auto *date = MibObjects::find(QStringLiteral("HOST-RESOURCES-MIB"), QStringLiteral("hrSWInstalledDate"));
        const QByteArray octets = QByteArray::fromHex("07dd011a01091c00");
        QCOMPARE(MibObjects::displayText(*date, {QString(), QStringLiteral("x"), 4, octets}, &raw),
                 QStringLiteral("2013-01-26 01:09:28"));
        // This object's raw is a 64-bit integer even for a small value.
        const auto *mem = MibObjects::find(QStringLiteral("HOST-RESOURCES-MIB"), QStringLiteral("hrSWRunPerfMem"));
        MibObjects::displayText(*mem, {QString(), QStringLiteral("2048"), 2, {}}, &raw);
        QCOMPARE(raw.typeId(), QMetaType::LongLong);
        QCOMPARE(raw.toLongLong(), 2048);
    }

    // Names an agent wrote in an older code page read as words, not bytes.
    void textInOlderCodePages_data()
    {
        // Each row gives the raw octets, the value string the control shows for them, and the text
        // displayText must return.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("value"); // as the SNMP control shows it
        QTest::addColumn<QString>("text");
        QTest::newRow("registered sign") << QByteArray("Microsoft\xae Office") << QStringLiteral("4D 69 63 72")
                                         << QStringLiteral("Microsoft® Office");
        QTest::newRow("accent and trade mark")
            << QByteArray("Caf\xe9 2000\x99") << QStringLiteral("43 61") << QStringLiteral("Café 2000™");
        QTest::newRow("UTF-8 stays") << QByteArray("Z\xc3\xbcrich") << QStringLiteral("Zürich")
                                     << QStringLiteral("Zürich");
        QTest::newRow("control bytes stay hexadecimal")
            << QByteArray("\x01\x02\xff") << QStringLiteral("01 02 FF") << QStringLiteral("01 02 FF");
        QTest::newRow("undefined code stays hexadecimal")
            << QByteArray("A\x81") << QStringLiteral("41 81") << QStringLiteral("41 81");
    }

    void textInOlderCodePages()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, value);
        QFETCH(QString, text);
        const auto *name = MibObjects::find(QStringLiteral("HOST-RESOURCES-MIB"), QStringLiteral("hrSWInstalledName"));
        QVariant raw;
        // Octets that are not UTF-8 are read in the older code page, UTF-8 stays as it is, and
        // control bytes or a byte without a character there fall back to the control's hexadecimal
        // value; raw holds the same text.
        QCOMPARE(MibObjects::displayText(*name, {QString(), value, 4, bytes}, &raw), text);
        QCOMPARE(raw.toString(), text);
    }

    // The same table over SNMPv2c with GetBulk and over SNMPv1 with GetNext.
    void ciscoProcessTable_data()
    {
        QTest::addColumn<bool>("v1");
        QTest::newRow("v2c get-bulk") << false;
        QTest::newRow("v1 get-next") << true;
    }

    void ciscoProcessTable()
    {
        QFETCH(bool, v1);
        SnmpControl snmp;
        MibTableWalker walker(snmp);
        aimAt(snmp, walker, TestAgents::CiscoProcess);
        snmp.setSnmpVersion(v1 ? SnmpControl::Version::V1 : SnmpControl::Version::V2c);
        if (v1)
            walker.setRowLimit(40); // keeps the one-object-at-a-time walk short
        QString failure;
        const MibTableWalker::Result result = walk(walker, CiscoColumns, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The v2c walk reads all 335 rows; the v1 walk stops at its row limit of 40.
        QCOMPARE(result.indices.size(), v1 ? 40 : 335);
        QCOMPARE(result.columns.size(), 4);
        // Index order is numeric: 1.1, 1.2, 1.4, 1.5, 1.6 ... 1.10 after 1.9.
        QCOMPARE(result.indices.mid(0, 5), (QStringList{QStringLiteral("1.1"), QStringLiteral("1.2"),
                                                        QStringLiteral("1.4"), QStringLiteral("1.5"),
                                                        QStringLiteral("1.6")}));
        const auto &names = result.columns[0];
        QCOMPARE(names.object->Name(), QStringLiteral("cpmProcessName"));
        QCOMPARE(names.rows.value(QStringLiteral("1.1")).text, QStringLiteral("Chunk Manager"));
        QCOMPARE(names.rows.value(QStringLiteral("1.6")).text, QStringLiteral("Timers"));
        const auto &priority = result.columns[3];
        QCOMPARE(priority.rows.value(QStringLiteral("1.1")).text, QStringLiteral("critical(1)"));
        QCOMPARE(priority.rows.value(QStringLiteral("1.1")).raw.toInt(), 1);
        // read names the table object the values were actually requested from; here it equals the
        // requested object.
        QCOMPARE(result.columns[1].read, result.columns[1].object); // the older columns are served
        // Row 1.325 lies beyond the v1 row limit, so it is checked only for v2c.
        if (!v1)
            QCOMPARE(result.columns[1].rows.value(QStringLiteral("1.325")).raw.toLongLong(), 38);
    }

    // An empty firstIndex or firstText skips that check. A table the agent does not hold finishes
    // with zero rows and no failure.
    void windowsTables_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("firstIndex");
        QTest::addColumn<QString>("firstText"); // of the last column
        QTest::newRow("services") << int(TestAgents::Windows)
                                  << "LanMgr-Mib-II-MIB:svSvcName,LanMgr-Mib-II-MIB:svSvcOperatingState" << 50 << QString()
                                  << "active(1)";
        QTest::newRow("packages") << int(TestAgents::Windows)
                                  << "HOST-RESOURCES-MIB:hrSWInstalledName,HOST-RESOURCES-MIB:hrSWInstalledDate" << 156
                                  << QString() << "2013-01-26 01:09:28";
        QTest::newRow("processes") << int(TestAgents::Windows)
                                   << "HOST-RESOURCES-MIB:hrSWRunName,HOST-RESOURCES-MIB:hrSWRunPerfMem" << 34
                                   << QString() << QString();
        QTest::newRow("processors") << int(TestAgents::LinuxRecording) << "HOST-RESOURCES-MIB:hrProcessorLoad" << 2
                                    << "768" << "13";
        QTest::newRow("no session table") << int(TestAgents::Windows)
                                          << "LanMgr-Mib-II-MIB:svSesClientName,LanMgr-Mib-II-MIB:svSesTime" << 0
                                          << QString() << QString();
    }

    void windowsTables()
    {
        QFETCH(int, family);
        QFETCH(QString, list);
        QFETCH(int, rows);
        QFETCH(QString, firstIndex);
        QFETCH(QString, firstText);
        SnmpControl snmp;
        MibTableWalker walker(snmp);
        aimAt(snmp, walker, TestAgents::Family(family));
        QString failure;
        const MibTableWalker::Result result = walk(walker, list, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(result.indices.size(), rows);
        if (!firstIndex.isEmpty())
            QCOMPARE(result.indices.constFirst(), firstIndex);
        if (!firstText.isEmpty())
            QCOMPARE(result.columns.constLast().rows.value(result.indices.constFirst()).text, firstText);
    }

    // The same walk over SNMPv3 (authPriv): snmpd's own process table names snmpd.
    void processesOverV3()
    {
        // Starts a local SNMPv3 agent and fails the test with its error text if it does not come
        // up.
        V3TestAgent agent(V3TestAgent::Snmpd, QStringLiteral("127.0.0.25"));
        QString error;
        QVERIFY2(agent.start(&error), qPrintable(error));
        SnmpControl snmp;
        snmp.setPort(agent.port());
        snmp.setTimeout(2000);
        snmp.setRetries(1);
        MibTableWalker walker(snmp);
        walker.setHostAddress(agent.address());
        SnmpSecurity security;
        security.userName = QStringLiteral("v3shaaes");
        security.level = SnmpSecurity::Level::AuthPriv;
        security.auth = SnmpSecurity::Auth::SHA1;
        security.authPassphrase = V3TestAgent::AuthPassphrase;
        security.privacy = SnmpSecurity::Privacy::AES128;
        security.privPassphrase = V3TestAgent::PrivPassphrase;
        const FileCredentials credentials({{QStringLiteral("walk"), security}}, QStringLiteral("test"));
        // The access asks for version 3 with the profile walk, which the FileCredentials resolve
        // to the authPriv security built above, so the walk's requests use it.
        walker.setAccess(SnmpAccess{QStringLiteral("3"), QStringLiteral("walk")}, QStringLiteral("2c"), &credentials);
        QString failure;
        const MibTableWalker::Result result =
            walk(walker, QStringLiteral("HOST-RESOURCES-MIB:hrSWRunName,HOST-RESOURCES-MIB:hrSWRunPerfMem"), &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(result.indices.size() > 1);
        QStringList names;
        for (const QString &index : result.indices)
            names << result.columns.constFirst().rows.value(index).text;
        // snmpd's own process must appear among the names, so the rows are read from the agent's
        // real process table.
        QVERIFY2(names.contains(QStringLiteral("snmpd")), qPrintable(names.join(u',')));
    }

    void noAnswerSaysWhy()
    {
        SnmpControl snmp;
        MibTableWalker walker(snmp);
        // The socket is bound but never read, so requests to its port go unanswered and the walk
        // times out after 100 ms with no retry. The failure text must name the timeout, the
        // community and the object.
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        snmp.setPort(silent.localPort());
        snmp.setTimeout(100);
        snmp.setRetries(0);
        walker.setHostAddress(QStringLiteral("127.0.0.1"));
        walker.setCommunity(QStringLiteral("public"));
        QString failure;
        walk(walker, QStringLiteral("HOST-RESOURCES-MIB:hrProcessorLoad"), &failure);
        QVERIFY2(failure.contains(QStringLiteral("Timeout")), qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral("community")), qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral("hrProcessorLoad")), qPrintable(failure));
    }

    void requestsFollowTheAgentsAccess()
    {
        // A security left on the shared control by an SNMPv3 device's request
        // must not reach a walk of a community-based agent.
        SnmpControl snmp;
        MibTableWalker walker(snmp);
        aimAt(snmp, walker, TestAgents::Windows);
        SnmpSecurity leftOver;
        leftOver.userName = QStringLiteral("someone");
        snmp.setSecurity(std::make_shared<const SnmpSecurity>(leftOver));
        // An empty access walks by community: the walk drops the left security, and the control
        // still has none after the walk.
        walker.setAccess(SnmpAccess{}, QStringLiteral("2c"), nullptr);
        const MibTableWalker::Result result = walk(walker, QStringLiteral("HOST-RESOURCES-MIB:hrSWInstalledName"));
        QCOMPARE(result.indices.size(), 156);
        QVERIFY(!snmp.Security());

        // An SNMPv3 agent without credentials fails at once, saying why.
        CredentialsFile::Profiles profiles;
        profiles.insert(QStringLiteral("other"), leftOver);
        FileCredentials credentials(profiles, QStringLiteral("test"));
        walker.setAccess(SnmpAccess{QStringLiteral("3"), QStringLiteral("core")}, QStringLiteral("2c"), &credentials);
        QString failure;
        QElapsedTimer timer;
        timer.start();
        walk(walker, QStringLiteral("HOST-RESOURCES-MIB:hrSWInstalledName"), &failure);
        QVERIFY2(failure.endsWith(QStringLiteral(" cannot be queried over SNMPv3: there is no credential profile "
                                                 "\"core\" in test")),
                 qPrintable(failure));
        // A missing profile fails at once, before any request could reach its timeout.
        QVERIFY(timer.elapsed() < snmp.Timeout());

        // With its profile the walk's requests carry it.
        walker.setAccess(SnmpAccess{QStringLiteral("3"), QStringLiteral("other")}, QStringLiteral("2c"), &credentials);
        // Start puts the profile's security on the control before it returns; Cancel then ends the
        // walk so no request outlives the test.
        walker.Start(columns(QStringLiteral("HOST-RESOURCES-MIB:hrSWInstalledName")));
        QVERIFY(snmp.Security());
        QCOMPARE(snmp.Security()->userName, QStringLiteral("someone"));
        walker.Cancel();
    }

    // An empty column list ends in Failed rather than a walk.
    void noColumnsFails()
    {
        SnmpControl snmp;
        MibTableWalker walker(snmp);
        QString failure;
        walk(walker, QString(), &failure);
        QVERIFY(!failure.isEmpty());
    }

    void newStartSupersedes()
    {
        // A second walk replaces the first; late answers of the first are ignored.
        SnmpControl snmp;
        MibTableWalker walker(snmp);
        aimAt(snmp, walker, TestAgents::Windows);
        // The spy counts Finished from both walks; after a further 300 ms only the second walk has
        // finished, and the walker is idle.
        QSignalSpy finished(&walker, &MibTableWalker::Finished);
        walker.Start(columns(QStringLiteral("LanMgr-Mib-II-MIB:svSvcName")));
        const MibTableWalker::Result result = walk(walker, QStringLiteral("HOST-RESOURCES-MIB:hrSWInstalledName"));
        QCOMPARE(result.indices.size(), 156);
        QCOMPARE(result.columns.constFirst().object->Name(), QStringLiteral("hrSWInstalledName"));
        QTest::qWait(300);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!walker.IsBusy());
    }

    void sharedWithDevices()
    {
        // Two walkers and a device request on one control: each gets its own answers.
        SnmpControl snmp;
        MibTableWalker services(snmp), packages(snmp);
        aimAt(snmp, services, TestAgents::Windows);
        aimAt(snmp, packages, TestAgents::Windows);
        QSignalSpy replies(&snmp, &SnmpControl::Reply);
        // The device request puts its own tag, OID and community on the shared control before both
        // walks start.
        snmp.setRequestTag(QStringLiteral("ND:1"));
        snmp.setOID(QStringLiteral("1.3.6.1.2.1.1.5.0"));
        snmp.setCommunity(TestAgents::agent(TestAgents::Windows).community);
        snmp.Get(TestAgents::agent(TestAgents::Windows).address);
        services.Start(columns(QStringLiteral("LanMgr-Mib-II-MIB:svSvcName")));
        const MibTableWalker::Result result = walk(packages, QStringLiteral("HOST-RESOURCES-MIB:hrSWInstalledName"));
        QCOMPARE(result.indices.size(), 156);
        QTRY_VERIFY_WITH_TIMEOUT(!services.IsBusy(), 20000);
        // Exactly one Reply reaches the control's signal, the device's: its tag ND:1 at argument 4
        // and ReplyCodeOK at argument 2.
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 1, 10000);
        QCOMPARE(replies.constFirst().at(4).toString(), QStringLiteral("ND:1"));
        QCOMPARE(replies.constFirst().at(2).toInt(), SnmpControl::ReplyCodeOK);
    }

    void standInRevision()
    {
        // A router that serves only the newer revision of the process
        // extension table: its utilisation columns are read from there.
        TableSnmpControl snmp;
        // Only the process names and the newer revision's 1-minute column are served, 30 rows
        // each; each row's index is 1.p after the column OID.
        const QString names = QStringLiteral("1.3.6.1.4.1.9.9.109.1.2.1.1.2.1.");
        const QString rev1Min = QStringLiteral("1.3.6.1.4.1.9.9.109.1.2.3.1.6.1.");
        for (int p = 1; p <= 30; ++p) {
            snmp.objects.insert(names + QString::number(p), QStringLiteral("proc%1").arg(p));
            snmp.objects.insert(rev1Min + QString::number(p), QString::number(p));
        }
        MibTableWalker walker(snmp);
        // Neither community nor port is set, as the in-memory control ignores them.
        walker.setHostAddress(QStringLiteral("127.0.0.1"));
        const MibTableWalker::Result result =
            walk(walker, QStringLiteral("CISCO-PROCESS-MIB:cpmProcessName,CISCO-PROCESS-MIB:cpmProcExtUtil1Min"));
        QCOMPARE(result.indices.size(), 30);
        const MibTableWalker::Column &util = result.columns.at(1);
        QCOMPARE(util.object->Name(), QStringLiteral("cpmProcExtUtil1Min"));
        // object keeps the requested column while read names the revision column its values came
        // from.
        QCOMPARE(util.read->Name(), QStringLiteral("cpmProcExtUtil1MinRev"));
        QCOMPARE(util.rows.value(QStringLiteral("1.30")).raw.toLongLong(), 30);
        QCOMPARE(util.rows.size(), 30);
    }

    void deletedInsideFinished()
    {
        SnmpControl snmp;
        auto *walker = new MibTableWalker(snmp);
        QPointer<MibTableWalker> alive(walker);
        aimAt(snmp, *walker, TestAgents::Windows);
        int finished = 0;
        // The handler deletes the walker while it is emitting Finished; QPointer detects the
        // deletion, and the later 100 ms wait must see no second Finished.
        connect(walker, &MibTableWalker::Finished, this, [&] {
            ++finished;
            delete walker;
        });
        walker->Start(columns(QStringLiteral("LanMgr-Mib-II-MIB:svSvcName,LanMgr-Mib-II-MIB:svSvcOperatingState")));
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 20000);
        QTest::qWait(100);
        QCOMPARE(finished, 1);
    }

    void controlGoneFirst()
    {
        auto snmp = std::make_unique<SnmpControl>();
        MibTableWalker walker(*snmp);
        // The control is gone before the walk starts, so Start must emit Failed before it returns,
        // with no event loop spun.
        snmp.reset();
        QSignalSpy failed(&walker, &MibTableWalker::Failed);
        walker.Start(columns(QStringLiteral("LanMgr-Mib-II-MIB:svSvcName")));
        QCOMPARE(failed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestMibTableWalker)
#include "tst_mibtablewalker.moc"
