#include "core/network/snmpcontrol.h"
#include "core/network/blockingcall.h"
#include "core/network/hostaddress.h"
#include "core/network/requestscheduler.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>

// How it works: every request of every device goes out over one UDP socket per
// address family, owned here and watched by a QSocketNotifier. Packets are
// encoded and decoded by Net-SNMP (snmp_build / snmp_parse) without opening a
// Net-SNMP session, so the number of devices never shows up as a number of
// file descriptors. Requests are keyed by their request id; an answer counts
// only when it comes from the address and port the request went to and
// carries the request's id, version and community. A RequestScheduler keeps
// the queues: at most MaxPerAgent requests outstanding to one agent, at most
// MaxInFlight young requests to agents that answer, and one timer for the
// retries and time-outs.

namespace {

constexpr size_t MaxOidLength = MAX_OID_LEN;
// After this long without an answer a request stops counting as "in flight"
// for the burst limit (it still waits for its answer until its time-out).
constexpr int StaleAfterMs = 250;
// The longest one pass reads answers before it lets the event loop run.
constexpr int ReadBudgetMs = 20;

bool parseOid(const QString &text, std::vector<oid> &out)
{
    out.clear();
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('.')))
        t.remove(0, 1);
    // Identifiers are often written with a trailing dot ("...1.2."); the
    // request goes out without it.
    while (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    if (t.isEmpty())
        return false;
    const auto parts = QStringView(t).split(QLatin1Char('.'));
    if (parts.size() < 2 || size_t(parts.size()) > MaxOidLength)
        return false;
    for (const auto &part : parts) {
        bool ok = false;
        const qulonglong n = part.toULongLong(&ok);
        if (!ok || n > 0xffffffffULL)
            return false;
        out.push_back(static_cast<oid>(n));
    }
    return true;
}

QString oidToText(const oid *name, size_t length)
{
    QString out;
    out.reserve(int(length) * 4);
    for (size_t i = 0; i < length; ++i) {
        if (i)
            out += QLatin1Char('.');
        out += QString::number(static_cast<qulonglong>(name[i]));
    }
    return out;
}

// At most this many bytes of a value are shown as hexadecimal: an agent may
// send tens of kilobytes of binary data, which as text would be three times
// as long and slow to build for every answer.
constexpr size_t MaxHexBytes = 1024;

QString hexText(const unsigned char *data, size_t length)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const size_t shown = std::min(length, MaxHexBytes);
    QString out;
    out.reserve(qsizetype(shown) * 3 + 32);
    for (size_t i = 0; i < shown; ++i) {
        if (i)
            out += QLatin1Char(' ');
        out += QLatin1Char(digits[data[i] >> 4]);
        out += QLatin1Char(digits[data[i] & 0x0f]);
    }
    if (shown < length)
        out += QStringLiteral(" ... (%1 bytes)").arg(qulonglong(length));
    return out;
}

// The number an Opaque value wraps as a float or double (the encoding
// Net-SNMP agents use: 9F 78 04 <float> or 9F 79 08 <double>, big-endian
// IEEE numbers). Nothing for any other value.
std::optional<double> opaqueNumber(const netsnmp_variable_list *var)
{
    if (var->type == ASN_OPAQUE_FLOAT && var->val.floatVal)
        return double(*var->val.floatVal);
    if (var->type == ASN_OPAQUE_DOUBLE && var->val.doubleVal)
        return *var->val.doubleVal;
    if (var->type != ASN_OPAQUE || !var->val.string || var->val_len < 3 || var->val.string[0] != 0x9f)
        return std::nullopt;
    const unsigned char *b = var->val.string;
    quint64 bits = 0;
    for (size_t i = 3; i < var->val_len; ++i)
        bits = (bits << 8) | b[i];
    if (b[1] == 0x78 && b[2] == 4 && var->val_len == 7) {
        float value = 0;
        const auto word = quint32(bits);
        std::memcpy(&value, &word, sizeof value);
        return double(value);
    }
    if (b[1] == 0x79 && b[2] == 8 && var->val_len == 11) {
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    return std::nullopt;
}

QString opaqueNumberText(const netsnmp_variable_list *var, double number)
{
    const bool single = var->type == ASN_OPAQUE_FLOAT || (var->type == ASN_OPAQUE && var->val_len == 7);
    return QString::number(number, 'g', single ? std::numeric_limits<float>::digits10
                                               : std::numeric_limits<double>::digits10);
}

// Octet strings are shown as text when they read as text (UTF-8 without
// control characters other than white space; trailing NULs dropped), else
// as hexadecimal bytes "0A 1B ...".
QString octetText(const unsigned char *data, size_t length)
{
    size_t n = length;
    while (n > 0 && data[n - 1] == 0)
        --n;
    bool printable = true;
    for (size_t i = 0; i < n && printable; ++i) {
        const unsigned char c = data[i];
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n')
            printable = false;
        else if (c == 0x7f)
            printable = false;
    }
    if (printable) {
        const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(n));
        const QString text = QString::fromUtf8(bytes);
        if (!text.contains(QChar::ReplacementCharacter))
            return text;
        if (n == length)
            return hexText(data, length);
    }
    return hexText(data, length);
}

QString valueText(const netsnmp_variable_list *var)
{
    switch (var->type) {
    case ASN_INTEGER:
        return QString::number(static_cast<qlonglong>(*var->val.integer));
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        return QString::number(static_cast<qulonglong>(static_cast<unsigned long>(*var->val.integer) & 0xffffffffUL));
    case ASN_COUNTER64: {
        const quint64 v = (quint64(var->val.counter64->high & 0xffffffffUL) << 32) | (var->val.counter64->low & 0xffffffffUL);
        return QString::number(v);
    }
    case ASN_OBJECT_ID:
        return oidToText(var->val.objid, var->val_len / sizeof(oid));
    case ASN_IPADDRESS:
        if (var->val_len == 4) {
            const unsigned char *b = var->val.string;
            return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
        }
        return hexText(var->val.string, var->val_len);
    case ASN_OCTET_STR:
        return octetText(var->val.string, var->val_len);
    case ASN_NULL:
        return {};
    default:
        if (const std::optional<double> number = opaqueNumber(var))
            return opaqueNumberText(var, *number);
        return var->val.string ? hexText(var->val.string, var->val_len) : QString();
    }
}

// The value with its number, for the types that carry one.
SnmpValue typedValue(const netsnmp_variable_list *var)
{
    const QString text = valueText(var);
    switch (var->type) {
    case ASN_INTEGER:
        return {text, double(*var->val.integer)};
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        return {text, double(static_cast<unsigned long>(*var->val.integer) & 0xffffffffUL)};
    case ASN_COUNTER64:
        return {text, double((quint64(var->val.counter64->high & 0xffffffffUL) << 32) | (var->val.counter64->low & 0xffffffffUL))};
    case ASN_OCTET_STR:
        return text;
    default:
        if (const std::optional<double> number = opaqueNumber(var))
            return {text, *number};
        // Addresses, object identifiers, opaque bytes: no number, whatever
        // their text starts with.
        return SnmpValue::notNumber(text);
    }
}

// The reply code of an agent's error-status: known statuses keep their
// number; anything else (a negative one, or one beyond the codes kept for
// agent errors) shares the last agent error code. Clamped before the offset is
// added, so no status can overflow the code.
int agentErrorCode(long status)
{
    constexpr long last = SnmpControl::ReplyCodeLastAgentError - SnmpControl::ReplyCodeAgentError;
    return SnmpControl::ReplyCodeAgentError + int(status >= 1 && status <= last ? status : last);
}

// What a look at the message's own encoding found, before Net-SNMP reads it.
// Net-SNMP folds numbers that are longer than their type into 32 bits: a
// request id of id + 2^32 would pass as the id, an error-status of 2^32 as
// noError, a Counter32 of 2^32 as 0. Such encodings are told apart here.
enum class Encoding {
    Plain,          // nothing over-long (or not a message this scan follows: the library judges it)
    OverlongId,     // the request id does not fit 32 bits: not an answer to any request
    OverlongNumber, // an error-status, error-index or value does not fit its type
};

class BerScan
{
public:
    BerScan(const unsigned char *data, size_t length)
        : mPos(data)
        , mEnd(data + length)
    {}
    BerScan(const unsigned char *data, const unsigned char *end)
        : mPos(data)
        , mEnd(end)
    {}

    bool atEnd() const { return mPos >= mEnd; }

    // Reads one definite-length element; false when it does not fit.
    bool next(unsigned char &tag, const unsigned char *&content, size_t &length)
    {
        if (mEnd - mPos < 2)
            return false;
        tag = *mPos++;
        size_t n = *mPos++;
        if (n & 0x80) {
            const size_t count = n & 0x7f;
            if (count == 0 || count > 4 || size_t(mEnd - mPos) < count)
                return false;
            n = 0;
            for (size_t i = 0; i < count; ++i)
                n = (n << 8) | *mPos++;
        }
        if (size_t(mEnd - mPos) < n)
            return false;
        content = mPos;
        length = n;
        mPos += n;
        return true;
    }

private:
    const unsigned char *mPos;
    const unsigned char *mEnd;
};

// Whether a signed INTEGER's content fits 32 bits.
bool fitsInteger32(size_t length)
{
    return length >= 1 && length <= 4;
}

// Whether an unsigned number's content fits `bytes` bytes: not negative, and
// at most one leading zero byte beyond them.
bool fitsUnsigned(const unsigned char *content, size_t length, size_t bytes)
{
    if (length < 1 || (content[0] & 0x80))
        return false;
    return length <= bytes || (length == bytes + 1 && content[0] == 0);
}

bool valueFits(unsigned char tag, const unsigned char *content, size_t length)
{
    switch (tag) {
    case ASN_INTEGER:
        return fitsInteger32(length);
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        return fitsUnsigned(content, length, 4);
    case ASN_COUNTER64:
        return fitsUnsigned(content, length, 8);
    default:
        return true;
    }
}

Encoding scanEncoding(const unsigned char *data, size_t length)
{
    unsigned char tag = 0;
    const unsigned char *content = nullptr;
    size_t n = 0;
    BerScan outer(data, length);
    if (!outer.next(tag, content, n) || tag != 0x30)
        return Encoding::Plain;
    BerScan message(content, n);
    // version, community, then the PDU
    if (!message.next(tag, content, n) || !message.next(tag, content, n) || !message.next(tag, content, n))
        return Encoding::Plain;
    BerScan pdu(content, n);
    if (!pdu.next(tag, content, n) || tag != ASN_INTEGER)
        return Encoding::Plain;
    if (!fitsInteger32(n))
        return Encoding::OverlongId;
    // error-status and error-index
    for (int i = 0; i < 2; ++i) {
        if (!pdu.next(tag, content, n) || tag != ASN_INTEGER)
            return Encoding::Plain;
        if (!fitsInteger32(n))
            return Encoding::OverlongNumber;
    }
    if (!pdu.next(tag, content, n) || tag != 0x30)
        return Encoding::Plain;
    BerScan list(content, n);
    while (!list.atEnd()) {
        if (!list.next(tag, content, n) || tag != 0x30)
            return Encoding::Plain;
        BerScan binding(content, n);
        if (!binding.next(tag, content, n) || !binding.next(tag, content, n))
            return Encoding::Plain;
        if (!valueFits(tag, content, n))
            return Encoding::OverlongNumber;
    }
    return Encoding::Plain;
}

QString agentErrorText(long status)
{
    switch (status) {
    case SNMP_ERR_TOOBIG: return QStringLiteral("Response too big (tooBig)");
    case SNMP_ERR_NOSUCHNAME: return QStringLiteral("No such object on this agent (noSuchName)");
    case SNMP_ERR_BADVALUE: return QStringLiteral("Bad value (badValue)");
    case SNMP_ERR_READONLY: return QStringLiteral("Object is read-only (readOnly)");
    case SNMP_ERR_GENERR: return QStringLiteral("General error on the agent (genErr)");
    case SNMP_ERR_NOACCESS: return QStringLiteral("No access (noAccess)");
    case SNMP_ERR_WRONGTYPE: return QStringLiteral("Wrong type for this object (wrongType)");
    case SNMP_ERR_WRONGLENGTH: return QStringLiteral("Wrong length for this object (wrongLength)");
    case SNMP_ERR_WRONGENCODING: return QStringLiteral("Wrong encoding (wrongEncoding)");
    case SNMP_ERR_WRONGVALUE: return QStringLiteral("Wrong value (wrongValue)");
    case SNMP_ERR_NOCREATION: return QStringLiteral("Object cannot be created (noCreation)");
    case SNMP_ERR_INCONSISTENTVALUE: return QStringLiteral("Inconsistent value (inconsistentValue)");
    case SNMP_ERR_RESOURCEUNAVAILABLE: return QStringLiteral("Resource unavailable (resourceUnavailable)");
    case SNMP_ERR_COMMITFAILED: return QStringLiteral("Commit failed (commitFailed)");
    case SNMP_ERR_UNDOFAILED: return QStringLiteral("Undo failed (undoFailed)");
    case SNMP_ERR_AUTHORIZATIONERROR: return QStringLiteral("Not authorised (authorizationError)");
    case SNMP_ERR_NOTWRITABLE: return QStringLiteral("Object is not writable (notWritable)");
    case SNMP_ERR_INCONSISTENTNAME: return QStringLiteral("Inconsistent name (inconsistentName)");
    default: return QStringLiteral("Agent error %1").arg(status);
    }
}

struct PduDeleter {
    void operator()(netsnmp_pdu *pdu) const { snmp_free_pdu(pdu); }
};
using PduPtr = std::unique_ptr<netsnmp_pdu, PduDeleter>;

struct CallOutcome {
    QString value;
    QString status;
    int code = 0;
};

struct SnmpRequest {
    quint32 key = 0; // the request id
    QString host;
    QString oidText;
    QString tag;
    QByteArray community;
    QByteArray packet;
    sockaddr_storage addr {};
    socklen_t addrLength = 0;
    PeerKey peer;
    int family = AF_INET;
    long version = SNMP_VERSION_2c;
    int timeout = 2500;
    int triesLeft = 0;
    int tries = 1; // packets sent so far
    // A request that failed before it could be sent (bad host, bad
    // identifier) is delivered from the timer with this outcome.
    int presetCode = 0;
    QString presetStatus;
    BlockingCall<CallOutcome> *blocking = nullptr;
    bool bulk = false;
    bool next = false; // a GetNextRequest: the answer must name a later object
};

} // namespace

class SnmpControl::Engine final : private RequestScheduler<quint32, SnmpRequest>::Hooks
{
public:
    using Request = SnmpRequest;

    explicit Engine(SnmpControl *owner)
        : q(owner)
        , mScheduler(owner, *this, StaleAfterMs)
    {
        // Also sets up the library's internals (once per process). Messages
        // are built in reverse, the packet being the end of the buffer.
        snmp_sess_init(&mParseSession);
        mParseSession.version = SNMP_DEFAULT_VERSION;
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_REVERSE_ENCODE, 1);
        mNextId = QRandomGenerator::global()->bounded(1u, 0x3fffffffu);
    }

    ~Engine()
    {
        for (auto &s : mSockets)
            closeSocket(s);
    }

    int pending() const { return mScheduler.pending(); }
    int pendingFor(const QString &tag) const { return mPendingByTag.value(tag); }

    void submit(std::unique_ptr<Request> req)
    {
        ++mPendingByTag[req->tag];
        if (req->presetCode != 0) {
            // Delivered through the timer so that Reply never fires inside Get.
            mScheduler.submitFailed(std::move(req));
            return;
        }
        mScheduler.submit(std::move(req));
    }

    void cancelAll()
    {
        mPendingByTag.clear();
        finishBlockingCalls(mScheduler.cancelAll(), CallOutcome {QString(), QStringLiteral("Cancelled"), 0});
    }

    // The request is answered or timed out: its tag has one less waiting.
    void leave(const Request &r)
    {
        const auto it = mPendingByTag.find(r.tag);
        if (it != mPendingByTag.end() && --it.value() <= 0)
            mPendingByTag.erase(it);
    }

    quint32 nextId()
    {
        // Request ids stay positive 31-bit numbers; skip ids still in use.
        do {
            mNextId = (mNextId % 0x7ffffffe) + 1;
        } while (mScheduler.isActive(mNextId));
        // Queued requests draw their ids in order: a clash with one still
        // queued needs a wrap of two thousand million ids.
        return mNextId;
    }

    // The blocked socket takes packets again.
    void onWritable(int fd)
    {
        for (auto &s : mSockets)
            if (s.fd == fd && s.writeNotifier)
                s.writeNotifier->setEnabled(false);
        mScheduler.resume();
    }

private:
    struct Socket {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        std::unique_ptr<QSocketNotifier> writeNotifier;
    };

    static void closeSocket(Socket &s)
    {
        s.notifier.reset();
        s.writeNotifier.reset();
        if (s.fd >= 0)
            ::close(s.fd);
        s.fd = -1;
    }

    Socket *socketFor(int family)
    {
        Socket &s = family == AF_INET6 ? mSockets[1] : mSockets[0];
        if (s.fd >= 0)
            return &s;
        const int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd < 0)
            return nullptr;
        // A roomy receive buffer keeps a burst of answers from being dropped.
        int size = 4 * 1024 * 1024;
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        s.fd = fd;
        s.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(s.notifier.get(), &QSocketNotifier::activated, q, [this, fd] { onReadable(fd); });
        s.writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        s.writeNotifier->setEnabled(false);
        QObject::connect(s.writeNotifier.get(), &QSocketNotifier::activated, q, [this, fd] { onWritable(fd); });
        return &s;
    }

    using SendResult = RequestScheduler<quint32, SnmpRequest>::SendResult;

    SendResult send(Request &r) override
    {
        // A packet that could not be sent for another reason than a full
        // socket counts as lost: the retries handle it.
        return transmit(r);
    }

    void waitWritable() override
    {
        for (auto &s : mSockets)
            if (s.fd == mBlockedFd && s.writeNotifier)
                s.writeNotifier->setEnabled(true);
    }

    bool resend(Request &r) override
    {
        if (r.presetCode != 0 || r.triesLeft <= 0)
            return false;
        --r.triesLeft;
        ++r.tries;
        transmit(r); // a full socket loses the retry like the network would
        return true;
    }

    void expire(Request &r) override
    {
        if (r.presetCode != 0)
            finish(r, r.presetCode, r.oidText, QString(), r.presetStatus);
        else
            finish(r, ReplyCodeTimeout, r.oidText, QString(),
                   QStringLiteral("Timeout: no answer from %1 after %2 %3")
                       .arg(r.host)
                       .arg(r.tries)
                       .arg(r.tries == 1 ? QStringLiteral("try") : QStringLiteral("tries")));
    }

    int burstLimit() const override { return q->mMaxInFlight; }
    int perPeerLimit() const override { return q->mMaxPerAgent; }

    SendResult transmit(Request &r)
    {
        Socket *s = socketFor(r.family);
        if (!s)
            return SendResult::Sent; // counts as a lost packet; the retry timer handles it
        const ssize_t n = ::sendto(s->fd, r.packet.constData(), size_t(r.packet.size()), 0,
                                   reinterpret_cast<const sockaddr *>(&r.addr), r.addrLength);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
            mBlockedFd = s->fd;
            return SendResult::Blocked;
        }
        return SendResult::Sent;
    }

    static bool sameEndpoint(const sockaddr_storage &a, const sockaddr_storage &b)
    {
        if (a.ss_family != b.ss_family)
            return false;
        if (a.ss_family == AF_INET) {
            const auto &x = reinterpret_cast<const sockaddr_in &>(a);
            const auto &y = reinterpret_cast<const sockaddr_in &>(b);
            return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
        }
        const auto &x = reinterpret_cast<const sockaddr_in6 &>(a);
        const auto &y = reinterpret_cast<const sockaddr_in6 &>(b);
        return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }

    void onReadable(int fd)
    {
        QPointer<SnmpControl> guard(q);
        unsigned char buffer[65536];
        // Drain what is there now, in bounded batches so the GUI stays live;
        // the notifier fires again for the rest.
        QElapsedTimer pass;
        pass.start();
        for (int n = 0; n < 4096; ++n) {
            if ((n & 31) == 31 && pass.elapsed() >= ReadBudgetMs)
                break;
            sockaddr_storage from {};
            socklen_t fromLength = sizeof from;
            const ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            handleDatagram(buffer, size_t(got), from);
            if (!guard)
                return;
        }
        mScheduler.pump();
    }

    // True when the datagram starts like an SNMPv1 or v2c message: a
    // SEQUENCE whose first element is the version 0 or 1. Anything else (v3
    // with its security processing, stray traffic) is dropped before the
    // library parses it.
    static bool isCommunityMessage(const unsigned char *data, size_t length)
    {
        if (length < 5 || data[0] != 0x30)
            return false;
        size_t pos = 2;
        if (data[1] & 0x80) {
            const size_t lengthBytes = data[1] & 0x7f;
            if (lengthBytes == 0 || lengthBytes > 4)
                return false;
            pos += lengthBytes;
        }
        return length >= pos + 3 && data[pos] == 0x02 && data[pos + 1] == 0x01 && data[pos + 2] <= 1;
    }

    void handleDatagram(unsigned char *data, size_t length, const sockaddr_storage &from)
    {
        if (!isCommunityMessage(data, length))
            return;
        PduPtr pdu(static_cast<netsnmp_pdu *>(calloc(1, sizeof(netsnmp_pdu))));
        if (!pdu)
            return;
        pdu->transport_data = nullptr;
        const Encoding encoding = scanEncoding(data, length);
        if (encoding == Encoding::OverlongId)
            return; // the library would fold it into some request's id
        if (snmp_parse(nullptr, &mParseSession, pdu.get(), data, length) != 0)
            return; // not SNMP, or garbled: drop it
        if (pdu->command != SNMP_MSG_RESPONSE)
            return;
        const quint32 id = quint32(pdu->reqid);
        const Request *waiting = mScheduler.find(id);
        if (!waiting)
            return; // late answer, or an id we never sent
        const Request &r = *waiting;
        if (r.presetCode != 0 || !sameEndpoint(r.addr, from) || pdu->version != r.version
            || pdu->community_len != size_t(r.community.size())
            || (pdu->community_len != 0
                && std::memcmp(pdu->community, r.community.constData(), pdu->community_len) != 0))
            return; // not from where the request went, or not for it: drop silently

        std::unique_ptr<Request> req = mScheduler.take(id);

        if (encoding == Encoding::OverlongNumber) {
            pdu.reset();
            finish(*req, ReplyCodeMalformedAnswer, req->oidText, SnmpValue(),
                   QStringLiteral("Malformed answer from the agent: a number does not fit its type"));
            return;
        }

        if (req->bulk) {
            finishBulk(*req, pdu.get());
            return;
        }

        QString oidText = req->oidText;
        SnmpValue value;
        int code = ReplyCodeOK;
        QString status = QStringLiteral("OK");
        const netsnmp_variable_list *var = pdu->variables;
        if (var)
            oidText = oidToText(var->name, var->name_length);
        if (pdu->errstat != SNMP_ERR_NOERROR) {
            code = agentErrorCode(pdu->errstat);
            status = agentErrorText(pdu->errstat);
            oidText = req->oidText;
        } else if (!var) {
            code = ReplyCodeAgentError + SNMP_ERR_GENERR;
            status = QStringLiteral("Empty answer from the agent");
        } else if (var->type == SNMP_NOSUCHOBJECT) {
            code = ReplyCodeNoSuchObject;
            status = QStringLiteral("No such object on this agent (noSuchObject)");
        } else if (var->type == SNMP_NOSUCHINSTANCE) {
            code = ReplyCodeNoSuchInstance;
            status = QStringLiteral("No such instance of this object (noSuchInstance)");
        } else if (var->type == SNMP_ENDOFMIBVIEW) {
            code = ReplyCodeEndOfMibView;
            status = QStringLiteral("No more objects after this one (endOfMibView)");
        } else if (req->next && compareOids(oidText, req->oidText) <= 0) {
            // A broken agent that answers a GetNext with the same or an earlier
            // object would keep every table walk going round for ever.
            code = ReplyCodeAgentError + SNMP_ERR_GENERR;
            status = QStringLiteral("The agent answered %1 to a get-next of %2: identifiers must increase")
                         .arg(oidText, req->oidText);
        } else {
            value = typedValue(var);
        }
        pdu.reset();
        finish(*req, code, oidText, value, status);
    }

    void finishBulk(Request &r, const netsnmp_pdu *pdu)
    {
        leave(r);
        QList<VarBind> bindings;
        if (pdu->errstat != SNMP_ERR_NOERROR) {
            Q_EMIT q->BulkReply(r.host, r.tag, agentErrorCode(pdu->errstat), agentErrorText(pdu->errstat), {});
            return;
        }
        for (const netsnmp_variable_list *var = pdu->variables; var; var = var->next_variable) {
            VarBind b;
            b.oid = oidToText(var->name, var->name_length);
            b.type = var->type;
            if (var->type == ASN_OCTET_STR && var->val.string)
                b.raw = QByteArray(reinterpret_cast<const char *>(var->val.string), qsizetype(var->val_len));
            if (var->type != SNMP_NOSUCHOBJECT && var->type != SNMP_NOSUCHINSTANCE && var->type != SNMP_ENDOFMIBVIEW)
                b.value = valueText(var);
            bindings.append(b);
        }
        Q_EMIT q->BulkReply(r.host, r.tag, ReplyCodeOK, QStringLiteral("OK"), bindings);
    }

    void finish(Request &r, int code, const QString &oid, const SnmpValue &value, const QString &status)
    {
        leave(r);
        if (r.bulk) {
            Q_EMIT q->BulkReply(r.host, r.tag, code, status, {});
            return;
        }
        if (r.blocking)
            r.blocking->finish({code == ReplyCodeOK ? value.text() : QString(), status, code});
        q->deliverReply(r.host, oid, code, value, r.tag, status);
    }

    SnmpControl *q;
    Socket mSockets[2];
    int mBlockedFd = -1;
    QHash<QString, int> mPendingByTag;
    quint32 mNextId = 1;
    netsnmp_session mParseSession {};
    RequestScheduler<quint32, Request> mScheduler;

    friend class SnmpControl;
};

SnmpControl::SnmpControl(QObject *parent)
    : QObject(parent)
    , mEngine(std::make_unique<Engine>(this))
{
}

SnmpControl::~SnmpControl()
{
    // A blocking call still waiting in its local event loop (the control
    // deleted from a handler or a timer meanwhile) is let go instead of
    // waiting for a loop that nobody would end.
    mEngine->cancelAll();
}

int SnmpControl::PendingRequests() const
{
    return mEngine->pending();
}

int SnmpControl::PendingRequestsFor(const QString &tag) const
{
    return mEngine->pendingFor(tag);
}

void SnmpControl::Get(const QString &host)
{
    send(SNMP_MSG_GET, host);
}

void SnmpControl::GetNext(const QString &host)
{
    send(SNMP_MSG_GETNEXT, host);
}

void SnmpControl::Set(const QString &host)
{
    send(SNMP_MSG_SET, host);
}

void SnmpControl::GetBulk(const QString &host, int maxRepetitions)
{
    send(mVersion == Version::V1 ? SNMP_MSG_GETNEXT : SNMP_MSG_GETBULK, host, std::max(1, maxRepetitions));
}

void SnmpControl::CancelAll()
{
    mEngine->cancelAll();
}

namespace {

// Resolves the host text into a socket address; addresses are taken as they
// are, names go through the system resolver.
bool resolveHost(const QString &host, quint16 port, sockaddr_storage &addr, socklen_t &length)
{
    QHostAddress address = ParseAddressLiteral(host);
    if (address.isNull()) {
        if (IsDottedNumberText(host))
            return false; // written as an address, and not one: nothing to look up
        const QHostInfo info = QHostInfo::fromName(host.trimmed());
        const auto list = info.addresses();
        for (const QHostAddress &a : list) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                address = a;
                break;
            }
        }
        if (address.isNull() && !list.isEmpty())
            address = list.first();
        if (address.isNull())
            return false;
    }
    std::memset(&addr, 0, sizeof addr);
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
        auto &in = reinterpret_cast<sockaddr_in &>(addr);
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr.s_addr = htonl(v4);
        length = sizeof(sockaddr_in);
        return true;
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    auto &in6 = reinterpret_cast<sockaddr_in6 &>(addr);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    const Q_IPV6ADDR a6 = address.toIPv6Address();
    std::memcpy(&in6.sin6_addr, a6.c, 16);
    length = sizeof(sockaddr_in6);
    return true;
}

// Adds the variable of a SetRequest, converting Value to the type ValueType names.
bool addSetValue(netsnmp_pdu *pdu, const std::vector<oid> &name, qint16 type, const QString &value)
{
    switch (type) {
    case ASN_INTEGER: {
        bool ok = false;
        const long v = value.trimmed().toLong(&ok);
        if (!ok)
            return false;
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_INTEGER, &v, sizeof v) != nullptr;
    }
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER: {
        bool ok = false;
        const qulonglong n = value.trimmed().toULongLong(&ok);
        if (!ok || n > 0xffffffffULL)
            return false;
        const unsigned long v = static_cast<unsigned long>(n);
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), static_cast<u_char>(type), &v, sizeof v) != nullptr;
    }
    case ASN_OBJECT_ID: {
        std::vector<oid> target;
        if (!parseOid(value, target))
            return false;
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OBJECT_ID, target.data(),
                                     target.size() * sizeof(oid)) != nullptr;
    }
    case ASN_IPADDRESS: {
        QHostAddress a;
        bool isV4 = false;
        if (!a.setAddress(value.trimmed()))
            return false;
        const quint32 v4 = htonl(a.toIPv4Address(&isV4));
        if (!isV4)
            return false;
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_IPADDRESS, &v4, 4) != nullptr;
    }
    case ASN_OCTET_STR: {
        const QByteArray bytes = value.toUtf8();
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OCTET_STR, bytes.constData(),
                                     size_t(bytes.size())) != nullptr;
    }
    default:
        return false;
    }
}

} // namespace

void SnmpControl::send(int pduType, const QString &host, int maxRepetitions)
{
    auto req = std::make_unique<Engine::Request>();
    req->bulk = maxRepetitions > 0;
    req->next = pduType == SNMP_MSG_GETNEXT;
    req->key = mEngine->nextId();
    req->host = host;
    req->tag = mRequestTag;
    req->community = mCommunity.toUtf8();
    req->version = mVersion == Version::V1 ? SNMP_VERSION_1 : SNMP_VERSION_2c;
    req->timeout = std::max(1, mTimeout);
    req->triesLeft = std::max(0, mRetries);
    req->oidText = mOID.trimmed();
    if (req->oidText.startsWith(QLatin1Char('.')))
        req->oidText.remove(0, 1);

    std::vector<oid> name;
    if (!parseOid(mOID, name)) {
        req->presetCode = ReplyCodeBadRequest;
        req->presetStatus = QStringLiteral("Invalid object identifier \"%1\"").arg(mOID);
    } else if (const QString invalid = InvalidHostReason(host); !invalid.isEmpty()) {
        req->presetCode = ReplyCodeBadHost;
        req->presetStatus = invalid;
    } else if (!resolveHost(host, mPort, req->addr, req->addrLength)) {
        req->presetCode = ReplyCodeBadHost;
        req->presetStatus = QStringLiteral("Unknown host %1").arg(host);
    } else {
        req->family = req->addr.ss_family;
        req->peer = PeerKey::fromSocketAddress(req->addr);
        PduPtr pdu(snmp_pdu_create(pduType));
        pdu->version = req->version;
        pdu->reqid = long(req->key);
        if (pduType == SNMP_MSG_GETBULK) {
            pdu->non_repeaters = 0;
            pdu->max_repetitions = maxRepetitions;
        }
        pdu->msgid = long(req->key);
        pdu->community = static_cast<u_char *>(malloc(size_t(std::max<qsizetype>(1, req->community.size()))));
        std::memcpy(pdu->community, req->community.constData(), size_t(req->community.size()));
        pdu->community_len = size_t(req->community.size());
        bool ok = true;
        if (pduType == SNMP_MSG_SET)
            ok = addSetValue(pdu.get(), name, mValueType, mValue);
        else
            ok = snmp_add_null_var(pdu.get(), name.data(), name.size()) != nullptr;
        if (!ok) {
            req->presetCode = ReplyCodeBadValue;
            req->presetStatus = QStringLiteral("Value \"%1\" does not fit type %2").arg(mValue).arg(mValueType);
        } else {
            netsnmp_session session;
            snmp_sess_init(&session);
            session.version = req->version;
            size_t bufferLength = 2048;
            auto *buffer = static_cast<u_char *>(malloc(bufferLength));
            size_t offset = 0;
            // Net-SNMP encodes backwards from the end of the buffer (and may
            // grow it); the packet is the last `offset` bytes.
            if (buffer && snmp_build(&buffer, &bufferLength, &offset, &session, pdu.get()) == 0) {
                req->packet = QByteArray(reinterpret_cast<const char *>(buffer + bufferLength - offset), qsizetype(offset));
            } else {
                req->presetCode = ReplyCodeBadRequest;
                req->presetStatus = QStringLiteral("Cannot encode the request");
            }
            free(buffer);
        }
    }

    if (mAsync || req->bulk) {
        mEngine->submit(std::move(req));
        return;
    }

    // Blocking call: wait in a local event loop for this request's outcome.
    BlockingCall<CallOutcome> call;
    req->blocking = &call;
    mEngine->submit(std::move(req));
    if (!call.wait(this))
        return;
    // Other replies may have come in meanwhile; leave this call's outcome behind.
    mValue = call.outcome.value;
    mReplyStatus = call.outcome.status;
    mReplyCode = call.outcome.code;
}

void SnmpControl::deliverReply(const QString &host, const QString &oid, int replyCode, const SnmpValue &value,
                               const QString &tag, const QString &status)
{
    mReplyStatus = status;
    mReplyCode = replyCode;
    if (!mAsync)
        mValue = replyCode == ReplyCodeOK ? value.text() : QString();
    Q_EMIT Reply(host, oid, replyCode, value, tag, status);
}

int SnmpControl::compareOids(const QString &a, const QString &b)
{
    const QList<QStringView> left = QStringView(a).split(u'.', Qt::SkipEmptyParts);
    const QList<QStringView> right = QStringView(b).split(u'.', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < std::min(left.size(), right.size()); ++i) {
        const qulonglong x = left.at(i).toULongLong();
        const qulonglong y = right.at(i).toULongLong();
        if (x != y)
            return x < y ? -1 : 1;
    }
    return left.size() == right.size() ? 0 : (left.size() < right.size() ? -1 : 1);
}
