// Writes the seed corpus of the fuzz targets into <folder>/snmpanswer and
// <folder>/icmpreply (normally tests/fuzz/corpus):
//   fuzz_makecorpus tests/fuzz/corpus
// SNMP: the answers of the loopback test agents to a few gets, get-nexts and
// get-bulks (v2c and v1), and hand-written hostile answers (over-long
// request ids and numbers, edge error-statuses, Opaque numbers, a huge octet
// string, other messages). ICMP: echo replies as either kind of socket hands
// them over, sound and damaged.
#include "core/network/icmpreply.h"
#include "support/berwriter.h"
#include "support/testagents.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <cstdio>
#include <limits>
#include <utility>

namespace {

// Folder given on the command line; main sets it before any writer runs, and every corpus file
// path is resolved against it.
QDir gOut;

// Writes one corpus file as folder/name under gOut; the folder must already exist, which main
// ensures for both. It returns false, with a message on standard error, when the file cannot be
// opened or fewer bytes are written than given, so callers can collect failures without stopping.
bool write(const QString &folder, const QString &name, const QByteArray &bytes)
{
    QFile file(gOut.filePath(folder + QLatin1Char('/') + name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return false;
    }
    return true;
}

// Builds a whole SNMP message: a sequence holding the version, the community as an octet string
// and a PDU tagged pduTag. The PDU holds the request id, the two integer fields and the varbind
// list in its own sequence. Fields arrive already encoded so that hostile cases can pass malformed
// or oversized ones.
QByteArray message(int version, const QByteArray &community, quint8 pduTag, const QByteArray &requestId,
                   const QByteArray &errorStatus, const QByteArray &errorIndex, const QByteArray &bindings)
{
    const QByteArray pdu = tlv(pduTag, requestId + errorStatus + errorIndex + tlv(0x30, bindings));
    return tlv(0x30, berInteger(version) + tlv(0x04, community) + pdu);
}

// One varbind: a sequence of the encoded OID followed by an already encoded value.
QByteArray binding(const QString &oid, const QByteArray &value)
{
    return tlv(0x30, berOid(oid) + value);
}

// A request with id 4711 and one varbind asking for oid with a null value. For get-bulk the last
// integer field carries the repetition count; for get and get-next it stays 0.
QByteArray request(int version, const QString &community, quint8 pduTag, const QString &oid, int repetitions = 0)
{
    return message(version, community.toUtf8(), pduTag, berInteger(4711), berInteger(0), berInteger(repetitions),
                   binding(oid, tlv(0x05, {})));
}

// One capture: which test agent to ask, with which PDU and OID, and the corpus file name its
// answer is stored under.
struct Ask {
    TestAgents::Family family;
    int version; // 0: v1, 1: v2c
    quint8 pduTag; // a0 get, a1 get-next, a5 get-bulk
    QString oid;
    QString name;
};

// Sends each Ask to its loopback agent and stores the raw answer bytes, so the corpus holds what
// real agent implementations emit. It returns false if the agents do not start, the socket cannot
// bind, or any answer is missing or unwritten. After a missing answer the remaining asks still
// run.
bool captureAgentAnswers()
{
    QString error;
    if (!TestAgents::ensureStarted(&error)) {
        std::fprintf(stderr, "the test agents did not start: %s\n", qPrintable(error));
        return false;
    }
    const QList<Ask> asks {
        {TestAgents::NetSnmp, 1, 0xa0, QStringLiteral("1.3.6.1.2.1.1.1.0"), QStringLiteral("agent-netsnmp-sysdescr")},
        {TestAgents::NetSnmp, 1, 0xa0, QStringLiteral("1.3.6.1.2.1.1.3.0"), QStringLiteral("agent-netsnmp-uptime")},
        {TestAgents::NetSnmp, 1, 0xa0, QStringLiteral("1.3.6.1.2.1.1.2.0"), QStringLiteral("agent-netsnmp-objectid")},
        {TestAgents::NetSnmp, 1, 0xa0, QStringLiteral("1.3.6.1.2.1.1.99.0"), QStringLiteral("agent-netsnmp-nosuchobject")},
        {TestAgents::NetSnmp, 1, 0xa0, QStringLiteral("1.3.6.1.2.1.1.1.99"), QStringLiteral("agent-netsnmp-nosuchinstance")},
        {TestAgents::NetSnmp, 1, 0xa1, QStringLiteral("1.3.6.1.9999"), QStringLiteral("agent-netsnmp-endofmibview")},
        {TestAgents::NetSnmp, 0, 0xa0, QStringLiteral("1.3.6.1.2.1.1.99.0"), QStringLiteral("agent-netsnmp-v1-nosuchname")},
        {TestAgents::NetSnmp, 0, 0xa1, QStringLiteral("1.3.6.1.4.1.2021.11.11"), QStringLiteral("agent-netsnmp-v1-cpuidle")},
        {TestAgents::NetSnmp, 1, 0xa5, QStringLiteral("1.3.6.1.2.1.2.2.1"), QStringLiteral("agent-netsnmp-bulk-iftable")},
        {TestAgents::NetSnmp, 1, 0xa5, QStringLiteral("1.3.6.1.2.1.31.1.1.1.6"), QStringLiteral("agent-netsnmp-bulk-counter64")},
        {TestAgents::NetSnmp, 1, 0xa5, QStringLiteral("1.3.6.1.2.1.4.20.1.1"), QStringLiteral("agent-netsnmp-bulk-ipaddress")},
        {TestAgents::CiscoProcess, 1, 0xa5, QStringLiteral("1.3.6.1.4.1.9.9.109.1.1.1.1"), QStringLiteral("agent-cisco-bulk-cpu")},
        {TestAgents::CiscoAvgBusy, 1, 0xa1, QStringLiteral("1.3.6.1.4.1.9.2.1.57"), QStringLiteral("agent-cisco-avgbusy")},
        {TestAgents::Windows, 1, 0xa5, QStringLiteral("1.3.6.1.2.1.25.3.3.1.2"), QStringLiteral("agent-windows-bulk-load")},
        {TestAgents::Windows, 1, 0xa5, QStringLiteral("1.3.6.1.2.1.2.2.1.6"), QStringLiteral("agent-windows-bulk-physaddress")},
        {TestAgents::Foundry, 1, 0xa1, QStringLiteral("1.3.6.1.4.1.1991.1.1.2.1.50"), QStringLiteral("agent-foundry-cpu")},
        {TestAgents::LinuxRecording, 1, 0xa5, QStringLiteral("1.3.6.1.4.1.2021.11"), QStringLiteral("agent-linux-bulk-systemstats")},
    };
    // One socket on an ephemeral local port serves all asks, one at a time: each request is
    // answered or times out before the next is sent.
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot bind a UDP socket\n");
        return false;
    }
    bool ok = true;
    for (const Ask &ask : asks) {
        const TestAgents::Agent agent = TestAgents::agent(ask.family);
        // Get-bulk asks for 12 repetitions so the answer walks a stretch of the table in several
        // varbinds; the other PDUs use 0.
        const int repetitions = ask.pduTag == 0xa5 ? 12 : 0;
        socket.writeDatagram(request(ask.version, agent.community, ask.pduTag, ask.oid, repetitions),
                             QHostAddress(agent.address), agent.port);
        // Each ask gets five seconds; a timeout marks the run failed but moves on to the next
        // agent.
        if (!socket.waitForReadyRead(5000)) {
            std::fprintf(stderr, "no answer for %s\n", qPrintable(ask.name));
            ok = false;
            continue;
        }
        // The first pending datagram is stored byte for byte as this ask's answer. write is
        // evaluated before && ok, so an earlier failure does not skip this write.
        ok = write(QStringLiteral("snmpanswer"), ask.name, socket.receiveDatagram().data()) && ok;
    }
    return ok;
}

// Hand-built answers no agent sends: values at and past the edges of their types, malformed Opaque
// contents, an oversized octet string and messages of the wrong kind, each written under its case
// name.
bool writeHostileAnswers()
{
    const QByteArray id = berInteger(4711);
    const QByteArray noError = berInteger(0);
    const QString uptime = QStringLiteral("1.3.6.1.2.1.1.3.0");
    // A v2c response PDU (tag 0xa2) from community public, with request id 4711, error-index 0 and
    // one varbind for the uptime OID, the same OID the fuzz target passes to SnmpAnswerOutcome.
    // Only the error-status and the value vary.
    const auto answer = [&](const QByteArray &errorStatus, const QByteArray &value) {
        return message(1, "public", 0xa2, id, errorStatus, noError, binding(uptime, value));
    };
    // Each name says what its case stretches. The last case drops the first two bytes of a sound
    // answer and puts a new header in their place, whose declared length reaches well past the
    // datagram's end.
    const QList<std::pair<QString, QByteArray>> cases {
        {QStringLiteral("hostile-id-over-32-bits"),
         message(1, "public", 0xa2, tlv(0x02, QByteArray::fromHex("0100001267")), noError, noError,
                 binding(uptime, berInteger(5)))},
        {QStringLiteral("hostile-errorstatus-2p31-1"), answer(berInteger(2147483647), berInteger(5))},
        {QStringLiteral("hostile-errorstatus-2p32"), answer(berInteger(qint64(1) << 32), berInteger(5))},
        {QStringLiteral("hostile-errorstatus-minus-1"), answer(berInteger(-1), berInteger(5))},
        {QStringLiteral("hostile-errorindex-over-32-bits"),
         message(1, "public", 0xa2, id, noError, berInteger(qint64(1) << 40), binding(uptime, berInteger(5)))},
        {QStringLiteral("hostile-integer-2p32"), answer(noError, berInteger(qint64(1) << 32))},
        {QStringLiteral("hostile-integer-int64-max"), answer(noError, berInteger(std::numeric_limits<qint64>::max()))},
        {QStringLiteral("hostile-integer-minus-5"), answer(noError, berInteger(-5))},
        {QStringLiteral("hostile-counter32-2p32"), answer(noError, tlv(0x41, QByteArray::fromHex("0100000000")))},
        {QStringLiteral("hostile-gauge32-negative"), answer(noError, tlv(0x42, QByteArray::fromHex("ff")))},
        {QStringLiteral("hostile-timeticks-six-bytes"), answer(noError, tlv(0x43, QByteArray::fromHex("000000000001")))},
        {QStringLiteral("hostile-counter64-2p64-1"), answer(noError, tlv(0x46, QByteArray::fromHex("00ffffffffffffffff")))},
        {QStringLiteral("hostile-counter64-2p64"), answer(noError, tlv(0x46, QByteArray::fromHex("010000000000000000")))},
        {QStringLiteral("hostile-opaque-float"), answer(noError, tlv(0x44, QByteArray::fromHex("9f780442b50000")))},
        {QStringLiteral("hostile-opaque-double"), answer(noError, tlv(0x44, QByteArray::fromHex("9f79084056a00000000000")))},
        {QStringLiteral("hostile-opaque-short-float"), answer(noError, tlv(0x44, QByteArray::fromHex("9f7804")))},
        {QStringLiteral("hostile-ipaddress-five-bytes"), answer(noError, tlv(0x40, QByteArray::fromHex("7f00000101")))},
        {QStringLiteral("hostile-octets-65000-binary"), answer(noError, tlv(0x04, QByteArray(65000, '\x01')))},
        {QStringLiteral("hostile-octets-invalid-utf8"), answer(noError, tlv(0x04, QByteArray::fromHex("4c6f6164c3")))},
        {QStringLiteral("hostile-empty-community"),
         message(1, QByteArray(), 0xa2, id, noError, noError, binding(uptime, berInteger(5)))},
        {QStringLiteral("hostile-no-bindings"), message(1, "public", 0xa2, id, noError, noError, QByteArray())},
        {QStringLiteral("hostile-get-request"), request(1, QStringLiteral("public"), 0xa0, uptime)},
        {QStringLiteral("hostile-length-beyond-datagram"),
         QByteArray("\x30\x84\x7f\xff\xff\xff", 6) + answer(noError, berInteger(5)).mid(2)},
    };
    bool ok = true;
    // As above, every case is written even after a failed one.
    for (const auto &[name, bytes] : cases)
        ok = write(QStringLiteral("snmpanswer"), name, bytes) && ok;
    return ok;
}

// An echo reply as a socket hands it over: from a raw socket behind an IP
// header of headerWords 32-bit words, from a datagram socket as it is. The
// first byte tells the fuzz target which (odd: raw).
QByteArray echoReply(bool raw, int headerWords, quint8 type, bool damage)
{
    // Eight header bytes from the table followed by a 24-byte text payload that includes its
    // terminating zero, 32 bytes in all.
    QByteArray icmp = QByteArray::fromHex("0000000012340001") + QByteArray("Mirelant echo request..\0", 24);
    // Byte 0 is the ICMP type; callers pass 0 for an echo reply, 8 for an echo request and 3 for
    // destination unreachable.
    icmp[0] = char(type);
    // Checksum over the message as built, stored high byte first in bytes 2 and 3.
    const quint16 sum = IcmpChecksum(reinterpret_cast<const unsigned char *>(icmp.constData()), size_t(icmp.size()));
    icmp[2] = char(sum >> 8);
    icmp[3] = char(sum & 0xff);
    // Flips one bit of byte 10, inside the payload, after the checksum was stored, so the stored
    // sum no longer matches the bytes.
    if (damage)
        icmp[10] = char(icmp[10] ^ 0x20);
    // Selector byte for the fuzz target: 1 (odd) means raw socket, 0 (even) means datagram socket.
    QByteArray out(1, raw ? '\x01' : '\x00');
    if (raw) {
        // The header size follows headerWords, with at least one word. 5 gives the plain 20 bytes,
        // 15 gives the 60-byte maximum with options, and 4 gives 16 bytes, below the 20 the fuzz
        // target requires.
        QByteArray ip(qMax(headerWords, 1) * 4, '\0');
        // Version 4 goes in the high nibble and the header length in words in the low one; a
        // headerWords above 15 would keep only its low four bits.
        ip[0] = char(0x40 | (headerWords & 0x0f));
        // Total length covers the IP header plus the ICMP message, high byte first: headerWords 5
        // gives 20 + 32 = 52.
        const int total = int(ip.size() + icmp.size());
        ip[2] = char(total >> 8);
        ip[3] = char(total & 0xff);
        // Time to live 64 and protocol 1 at bytes 8 and 9; all other header bytes stay zero.
        ip[8] = char(64);
        ip[9] = char(1); // ICMP
        out += ip;
    }
    return out + icmp;
}

bool writeIcmpReplies()
{
    // The cases cover replies for each socket kind, a request and an unreachable message in place
    // of a reply, a damaged checksum and bad headers. datagram-short keeps three bytes after its
    // selector, fewer than an ICMP header's eight. raw-header-beyond-datagram cuts a reply with a
    // 60-byte header to 30 bytes, so the declared header runs past the data.
    const QList<std::pair<QString, QByteArray>> cases {
        {QStringLiteral("datagram-echo-reply"), echoReply(false, 0, 0, false)},
        {QStringLiteral("datagram-echo-request"), echoReply(false, 0, 8, false)},
        {QStringLiteral("datagram-short"), QByteArray::fromHex("00000000")},
        {QStringLiteral("raw-echo-reply"), echoReply(true, 5, 0, false)},
        {QStringLiteral("raw-echo-reply-ip-options"), echoReply(true, 15, 0, false)},
        {QStringLiteral("raw-bad-checksum"), echoReply(true, 5, 0, true)},
        {QStringLiteral("raw-short-ip-header"), echoReply(true, 4, 0, false)},
        {QStringLiteral("raw-header-beyond-datagram"), echoReply(true, 15, 0, false).left(30)},
        {QStringLiteral("raw-destination-unreachable"), echoReply(true, 5, 3, false)},
    };
    bool ok = true;
    for (const auto &[name, bytes] : cases)
        ok = write(QStringLiteral("icmpreply"), name, bytes) && ok;
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Wrong usage exits with 2, kept apart from 1, which reports failures while writing.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    gOut = QDir(QString::fromLocal8Bit(argv[1]));
    // Both subfolders are created up front because write does not create folders.
    if (!gOut.mkpath(QStringLiteral("snmpanswer")) || !gOut.mkpath(QStringLiteral("icmpreply"))) {
        std::fprintf(stderr, "cannot create the corpus folders\n");
        return 1;
    }
    // All three writers run before the results are combined, so the offline seeds are still
    // written when the test agents are unavailable; any failure makes the exit code 1.
    const bool hostile = writeHostileAnswers();
    const bool icmp = writeIcmpReplies();
    const bool agents = captureAgentAnswers();
    return hostile && icmp && agents ? 0 : 1;
}
