#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include "core/network/requestscheduler.h"
#include "core/network/snmpanswer.h"
#include "core/network/snmpsecurity.h"

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <sys/socket.h>

struct snmp_pdu;

// User-based security (SNMPv3) for SnmpControl, on the Net-SNMP library's
// USM: what is known of each agent's engine (its engine ID, found by a probe
// of our own), the users' keys, and the encoding and reading of v3 messages.
// The control keeps the socket, the request queues and the replies; this
// class never sends or blocks.
//
// Keys: a pass phrase becomes a user key (Ku) once per (protocol, pass
// phrase): a million bytes hashed, 2-3 ms. Those derivations run in small
// batches from a timer so that thousands of new pass phrases never hold the
// event loop for long; requests whose keys are not ready wait for them before
// they are queued. The keys localised to an engine (one hash) are kept per
// engine. Keys live in memory only and are overwritten when this object goes.
// The library's user table holds one entry that gets the user and keys of a
// request just before its message is encoded or read (they stay until the
// next message for another user, and are overwritten when this object goes).
class SnmpUsm
{
public:
    struct PduDeleter
    {
        void operator()(snmp_pdu *pdu) const;
    };
    using PduPtr = std::unique_ptr<snmp_pdu, PduDeleter>;

    struct Identity;
    struct Agent;

    // The v3 part of a request: its credentials and the PDU, which is encoded
    // anew for each send (the agent's clock moves on between tries).
    struct Request
    {
        Request() = default;
        ~Request();
        Request(const Request &) = delete;
        Request &operator=(const Request &) = delete;

        SnmpSecurityPtr security;
        PduPtr pdu;
        // Kept by SnmpUsm for as long as `security` lives.
        Identity *identity = nullptr;
        // The agent it goes to, from its first send on (SnmpUsm::bind); an
        // agent is kept while requests are bound to it.
        Agent *agent = nullptr;
        // Which user keys the request needs (a hash of protocol and pass
        // phrase; empty when its level needs none).
        QByteArray authKeyId;
        QByteArray privKeyId;
        QByteArray userName; // in UTF-8
        bool waitingForEngine = false;
        bool resentForTime = false; // sent again once after notInTimeWindows
        int rediscoveries = 0;
    };

    // The keys of one set of credentials localised to one engine.
    struct LocalKeys
    {
        quint64 identity = 0; // Identity::serial of the credentials
        QByteArray engineId;
        QByteArray authKey;
        QByteArray privKey;
    };

    // What is known of one agent's engine.
    struct Agent
    {
        PeerKey peer;
        QString host;
        QByteArray engineId; // empty until discovered
        bool discovering = false;
        quint32 probeId = 0;
        qint64 probeSentMs = -1;
        std::vector<quint32> waiting; // requests (their ids) waiting for the engine ID
        // The keys its last message used: the devices of an agent keep their
        // credentials, so most messages find their keys here.
        LocalKeys keys;
        int requests = 0;      // requests bound to it
        qint64 lastUsedMs = 0; // on the caller's clock
    };

    // How a datagram that names a request is to be taken.
    struct Incoming
    {
        enum class Kind {
            Drop,     // not for this request, forged, or not readable
            Response, // pdu holds the answer
            Report,   // usmStat (or reportOid) says which
            LostTime, // the agent's clock went back: forget its time and discover again
        };
        Kind kind = Kind::Drop;
        PduPtr pdu;
        // For a Response: whether its numbers fit their types (read from the
        // scoped PDU's own encoding once it was checked and decrypted).
        SnmpNumberEncoding numbers = SnmpNumberEncoding::Plain;
        int usmStat = 0; // for a Report: the usmStats object's number (1..6), 0 for other reports
        QString reportOid;
        QByteArray engineId; // for a Report: the engine ID it names
    };

    SnmpUsm();
    ~SnmpUsm();
    SnmpUsm(const SnmpUsm &) = delete;
    SnmpUsm &operator=(const SnmpUsm &) = delete;

    // Sets up the library once per process: USM and a local engine ID, with
    // no configuration, persistent or MIB files read or written.
    static void initialiseLibrary();

    // Empty when the control can send with these credentials; otherwise why not.
    static QString refusal(const SnmpSecurity &security);

    // Whether the user keys of the request's credentials are derived; when
    // not, their derivation is queued and keysDerived runs once some more are ready.
    bool keysReady(Request &request);
    std::function<void()> keysDerived;
    // Time the derivations took so far (benchmarks).
    qint64 derivationNs() const { return mDerivationNs; }

    Agent &agent(const PeerKey &peer, const QString &host);
    Agent *findAgent(const PeerKey &peer);
    // The request's agent (found or made on its first send), used now.
    Agent &bind(Request &request, const PeerKey &peer, const QString &host, qint64 nowMs);
    // Forgets agents that no request has used for IdleAgentMs (devices
    // removed, addresses changed), with their engines' time entries in the
    // library and their localised keys when no other agent has that engine.
    // Looks at most once per SweepEveryMs; returns how many went.
    int sweep(qint64 nowMs);
    static constexpr qint64 IdleAgentMs = 60 * 60 * 1000;
    static constexpr qint64 SweepEveryMs = 60 * 1000;
    size_t agentCount() const { return mAgents.size(); }
    // The agent a probe with this message id went to, or null.
    Agent *agentForProbe(quint32 probeId);
    // A probe with this message id goes to the agent now.
    void noteProbe(Agent &agent, quint32 probeId, qint64 nowMs);
    // The engine discovery found (or a report named): kept for the agent.
    // When another agent already answers with the same engine ID,
    // engineIdShared is called (and a warning logged) once for that engine ID.
    void learnEngine(Agent &agent, const QByteArray &engineId);
    std::function<void(const QString &firstHost, const QString &secondHost, const QString &engineId)> engineIdShared;
    // Forgets the agent's engine and its time (it restarted without keeping
    // its boots counter, or was replaced).
    void forgetEngine(Agent &agent);

    // An empty noAuthNoPriv get with message id probeId: the agent answers
    // with a report that names its engine ID, boots and time.
    QByteArray probePacket(quint32 probeId);
    // The request encoded for the agent's engine, with its current time; empty
    // when it cannot be encoded.
    QByteArray encode(Request &request, quint32 id, Agent &agent);

    // Whether the datagram is an SNMPv3 message (a SEQUENCE starting with version 3).
    static bool isV3Message(const unsigned char *data, size_t length);
    // The message id of a v3 message, or 0 when it cannot be read.
    static quint32 messageId(const unsigned char *data, size_t length);
    // Reads a probe's answer: the engine ID of the report, empty when it is none.
    QByteArray readProbeAnswer(const unsigned char *data, size_t length, quint32 probeId);
    // Reads a message for `request` (sent with message id `id`) from the
    // agent (whose engine ID is known).
    Incoming read(Request &request, quint32 id, Agent &agent, const unsigned char *data, size_t length);

    // The reply text of a usmStats report (1..6) for these credentials.
    static QString reportText(int usmStat, const SnmpSecurity &security);

private:
    struct Derivation
    {
        QByteArray id;
        int auth = 0; // SnmpSecurity::Auth
        QByteArray passphrase;
    };

public:
    // What a request needs to know of its credentials (user name, key ids),
    // worked out once per credentials object that is alive.
    struct Identity
    {
        std::weak_ptr<const SnmpSecurity> owner;
        QByteArray userName;
        QByteArray contextName;
        QByteArray authKeyId;
        QByteArray privKeyId;
        quint64 serial = 0;     // tells these credentials from all others, in every SnmpUsm
        bool keysReady = false; // its user keys are derived (they stay)
    };

private:
    void identify(Request &request);

    QByteArray userKeyId(SnmpSecurity::Auth auth, const QByteArray &passphrase) const;
    bool queueKey(const QByteArray &id, SnmpSecurity::Auth auth, const QByteArray &passphrase);
    void deriveSome();
    // The localised keys of the credentials for the engine (kept in `keys`,
    // which is left as it is when they are there already); false when a
    // user key is missing.
    bool localKeys(const Request &request, const QByteArray &engineId, LocalKeys &keys);
    // Puts the user, its protocols and keys for the engine into the library's
    // user entry; clearLibraryUser takes them out. `keys` holds the localised
    // keys last used with that engine, or anything else.
    bool installUser(const Request &request, const QByteArray &engineId, LocalKeys &keys);
    static void clearLibraryUser();
    // Encodes with the library into a buffer kept from message to message.
    QByteArray encodePdu(snmp_pdu *pdu);
    // Parses a message with the library as a manager (not the authoritative
    // engine), from a copy in a buffer kept from message to message; tells
    // how the numbers of its scoped PDU are encoded.
    PduPtr parseMessage(const unsigned char *data, size_t length, int *error, SnmpNumberEncoding *numbers = nullptr);

    QHash<QByteArray, QByteArray> mUserKeys;  // Ku by userKeyId (empty: could not be derived)
    // Kul by engine ID, then by userKeyId (+ privacy protocol)
    QHash<QByteArray, QHash<QByteArray, QByteArray>> mLocalKeys;
    std::unordered_map<const SnmpSecurity *, Identity> mIdentities;
    size_t mIdentitiesPruneAt = 1024;
    std::deque<Derivation> mDerivationQueue;
    QSet<QByteArray> mQueued;
    QTimer mDeriveTimer;
    qint64 mDerivationNs = 0;

    // Encoding and parsing buffers, reused (the library may grow the first).
    unsigned char *mEncodeBuffer = nullptr;
    size_t mEncodeBufferLength = 0;
    std::vector<unsigned char> mParseBuffer;

    std::unordered_map<PeerKey, Agent, PeerKeyHash> mAgents;
    QHash<quint32, PeerKey> mProbes;
    qint64 mLastSweepMs = 0;
    QHash<QByteArray, PeerKey> mEngineOwners;
    QSet<QByteArray> mSharedEngines;
};
