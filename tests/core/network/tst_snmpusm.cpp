#include "core/network/snmpusm.h"

#include <QtTest>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/lcd_time.h>

namespace {

PeerKey peer(quint8 last)
{
    return PeerKey::fromIPv4(0x7f000000u | last, 161);
}

std::unique_ptr<SnmpUsm::Request> request()
{
    auto r = std::make_unique<SnmpUsm::Request>();
    auto security = std::make_shared<SnmpSecurity>();
    security->userName = QStringLiteral("sweep");
    r->security = security;
    return r;
}

// Whether the library keeps a time entry (boots, time) for the engine.
bool libraryKnowsTime(const QByteArray &engineId)
{
    return search_enginetime_list(reinterpret_cast<const u_char *>(engineId.constData()), u_int(engineId.size()))
           != nullptr;
}

void giveTime(const QByteArray &engineId)
{
    set_enginetime(reinterpret_cast<const u_char *>(engineId.constData()), u_int(engineId.size()), 7, 1000, TRUE);
}

} // namespace

class TestSnmpUsm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Agents nobody asked for a long time (devices removed, addresses
    // changed) are forgotten, and with them the library's time of their
    // engine, but only once no other agent answers with that engine and no
    // request still goes to them.
    void idleAgentsAreForgotten()
    {
        SnmpUsm usm;
        const QByteArray shared = QByteArray::fromHex("8000000001aa0001");
        const QByteArray own = QByteArray::fromHex("8000000001aa0002");
        int warnings = 0;
        usm.engineIdShared = [&](const QString &, const QString &, const QString &) { ++warnings; };

        // Two agents with one engine, a third with its own, all used at 0;
        // a request still goes to the second.
        auto stillAsking = request();
        usm.learnEngine(usm.bind(*request(), peer(1), QStringLiteral("127.0.0.1"), 0), shared);
        usm.learnEngine(usm.bind(*stillAsking, peer(2), QStringLiteral("127.0.0.2"), 0), shared);
        usm.learnEngine(usm.bind(*request(), peer(3), QStringLiteral("127.0.0.3"), 0), own);
        QCOMPARE(warnings, 1);
        giveTime(shared);
        giveTime(own);
        QCOMPARE(usm.agentCount(), size_t(3));

        // Within the idle time nothing goes; a fourth agent is used late.
        QCOMPARE(usm.sweep(SnmpUsm::IdleAgentMs), 0);
        const qint64 late = SnmpUsm::IdleAgentMs + 2 * SnmpUsm::SweepEveryMs;
        usm.bind(*request(), peer(4), QStringLiteral("127.0.0.4"), late);
        QCOMPARE(usm.sweep(late), 2);
        QVERIFY(!usm.findAgent(peer(1)));
        QVERIFY(usm.findAgent(peer(2)));
        QVERIFY(!usm.findAgent(peer(3)));
        QVERIFY(usm.findAgent(peer(4)));
        QVERIFY(libraryKnowsTime(shared)); // the second agent still has it
        QVERIFY(!libraryKnowsTime(own));

        // Its request gone, the second agent follows on a later sweep (not
        // on one right after: they run once a minute).
        stillAsking.reset();
        QCOMPARE(usm.sweep(late + 1), 0);
        QCOMPARE(usm.sweep(late + SnmpUsm::SweepEveryMs), 1);
        QVERIFY(!usm.findAgent(peer(2)));
        QVERIFY(!libraryKnowsTime(shared));

        // An agent asked again is found anew, without its old engine.
        SnmpUsm::Agent &again = usm.bind(*request(), peer(1), QStringLiteral("127.0.0.1"), late);
        QVERIFY(again.engineId.isEmpty());
        // The engine once shared warns no second time.
        usm.learnEngine(again, shared);
        usm.learnEngine(usm.bind(*request(), peer(5), QStringLiteral("127.0.0.5"), late), shared);
        QCOMPARE(warnings, 1);
    }
};

QTEST_GUILESS_MAIN(TestSnmpUsm)
#include "tst_snmpusm.moc"
