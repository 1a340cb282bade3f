#pragma once

#include <QString>
#include <QtTest/QTest>

#include <memory>

class QProcess;
class QTemporaryDir;

// Real SNMP agents on loopback for the tests: snmpsimd serving recordings of
// every device family and Net-SNMP's snmpd, each on its own 127.0.0.x address
// (see tests/agents/README.md). They start on first use, once per test
// executable, on a free unprivileged port, and stop when the application ends.
//
// In a test function (or initTestCase):
//     MIRELANT_REQUIRE_AGENTS();
//     const auto cisco = TestAgents::agent(TestAgents::CiscoProcess);
// The macro skips the test when the agent programs are not installed and
// fails it when they are installed but do not come up.
class TestAgents
{
public:
    enum Family {
        CiscoProcess,   // Catalyst 3750 recording with CISCO-PROCESS-MIB
        CiscoAvgBusy,   // Cisco that only knows avgBusy5
        Windows,        // Windows XP recording (HOST-RESOURCES-MIB, LanMgr-Mib-II-MIB)
        NetSnmp,        // snmpd of this machine; read-write community too
        Foundry,
        RapidCity,
        Extreme,
        LinuxRecording, // Linux host recording with a fixed ssCpuIdle
    };

    struct Agent {
        QString address;        // 127.0.0.x
        quint16 port = 0;
        QString community;      // read-only community
        QString writeCommunity; // read-write community; empty if the agent has none
    };

    // Empty when snmpsimd, snmpsim-datafile and snmpd are installed, else what is missing.
    static QString missingPrograms();
    // Starts the agents if needed and waits until each answers. False (with
    // the reason in *error) when they could not be started.
    static bool ensureStarted(QString *error);
    static Agent agent(Family family);
};

// An SNMPv3 agent that a test starts, stops and restarts itself, on its own
// loopback address and a free port: Net-SNMP's snmpd with the v3 users of
// tests/agents/README.md (its persistent state in a private folder), or
// snmpsimd with users for DES and the AES-192/256 key extensions (context
// "rapidcity"). Every user has the pass phrases AuthPassphrase and
// PrivPassphrase. Stopped when the object goes.
class V3TestAgent
{
public:
    enum Kind { Snmpd, Simulator };
    static constexpr const char *AuthPassphrase = "mirelant-auth-secret";
    static constexpr const char *PrivPassphrase = "mirelant-priv-secret";

    // engineIdHex ("0x8000..."): a fixed engine ID for snmpd, empty for its own.
    V3TestAgent(Kind kind, const QString &address, const QString &engineIdHex = QString());
    ~V3TestAgent();

    // Starts the agent and waits until it answers; false with the reason in *error.
    bool start(QString *error);
    void stop();
    // Forgets snmpd's persistent state (engine ID, boots counter).
    void wipePersistentState();
    // Lets snmpd (with a fixed engine ID) start with this boots counter already counted (it adds one).
    void seedBoots(int boots);
    // Lines added to snmpd's configuration from its next start on.
    void setExtraConfiguration(const QString &lines);
    // From its next start on, snmpd serves `oid` as the integer `initial`
    // (whatever it would serve otherwise), writable with the community
    // "private"; setInteger changes it (a blocking set, true when accepted).
    void serveWritableInteger(const QString &oid, int initial);
    bool setInteger(const QString &oid, int value) const;

    QString address() const { return mAddress; }
    quint16 port() const { return mPort; }

private:
    Kind mKind;
    QString mAddress;
    QString mEngineId;
    quint16 mPort = 0;
    std::unique_ptr<QTemporaryDir> mDir;
    std::unique_ptr<QProcess> mProcess;
};

#define MIRELANT_REQUIRE_AGENTS()                                                                  \
    do {                                                                                           \
        const QString missing_ = TestAgents::missingPrograms();                                    \
        if (!missing_.isEmpty())                                                                   \
            QSKIP(qPrintable(QStringLiteral("SNMP test agents not installed (") + missing_         \
                             + QStringLiteral("); install the snmpd and snmpsim packages")));      \
        QString agentError_;                                                                       \
        if (!TestAgents::ensureStarted(&agentError_))                                              \
            QFAIL(qPrintable(QStringLiteral("SNMP test agents did not start: ") + agentError_));   \
    } while (false)
