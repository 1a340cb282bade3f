/*
 * Tests SnmpControl against live test agents, silent UDP sockets, a hand-written loopback agent
 * and a hand-written SNMPv3 agent. It covers typed values and error codes, GetNext, GetBulk and
 * Set, time-outs and retries, and flow control across many outstanding requests. It also covers
 * cancellation and deletion from inside handlers, and the dropping of forged or malformed answers.
 * Requests are read and answers built byte by byte with the small BER helpers in the anonymous
 * namespace, and the request encoder is compared with Net-SNMP's snmp_build. record flattens each
 * Reply into a ReplyRecord, so the checks read fields by name.
 */
#include "core/network/snmpcontrol.h"
#include "core/network/hostaddress.h"
#include "core/network/snmpsecurity.h"
#include "core/network/snmprequestencoder.h"
#include "support/benchsupport.h"
#include "support/berwriter.h"
#include "support/testagents.h"
#include "support/testenvironment.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/keytools.h>
#include <net-snmp/library/scapi.h>
#include <net-snmp/library/transform_oids.h>

#include <functional>

#include <limits>

namespace {

// One Reply signal by field: value holds its text, typed the SnmpValue itself, and code the
// numeric outcome.
struct ReplyRecord {
    QString host, oid, value, tag, status;
    int code = 0;
    SnmpValue typed;
};

// Reply arguments by position are host, oid, code, value, tag and status; the braced list follows
// ReplyRecord's field order, so value.text() fills value and the SnmpValue fills typed.
ReplyRecord record(const QList<QVariant> &args)
{
    const SnmpValue value = args.at(3).value<SnmpValue>();
    return {args.at(0).toString(), args.at(1).toString(), value.text(), args.at(4).toString(),
            args.at(5).toString(), args.at(2).toInt(), value};
}

// Minimal BER reader, enough to answer a request by hand.
// Reads one TLV at pos; returns the content and moves pos past it.
QByteArray readTlv(const QByteArray &data, qsizetype &pos, quint8 *tag = nullptr)
{
    // Fewer than two bytes cannot hold a tag and a length, so the content is empty and pos stays
    // where it was.
    if (pos + 2 > data.size())
        return {};
    if (tag)
        *tag = quint8(data[pos]);
    // A length byte below 0x80 is the length itself. With the high bit set, its low seven bits
    // count the length bytes that follow; for example, 0x82 0x01 0x2c is 300 with a four-byte
    // head.
    qsizetype len = quint8(data[pos + 1]);
    qsizetype head = 2;
    if (len & 0x80) {
        const int count = len & 0x7f;
        len = 0;
        for (int i = 0; i < count; ++i)
            len = (len << 8) | quint8(data[pos + 2 + i]);
        head += count;
    }
    // mid stops at the end of data, so a length beyond the packet yields shorter content while pos
    // still moves past the declared length.
    const QByteArray content = data.mid(pos + head, len);
    pos += head + len;
    return content;
}

// What the hand-written agents need from a v1/v2c request in order to answer it.
struct ParsedRequest {
    // The first content byte of the version INTEGER, or -1 when it is missing; 0 is v1 and 1 is
    // v2c.
    qint64 version = -1;
    QByteArray community;
    QByteArray requestId; // encoded INTEGER content
    QByteArray oidTlv;    // the first variable's name, encoded
};

ParsedRequest parseRequest(const QByteArray &packet)
{
    ParsedRequest p;
    qsizetype pos = 0;
    // The message holds version, community and PDU; the PDU holds request id, error-status,
    // error-index and the variable list, of which only the first binding is read.
    const QByteArray message = readTlv(packet, pos);
    qsizetype m = 0;
    const QByteArray version = readTlv(message, m);
    p.version = version.isEmpty() ? -1 : quint8(version[0]);
    p.community = readTlv(message, m);
    const QByteArray pdu = readTlv(message, m);
    qsizetype q = 0;
    p.requestId = readTlv(pdu, q);
    // Error-status and error-index are skipped.
    readTlv(pdu, q);
    readTlv(pdu, q);
    const QByteArray list = readTlv(pdu, q);
    qsizetype l = 0;
    const QByteArray binding = readTlv(list, l);
    qsizetype b = 0;
    const qsizetype start = b;
    readTlv(binding, b);
    // start is 0, so the slice keeps the name's tag and length along with its content, ready to
    // paste unchanged into an answer.
    p.oidTlv = binding.mid(start, b - start);
    return p;
}

QByteArray forgedResponse(const ParsedRequest &req, const QByteArray &community, qint64 value, qint64 version = -1,
                          quint8 pduTag = 0xa2)
{
    // The answer echoes the requested name with an INTEGER value and zero error-status and
    // error-index.
    const QByteArray binding = tlv(0x30, req.oidTlv + berInteger(value));
    const QByteArray pdu = tlv(pduTag, tlv(0x02, req.requestId) + berInteger(0) + berInteger(0) + tlv(0x30, binding));
    // A version of -1 keeps the request's version. The tests pass another version, community or
    // PDU tag (0xa2 is a response) to forge answers the control must drop.
    return tlv(0x30, berInteger(version < 0 ? req.version : version) + tlv(0x04, community) + pdu);
}

// An answer with the request's id (or `requestId` when given), written by
// hand: error-status and the value as encoded elements.
QByteArray handBuiltResponse(const ParsedRequest &req, const QByteArray &errorStatus, const QByteArray &value,
                             const QByteArray &requestId = QByteArray())
{
    const QByteArray binding = tlv(0x30, req.oidTlv + value);
    // errorStatus is pasted as a whole encoded element, so values beyond 32 bits can be sent;
    // requestId is INTEGER content without its tag and length.
    const QByteArray pdu = tlv(0xa2, tlv(0x02, requestId.isEmpty() ? req.requestId : requestId) + errorStatus
                                         + berInteger(0) + tlv(0x30, binding));
    return tlv(0x30, berInteger(req.version) + tlv(0x04, req.community) + pdu);
}

// The request id of a parsed request as a number.
qint64 requestIdValue(const ParsedRequest &req)
{
    // The content is two's complement. A set high bit in the first byte starts from -1 so the
    // value sign-extends: 0x80 0x00 becomes -32768, while 0x00 0x80 is 128.
    qint64 id = (quint8(req.requestId.front()) & 0x80) ? -1 : 0;
    for (const char byte : req.requestId)
        id = (id << 8) | quint8(byte);
    return id;
}

// An SNMPv3 message (no authentication) carrying a response with the request's id.
QByteArray forgedV3Response(const ParsedRequest &req)
{
    // A version 3 message with a header and USM parameters but no authentication; its PDU carries
    // the request's own id, so only the version sets it apart from a real answer.
    const QByteArray header = tlv(0x30, berInteger(77) + berInteger(65507) + tlv(0x04, QByteArray(1, '\x04')) + berInteger(3));
    const QByteArray usm = tlv(0x04, tlv(0x30, tlv(0x04, QByteArray()) + berInteger(0) + berInteger(0)
                                                   + tlv(0x04, QByteArray("admin")) + tlv(0x04, QByteArray())
                                                   + tlv(0x04, QByteArray())));
    const QByteArray binding = tlv(0x30, req.oidTlv + berInteger(1));
    const QByteArray pdu = tlv(0xa2, tlv(0x02, req.requestId) + berInteger(0) + berInteger(0) + tlv(0x30, binding));
    const QByteArray scoped = tlv(0x30, tlv(0x04, QByteArray()) + tlv(0x04, QByteArray()) + pdu);
    return tlv(0x30, berInteger(3) + header + usm + scoped);
}

// The third element of a message (the PDU of a v1/v2c message), encoded.
QByteArray thirdElement(const QByteArray &message)
{
    // Enters the outer SEQUENCE, skips two elements and slices out the third with its tag and
    // length. Applied to handBuiltResponse's output, this drops version and community and keeps
    // the PDU for a scoped PDU.
    qsizetype pos = 0;
    const QByteArray content = readTlv(message, pos);
    qsizetype m = 0;
    readTlv(content, m);
    readTlv(content, m);
    const qsizetype start = m;
    readTlv(content, m);
    return content.mid(start, m - start);
}

// An SNMPv3 agent written by hand: it answers the control's probe with its
// engine ID, and requests with PDUs written by the test, in scoped PDUs as
// user "hand" without authentication (noAuthNoPriv) or, encrypted, as user
// "handpriv" with SHA and AES (authPriv), signed and encrypted here with the
// library's own functions.
class HandWrittenV3Agent
{
public:
    // One received SNMPv3 message: messageId and userName come from its header and USM parameters,
    // and request holds the id and name to answer with.
    struct Message
    {
        QByteArray messageId; // encoded INTEGER content
        QByteArray userName;
        ParsedRequest request; // its request id and object
    };

    // The only object the encrypted path can answer for, since it does not decrypt requests.
    static inline const QString Object = QStringLiteral("1.3.6.1.2.1.1.3.0");
    static inline const QByteArray AuthPassphrase = "hand-auth-secret";
    static inline const QByteArray PrivPassphrase = "hand-priv-secret";

    // encrypted selects authPriv answers as "handpriv" and otherwise noAuthNoPriv as "hand"; this
    // must match the security set by aimAtHandWrittenV3Agent.
    explicit HandWrittenV3Agent(bool encrypted)
        : mEncrypted(encrypted)
    {
    }

    bool encrypted() const { return mEncrypted; }
    // Port 0 lets the system choose a free loopback port, which port() reads back.
    bool bind() { return mSocket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0); }
    quint16 port() const { return mSocket.localPort(); }

    // The next request after the engine discovery (the event loop runs meanwhile).
    bool nextRequest(Message &out)
    {
        for (;;) {
            // Each wait for a datagram gets 3 s, and the loop processes events so that the
            // control, in the same thread, can send its probe and then its request.
            const QDeadlineTimer deadline(3000);
            while (!mSocket.hasPendingDatagrams()) {
                if (deadline.hasExpired())
                    return false;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            const QNetworkDatagram datagram = mSocket.receiveDatagram();
            // The sender is kept so that send and sendPlain answer to where the last message came
            // from.
            mPeer = datagram.senderAddress();
            mPeerPort = quint16(datagram.senderPort());
            out = read(datagram.data());
            // Only the engine discovery probe arrives without a user name, so a named message is
            // the real request.
            if (!out.userName.isEmpty())
                return true;
            // The probe: a report of usmStatsUnknownEngineIDs names the engine.
            const QByteArray binding = tlv(0x30, berOid(QStringLiteral("1.3.6.1.6.3.15.1.1.4.0")) + tlv(0x41, "\x01"));
            // The report PDU (0xa8) carries the request's id, and the USM parameters carry the
            // engine ID; the control then sends its real request and the loop waits again.
            sendPlain(out,
                      tlv(0xa8, tlv(0x02, out.request.requestId) + berInteger(0) + berInteger(0) + tlv(0x30, binding)));
        }
    }

    // Answers `to` with `pdu` (an encoded PDU).
    void send(const Message &to, const QByteArray &pdu)
    {
        // Unencrypted answers go out as plain scoped PDUs.
        if (!mEncrypted) {
            sendPlain(to, pdu);
            return;
        }
        // The scoped PDU names this engine as the context engine, with an empty context name,
        // followed by the test's PDU.
        const QByteArray scoped = tlv(0x30, tlv(0x04, EngineId) + tlv(0x04, QByteArray()) + pdu);
        // AES: the IV is the engine's boots and time, then the salt.
        const QByteArray salt = QByteArray::fromHex("0102030405060708");
        // The start of the IV must agree with the boots and time that securityParameters writes,
        // or the control derives a different IV and cannot decrypt.
        QByteArray iv = QByteArray::fromHex("0000000100000064") + salt;
        // AES-128 takes 16 bytes of the localised SHA key.
        QByteArray privKey = localKey(PrivPassphrase).left(16);
        // The output buffer is larger than the input and is cut to the length that sc_encrypt
        // reports.
        QByteArray encrypted(scoped.size() + 32, '\0');
        size_t encryptedLength = size_t(encrypted.size());
        sc_encrypt(usmAESPrivProtocol, USM_PRIV_PROTO_AES_LEN, reinterpret_cast<u_char *>(privKey.data()),
                   u_int(privKey.size()), reinterpret_cast<u_char *>(iv.data()), u_int(iv.size()),
                   reinterpret_cast<const u_char *>(scoped.constData()), u_int(scoped.size()),
                   reinterpret_cast<u_char *>(encrypted.data()), &encryptedLength);
        encrypted.resize(qsizetype(encryptedLength));
        // Twelve zero bytes hold the digest's place while the message is signed.
        const QByteArray noDigest = tlv(0x04, QByteArray(12, '\0'));
        // Flags 0x03 ask for authentication and privacy; the encrypted scoped PDU goes in as an
        // OCTET STRING, with the salt as privacy parameters.
        QByteArray message = tlv(0x30, berInteger(3) + header(to, 0x03)
                                           + securityParameters(to, noDigest + tlv(0x04, salt)) + tlv(0x04, encrypted));
        // HMAC-SHA-96 over the message with zeros where the digest goes.
        const QByteArray authKey = localKey(AuthPassphrase);
        u_char digest[64];
        size_t digestLength = 12;
        sc_generate_keyed_hash(usmHMACSHA1AuthProtocol, USM_AUTH_PROTO_SHA_LEN,
                               reinterpret_cast<const u_char *>(authKey.constData()), u_int(authKey.size()),
                               reinterpret_cast<const u_char *>(message.constData()), u_int(message.size()), digest,
                               &digestLength);
        // indexOf finds the placeholder and + 2 skips its tag and length bytes, so the 12 digest
        // bytes overwrite the zeros in place.
        message.replace(message.indexOf(noDigest) + 2, 12, QByteArray(reinterpret_cast<const char *>(digest), 12));
        mSocket.writeDatagram(message, mPeer, mPeerPort);
    }

private:
    static QByteArray header(const Message &to, char flags)
    {
        // The message id is echoed from the request so the control can match the answer; the final
        // INTEGER 3 selects the user-based security model.
        return tlv(0x30, tlv(0x02, to.messageId) + berInteger(65507) + tlv(0x04, QByteArray(1, flags)) + berInteger(3));
    }

    // Engine ID, boots 1, time 100, the user, then `tail` (digest and salt).
    static QByteArray securityParameters(const Message &to, const QByteArray &tail)
    {
        // Boots 1 and time 100 are the values the IV in send is built from.
        return tlv(0x04,
                   tlv(0x30, tlv(0x04, EngineId) + berInteger(1) + berInteger(100) + tlv(0x04, to.userName) + tail));
    }

    void sendPlain(const Message &to, const QByteArray &pdu)
    {
        const QByteArray scoped = tlv(0x30, tlv(0x04, EngineId) + tlv(0x04, QByteArray()) + pdu);
        // Flags 0 mark noAuthNoPriv: the authentication and privacy parameters are empty strings,
        // and the scoped PDU goes in clear.
        mSocket.writeDatagram(tlv(0x30, berInteger(3) + header(to, 0x00)
                                            + securityParameters(to, tlv(0x04, QByteArray()) + tlv(0x04, QByteArray()))
                                            + scoped),
                              mPeer, mPeerPort);
    }

    // A pass phrase's key (SHA) localised to this engine.
    static QByteArray localKey(const QByteArray &passphrase)
    {
        u_char ku[64];
        size_t kuLength = sizeof ku;
        // generate_Ku turns the pass phrase into a key and generate_kul localises it with
        // EngineId, so the control derives the same keys from the same pass phrases.
        generate_Ku(usmHMACSHA1AuthProtocol, USM_AUTH_PROTO_SHA_LEN,
                    reinterpret_cast<const u_char *>(passphrase.constData()), size_t(passphrase.size()), ku, &kuLength);
        u_char kul[64];
        size_t kulLength = sizeof kul;
        generate_kul(usmHMACSHA1AuthProtocol, USM_AUTH_PROTO_SHA_LEN,
                     reinterpret_cast<const u_char *>(EngineId.constData()), size_t(EngineId.size()), ku, kuLength, kul,
                     &kulLength);
        return QByteArray(reinterpret_cast<const char *>(kul), qsizetype(kulLength));
    }

    Message read(const QByteArray &packet) const
    {
        Message out;
        qsizetype pos = 0;
        const QByteArray message = readTlv(packet, pos);
        qsizetype m = 0;
        readTlv(message, m); // version
        const QByteArray header = readTlv(message, m);
        qsizetype h = 0;
        out.messageId = readTlv(header, h);
        const QByteArray securityParameters = readTlv(message, m);
        qsizetype p = 0;
        const QByteArray usm = readTlv(securityParameters, p);
        qsizetype u = 0;
        for (int i = 0; i < 3; ++i) // engine ID, boots, time
            readTlv(usm, u);
        out.userName = readTlv(usm, u);
        // An encrypted request cannot be parsed here, so its id and object are filled in from what
        // the control sends.
        if (mEncrypted && !out.userName.isEmpty()) {
            // Not decrypted here: the control's request id is its message id.
            out.request.requestId = out.messageId;
            out.request.oidTlv = berOid(Object);
        } else {
            // A scoped PDU reads as a v1/v2c message: two elements, then the PDU.
            out.request = parseRequest(message.mid(m));
        }
        return out;
    }

    // The engine ID appears in the report, the USM parameters, the scoped PDU and the key
    // localisation, so all four agree.
    static inline const QByteArray EngineId = QByteArray::fromHex("80001f8880a1b2c3d4e5f60718");
    const bool mEncrypted;
    QUdpSocket mSocket;
    QHostAddress mPeer;
    quint16 mPeerPort = 0;
};

} // namespace

class TestSnmpControl : public QObject
{
    Q_OBJECT

private:
    TestEnvironment mEnv;

    // A 1500 ms time-out with one retry gives a slow agent room, while a lost answer still fails
    // within seconds.
    static void aimAt(SnmpControl &snmp, const TestAgents::Agent &agent)
    {
        snmp.setPort(agent.port);
        snmp.setCommunity(agent.community);
        snmp.setTimeout(1500);
        snmp.setRetries(1);
    }

    // Aims at a port where nothing answers: one try of 100 ms for the system name.
    static void aimAtSilence(SnmpControl &snmp, const QUdpSocket &silent)
    {
        // The silent socket is bound but never answers, so every request to it times out after 100
        // ms.
        snmp.setPort(silent.localPort());
        snmp.setTimeout(100);
        snmp.setRetries(0);
        snmp.setOID(QStringLiteral("1.3.6.1.2.1.1.5.0"));
    }

    // Asks the RapidCity agent's load object, one try each, with `timeout`.
    static void askRapidCityLoad(SnmpControl &snmp, const TestAgents::Agent &agent, int timeout)
    {
        // Only community, time-out, retries and object are set; the caller chooses port and host,
        // such as the silent socket's port for dead requests.
        snmp.setCommunity(agent.community);
        snmp.setTimeout(timeout);
        snmp.setRetries(0);
        snmp.setOID(QStringLiteral("1.3.6.1.4.1.2272.1.1.20.0"));
    }

    // Sends one request and waits for its one reply.
    static ReplyRecord ask(SnmpControl &snmp, const QString &host, const QString &oid, bool next = false)
    {
        // The spy exists before the request, so a reply emitted inside the call in blocking mode
        // is caught as well as a later one.
        QSignalSpy spy(&snmp, &SnmpControl::Reply);
        snmp.setOID(oid);
        snmp.setRequestTag(QStringLiteral("T"));
        if (next)
            snmp.GetNext(host);
        else
            snmp.Get(host);
        // An empty record, with an empty host, tells the caller that no reply came within 10 s.
        if (spy.isEmpty() && !spy.wait(10000))
            return {};
        return record(spy.takeFirst());
    }

    // One request to a hand-written agent on a loopback port: `answer` builds
    // the agent's reply from the parsed request. Returns the control's reply;
    // its host is empty when the request or the reply never came.
    static ReplyRecord askHandWrittenAgent(const QString &oid, bool next,
                                           const std::function<QByteArray(const ParsedRequest &)> &answer)
    {
        QUdpSocket agentSocket;
        // A bind failure returns the empty record, which callers report as no request or no reply.
        if (!agentSocket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0))
            return {};
        SnmpControl snmp;
        snmp.setPort(agentSocket.localPort());
        snmp.setCommunity(QStringLiteral("public"));
        snmp.setTimeout(3000);
        snmp.setRetries(0);
        snmp.setOID(oid);
        QSignalSpy spy(&snmp, &SnmpControl::Reply);
        if (next)
            snmp.GetNext(QStringLiteral("127.0.0.1"));
        else
            snmp.Get(QStringLiteral("127.0.0.1"));
        if (!agentSocket.waitForReadyRead(3000))
            return {};
        const QNetworkDatagram request = agentSocket.receiveDatagram();
        // The answer goes back to the address and port the request came from.
        agentSocket.writeDatagram(answer(parseRequest(request.data())), request.senderAddress(),
                                  quint16(request.senderPort()));
        if (!spy.wait(3000))
            return {};
        return record(spy.takeFirst());
    }

    // Aims at the hand-written SNMPv3 agent as its user.
    static void aimAtHandWrittenV3Agent(SnmpControl &snmp, const HandWrittenV3Agent &agent)
    {
        // The security object is shared with the control through a shared_ptr; its user, protocols
        // and pass phrases match what HandWrittenV3Agent reads, signs and encrypts with.
        auto security = std::make_shared<SnmpSecurity>();
        if (agent.encrypted()) {
            security->userName = QStringLiteral("handpriv");
            security->level = SnmpSecurity::Level::AuthPriv;
            security->auth = SnmpSecurity::Auth::SHA1;
            security->authPassphrase = HandWrittenV3Agent::AuthPassphrase;
            security->privacy = SnmpSecurity::Privacy::AES128;
            security->privPassphrase = HandWrittenV3Agent::PrivPassphrase;
        } else {
            security->userName = QStringLiteral("hand");
            security->level = SnmpSecurity::Level::NoAuthNoPriv;
        }
        snmp.setSecurity(security);
        snmp.setPort(agent.port());
        snmp.setTimeout(3000);
        snmp.setRetries(0);
        snmp.setOID(HandWrittenV3Agent::Object);
    }

private Q_SLOTS:
    void initTestCase() { MIRELANT_REQUIRE_AGENTS(); }

    void get_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("oid");
        QTest::addColumn<QString>("value");
        // The number the reply carries, or -1 when the agent sent text.
        QTest::addColumn<double>("number");

        // Each row gives the agent family, the object, the expected text and the expected number.
        QTest::newRow("timeticks stay a plain number") << int(TestAgents::CiscoProcess) << "1.3.6.1.2.1.1.3.0" << "697202257" << 697202257.0;
        // 2147483900 is above 2^31 - 1, so a signed reading would make it negative.
        QTest::newRow("timeticks above 2^31 read unsigned") << int(TestAgents::Foundry) << "1.3.6.1.2.1.1.3.0" << "2147483900" << 2147483900.0;
        QTest::newRow("object identifier dotted") << int(TestAgents::CiscoProcess) << "1.3.6.1.2.1.1.2.0" << "1.3.6.1.4.1.9.1.516" << -1.0;
        QTest::newRow("octet string as text") << int(TestAgents::CiscoProcess) << "1.3.6.1.2.1.1.5.0" << "Profiler3750" << -1.0;
        // An empty octet string gives empty text and is not a number.
        QTest::newRow("empty octet string") << int(TestAgents::CiscoProcess) << "1.3.6.1.2.1.1.4.0" << "" << -1.0;
        // Binary bytes appear as upper-case hex pairs separated by blanks.
        QTest::newRow("binary octet string as hex") << int(TestAgents::CiscoProcess) << "1.3.6.1.2.1.2.2.1.6.1" << "00 16 C7 02 6E C0" << -1.0;
        QTest::newRow("counter") << int(TestAgents::CiscoProcess) << "1.3.6.1.2.1.2.2.1.10.1" << "39857997" << 39857997.0;
        QTest::newRow("ip address") << int(TestAgents::CiscoProcess) << "1.3.6.1.2.1.4.20.1.1.10.204.88.16" << "10.204.88.16" << -1.0;
        QTest::newRow("cisco avgBusy5") << int(TestAgents::CiscoProcess) << "1.3.6.1.4.1.9.2.1.58.0" << "14" << 14.0;
        QTest::newRow("cisco avgBusy5 only") << int(TestAgents::CiscoAvgBusy) << "1.3.6.1.4.1.9.2.1.58.0" << "14" << 14.0;
        QTest::newRow("windows processor") << int(TestAgents::Windows) << "1.3.6.1.2.1.25.3.3.1.2.5" << "2" << 2.0;
        QTest::newRow("linux idle") << int(TestAgents::LinuxRecording) << "1.3.6.1.4.1.2021.11.11.0" << "79" << 79.0;
        QTest::newRow("foundry gauge") << int(TestAgents::Foundry) << "1.3.6.1.4.1.1991.1.1.2.1.52.0" << "12" << 12.0;
        QTest::newRow("rapidcity") << int(TestAgents::RapidCity) << "1.3.6.1.4.1.2272.1.1.20.0" << "37" << 37.0;
        QTest::newRow("extreme") << int(TestAgents::Extreme) << "1.3.6.1.4.1.1916.1.1.1.28.0" << "63" << 63.0;
        // The leading dot is accepted, and the reply's oid comes back without it.
        QTest::newRow("leading dot accepted") << int(TestAgents::Extreme) << ".1.3.6.1.4.1.1916.1.1.1.28.0" << "63" << 63.0;
    }

    void get()
    {
        QFETCH(int, family);
        QFETCH(QString, oid);
        QFETCH(QString, value);
        QFETCH(double, number);
        const auto agent = TestAgents::agent(TestAgents::Family(family));
        // The same row must read the same under v2c and v1, each with a fresh control.
        for (auto version : {SnmpControl::Version::V2c, SnmpControl::Version::V1}) {
            SnmpControl snmp;
            aimAt(snmp, agent);
            snmp.setSnmpVersion(version);
            const ReplyRecord r = ask(snmp, agent.address, oid);
            QCOMPARE(r.status, QStringLiteral("OK"));
            QCOMPARE(r.code, SnmpControl::ReplyCodeOK);
            QCOMPARE(r.value, value);
            // typed holds a number only for the numeric types, and then toNumber must equal the
            // row's number.
            QCOMPARE(r.typed.isTypedNumber(), number >= 0);
            if (number >= 0)
                QCOMPARE(r.typed.toNumber(), number);
            QCOMPARE(r.oid, oid.mid(oid.startsWith(QLatin1Char('.')) ? 1 : 0));
            QCOMPARE(r.host, agent.address);
            QCOMPARE(r.tag, QStringLiteral("T"));
        }
    }

    // The grid and the dialogs accept leading zeros as decimal (010 is 10); the
    // request must reach that address, not the octal reading of it.
    void leadingZerosReachTheDecimalAddress()
    {
        const auto agent = TestAgents::agent(TestAgents::CiscoProcess);
        QStringList parts = agent.address.split(QLatin1Char('.'));
        // Each part is padded to three digits, so 1 becomes 001 while 127 stays as it is.
        for (QString &part : parts)
            part = part.rightJustified(3, QLatin1Char('0'));
        SnmpControl snmp;
        aimAt(snmp, agent);
        const ReplyRecord r = ask(snmp, parts.join(QLatin1Char('.')), QStringLiteral("1.3.6.1.2.1.1.2.0"));
        // Read as octal, 011 would be 127.0.0.9, where no agent listens.
        QCOMPARE(r.status, QStringLiteral("OK"));
    }

    void sysDescrKeepsLineBreaks()
    {
        const auto agent = TestAgents::agent(TestAgents::CiscoProcess);
        SnmpControl snmp;
        aimAt(snmp, agent);
        const ReplyRecord r = ask(snmp, agent.address, QStringLiteral("1.3.6.1.2.1.1.1.0"));
        // The full system description keeps its CR LF pairs instead of being cut at the first
        // line.
        QVERIFY(r.value.startsWith(QStringLiteral("Cisco IOS Software, C3750 Software")));
        QVERIFY(r.value.contains(QStringLiteral("\r\nTechnical Support")));
    }

    void getNext_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("oid");
        QTest::addColumn<QString>("answeredOid");
        QTest::addColumn<QString>("value");

        // A trailing dot asks for the first instance under the column, and the answer's oid is
        // that instance, .1.
        QTest::newRow("trailing dot, 5-minute column") << int(TestAgents::CiscoProcess) << "1.3.6.1.4.1.9.9.109.1.1.1.1.5."
                                                       << "1.3.6.1.4.1.9.9.109.1.1.1.1.5.1" << "25";
        QTest::newRow("revised 5-minute column") << int(TestAgents::CiscoProcess) << "1.3.6.1.4.1.9.9.109.1.1.1.1.8"
                                                 << "1.3.6.1.4.1.9.9.109.1.1.1.1.8.1" << "25";
        QTest::newRow("hrProcessorLoad walk start") << int(TestAgents::Windows) << "1.3.6.1.2.1.25.3.3.1.2."
                                                    << "1.3.6.1.2.1.25.3.3.1.2.5" << "2";
        // The column's last instance; its successor lies outside the column, so only the answered
        // oid's prefix is checked.
        QTest::newRow("walk leaves the column") << int(TestAgents::Windows) << "1.3.6.1.2.1.25.3.3.1.2.5"
                                                << "1.3.6.1.2.1.25.3.4.1.1.1" << "";
    }

    void getNext()
    {
        QFETCH(int, family);
        QFETCH(QString, oid);
        QFETCH(QString, answeredOid);
        QFETCH(QString, value);
        const auto agent = TestAgents::agent(TestAgents::Family(family));
        SnmpControl snmp;
        aimAt(snmp, agent);
        const ReplyRecord r = ask(snmp, agent.address, oid, true);
        QCOMPARE(r.status, QStringLiteral("OK"));
        // This row's answered oid depends on the agent's data, so the test only checks that the
        // walk left the column.
        if (QTest::currentDataTag() == QByteArray("walk leaves the column")) {
            QVERIFY2(!r.oid.startsWith(QStringLiteral("1.3.6.1.2.1.25.3.3.1.2.")), qPrintable(r.oid));
            return;
        }
        QCOMPARE(r.oid, answeredOid);
        QCOMPARE(r.value, value);
    }

    void errors_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<bool>("v1");
        QTest::addColumn<bool>("next");
        QTest::addColumn<QString>("oid");
        QTest::addColumn<int>("code");

        // snmpsimd answers a missing object as noSuchInstance.
        QTest::newRow("v2c missing object") << int(TestAgents::Foundry) << false << false << "1.3.6.1.4.1.9.2.1.58.0"
                                            << SnmpControl::ReplyCodeNoSuchInstance;
        QTest::newRow("net-snmp missing object") << int(TestAgents::NetSnmp) << false << false << "1.3.6.1.4.1.9.2.1.58.0"
                                                 << SnmpControl::ReplyCodeNoSuchObject;
        // In v1 a missing object comes back as error-status 2 rather than an exception value, so
        // the code is ReplyCodeAgentError plus that status.
        QTest::newRow("v1 missing object") << int(TestAgents::Foundry) << true << false << "1.3.6.1.4.1.9.2.1.58.0"
                                           << SnmpControl::ReplyCodeAgentError + 2;
        // A get-next past the last object gives endOfMibView in v2c and error-status 2 in v1.
        QTest::newRow("v2c end of view") << int(TestAgents::CiscoAvgBusy) << false << true << "1.3.6.1.4.1.9.9.109.1.1.1.1.8"
                                         << SnmpControl::ReplyCodeEndOfMibView;
        QTest::newRow("v1 end of view") << int(TestAgents::CiscoAvgBusy) << true << true << "1.3.6.1.4.1.9.9.109.1.1.1.1.8"
                                        << SnmpControl::ReplyCodeAgentError + 2;
        QTest::newRow("net-snmp missing instance") << int(TestAgents::NetSnmp) << false << false << "1.3.6.1.2.1.1.5.1"
                                                   << SnmpControl::ReplyCodeNoSuchInstance;
        // The malformed identifiers from here on are refused with ReplyCodeBadRequest: a letter, a
        // number beyond 32 bits, an empty number, and an identifier of a single number.
        QTest::newRow("bad identifier") << int(TestAgents::NetSnmp) << false << false << "1.3.x.1"
                                        << SnmpControl::ReplyCodeBadRequest;
        QTest::newRow("number beyond 32 bits inside") << int(TestAgents::NetSnmp) << false << false
                                                      << "1.3.4294967296.1" << SnmpControl::ReplyCodeBadRequest;
        QTest::newRow("empty number") << int(TestAgents::NetSnmp) << false << false << "1.3..6.1"
                                      << SnmpControl::ReplyCodeBadRequest;
        QTest::newRow("one number") << int(TestAgents::NetSnmp) << false << false << "1."
                                    << SnmpControl::ReplyCodeBadRequest;
    }

    // Polls are written without the library: byte for byte what the
    // library's encoder writes, and nothing for what only it can write.
    void requestEncodingMatchesLibrary_data()
    {
        QTest::addColumn<int>("pduType");
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("community");
        QTest::addColumn<quint32>("requestId");
        QTest::addColumn<QString>("oid");
        QTest::addColumn<int>("maxRepetitions");
        QTest::addColumn<bool>("direct");
        const QString load = QStringLiteral("1.3.6.1.4.1.2021.11.11.0");
        // Columns: PDU type, version, community, request id, object, max-repetitions (used only by
        // get-bulk), and whether the direct encoder must write the request.
        QTest::newRow("get v2c") << int(SNMP_MSG_GET) << int(SNMP_VERSION_2c) << QByteArray("public") << 1u << load << 0
                                 << true;
        QTest::newRow("get-next v1") << int(SNMP_MSG_GETNEXT) << int(SNMP_VERSION_1) << QByteArray("public") << 127u
                                     << QStringLiteral("1.3.6.1.2.1.25.3.3.1.2") << 0 << true;
        // 200 and 128 have the high bit set, so their INTEGER needs a leading zero byte.
        QTest::newRow("get-bulk, repetitions with the high bit")
            << int(SNMP_MSG_GETBULK) << int(SNMP_VERSION_2c) << QByteArray("private") << 128u
            << QStringLiteral("1.3.6.1.2.1.25.3.3.1.2") << 200 << true;
        QTest::newRow("get-bulk, one repetition")
            << int(SNMP_MSG_GETBULK) << int(SNMP_VERSION_2c) << QByteArray("c") << 255u << load << 1 << true;
        // 0x7fffffff is the largest id that fits in four bytes without a leading zero.
        QTest::newRow("largest request id")
            << int(SNMP_MSG_GET) << int(SNMP_VERSION_2c) << QByteArray("public") << 0x7fffffffu << load << 0 << true;
        // 0x800000 has the top bit of its three bytes set, so its INTEGER needs a fourth, leading
        // zero byte.
        QTest::newRow("request id of three bytes")
            << int(SNMP_MSG_GET) << int(SNMP_VERSION_2c) << QByteArray("public") << 0x800000u << load << 0 << true;
        QTest::newRow("empty community") << int(SNMP_MSG_GET) << int(SNMP_VERSION_2c) << QByteArray() << 7u << load << 0
                                         << true;
        // A 200-byte community needs the long form of the length.
        QTest::newRow("community of 200 bytes")
            << int(SNMP_MSG_GET) << int(SNMP_VERSION_2c) << QByteArray(200, 'x') << 7u << load << 0 << true;
        // 127, 128, 16383 and 16384 sit at the edges of one, two and three base-128 bytes, and
        // 4294967295 needs five.
        QTest::newRow("large numbers") << int(SNMP_MSG_GET) << int(SNMP_VERSION_2c) << QByteArray("public") << 9u
                                       << QStringLiteral("1.3.6.1.4.1.127.128.16383.16384.4294967295") << 0 << true;
        // The first two numbers share one byte as 40 × first + second, so 0.39 gives 39.
        QTest::newRow("first numbers 0.39") << int(SNMP_MSG_GET) << int(SNMP_VERSION_2c) << QByteArray("public") << 9u
                                            << QStringLiteral("0.39.1") << 0 << true;
        QString longOid = QStringLiteral("1.3");
        // 126 numbers of five bytes each make a name of more than 600 bytes; with a 250-byte
        // community, the enclosing lengths pass 255.
        for (int i = 0; i < 126; ++i)
            longOid += QStringLiteral(".4294967295");
        QTest::newRow("message over 255 bytes")
            << int(SNMP_MSG_GET) << int(SNMP_VERSION_2c) << QByteArray(250, 'y') << 9u << longOid << 0 << true;
        // With first number 2, the combined first value 80 + 999 no longer fits one byte; the
        // direct encoder leaves this to the library and returns empty.
        QTest::newRow("first number 2: the library's")
            << int(SNMP_MSG_GET) << int(SNMP_VERSION_2c) << QByteArray("public") << 9u << QStringLiteral("2.999.1") << 0
            << false;
        // Set requests and a community beyond 255 bytes are also left to the library.
        QTest::newRow("set: the library's")
            << int(SNMP_MSG_SET) << int(SNMP_VERSION_2c) << QByteArray("public") << 9u << load << 0 << false;
        QTest::newRow("community over 255 bytes: the library's")
            << int(SNMP_MSG_GET) << int(SNMP_VERSION_2c) << QByteArray(256, 'z') << 9u << load << 0 << false;
    }

    void requestEncodingMatchesLibrary()
    {
        QFETCH(int, pduType);
        QFETCH(int, version);
        QFETCH(QByteArray, community);
        QFETCH(quint32, requestId);
        QFETCH(QString, oid);
        QFETCH(int, maxRepetitions);
        QFETCH(bool, direct);
        const SnmpControl control; // sets the library up as the engine uses it
        // Each dotted part is converted with toULongLong and cast to the library's oid type.
        std::vector<::oid> name;
        for (const QString &part : oid.split(QLatin1Char('.')))
            name.push_back(::oid(part.toULongLong()));

        const QByteArray mine =
            EncodeSnmpGetRequest(pduType, version, community, requestId, name.data(), name.size(), maxRepetitions);
        // A row the direct encoder does not handle must give an empty result, which marks it as
        // the library's.
        if (!direct) {
            QVERIFY(mine.isEmpty());
            return;
        }

        netsnmp_pdu *pdu = snmp_pdu_create(pduType);
        pdu->version = version;
        // reqid and msgid are both set to the row's request id.
        pdu->reqid = long(requestId);
        pdu->msgid = long(requestId);
        if (pduType == SNMP_MSG_GETBULK) {
            pdu->non_repeaters = 0;
            pdu->max_repetitions = maxRepetitions;
        }
        // At least one byte is allocated, so malloc is never asked for zero bytes with an empty
        // community; memcpy then copies nothing.
        pdu->community = static_cast<u_char *>(malloc(size_t(std::max<qsizetype>(1, community.size()))));
        std::memcpy(pdu->community, community.constData(), size_t(community.size()));
        pdu->community_len = size_t(community.size());
        // The single variable is the name with a NULL value, as in a get request.
        QVERIFY(snmp_add_null_var(pdu, name.data(), name.size()) != nullptr);
        netsnmp_session session;
        // A session with default settings and the row's version supplies what snmp_build needs for
        // the message header.
        snmp_sess_init(&session);
        session.version = version;
        size_t bufferLength = 2048;
        auto *buffer = static_cast<u_char *>(malloc(bufferLength));
        size_t offset = 0;
        // The library's output is read from the end of the buffer: offset bytes starting at
        // bufferLength - offset.
        const int built = snmp_build(&buffer, &bufferLength, &offset, &session, pdu);
        const QByteArray library(reinterpret_cast<const char *>(buffer + bufferLength - offset), qsizetype(offset));
        free(buffer);
        snmp_free_pdu(pdu);
        QCOMPARE(built, 0);
        // Comparing spaced hex shows the first differing byte in a failure message.
        QCOMPARE(mine.toHex(' '), library.toHex(' '));
    }

    void compareOids_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // Numbers compare as numbers, so 10 sorts after 9 even though "10" comes before "9" as
        // text.
        QTest::newRow("numbers, not text") << "1.3.10" << "1.3.9" << 1;
        // A prefix sorts before any name that extends it.
        QTest::newRow("prefix first") << "1.3.6" << "1.3.6.1" << -1;
        QTest::newRow("equal") << "1.3.6.1" << "1.3.6.1" << 0;
        QTest::newRow("dots at the ends do not count") << ".1.3.6." << "1.3.6" << 0;
        // A part that is not a number reads as 0, so 1.x equals 1.0.
        QTest::newRow("no number reads as 0") << "1.x" << "1.0" << 0;
        // A part beyond 64 bits also reads as 0, which sorts below 5.
        QTest::newRow("beyond 64 bits reads as 0") << "1.18446744073709551616" << "1.5" << -1;
        QTest::newRow("largest 64-bit number") << "1.18446744073709551615" << "1.18446744073709551614" << 1;
    }

    // The quick reading of plain dotted addresses agrees with the general one,
    // and leaves every other spelling to it.
    void plainAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<QString>("address"); // empty: no address

        // A plain address is exactly four parts of one to three decimal digits, each at most 255;
        // only those take the quick reading.
        QTest::newRow("plain") << "127.1.2.3" << true << "127.1.2.3";
        QTest::newRow("leading zeros are decimal") << "010.001.002.003" << true << "10.1.2.3";
        QTest::newRow("highest") << "255.255.255.255" << true << "255.255.255.255";
        QTest::newRow("part too large") << "127.1.280.1" << false << "";
        QTest::newRow("four digits") << "0127.1.2.3" << false << "127.1.2.3";
        QTest::newRow("blanks around") << " 10.1.2.3 " << false << "10.1.2.3";
        // The general reading accepts the shortened form, where the last part fills the low 16
        // bits: 10.1.2 is 10.1.0.2.
        QTest::newRow("shortened form") << "10.1.2" << false << "10.1.0.2";
        QTest::newRow("five parts") << "10.1.2.3.4" << false << "";
        // Five parts, or a trailing dot, give no address at all.
        QTest::newRow("trailing dot") << "10.1.2.3." << false << "";
        QTest::newRow("IPv6") << "::1" << false << "::1";
        QTest::newRow("name") << "localhost" << false << "";
    }

    void plainAddresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, plain);
        QFETCH(QString, address);
        quint32 read = 0;
        QCOMPARE(ReadPlainIPv4(text, read), plain);
        const QHostAddress parsed = ParseAddressLiteral(text);
        QCOMPARE(parsed.isNull() ? QString() : parsed.toString(), address);
        // For a plain text, the quick reading's 32-bit value must be the same address the general
        // reading gives.
        if (plain)
            QCOMPARE(QHostAddress(read), parsed);
    }

    void compareOids()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(SnmpControl::compareOids(a, b), order);
        // Swapping the arguments must negate the result.
        QCOMPARE(SnmpControl::compareOids(b, a), -order);
    }

    void errors()
    {
        QFETCH(int, family);
        QFETCH(bool, v1);
        QFETCH(bool, next);
        QFETCH(QString, oid);
        QFETCH(int, code);
        const auto agent = TestAgents::agent(TestAgents::Family(family));
        SnmpControl snmp;
        aimAt(snmp, agent);
        snmp.setSnmpVersion(v1 ? SnmpControl::Version::V1 : SnmpControl::Version::V2c);
        QSignalSpy spy(&snmp, &SnmpControl::Reply);
        snmp.setOID(oid);
        next ? snmp.GetNext(agent.address) : snmp.Get(agent.address);
        QCOMPARE(spy.size(), 0); // never inside the call itself
        QVERIFY(spy.wait(10000));
        const ReplyRecord r = record(spy.takeFirst());
        QCOMPARE(r.code, code);
        QVERIFY(r.status != QStringLiteral("OK"));
        QVERIFY(!r.status.isEmpty());
        // ReplyCode and ReplyStatus keep the outcome of the last reply and must match the signal's
        // arguments.
        QCOMPARE(snmp.ReplyCode(), code);
        QCOMPARE(snmp.ReplyStatus(), r.status);
        QCOMPARE(snmp.PendingRequests(), 0);
    }

    void setWritesAndReadOnlyFails()
    {
        const auto agent = TestAgents::agent(TestAgents::NetSnmp);
        SnmpControl snmp;
        aimAt(snmp, agent);
        // A random name makes sure the value read back was written by this run and was not left by
        // an earlier one.
        const QString name = QStringLiteral("mirelant-%1").arg(QRandomGenerator::global()->bounded(100000));

        // Read-only community: refused, with words that say so.
        snmp.setValueType(4);
        snmp.setValue(name);
        snmp.setOID(QStringLiteral("1.3.6.1.2.1.1.5.0"));
        QSignalSpy spy(&snmp, &SnmpControl::Reply);
        // Set sends the value under the current community, and the read-only one must be refused
        // with a code other than OK.
        snmp.Set(agent.address);
        QVERIFY(spy.wait(10000));
        ReplyRecord r = record(spy.takeFirst());
        QVERIFY(r.status != QStringLiteral("OK"));
        QVERIFY(r.code != SnmpControl::ReplyCodeOK);

        // Read-write community: written and read back.
        snmp.setCommunity(agent.writeCommunity);
        snmp.Set(agent.address);
        QVERIFY(spy.wait(10000));
        r = record(spy.takeFirst());
        QCOMPARE(r.status, QStringLiteral("OK"));
        // The Set's own reply carries the written value; a Get under the read community then reads
        // it back.
        QCOMPARE(r.value, name);
        snmp.setCommunity(agent.community);
        r = ask(snmp, agent.address, QStringLiteral("1.3.6.1.2.1.1.5.0"));
        QCOMPARE(r.value, name);

        // A value that does not fit its type never leaves the program.
        spy.clear();
        snmp.setValueType(2);
        snmp.setValue(QStringLiteral("not a number"));
        snmp.Set(agent.address);
        QVERIFY(spy.wait(10000));
        // The refusal still comes through Reply, from the event loop, with ReplyCodeBadValue.
        QCOMPARE(record(spy.takeFirst()).code, SnmpControl::ReplyCodeBadValue);
    }

    void timeoutAfterRetries_data()
    {
        QTest::addColumn<int>("retries");
        QTest::newRow("no retry") << 0;
        QTest::newRow("two retries") << 2;
    }

    void timeoutAfterRetries()
    {
        QFETCH(int, retries);
        // A socket that listens but never answers counts the tries.
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        SnmpControl snmp;
        snmp.setPort(silent.localPort());
        snmp.setCommunity(QStringLiteral("public"));
        // With a 150 ms time-out and at most two retries, the time-out arrives well within the 5 s
        // wait.
        snmp.setTimeout(150);
        snmp.setRetries(retries);
        snmp.setRequestTag(QStringLiteral("ND:7"));
        snmp.setOID(QStringLiteral("1.3.6.1.2.1.1.5.0"));
        QSignalSpy spy(&snmp, &SnmpControl::Reply);
        snmp.Get(QStringLiteral("127.0.0.1"));
        // The request counts as pending from the call until its reply.
        QCOMPARE(snmp.PendingRequests(), 1);
        QVERIFY(spy.wait(5000));
        const ReplyRecord r = record(spy.takeFirst());
        QCOMPARE(r.code, SnmpControl::ReplyCodeTimeout);
        QVERIFY(r.status.startsWith(QStringLiteral("Timeout")));
        // Says where it went and how often it was tried.
        QVERIFY2(r.status.contains(QStringLiteral("127.0.0.1")), qPrintable(r.status));
        QVERIFY2(r.status.contains(QString::number(retries + 1)), qPrintable(r.status));
        QCOMPARE(r.tag, QStringLiteral("ND:7"));
        QCOMPARE(r.oid, QStringLiteral("1.3.6.1.2.1.1.5.0"));
        QCOMPARE(snmp.PendingRequests(), 0);
        // The silent socket has received every try: the first try plus one datagram per retry.
        int tries = 0;
        while (silent.hasPendingDatagrams()) {
            silent.receiveDatagram();
            ++tries;
        }
        QCOMPARE(tries, retries + 1);
        QVERIFY(!spy.wait(400)); // exactly one reply
    }

    void manyOutstandingEachToItsTag()
    {
        struct Target {
            TestAgents::Family family;
            const char *oid;
            const char *value;
        };
        const Target targets[] = {
            {TestAgents::CiscoProcess, "1.3.6.1.4.1.9.2.1.58.0", "14"},
            {TestAgents::Windows, "1.3.6.1.2.1.25.3.3.1.2.5", "2"},
            {TestAgents::Foundry, "1.3.6.1.4.1.1991.1.1.2.1.52.0", "12"},
            {TestAgents::RapidCity, "1.3.6.1.4.1.2272.1.1.20.0", "37"},
            {TestAgents::Extreme, "1.3.6.1.4.1.1916.1.1.1.28.0", "63"},
            {TestAgents::LinuxRecording, "1.3.6.1.4.1.2021.11.11.0", "79"},
            {TestAgents::NetSnmp, "1.3.6.1.2.1.1.2.0", "1.3.6.1.4.1.8072.3.2.10"},
        };
        // Sixty rounds over the seven targets give 420 requests, tagged ND:1 to ND:420.
        constexpr int PerTarget = 60;
        SnmpControl snmp;
        // One port and one community, taken from the first agent, serve all seven agents'
        // addresses.
        aimAt(snmp, TestAgents::agent(TestAgents::CiscoProcess));
        snmp.setTimeout(4000);
        // At most 32 requests are on the wire at once; the rest wait in the control.
        snmp.setMaxInFlight(32);
        QSignalSpy spy(&snmp, &SnmpControl::Reply);
        QHash<QString, QString> expected;
        for (int i = 0; i < PerTarget; ++i) {
            for (const Target &t : targets) {
                const auto agent = TestAgents::agent(t.family);
                const QString tag = QStringLiteral("ND:%1").arg(expected.size() + 1);
                // The expected host and value are keyed by tag, so each reply is checked against
                // its own request in whatever order it arrives.
                expected.insert(tag, agent.address + QLatin1Char('|') + QLatin1String(t.value));
                snmp.setRequestTag(tag);
                snmp.setOID(QLatin1String(t.oid));
                snmp.Get(agent.address);
            }
        }
        QCOMPARE(snmp.PendingRequests(), int(expected.size()));
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), int(expected.size()), 30000);
        QSet<QString> seen;
        for (const auto &args : spy) {
            const ReplyRecord r = record(args);
            QVERIFY2(!seen.contains(r.tag), qPrintable(r.tag));
            seen.insert(r.tag);
            QCOMPARE(r.status, QStringLiteral("OK"));
            QCOMPARE(r.host + QLatin1Char('|') + r.value, expected.value(r.tag));
        }
        QCOMPARE(snmp.PendingRequests(), 0);
    }

    void deadDevicesDoNotHoldTheQueue()
    {
        // Two silent "devices" fill the burst limit; the live agent behind them
        // is still asked (and answers) long before their time-out.
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        const auto agent = TestAgents::agent(TestAgents::RapidCity);
        SnmpControl snmp;
        // A 20 s time-out: if the dead requests held both slots, the live one could not be
        // answered within the 5 s wait.
        askRapidCityLoad(snmp, agent, 20000);
        snmp.setMaxInFlight(2);
        snmp.setPort(silent.localPort());
        snmp.setRequestTag(QStringLiteral("dead"));
        snmp.Get(QStringLiteral("127.0.0.1"));
        snmp.Get(QStringLiteral("127.0.0.1"));
        snmp.setPort(agent.port);
        snmp.setRequestTag(QStringLiteral("alive"));
        snmp.Get(agent.address);
        // The spy is created after the calls, which works only because replies come from the event
        // loop.
        QSignalSpy spy(&snmp, &SnmpControl::Reply);
        QVERIFY(spy.wait(5000));
        QCOMPARE(record(spy.first()).tag, QStringLiteral("alive"));
        QCOMPARE(record(spy.first()).value, QStringLiteral("37"));
        // The two dead requests are still pending, and CancelAll ends them without a reply.
        QCOMPARE(snmp.PendingRequests(), 2);
        snmp.CancelAll();
    }

    void manySilentAgentsDoNotHoldBackLiveOnes_data()
    {
        QTest::addColumn<int>("answersBefore");
        // Running for a while: the control knows the round trips of the live agent.
        QTest::newRow("running") << 16;
        // A cold start: no agent has answered yet, so nothing tells how long
        // an answer may take.
        QTest::newRow("cold start") << 0;
    }

    void manySilentAgentsDoNotHoldBackLiveOnes()
    {
        // An outage: hundreds of agents do not answer. Each of their requests
        // would hold a slot of the small window for the whole stale period;
        // the live agent asked after them must still be answered long before
        // any of them times out.
        QFETCH(int, answersBefore);
        const auto agent = TestAgents::agent(TestAgents::RapidCity);
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        SnmpControl snmp;
        askRapidCityLoad(snmp, agent, 30000);
        snmp.setMaxInFlight(4);
        snmp.setPort(agent.port);
        // Warm-up gets: each answered ask gives the control a round trip to this agent.
        for (int i = 0; i < answersBefore; ++i)
            QCOMPARE(ask(snmp, agent.address, snmp.OID()).value, QStringLiteral("37"));
        // Nothing listens on these addresses: their requests vanish.
        snmp.setPort(silent.localPort());
        snmp.setRequestTag(QStringLiteral("dead"));
        constexpr int Silent = 400;
        for (int i = 0; i < Silent; ++i)
            snmp.Get(QStringLiteral("127.0.%1.%2").arg(2 + i / 200).arg(i % 200 + 1));
        snmp.setPort(agent.port);
        snmp.setRequestTag(QStringLiteral("alive"));
        constexpr int Live = 20;
        for (int i = 0; i < Live; ++i)
            snmp.Get(agent.address);
        QSignalSpy spy(&snmp, &SnmpControl::Reply);
        // All 20 live replies must arrive within 15 s, half the dead requests' 30 s time-out, and
        // they must be the only replies.
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), Live, 15000);
        for (const auto &args : spy) {
            QCOMPARE(record(args).tag, QStringLiteral("alive"));
            QCOMPARE(record(args).value, QStringLiteral("37"));
        }
        // None of the 400 silent requests has ended yet.
        QCOMPARE(snmp.PendingRequests(), Silent);
        snmp.CancelAll();
    }

    // One snmpd answering on every local address: many "devices" of one agent.
    static QString manyDevicesAddress(int i) { return QStringLiteral("127.40.%1.%2").arg(i / 250).arg(i % 250 + 1); }

    // A window as wide as the network lets it be.
    static void aimAtManyDevices(SnmpControl &snmp, const LoopbackSnmpd &agent, int timeout, int retries)
    {
        snmp.setPort(agent.port());
        snmp.setCommunity(QStringLiteral("public"));
        snmp.setTimeout(timeout);
        snmp.setRetries(retries);
        // With 4096 requests allowed in flight, the send window, not this limit, decides how many
        // requests are out.
        snmp.setMaxInFlight(4096);
    }

    // Sends one get to each of the first `count` addresses of one agent and
    // waits for every reply; returns how many were good.
    static int burst(SnmpControl &snmp, int count, int waitMs)
    {
        QSignalSpy spy(&snmp, &SnmpControl::Reply);
        snmp.setOID(QStringLiteral("1.3.6.1.2.1.1.2.0"));
        for (int i = 0; i < count; ++i)
            snmp.Get(manyDevicesAddress(i));
        // QTRY_COMPARE_WITH_TIMEOUT returns from the enclosing function on failure, which a
        // function returning int cannot do, so it runs inside a lambda that returns void.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(spy.size(), count, waitMs); }();
        // Only replies coded ReplyCodeOK count as good, while every reply, a time-out included,
        // counts toward the awaited total.
        return int(std::count_if(spy.cbegin(), spy.cend(),
                                 [](const QList<QVariant> &a) { return a.at(2).toInt() == SnmpControl::ReplyCodeOK; }));
    }

    void burstToOneAgentFitsItsReceiveBuffer()
    {
        // Five thousand new addresses, all served by one agent whose socket
        // holds about a hundred requests (the default two hundred and fifty):
        // the first answers have to pace the sending, or requests are dropped
        // and wait for their retry. With the time-out far beyond what the
        // whole burst takes, one lost request shows as a burst that does not
        // finish in time.
        QTemporaryDir dir;
        LoopbackSnmpd agent;
        QVERIFY(agent.start(dir.path(), manyDevicesAddress(0), 48 * 1024));
        SnmpControl snmp;
        // A 60 s time-out with one retry: any dropped request would wait 60 s, longer than the 50
        // s the burst is given.
        aimAtManyDevices(snmp, agent, 60000, 1);
        constexpr int Devices = 5000;
        QElapsedTimer took;
        took.start();
        QCOMPARE(burst(snmp, Devices, 50000), Devices);
        // The elapsed time is only logged, not checked.
        qInfo("%d gets to one agent in %lld ms", Devices, took.elapsed());
    }

    void sendWindowNarrowsOnDropsAndWidensAgain()
    {
        // Our own socket made tiny drops answers; the kernel's drop count
        // narrows the shared send window, and answers widen it again once the
        // socket holds them.
        QTemporaryDir dir;
        LoopbackSnmpd agent;
        QVERIFY(agent.start(dir.path(), manyDevicesAddress(0)));
        SnmpControl snmp;
        // A 200 ms time-out with six retries sends dropped requests again, so bursts can still
        // finish while drops happen.
        aimAtManyDevices(snmp, agent, 200, 6);
        constexpr int Devices = 1500;
        QCOMPARE(burst(snmp, Devices, 30000), Devices); // the agent's addresses become known
        QCOMPARE(burst(snmp, Devices, 30000), Devices);
        // The window after two full bursts is the baseline for the next steps.
        const int before = snmp.SendWindow();

        snmp.setReceiveBufferForTests(1); // the kernel's smallest
        // This burst's count is ignored, since requests may fail with the tiny buffer; only the
        // narrowed window matters.
        burst(snmp, 300, 30000);
        const int narrowed = snmp.SendWindow();
        QVERIFY2(narrowed < before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(narrowed)));

        // A 4 MiB buffer holds the answers again, so a full burst must succeed and widen the
        // window.
        snmp.setReceiveBufferForTests(4 * 1024 * 1024);
        QCOMPARE(burst(snmp, Devices, 30000), Devices);
        const int widened = snmp.SendWindow();
        QVERIFY2(widened > narrowed, qPrintable(QStringLiteral("%1 -> %2").arg(narrowed).arg(widened)));
    }

    void oneAgentGetsAtMostItsShare()
    {
        // Requests to one agent beyond MaxPerAgent wait for earlier ones to
        // end; the agent never sees more at once.
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        const auto agent = TestAgents::agent(TestAgents::RapidCity);
        SnmpControl snmp;
        askRapidCityLoad(snmp, agent, 600);
        snmp.setMaxPerAgent(3);
        snmp.setPort(silent.localPort());
        QSignalSpy spy(&snmp, &SnmpControl::Reply);
        // Seven requests go to the same silent host and port, with a 600 ms time-out and no
        // retries.
        for (int i = 0; i < 7; ++i)
            snmp.Get(QStringLiteral("127.0.0.1"));
        QCOMPARE(snmp.PendingRequests(), 7);
        // Another agent is not held back by the full one.
        snmp.setPort(agent.port);
        snmp.setRequestTag(QStringLiteral("other"));
        // The other agent's request is not held back by the three the silent one already has.
        snmp.Get(agent.address);
        QVERIFY(spy.wait(5000));
        QCOMPARE(record(spy.first()).tag, QStringLiteral("other"));
        int received = 0;
        // drain counts each datagram the silent socket receives; it runs on readyRead, and once
        // right away for any datagram already waiting.
        const auto drain = [&silent, &received] {
            while (silent.hasPendingDatagrams()) {
                silent.receiveDatagram();
                ++received;
            }
        };
        connect(&silent, &QUdpSocket::readyRead, &silent, drain);
        drain();
        // Only three of the seven reach the socket at first.
        QTRY_COMPARE_WITH_TIMEOUT(received, 3, 2000);
        // Each round of time-outs lets the next three go: 3 + 3 + 1.
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1 + 3, 5000);
        // Each count of received datagrams follows its round of time-outs: 6 after the first round
        // and 7 after the second.
        QTRY_COMPARE_WITH_TIMEOUT(received, 6, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1 + 7, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(received, 7, 2000);
        QCOMPARE(snmp.PendingRequests(), 0);
        // Index 0 is the other agent's answer, and every later reply is a time-out.
        for (qsizetype i = 1; i < spy.size(); ++i)
            QCOMPARE(record(spy.at(i)).code, SnmpControl::ReplyCodeTimeout);
    }

    void cancelAllSilencesEverything()
    {
        const auto agent = TestAgents::agent(TestAgents::CiscoProcess);
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        SnmpControl snmp;
        aimAt(snmp, agent);
        snmp.setTimeout(100);
        snmp.setRetries(0);
        snmp.setMaxInFlight(8);
        QSignalSpy spy(&snmp, &SnmpControl::Reply);
        snmp.setOID(QStringLiteral("1.3.6.1.2.1.1.5.0"));
        for (int i = 0; i < 40; ++i)
            snmp.Get(agent.address); // real answers on their way
        snmp.setPort(silent.localPort());
        for (int i = 0; i < 40; ++i)
            snmp.Get(QStringLiteral("127.0.0.1")); // time-outs to come
        // "bad" is not an identifier, so this request fails without being sent, yet it counts as
        // pending until it is delivered.
        snmp.setOID(QStringLiteral("bad"));
        snmp.Get(agent.address); // a failure waiting for delivery
        // 40 + 40 + 1 = 81 pending.
        QCOMPARE(snmp.PendingRequests(), 81);
        snmp.CancelAll();
        QCOMPARE(snmp.PendingRequests(), 0);
        // 700 ms is well past the 100 ms time-out, so any reply that was not cancelled would have
        // arrived.
        QVERIFY(!spy.wait(700));
        QCOMPARE(spy.size(), 0);

        // The control keeps working afterwards.
        snmp.setPort(agent.port);
        QCOMPARE(ask(snmp, agent.address, QStringLiteral("1.3.6.1.2.1.1.5.0")).value, QStringLiteral("Profiler3750"));
    }

    void manyTimeOutsLeaveTheEventLoopRunning()
    {
        // Hundreds of requests time out together and handling each outcome
        // costs the program real work: the outcomes arrive in batches with
        // the event loop running between them, and none is lost.
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        SnmpControl snmp;
        aimAtSilence(snmp, silent);
        snmp.setMaxInFlight(1000); // all on the wire at once, so all due at once
        constexpr int Count = 400;
        int replies = 0;
        int repliesWhenLoopRan = -1;
        connect(&snmp, &SnmpControl::Reply, this, [&] {
            // The first reply schedules a zero-delay timer, which runs only when the event loop
            // next gets control and records how many outcomes were handled before that.
            if (++replies == 1)
                QTimer::singleShot(0, this, [&] { repliesWhenLoopRan = replies; });
            QElapsedTimer work;
            work.start();
            while (work.elapsed() < 1) {
            } // a millisecond of handling each
        });
        for (int i = 0; i < Count; ++i)
            snmp.Get(QStringLiteral("127.0.%1.%2").arg(4 + i / 200).arg(i % 200 + 1));
        // All 400 outcomes must arrive; the check that follows allows at most 20 of them, about 20
        // ms of handling, before the zero timer ran.
        QTRY_COMPARE_WITH_TIMEOUT(replies, Count, 10000);
        // A pass of the event loop takes about 10 ms of outcomes.
        QVERIFY2(repliesWhenLoopRan > 0 && repliesWhenLoopRan <= 20,
                 qPrintable(
                     QStringLiteral("the event loop ran after %1 of %2 outcomes").arg(repliesWhenLoopRan).arg(Count)));
        QCOMPARE(snmp.PendingRequests(), 0);
    }

    void cancelAllFromReplyHandler()
    {
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        SnmpControl snmp;
        aimAtSilence(snmp, silent);
        int replies = 0;
        // The handler cancels the other nine time-outs of the same round, which must then never be
        // delivered.
        connect(&snmp, &SnmpControl::Reply, this, [&] {
            ++replies;
            snmp.CancelAll();
        });
        for (int i = 0; i < 10; ++i)
            snmp.Get(QStringLiteral("127.0.0.1")); // all time out together
        QTRY_COMPARE_WITH_TIMEOUT(replies, 1, 3000);
        QSignalSpy spy(&snmp, &SnmpControl::Reply);
        QVERIFY(!spy.wait(400));
        QCOMPARE(replies, 1);
    }

    void blockingCall()
    {
        const auto agent = TestAgents::agent(TestAgents::Extreme);
        SnmpControl snmp;
        aimAt(snmp, agent);
        QSignalSpy spy(&snmp, &SnmpControl::Reply);

        // An asynchronous request still out does not disturb the blocking one.
        snmp.setOID(QStringLiteral("1.3.6.1.2.1.1.5.0"));
        snmp.setRequestTag(QStringLiteral("Async"));
        // The async request goes to another agent's address, while port and community stay those
        // of the blocking agent.
        snmp.Get(TestAgents::agent(TestAgents::RapidCity).address);

        // From here on each request blocks: Get returns only after its reply, so Value and
        // ReplyStatus are set when it returns.
        snmp.setAsync(false);
        snmp.setRequestTag(QStringLiteral("Blocking"));
        snmp.setOID(QStringLiteral("1.3.6.1.4.1.1916.1.1.1.28.0"));
        snmp.Get(agent.address);
        QCOMPARE(snmp.Value(), QStringLiteral("63"));
        QCOMPARE(snmp.ReplyStatus(), QStringLiteral("OK"));
        QCOMPARE(snmp.ReplyCode(), SnmpControl::ReplyCodeOK);
        // The blocking reply is also emitted as Reply, and any_of allows for the async reply
        // coming first or not at all.
        QVERIFY(std::any_of(spy.cbegin(), spy.cend(), [](const QList<QVariant> &a) { return a.at(4).toString() == QStringLiteral("Blocking"); }));

        // No answer: empty Value after the time-out.
        snmp.setOID(QStringLiteral("1.3.6.1.4.1.9.2.1.58.0"));
        // This agent lacks the object, so Value is empty and the status is not OK.
        snmp.Get(agent.address);
        QCOMPARE(snmp.Value(), QString());
        QVERIFY(snmp.ReplyStatus() != QStringLiteral("OK"));

        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        snmp.setPort(silent.localPort());
        snmp.setTimeout(100);
        snmp.setRetries(1);
        // With 100 ms and one retry, the call returns after two tries with ReplyCodeTimeout.
        snmp.Get(QStringLiteral("127.0.0.1"));
        QCOMPARE(snmp.Value(), QString());
        QCOMPARE(snmp.ReplyCode(), SnmpControl::ReplyCodeTimeout);
    }

    void forgedAnswersDropped_data()
    {
        // Each kind names one way the forged answer differs from a real one; forgedAnswersDropped
        // builds each of them.
        QTest::addColumn<QString>("kind");
        QTest::newRow("other address") << "other address";
        QTest::newRow("other port") << "other port";
        QTest::newRow("wrong community") << "wrong community";
        QTest::newRow("other request id") << "other request id";
        QTest::newRow("other version") << "other version";
        QTest::newRow("not a response") << "not a response";
        QTest::newRow("trap with the request id") << "trap";
        QTest::newRow("SNMPv3 message") << "v3";
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("empty datagram") << "empty";
        QTest::newRow("truncated answer") << "truncated";
        QTest::newRow("length beyond the packet") << "long length";
        QTest::newRow("huge datagram") << "huge";
        // Folded to 32 bits it would be the request's own id.
        QTest::newRow("request id plus 2^32 in five bytes") << "id + 2^32";
    }

    // A broken agent answering a get-next with the object it was asked about
    // would keep a table walk going round for ever: that answer is a failure.
    void getNextAnswerMustAdvance()
    {
        const ReplyRecord r = askHandWrittenAgent(QStringLiteral("1.3.6.1.2.1.25.3.3.1.2."), true,
                                                  [](const ParsedRequest &parsed) {
                                                      // forgedResponse echoes the requested name, the
                                                      // column without its trailing dot, so the answer
                                                      // does not advance.
                                                      return forgedResponse(parsed, "public", 5);
                                                  });
        QVERIFY2(!r.host.isEmpty(), "no request or no reply");
        QVERIFY(r.status != QStringLiteral("OK"));
        // The status names the reason: the answered name must increase.
        QVERIFY2(r.status.contains(QStringLiteral("must increase")), qPrintable(r.status));
        QVERIFY(r.code != SnmpControl::ReplyCodeOK);
    }

    // Numbers at the edges of their types, answered by hand: what fits is
    // read as sent; what does not fit, and any error-status, is a failure
    // whose code stays inside the reply codes.
    void edgeEncodings_data()
    {
        QTest::addColumn<QByteArray>("errorStatus");
        QTest::addColumn<QByteArray>("value");
        // The value's text for a good answer; empty for a failure.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        // errorStatus and value are whole encoded elements, pasted into handBuiltResponse.
        const QByteArray noError = berInteger(0);
        const QByteArray five = berInteger(5);
        // An error-status that fits 32 bits but lies beyond the known ones is clamped to
        // ReplyCodeLastAgentError, so the code stays within the reply codes; -1 is clamped the
        // same way.
        QTest::newRow("error-status 2^31-1") << berInteger(2147483647) << five << QString()
                                            << SnmpControl::ReplyCodeLastAgentError;
        QTest::newRow("error-status -1") << berInteger(-1) << five << QString() << SnmpControl::ReplyCodeLastAgentError;
        // 2^32 does not fit 32 bits, so the whole answer is malformed.
        QTest::newRow("error-status 2^32") << berInteger(qint64(1) << 32) << five << QString()
                                          << SnmpControl::ReplyCodeMalformedAnswer;
        QTest::newRow("error-status noSuchName") << berInteger(2) << five << QString() << SnmpControl::ReplyCodeNoSuchName;
        // -2^31 and 2^31 - 1 are the ends of the INTEGER range and read as sent, while 2^32 and
        // INT64_MAX lie beyond it.
        QTest::newRow("INTEGER -2^31") << noError << berInteger(-2147483648LL) << QStringLiteral("-2147483648")
                                       << SnmpControl::ReplyCodeOK;
        QTest::newRow("INTEGER 2^31-1") << noError << berInteger(2147483647) << QStringLiteral("2147483647")
                                        << SnmpControl::ReplyCodeOK;
        QTest::newRow("INTEGER 2^32") << noError << berInteger(qint64(1) << 32) << QString()
                                      << SnmpControl::ReplyCodeMalformedAnswer;
        QTest::newRow("INTEGER INT64_MAX") << noError << berInteger(std::numeric_limits<qint64>::max()) << QString()
                                           << SnmpControl::ReplyCodeMalformedAnswer;
        // A leading zero byte keeps 2^32 - 1 positive in five content bytes, while 0x0100000000 is
        // 2^32, beyond Counter32.
        QTest::newRow("Counter32 2^32-1") << noError << tlv(0x41, QByteArray::fromHex("00ffffffff"))
                                          << QStringLiteral("4294967295") << SnmpControl::ReplyCodeOK;
        QTest::newRow("Counter32 2^32") << noError << tlv(0x41, QByteArray::fromHex("0100000000")) << QString()
                                        << SnmpControl::ReplyCodeMalformedAnswer;
        // 0xff is -1 in two's complement, and a Gauge32 cannot be negative.
        QTest::newRow("Gauge32 negative") << noError << tlv(0x42, QByteArray::fromHex("ff")) << QString()
                                          << SnmpControl::ReplyCodeMalformedAnswer;
        // Even a small value is refused when its encoding is longer than the type allows.
        QTest::newRow("TimeTicks in six bytes") << noError << tlv(0x43, QByteArray::fromHex("000000000001")) << QString()
                                                << SnmpControl::ReplyCodeMalformedAnswer;
        // Nine bytes with a leading zero hold 2^64 - 1, the largest Counter64.
        QTest::newRow("Counter64 2^64-1") << noError << tlv(0x46, QByteArray::fromHex("00ffffffffffffffff"))
                                          << QStringLiteral("18446744073709551615") << SnmpControl::ReplyCodeOK;
        QTest::newRow("Opaque float") << noError << tlv(0x44, QByteArray::fromHex("9f780442b50000"))
                                      << QStringLiteral("90.5") << SnmpControl::ReplyCodeOK;
        QTest::newRow("Opaque double") << noError << tlv(0x44, QByteArray::fromHex("9f79084056a00000000000"))
                                       << QStringLiteral("90.5") << SnmpControl::ReplyCodeOK;
        // An Opaque that is neither a float nor a double is shown as hex bytes.
        QTest::newRow("other Opaque") << noError << tlv(0x44, QByteArray::fromHex("0102")) << QStringLiteral("01 02")
                                      << SnmpControl::ReplyCodeOK;
        // Binary bytes are shown as hexadecimal up to a bound, then counted.
        QStringList hex(1024, QStringLiteral("01"));
        // The first 1024 bytes are shown as hex pairs, followed by the total byte count.
        QTest::newRow("60,000 binary bytes") << noError << tlv(0x04, QByteArray(60000, '\x01'))
                                             << hex.join(QLatin1Char(' ')) + QStringLiteral(" ... (60000 bytes)")
                                             << SnmpControl::ReplyCodeOK;
    }

    void edgeEncodings()
    {
        QFETCH(QByteArray, errorStatus);
        QFETCH(QByteArray, value);
        QFETCH(QString, text);
        QFETCH(int, code);
        const ReplyRecord r =
            askHandWrittenAgent(QStringLiteral("1.3.6.1.2.1.1.3.0"), false, [&](const ParsedRequest &parsed) {
                return handBuiltResponse(parsed, errorStatus, value);
            });
        QVERIFY2(!r.host.isEmpty(), "no request or no reply");
        QCOMPARE(r.code, code);
        if (code == SnmpControl::ReplyCodeOK) {
            QCOMPARE(r.status, QStringLiteral("OK"));
            QCOMPARE(r.value, text);
            // Numbers arrive as numbers; an Opaque float or double among them.
            const bool number = !r.value.contains(QLatin1Char(' '));
            // Hex texts contain blanks, so a text without one is a number, and typed must hold it.
            QCOMPARE(r.typed.isTypedNumber(), number);
            if (number)
                QCOMPARE(r.typed.toNumber(), text.toDouble());
        } else {
            QVERIFY(r.status != QStringLiteral("OK"));
            QVERIFY(r.value.isEmpty());
            // A failed reply still names the object that was asked for.
            QCOMPARE(r.oid, QStringLiteral("1.3.6.1.2.1.1.3.0"));
        }
    }

    // The same edges in SNMPv3 answers, plain and encrypted: their scoped
    // PDUs are checked once the library has checked and decrypted them.
    void edgeEncodingsOverV3_data() { edgeEncodings_data(); }

    void edgeEncodingsOverV3()
    {
        QFETCH(QByteArray, errorStatus);
        QFETCH(QByteArray, value);
        QFETCH(QString, text);
        QFETCH(int, code);
        // The row runs against a plain agent and an encrypted one, each with a fresh agent and
        // control.
        for (const bool encrypted : {false, true}) {
            HandWrittenV3Agent agent(encrypted);
            QVERIFY(agent.bind());
            SnmpControl snmp;
            aimAtHandWrittenV3Agent(snmp, agent);
            QSignalSpy spy(&snmp, &SnmpControl::Reply);
            snmp.Get(QStringLiteral("127.0.0.1"));
            HandWrittenV3Agent::Message request;
            // nextRequest answers the engine discovery itself and returns the real request.
            QVERIFY(agent.nextRequest(request));
            // thirdElement keeps only the PDU of handBuiltResponse's message, dropping its version
            // and community, and the agent puts that PDU into its own scoped PDU.
            agent.send(request, thirdElement(handBuiltResponse(request.request, errorStatus, value)));
            QVERIFY2(spy.wait(3000), encrypted ? "authPriv" : "noAuthNoPriv");
            const ReplyRecord r = record(spy.takeFirst());
            QCOMPARE(r.code, code);
            if (code == SnmpControl::ReplyCodeOK) {
                QCOMPARE(r.status, QStringLiteral("OK"));
                QCOMPARE(r.value, text);
            } else {
                QVERIFY(r.status != QStringLiteral("OK"));
                QVERIFY(r.value.isEmpty());
                QCOMPARE(r.oid, HandWrittenV3Agent::Object);
            }
        }
    }

    // A request id of id + 2^32 would be folded into the request's own id:
    // such an SNMPv3 answer, plain or encrypted, is dropped, and the real one
    // still taken.
    void overlongRequestIdOverV3Dropped_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("noAuthNoPriv") << false;
        QTest::newRow("authPriv") << true;
    }

    void overlongRequestIdOverV3Dropped()
    {
        QFETCH(bool, encrypted);
        HandWrittenV3Agent agent(encrypted);
        QVERIFY(agent.bind());
        SnmpControl snmp;
        aimAtHandWrittenV3Agent(snmp, agent);
        QSignalSpy spy(&snmp, &SnmpControl::Reply);
        snmp.Get(QStringLiteral("127.0.0.1"));
        HandWrittenV3Agent::Message request;
        QVERIFY(agent.nextRequest(request));
        // mid(2) strips the INTEGER's tag and length, leaving the five content bytes of id + 2^32.
        const QByteArray id = berInteger(requestIdValue(request.request) + (qint64(1) << 32)).mid(2);
        QCOMPARE(id.size(), 5);
        agent.send(request, thirdElement(handBuiltResponse(request.request, berInteger(0), berInteger(673), id)));
        // The overlong id must raise nothing, and the request must stay pending.
        QVERIFY(!spy.wait(300));
        QCOMPARE(snmp.PendingRequests(), 1);
        // This answer carries the same message id and the correct request id, so it is taken.
        agent.send(request, thirdElement(handBuiltResponse(request.request, berInteger(0), berInteger(42))));
        QVERIFY(spy.wait(3000));
        const ReplyRecord r = record(spy.takeFirst());
        QCOMPARE(r.code, SnmpControl::ReplyCodeOK);
        QCOMPARE(r.value, QStringLiteral("42"));
    }

    // A stored address that is no address (a part beyond 255) fails at once
    // with a reason; it is never looked up as a name.
    void invalidAddressFailsAtOnce()
    {
        SnmpControl snmp;
        // The 60 s time-out shows that the failure needs no wait: it arrives within 1 s.
        snmp.setTimeout(60000);
        snmp.setOID(QStringLiteral("1.3.6.1.2.1.1.3.0"));
        QSignalSpy spy(&snmp, &SnmpControl::Reply);
        snmp.Get(QStringLiteral("127.1.280.1"));
        QVERIFY(spy.wait(1000));
        const ReplyRecord r = record(spy.takeFirst());
        QCOMPARE(r.code, SnmpControl::ReplyCodeBadHost);
        QCOMPARE(r.status, QStringLiteral("Invalid IP address 127.1.280.1"));
        QCOMPARE(snmp.PendingRequests(), 0);
    }

    void forgedAnswersDropped()
    {
        QFETCH(QString, kind);
        // The "agent" is a socket of the test that answers by hand.
        QUdpSocket agentSocket;
        QVERIFY(agentSocket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        QUdpSocket forger;
        QVERIFY(forger.bind(QHostAddress(kind == QStringLiteral("other port") ? QStringLiteral("127.0.0.1")
                                                                               : QStringLiteral("127.0.0.2")),
                            0));

        SnmpControl snmp;
        snmp.setPort(agentSocket.localPort());
        snmp.setCommunity(QStringLiteral("secret"));
        snmp.setTimeout(3000);
        snmp.setRetries(0);
        snmp.setOID(QStringLiteral("1.3.6.1.2.1.1.3.0"));
        QSignalSpy spy(&snmp, &SnmpControl::Reply);
        snmp.Get(QStringLiteral("127.0.0.1"));
        QVERIFY(agentSocket.waitForReadyRead(3000));
        const QNetworkDatagram request = agentSocket.receiveDatagram();
        const ParsedRequest parsed = parseRequest(request.data());
        QCOMPARE(parsed.community, QByteArray("secret"));
        QCOMPARE(parsed.version, 1); // v2c
        // The good answer is built first, so that later kinds can cut or reuse it.
        const QByteArray good = forgedResponse(parsed, "secret", 42);

        QUdpSocket *from = &agentSocket;
        QByteArray bad;
        if (kind == QStringLiteral("other address") || kind == QStringLiteral("other port")) {
            from = &forger;
            bad = forgedResponse(parsed, "secret", 666);
        } else if (kind == QStringLiteral("wrong community")) {
            bad = forgedResponse(parsed, "public", 667);
        } else if (kind == QStringLiteral("other request id")) {
            ParsedRequest otherId = parsed;
            // Request id content 0x05 replaces the real one.
            otherId.requestId = QByteArray(1, char(0x05));
            bad = forgedResponse(otherId, "secret", 668);
        } else if (kind == QStringLiteral("other version")) {
            // Version 0, which is v1, answering a v2c request.
            bad = forgedResponse(parsed, "secret", 669, 0);
        } else if (kind == QStringLiteral("not a response")) {
            // 0xa0 is the get request tag and 0xa7 the trap tag; neither is a response.
            bad = forgedResponse(parsed, "secret", 670, -1, 0xa0);
        } else if (kind == QStringLiteral("trap")) {
            bad = forgedResponse(parsed, "secret", 671, -1, 0xa7);
        } else if (kind == QStringLiteral("v3")) {
            bad = forgedV3Response(parsed);
        } else if (kind == QStringLiteral("garbage")) {
            // A SEQUENCE that declares three content bytes but is followed by only two.
            bad = QByteArray("\x30\x03\x02\x01", 4);
        } else if (kind == QStringLiteral("truncated")) {
            // The last five bytes are cut off.
            bad = good.left(good.size() - 5);
        } else if (kind == QStringLiteral("long length")) {
            // The outer header becomes 0x84 with four length bytes 0x7fffffff, far beyond the
            // datagram; good.mid(2) drops the two bytes of the original header.
            bad = QByteArray("\x30\x84\x7f\xff\xff\xff", 6) + good.mid(2);
        } else if (kind == QStringLiteral("id + 2^32")) {
            const QByteArray id = berInteger(requestIdValue(parsed) + (qint64(1) << 32)).mid(2);
            QCOMPARE(id.size(), 5);
            bad = handBuiltResponse(parsed, berInteger(0), berInteger(673), id);
        } else if (kind == QStringLiteral("huge")) {
            // Nearly the largest UDP datagram: a well-formed message whose
            // community alone is 65,000 bytes.
            bad = forgedResponse(parsed, QByteArray(65000, 'x'), 672);
        }
        // The bad answer must be written in full, so a short write cannot pass for a drop.
        QVERIFY(from->writeDatagram(bad, request.senderAddress(), quint16(request.senderPort())) == bad.size());
        QVERIFY(!spy.wait(300));
        // The request is still pending, waiting for a real answer.
        QCOMPARE(snmp.PendingRequests(), 1);

        // The real answer is still taken.
        agentSocket.writeDatagram(good, request.senderAddress(), quint16(request.senderPort()));
        QVERIFY(spy.wait(3000));
        const ReplyRecord r = record(spy.takeFirst());
        QCOMPARE(r.value, QStringLiteral("42"));
        QCOMPARE(r.status, QStringLiteral("OK"));
        // A second copy of the same answer raises nothing.
        agentSocket.writeDatagram(good, request.senderAddress(), quint16(request.senderPort()));
        QVERIFY(!spy.wait(300));
    }

    void deletedInsideReplyHandler_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("answers in one batch") << true;
        QTest::newRow("time-outs in one round") << false;
    }

    void deletedInsideReplyHandler()
    {
        QFETCH(bool, answered);
        const auto agent = TestAgents::agent(TestAgents::NetSnmp);
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        auto *snmp = new SnmpControl;
        QPointer<SnmpControl> alive(snmp);
        aimAt(*snmp, agent);
        // Answered requests get 3 s for the agent's answer; silent ones get 100 ms, so the 20
        // time-outs come due together.
        snmp->setTimeout(answered ? 3000 : 100);
        snmp->setRetries(0);
        if (!answered)
            snmp->setPort(silent.localPort());
        int replies = 0;
        connect(snmp, &SnmpControl::Reply, this, [&] {
            ++replies;
            delete snmp; // the window that owned it closed
        });
        snmp->setOID(QStringLiteral("1.3.6.1.2.1.1.5.0"));
        // All 20 requests go to one host, so their outcomes arrive in the same batch or round.
        for (int i = 0; i < 20; ++i)
            snmp->Get(answered ? agent.address : QStringLiteral("127.0.0.1"));
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 5000);
        QTest::qWait(300); // the rest of the answers arrive to a closed socket
        // Only the first outcome reached the handler; the rest ended with the deleted control.
        QCOMPARE(replies, 1);
    }

    void deletedDuringBlockingCall()
    {
        // A blocking call waits in a local event loop; when the control is
        // deleted meanwhile the call returns instead of waiting forever.
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        auto *snmp = new SnmpControl;
        QPointer<SnmpControl> alive(snmp);
        snmp->setPort(silent.localPort());
        snmp->setTimeout(20000);
        snmp->setRetries(0);
        snmp->setAsync(false);
        snmp->setOID(QStringLiteral("1.3.6.1.2.1.1.5.0"));
        int replies = 0;
        connect(snmp, &SnmpControl::Reply, this, [&] { ++replies; });
        // The single-shot timer deletes the control 50 ms into the blocking Get, from inside the
        // call's local event loop.
        QTimer::singleShot(50, this, [snmp] { delete snmp; });
        QElapsedTimer waited;
        waited.start();
        snmp->Get(QStringLiteral("127.0.0.1"));
        QVERIFY(alive.isNull());
        // Well under the 20 s time-out, so the call returned because of the deletion.
        QVERIFY2(waited.elapsed() < 15000, "the blocking call waited for its time-out");
        // A deleted control emits no reply.
        QCOMPARE(replies, 0);
    }

    void getBulk_data()
    {
        QTest::addColumn<bool>("v1");
        QTest::newRow("v2c") << false;
        QTest::newRow("v1 as get-next") << true;
    }

    void getBulk()
    {
        QFETCH(bool, v1);
        const auto agent = TestAgents::agent(TestAgents::LinuxRecording);
        SnmpControl snmp;
        aimAt(snmp, agent);
        snmp.setSnmpVersion(v1 ? SnmpControl::Version::V1 : SnmpControl::Version::V2c);
        QSignalSpy replies(&snmp, &SnmpControl::Reply);
        // GetBulk delivers through BulkReply rather than Reply; the arguments read here are the
        // tag at position 1, the code at 2 and the variable bindings at 4.
        QSignalSpy bulk(&snmp, &SnmpControl::BulkReply);
        snmp.setOID(QStringLiteral("1.3.6.1.2.1.25.3.3.1.2."));
        snmp.setRequestTag(QStringLiteral("walk"));
        // 3 is the number of repetitions requested.
        snmp.GetBulk(agent.address, 3);
        QVERIFY(bulk.wait(5000));
        QCOMPARE(bulk.first().at(1).toString(), QStringLiteral("walk"));
        QCOMPARE(bulk.first().at(2).toInt(), SnmpControl::ReplyCodeOK);
        const auto bindings = bulk.first().at(4).value<QList<SnmpControl::VarBind>>();
        // In v1 the request goes out as a get-next and yields one binding; in v2c it yields three.
        QCOMPARE(bindings.size(), v1 ? 1 : 3);
        QCOMPARE(bindings.at(0).oid, QStringLiteral("1.3.6.1.2.1.25.3.3.1.2.768"));
        QCOMPARE(bindings.at(0).value, QStringLiteral("13"));
        QCOMPARE(bindings.at(0).type, 2);
        if (!v1) {
            QCOMPARE(bindings.at(1).value, QStringLiteral("9"));
            // The third binding already lies outside the column.
            QVERIFY(!bindings.at(2).oid.startsWith(QStringLiteral("1.3.6.1.2.1.25.3.3.1.2.")));
        }
        // No Reply is emitted for bulk requests.
        QCOMPARE(replies.size(), 0);

        // A bulk request that times out answers through BulkReply too.
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        snmp.setPort(silent.localPort());
        snmp.setTimeout(100);
        snmp.setRetries(0);
        snmp.GetBulk(QStringLiteral("127.0.0.1"), 3);
        QVERIFY(bulk.wait(3000));
        QCOMPARE(bulk.last().at(2).toInt(), SnmpControl::ReplyCodeTimeout);
        QCOMPARE(replies.size(), 0);
    }

    void versionOneOnTheWire()
    {
        QUdpSocket agentSocket;
        QVERIFY(agentSocket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        SnmpControl snmp;
        snmp.setPort(agentSocket.localPort());
        snmp.setSnmpVersion(SnmpControl::Version::V1);
        snmp.setCommunity(QStringLiteral("public"));
        snmp.setOID(QStringLiteral("1.3.6.1.2.1.25.3.3.1.2."));
        snmp.GetNext(QStringLiteral("127.0.0.1"));
        QVERIFY(agentSocket.waitForReadyRead(3000));
        const ParsedRequest parsed = parseRequest(agentSocket.receiveDatagram().data());
        // Version 0 on the wire is v1.
        QCOMPARE(parsed.version, 0);
        // Sent without the trailing dot: 1.3 is 0x2b, then 6 1 2 1 25 3 3 1 2.
        QCOMPARE(parsed.oidTlv.toHex(), QByteArray("060a2b060102011903030102"));
        // Ends the unanswered request so that no time-out outlives the test.
        snmp.CancelAll();
    }
};

QTEST_GUILESS_MAIN(TestSnmpControl)
#include "tst_snmpcontrol.moc"
