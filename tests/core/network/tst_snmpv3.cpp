/*
 * Runs SNMPv3 requests through SnmpControl against real test agents on loopback addresses, and
 * checks reply codes, status texts and values for each authentication and privacy protocol. It
 * also covers refusals, sets, bulk and next walks, many requests waiting on one discovery or on
 * key derivation, agent restarts, and two agents sharing one engine ID. initTestCase starts one
 * shared agent and installs a handler that records every message the program writes.
 * cleanupTestCase stops the agents, restores the previous handler and fails on any recorded
 * message that holds a pass phrase. Tests that need a fresh discovery start their own agent on
 * another loopback address, so nothing about its engine or clock is known beforehand. The
 * simulator agent starts with the first simulator row and is kept until cleanup.
 */
#include "core/network/snmpcontrol.h"
#include "support/testagents.h"
#include "support/testenvironment.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Read by most tests; bulkAndNextOverV3 expects it as the first binding under 1.3.6.1.2.1.1, with
// 1.3.6.1.2.1.1.2.0 as its successor.
const QString SysDescr = QStringLiteral("1.3.6.1.2.1.1.1.0");
// laLoadInt.1: snmpd's one-minute load average, there from its start.
const QString LoadObject = QStringLiteral("1.3.6.1.4.1.2021.10.1.5.1");
// rcSysCpuUtil of the RapidCity recording the simulator serves.
const QString RapidCityLoad = QStringLiteral("1.3.6.1.4.1.2272.1.1.20.0");

using Level = SnmpSecurity::Level;
using Auth = SnmpSecurity::Auth;
using Privacy = SnmpSecurity::Privacy;

// Each call builds a new SnmpSecurity, so every row or request holds its own object. The privacy
// pass phrase is always the agent's. Only the authentication pass phrase can be varied, which is
// how the tests provoke wrongDigests and the short-phrase refusal. The context stays empty unless
// given, as in the simulator rows.
SnmpSecurityPtr credentials(const QString &user, Level level, Auth auth = Auth::None, Privacy privacy = Privacy::None,
                            const QByteArray &authPassphrase = V3TestAgent::AuthPassphrase,
                            const QString &context = QString())
{
    auto s = std::make_shared<SnmpSecurity>();
    s->userName = user;
    s->level = level;
    s->auth = auth;
    s->authPassphrase = authPassphrase;
    s->privacy = privacy;
    s->privPassphrase = V3TestAgent::PrivPassphrase;
    s->contextName = context;
    return s;
}

// Every message the program writes while the test runs, to look for secrets in.
QMutex gMessagesLock;
// Appended from any thread under gMessagesLock. It is scanned in cleanupTestCase and cleared by
// sharedEngineIdWarnsOnce, so that test counts only its own warnings.
QStringList gMessages;
// The handler that qInstallMessageHandler returned; keepMessage forwards to it, and
// cleanupTestCase reinstalls it.
QtMessageHandler gPreviousHandler = nullptr;

// The lock is held only while the message is appended and is released before forwarding, so the
// previous handler runs outside it.
void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&gMessagesLock);
        gMessages << message;
    }
    // Forwarding keeps the normal test output; a null previous handler is skipped.
    if (gPreviousHandler)
        gPreviousHandler(type, context, message);
}

// One blocking get's result, read from the control once Get returns, plus the wall time the call
// took.
struct Outcome
{
    int code = 0;
    QString value;
    QString status;
    // Lets a test tell a refusal from a time-out: a refusal must come well before the first try's
    // time-out.
    qint64 elapsedMs = 0;
};

} // namespace

// Needed so SnmpSecurityPtr can be a QTest data column in refusalsFailFast_data and be fetched
// with QFETCH.
Q_DECLARE_METATYPE(SnmpSecurityPtr)

class TestSnmpV3 : public QObject
{
    Q_OBJECT

private:
    TestEnvironment mEnv;
    std::unique_ptr<V3TestAgent> mSnmpd;
    // Null until the first simulatorKeyExtensions row creates it; the later rows reuse it.
    std::unique_ptr<V3TestAgent> mSimulator;

    // A blocking get with the credentials; time-out and retries generous
    // enough that a failure by time-out shows in the elapsed time.
    static Outcome get(const QString &host, quint16 port, const SnmpSecurityPtr &security, const QString &oid,
                       int timeout = 2000, int retries = 1)
    {
        // A new control for each call, so no engine or clock learned by an earlier get carries
        // over. setAsync(false) makes Get return only with the reply accessors filled.
        SnmpControl snmp;
        snmp.setAsync(false);
        snmp.setPort(port);
        snmp.setTimeout(timeout);
        snmp.setRetries(retries);
        snmp.setSecurity(security);
        snmp.setOID(oid);
        QElapsedTimer clock;
        clock.start();
        // The elapsed time spans the whole Get, including discovery and any retries.
        snmp.Get(host);
        return {snmp.ReplyCode(), snmp.Value(), snmp.ReplyStatus(), clock.elapsed()};
    }

    // On failure, the agent's error goes out as a warning, so it shows next to the failed QVERIFY;
    // it also passes through keepMessage.
    static bool startAgent(V3TestAgent &agent)
    {
        QString error;
        if (!agent.start(&error)) {
            qWarning().noquote() << error;
            return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // When any agent program is missing, the test case is skipped before the handler is
        // installed or any agent is started.
        if (const QString missing = TestAgents::missingPrograms(); !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("SNMP test agents not installed (%1)").arg(missing)));
        // Installed before the agent starts, so messages written while it starts are recorded and
        // checked too.
        gPreviousHandler = qInstallMessageHandler(keepMessage);
        mSnmpd = std::make_unique<V3TestAgent>(V3TestAgent::Snmpd, QStringLiteral("127.0.0.19"));
        QVERIFY(startAgent(*mSnmpd));
    }

    void cleanupTestCase()
    {
        // The agents are destroyed while keepMessage is still installed, so their shutdown
        // messages are scanned as well.
        mSnmpd.reset();
        mSimulator.reset();
        qInstallMessageHandler(gPreviousHandler);
        // The pass phrases never reach the program's messages.
        QMutexLocker lock(&gMessagesLock);
        // Because contains is used, the "wrong-pass-phrase" check also catches the numbered and
        // "-cancelled" phrases used by later tests.
        for (const QString &message : std::as_const(gMessages)) {
            QVERIFY2(!message.contains(QLatin1String(V3TestAgent::AuthPassphrase)), qPrintable(message));
            QVERIFY2(!message.contains(QLatin1String(V3TestAgent::PrivPassphrase)), qPrintable(message));
            QVERIFY2(!message.contains(QLatin1String("wrong-pass-phrase")), qPrintable(message));
        }
    }

    // Each row names a user that the shared agent configures with exactly that protocol pair; the
    // level must match what the user has.
    void getsOverEveryProtocol_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<Level>("level");
        QTest::addColumn<Auth>("auth");
        QTest::addColumn<Privacy>("privacy");
        QTest::newRow("noAuthNoPriv") << u"v3noauth"_s << Level::NoAuthNoPriv << Auth::None << Privacy::None;
        QTest::newRow("MD5") << u"v3md5"_s << Level::AuthNoPriv << Auth::MD5 << Privacy::None;
        QTest::newRow("SHA-1") << u"v3sha"_s << Level::AuthNoPriv << Auth::SHA1 << Privacy::None;
        QTest::newRow("SHA-224") << u"v3sha224"_s << Level::AuthNoPriv << Auth::SHA224 << Privacy::None;
        QTest::newRow("SHA-256") << u"v3sha256"_s << Level::AuthNoPriv << Auth::SHA256 << Privacy::None;
        QTest::newRow("SHA-384") << u"v3sha384"_s << Level::AuthNoPriv << Auth::SHA384 << Privacy::None;
        QTest::newRow("SHA-512") << u"v3sha512"_s << Level::AuthNoPriv << Auth::SHA512 << Privacy::None;
        QTest::newRow("MD5 DES") << u"v3md5des"_s << Level::AuthPriv << Auth::MD5 << Privacy::DES;
        QTest::newRow("SHA AES") << u"v3shaaes"_s << Level::AuthPriv << Auth::SHA1 << Privacy::AES128;
        QTest::newRow("SHA-224 AES-192") << u"v3sha224aes192"_s << Level::AuthPriv << Auth::SHA224 << Privacy::AES192;
        QTest::newRow("SHA-256 AES-192 Reeder")
            << u"v3sha256aes192c"_s << Level::AuthPriv << Auth::SHA256 << Privacy::AES192Reeder;
        QTest::newRow("SHA-384 AES-256") << u"v3sha384aes256"_s << Level::AuthPriv << Auth::SHA384 << Privacy::AES256;
        QTest::newRow("SHA-512 AES-256 Reeder")
            << u"v3sha512aes256c"_s << Level::AuthPriv << Auth::SHA512 << Privacy::AES256Reeder;
        // A user with privacy may also ask with less when the agent allows it: not here (rouser priv).
    }

    // Two gets with the same credentials, each through its own control and so with its own
    // discovery. sysDescr must start with "Linux", and the load object must parse as a whole
    // number.
    void getsOverEveryProtocol()
    {
        QFETCH(QString, user);
        QFETCH(Level, level);
        QFETCH(Auth, auth);
        QFETCH(Privacy, privacy);
        const auto security = credentials(user, level, auth, privacy);
        const Outcome descr = get(mSnmpd->address(), mSnmpd->port(), security, SysDescr);
        QCOMPARE(descr.status, u"OK"_s);
        QCOMPARE(descr.code, SnmpControl::ReplyCodeOK);
        QVERIFY(descr.value.startsWith(u"Linux"));
        const Outcome load = get(mSnmpd->address(), mSnmpd->port(), security, LoadObject);
        QCOMPARE(load.code, SnmpControl::ReplyCodeOK);
        bool number = false;
        // toInt sets number to false for empty or non-integer text such as "0.5", which would then
        // fail the check below.
        load.value.toInt(&number);
        QVERIFY2(number, qPrintable(load.value));
    }

    // Each row holds credentials the agent refuses, the reply code expected, and a part of the
    // status text the status must contain.
    void refusalsFailFast_data()
    {
        QTest::addColumn<SnmpSecurityPtr>("security");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("statusPart");
        // The right user and protocol with a wrong phrase: the full status text is checked here,
        // while the other rows check only its bracketed cause.
        QTest::newRow("wrong pass phrase")
            << credentials(u"v3sha"_s, Level::AuthNoPriv, Auth::SHA1, Privacy::None, "wrong-pass-phrase")
            << SnmpControl::ReplyCodeWrongDigest << u"Wrong authentication pass phrase or protocol (wrongDigests)"_s;
        // MD5 for a user keyed with SHA-1 fails the digest check the same way a wrong phrase does.
        QTest::newRow("wrong protocol") << credentials(u"v3sha"_s, Level::AuthNoPriv, Auth::MD5)
                                        << SnmpControl::ReplyCodeWrongDigest << u"(wrongDigests)"_s;
        QTest::newRow("unknown user") << credentials(u"nobody-here"_s, Level::AuthNoPriv, Auth::SHA1)
                                      << SnmpControl::ReplyCodeUnknownUserName
                                      << u"The agent does not know the user \"nobody-here\" (unknownUserName)"_s;
        // v3sha has no privacy key, so asking with AuthPriv is refused for its level, not for its
        // digest.
        QTest::newRow("level the user lacks")
            << credentials(u"v3sha"_s, Level::AuthPriv, Auth::SHA1, Privacy::AES128)
            << SnmpControl::ReplyCodeUnsupportedSecLevel << u"(unsupportedSecLevel)"_s;
        // rouser ... priv: a request with authentication only is refused by the access control.
        QTest::newRow("level below the agent's requirement")
            << credentials(u"v3shaaes"_s, Level::AuthNoPriv, Auth::SHA1) << SnmpControl::ReplyCodeAgentError + 16
            << u"authorizationError"_s;
        // "short" has 5 characters, below the 8-character minimum in the status, so it is refused
        // with ReplyCodeBadSecurity.
        QTest::newRow("credentials that do not fit")
            << credentials(u"v3sha"_s, Level::AuthNoPriv, Auth::SHA1, Privacy::None, "short")
            << SnmpControl::ReplyCodeBadSecurity << u"at least 8 characters"_s;
    }

    // With a 3000 ms time-out and 2 retries, a refusal must arrive in under 1500 ms; a failure
    // reported only after the time-out would fail the elapsed-time check.
    void refusalsFailFast()
    {
        QFETCH(SnmpSecurityPtr, security);
        QFETCH(int, code);
        QFETCH(QString, statusPart);
        const int timeout = 3000;
        const Outcome outcome = get(mSnmpd->address(), mSnmpd->port(), security, SysDescr, timeout, 2);
        QCOMPARE(outcome.code, code);
        QVERIFY2(outcome.status.contains(statusPart), qPrintable(outcome.status));
        QVERIFY(outcome.value.isEmpty());
        // Not a time-out in disguise: long before the first try's time-out.
        QVERIFY2(outcome.elapsedMs < timeout / 2, qPrintable(QString::number(outcome.elapsedMs)));
    }

    // A user with write access sets an object and reads it back; a user who
    // may only read is refused by the agent at once, not by a time-out.
    void setsOverV3()
    {
        // sysLocation.0, which v3rw may write and v3sha may read.
        const QString sysLocation = QStringLiteral("1.3.6.1.2.1.1.6.0");
        // A random suffix from 0 to 99999, so a value left on the agent by an earlier run is
        // unlikely to pass the read-back.
        const QString place = QStringLiteral("mirelant-%1").arg(QRandomGenerator::global()->bounded(100000));
        const int timeout = 3000;
        SnmpControl snmp;
        snmp.setAsync(false);
        snmp.setPort(mSnmpd->port());
        snmp.setTimeout(timeout);
        snmp.setRetries(1);
        snmp.setOID(sysLocation);
        snmp.setValueType(4);

        // v3shaaes may only read. The code is ReplyCodeAgentError plus the agent's error-status, 6
        // for noAccess, just as the authorizationError row uses 16.
        snmp.setSecurity(credentials(u"v3shaaes"_s, Level::AuthPriv, Auth::SHA1, Privacy::AES128));
        snmp.setValue(u"never written"_s);
        QElapsedTimer clock;
        clock.start();
        snmp.Set(mSnmpd->address());
        QCOMPARE(snmp.ReplyStatus(), u"No access (noAccess)"_s);
        QCOMPARE(snmp.ReplyCode(), SnmpControl::ReplyCodeAgentError + 6);
        // The refusal must come within half the 3000 ms time-out, so it is the agent's answer and
        // not a time-out.
        QVERIFY2(clock.elapsed() < timeout / 2, qPrintable(QString::number(clock.elapsed())));

        // The same control is reused; after the set, Value holds the value the agent answered
        // with, which must equal place.
        const auto writer = credentials(u"v3rw"_s, Level::AuthPriv, Auth::SHA1, Privacy::AES128);
        snmp.setSecurity(writer);
        snmp.setValue(place);
        snmp.Set(mSnmpd->address());
        QCOMPARE(snmp.ReplyStatus(), u"OK"_s);
        QCOMPARE(snmp.ReplyCode(), SnmpControl::ReplyCodeOK);
        QCOMPARE(snmp.Value(), place);

        // Read back by another user, with authentication only and in a new control, so the value
        // comes from the agent and not from this control.
        const Outcome readBack =
            get(mSnmpd->address(), mSnmpd->port(), credentials(u"v3sha"_s, Level::AuthNoPriv, Auth::SHA1), sysLocation);
        QCOMPARE(readBack.code, SnmpControl::ReplyCodeOK);
        QCOMPARE(readBack.value, place);
    }

    // The control stays asynchronous, so results arrive only through signals. In BulkReply,
    // argument 2 is the code and argument 4 is the binding list. In Reply, argument 1 is the OID
    // and argument 2 is the code.
    void bulkAndNextOverV3()
    {
        SnmpControl snmp;
        snmp.setPort(mSnmpd->port());
        snmp.setTimeout(2000);
        snmp.setSecurity(credentials(u"v3sha256aes192c"_s, Level::AuthPriv, Auth::SHA256, Privacy::AES192Reeder));
        snmp.setOID(QStringLiteral("1.3.6.1.2.1.1"));
        snmp.setRequestTag(QStringLiteral("bulk"));
        QSignalSpy bulk(&snmp, &SnmpControl::BulkReply);
        // A bulk of 5 under 1.3.6.1.2.1.1 starts at its first object, sysDescr.0, and returns 5
        // bindings.
        snmp.GetBulk(mSnmpd->address(), 5);
        QVERIFY(bulk.wait(5000));
        QCOMPARE(bulk.first().at(2).toInt(), SnmpControl::ReplyCodeOK);
        const auto bindings = bulk.first().at(4).value<QList<SnmpControl::VarBind>>();
        QCOMPARE(bindings.size(), 5);
        QCOMPARE(bindings.first().oid, SysDescr);

        // This spy starts after the bulk reply has been handled, so it sees only what follows the
        // GetNext.
        QSignalSpy reply(&snmp, &SnmpControl::Reply);
        snmp.setOID(SysDescr);
        snmp.GetNext(mSnmpd->address());
        QVERIFY(reply.wait(5000));
        QCOMPARE(reply.first().at(2).toInt(), SnmpControl::ReplyCodeOK);
        // GetNext of sysDescr.0 answers with the next object in the tree, 1.3.6.1.2.1.1.2.0.
        QCOMPARE(reply.first().at(1).toString(), u"1.3.6.1.2.1.1.2.0"_s);
    }

    // Many requests to an agent not heard yet: one discovery, every request answered.
    void requestsWaitForOneDiscovery()
    {
        V3TestAgent agent(V3TestAgent::Snmpd, QStringLiteral("127.0.0.24"));
        QVERIFY(startAgent(agent));
        SnmpControl snmp;
        snmp.setPort(agent.port());
        snmp.setTimeout(3000);
        snmp.setSecurity(credentials(u"v3md5des"_s, Level::AuthPriv, Auth::MD5, Privacy::DES));
        QSignalSpy reply(&snmp, &SnmpControl::Reply);
        // All 20 gets, tagged 0 to 19 and alternating between two OIDs, are issued before the
        // event loop runs, so all of them are queued while discovery is still pending.
        for (int i = 0; i < 20; ++i) {
            snmp.setOID(i % 2 ? LoadObject : SysDescr);
            snmp.setRequestTag(QString::number(i));
            snmp.Get(agent.address());
        }
        // Waits up to 10 s for all 20 replies; each one must be OK.
        QTRY_COMPARE_WITH_TIMEOUT(reply.size(), 20, 10000);
        for (const auto &args : std::as_const(reply))
            QCOMPARE(args.at(2).toInt(), SnmpControl::ReplyCodeOK);
    }

    // Every device with its own pass phrase: the requests wait for their keys
    // (counted as pending), then each gets its one reply.
    void requestsWaitForTheirKeys()
    {
        // 40 requests, each with its own wrong authentication phrase, so each needs its own key
        // and each is refused with wrongDigests.
        SnmpControl snmp;
        snmp.setPort(mSnmpd->port());
        snmp.setTimeout(3000);
        QSignalSpy reply(&snmp, &SnmpControl::Reply);
        const int count = 40;
        for (int i = 0; i < count; ++i) {
            snmp.setSecurity(credentials(u"v3sha"_s, Level::AuthNoPriv, Auth::SHA1, Privacy::None,
                                         "wrong-pass-phrase-" + QByteArray::number(i)));
            snmp.setOID(SysDescr);
            snmp.setRequestTag(QString::number(i));
            snmp.Get(mSnmpd->address());
        }
        // Checked right after the loop, before the event loop runs: all 40 count as pending, and
        // tag "7" has exactly one request.
        QCOMPARE(snmp.PendingRequests(), count);
        QCOMPARE(snmp.PendingRequestsFor(u"7"_s), 1);
        QTRY_COMPARE_WITH_TIMEOUT(reply.size(), count, 10000);
        QSet<QString> tags;
        for (const auto &args : std::as_const(reply)) {
            QCOMPARE(args.at(2).toInt(), SnmpControl::ReplyCodeWrongDigest);
            tags.insert(args.at(4).toString());
        }
        // 40 distinct tags among 40 replies means no request was answered twice and none went
        // missing.
        QCOMPARE(tags.size(), count);
        // Nothing stays pending once every reply is out.
        QCOMPARE(snmp.PendingRequests(), 0);
    }

    // CancelAll also forgets requests still waiting for their keys.
    void cancelAllForgetsRequestsWaitingForKeys()
    {
        // One request whose key is still being derived is cancelled before it is sent.
        SnmpControl snmp;
        snmp.setPort(mSnmpd->port());
        snmp.setTimeout(3000);
        QSignalSpy reply(&snmp, &SnmpControl::Reply);
        snmp.setSecurity(
            credentials(u"v3sha"_s, Level::AuthNoPriv, Auth::SHA1, Privacy::None, "wrong-pass-phrase-cancelled"));
        snmp.setOID(SysDescr);
        snmp.setRequestTag(u"cancelled"_s);
        snmp.Get(mSnmpd->address());
        // A request waiting for its key already counts as pending.
        QCOMPARE(snmp.PendingRequests(), 1);
        snmp.CancelAll();
        QCOMPARE(snmp.PendingRequests(), 0);
        // The next request's reply is the only one.
        snmp.setSecurity(credentials(u"v3sha"_s, Level::AuthNoPriv, Auth::SHA1));
        snmp.setRequestTag(u"next"_s);
        // The second request has the right phrase; if the cancelled one still replied, a tag other
        // than "next" would show up.
        snmp.Get(mSnmpd->address());
        QVERIFY(reply.wait(5000));
        QCOMPARE(reply.size(), 1);
        QCOMPARE(reply.first().at(4).toString(), u"next"_s);
        QCOMPARE(reply.first().at(2).toInt(), SnmpControl::ReplyCodeOK);
    }

    // keepState decides whether the agent's persistent folder survives the restart; an empty
    // engineId lets the agent pick its own; seedBoots above 0 seeds its boots counter before the
    // first start.
    void restartedAgent_data()
    {
        QTest::addColumn<bool>("keepState");
        QTest::addColumn<QString>("engineId");
        QTest::addColumn<int>("seedBoots");
        // Boots counter one higher, same engine: notInTimeWindows, then the request again.
        QTest::newRow("with its persistent folder") << true << QString() << 0;
        // A new engine ID: unknownEngineID, a new discovery.
        QTest::newRow("without its persistent folder") << false << QString() << 0;
        // Same engine ID, boots counter back from 42 to 1: the clock went back.
        QTest::newRow("fixed engine ID, boots counter lost") << false << u"0x80001f8804746573742d726573746172"_s << 41;
    }

    // One control spans the restart. Its second Get must succeed in under 2000 ms, its time-out,
    // so the control has to recover through the agent's report and a new try, not by timing out.
    void restartedAgent()
    {
        QFETCH(bool, keepState);
        QFETCH(QString, engineId);
        QFETCH(int, seedBoots);
        V3TestAgent agent(V3TestAgent::Snmpd, QStringLiteral("127.0.0.23"), engineId);
        if (seedBoots > 0)
            agent.seedBoots(seedBoots);
        QVERIFY(startAgent(agent));
        const auto security = credentials(u"v3sha384aes256"_s, Level::AuthPriv, Auth::SHA384, Privacy::AES256);
        SnmpControl snmp; // one control: it remembers the agent's engine and clock
        snmp.setAsync(false);
        snmp.setPort(agent.port());
        snmp.setTimeout(2000);
        snmp.setRetries(1);
        snmp.setSecurity(security);
        snmp.setOID(SysDescr);
        snmp.Get(agent.address());
        QCOMPARE(snmp.ReplyCode(), SnmpControl::ReplyCodeOK);

        agent.stop();
        // Wiping the folder loses the boots counter and, unless an engine ID is fixed, the engine
        // ID too.
        if (!keepState)
            agent.wipePersistentState();
        QVERIFY(startAgent(agent));
        QElapsedTimer clock;
        clock.start();
        snmp.Get(agent.address());
        QCOMPARE(snmp.ReplyStatus(), u"OK"_s);
        QCOMPARE(snmp.ReplyCode(), SnmpControl::ReplyCodeOK);
        QVERIFY(snmp.Value().startsWith(u"Linux"));
        QVERIFY2(clock.elapsed() < 2000, "answered after a new discovery, not after a time-out");
    }

    void sharedEngineIdWarnsOnce()
    {
        const QString engineId = QStringLiteral("0x80001f88047368617265642d656e67");
        V3TestAgent first(V3TestAgent::Snmpd, QStringLiteral("127.0.0.21"), engineId);
        V3TestAgent second(V3TestAgent::Snmpd, QStringLiteral("127.0.0.22"), engineId);
        QVERIFY(startAgent(first));
        QVERIFY(startAgent(second));
        SnmpControl snmp;
        snmp.setAsync(false);
        snmp.setTimeout(2000);
        snmp.setSecurity(credentials(u"v3sha"_s, Level::AuthNoPriv, Auth::SHA1));
        snmp.setOID(SysDescr);
        QSignalSpy shared(&snmp, &SnmpControl::engineIdShared);
        {
            QMutexLocker lock(&gMessagesLock);
            gMessages.clear();
        }
        // The second round checks that contacting both agents again brings no second warning.
        for (int round = 0; round < 2; ++round) {
            for (V3TestAgent *agent : {&first, &second}) {
                // Each agent may listen on its own port, so the port is set before every get.
                snmp.setPort(agent->port());
                snmp.Get(agent->address());
                QCOMPARE(snmp.ReplyCode(), SnmpControl::ReplyCodeOK);
            }
        }
        QCOMPARE(shared.size(), 1);
        QCOMPARE(shared.first().at(0).toString(), first.address());
        QCOMPARE(shared.first().at(1).toString(), second.address());
        // The signal gives the engine ID without the "0x" prefix, so mid(2) drops the first two
        // characters.
        QCOMPARE(shared.first().at(2).toString(), engineId.mid(2));
        QMutexLocker lock(&gMessagesLock);
        // gMessages was cleared above, so only warnings written during this test are counted.
        const QStringList warnings = gMessages.filter(u"the same engine ID "_s + engineId.mid(2));
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().contains(first.address()) && warnings.first().contains(second.address()));
    }

    // Each row names a simulator user with one privacy protocol; every row asks with AuthPriv.
    void simulatorKeyExtensions_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<Auth>("auth");
        QTest::addColumn<Privacy>("privacy");
        QTest::newRow("MD5 DES") << u"simdes"_s << Auth::MD5 << Privacy::DES;
        QTest::newRow("AES-192 Blumenthal") << u"sim192"_s << Auth::SHA1 << Privacy::AES192;
        QTest::newRow("AES-256 Blumenthal") << u"sim256"_s << Auth::SHA1 << Privacy::AES256;
        QTest::newRow("AES-192 Reeder") << u"sim192r"_s << Auth::SHA1 << Privacy::AES192Reeder;
        QTest::newRow("AES-256 Reeder") << u"sim256r"_s << Auth::SHA1 << Privacy::AES256Reeder;
    }

    // Requests carry the context name "rapidcity", and the object must read "37".
    void simulatorKeyExtensions()
    {
        QFETCH(QString, user);
        QFETCH(Auth, auth);
        QFETCH(Privacy, privacy);
        // Started on the first row only and kept for the following rows; cleanupTestCase destroys
        // it.
        if (!mSimulator) {
            mSimulator = std::make_unique<V3TestAgent>(V3TestAgent::Simulator, QStringLiteral("127.0.0.20"));
            QVERIFY(startAgent(*mSimulator));
        }
        const auto security =
            credentials(user, Level::AuthPriv, auth, privacy, V3TestAgent::AuthPassphrase, QStringLiteral("rapidcity"));
        const Outcome load = get(mSimulator->address(), mSimulator->port(), security, RapidCityLoad);
        QCOMPARE(load.status, u"OK"_s);
        QCOMPARE(load.value, u"37"_s);
    }
};

QTEST_GUILESS_MAIN(TestSnmpV3)
#include "tst_snmpv3.moc"
