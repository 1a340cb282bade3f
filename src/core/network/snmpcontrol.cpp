#include "core/network/snmpcontrol.h"
#include "core/network/blockingcall.h"
#include "core/network/hostaddress.h"
#include "core/network/requestscheduler.h"
#include "core/network/snmpanswer.h"
#include "core/network/snmprequestencoder.h"
#include "core/network/snmpusm.h"
#include "core/network/stampedsocket.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <utility>

// How it works: every request of every device goes out over one UDP socket per
// address family, owned here and watched by a QSocketNotifier. Packets are
// encoded and decoded by Net-SNMP (snmp_build / snmp_parse) without opening a
// Net-SNMP session, so the number of devices never shows up as a number of
// file descriptors. Requests are keyed by their request id; an answer counts
// only when it comes from the address and port the request went to and
// carries the request's id, version and community. A RequestScheduler keeps
// the queues: at most MaxPerAgent requests outstanding to one agent, at most
// MaxInFlight young requests to agents that answer, and one timer for the
// retries and time-outs. SNMPv3 requests take the same way; SnmpUsm knows the
// agents' engines and the keys, and encodes each try anew.

namespace {

constexpr size_t MaxOidLength = MAX_OID_LEN;
// After this long without an answer a request stops counting as "in flight"
// for the burst limit (it still waits for its answer until its time-out).
constexpr int StaleAfterMs = 250;
// The longest one pass reads answers before it lets the event loop run. One
// pass of the event loop may also read pings, expire requests and sweep the
// devices: together they stay under 50 ms.
constexpr int ReadBudgetMs = 8;
// SNMPv3: the longest the scheduler's sends (each one encoded, signed and
// encrypted anew) or the release of requests whose keys are ready may run in
// one pass before the event loop gets a turn.
constexpr int V3SliceMs = 10;

// The general reading of a dotted identifier (blanks, signs and the like
// as the number parser takes them).
bool parseOidParts(QStringView t, std::vector<oid> &out)
{
    const auto parts = t.split(QLatin1Char('.'));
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

bool parseOid(const QString &text, std::vector<oid> &out)
{
    out.clear();
    QStringView t = QStringView(text).trimmed();
    if (t.startsWith(u'.'))
        t = t.sliced(1);
    // Identifiers are often written with a trailing dot ("...1.2."); the
    // request goes out without it.
    while (t.endsWith(u'.'))
        t.chop(1);
    if (t.isEmpty())
        return false;
    // The usual spelling, decimal digits between single dots, is read in
    // place (every request of every device comes through here); anything
    // else takes the general reading.
    out.reserve(16);
    quint64 n = 0;
    qsizetype digits = 0;
    for (const QChar c : t) {
        if (c >= u'0' && c <= u'9') {
            n = n * 10 + quint64(c.unicode() - u'0');
            if (++digits > 10)
                break;
        } else if (c == u'.' && digits > 0 && n <= 0xffffffffULL) {
            out.push_back(static_cast<oid>(n));
            n = 0;
            digits = 0;
        } else {
            digits = -1;
            break;
        }
    }
    if (digits > 0 && digits <= 10 && n <= 0xffffffffULL) {
        out.push_back(static_cast<oid>(n));
        return out.size() >= 2 && out.size() <= MaxOidLength;
    }
    out.clear();
    return parseOidParts(t, out);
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

// One request, kept small: thousands wait at once. The agent's address and
// port are kept as the PeerKey (the socket address is built when a packet
// goes out); texts and bytes that many requests share (host, tag,
// community) share their data.
struct SnmpRequest {
    quint32 key = 0; // the request id
    PeerKey peer;    // where it goes: family, address and port
    bool bulk = false;
    bool next = false; // a GetNextRequest: the answer must name a later object
    quint8 version = SNMP_VERSION_2c;
    int timeout = 2500;
    qint16 triesLeft = 0;
    qint16 tries = 1; // packets sent so far
    QString host;
    QString oidText;
    QString tag;
    QByteArray community;
    QByteArray packet;
    BlockingCall<CallOutcome> *blocking = nullptr;
    std::unique_ptr<SnmpUsm::Request> v3; // set for an SNMPv3 request
    // Set for a request that failed before it could be sent (bad host, bad
    // identifier): it is delivered from the timer with this outcome. Kept
    // apart, as few requests ever have one.
    struct Preset
    {
        int code = 0;
        QString status;
    };
    std::unique_ptr<Preset> preset;

    bool failed() const { return preset != nullptr; }
    void fail(int code, const QString &status) { preset = std::make_unique<Preset>(Preset{code, status}); }
};
// Thousands of requests wait at once (one per device at a poll tick): keep
// them within a 192-byte allocation.
static_assert(sizeof(SnmpRequest) <= 184);

// The socket address of a peer.
socklen_t socketAddressOf(const PeerKey &peer, sockaddr_storage &addr)
{
    std::memset(&addr, 0, sizeof addr);
    if (peer.family == AF_INET) {
        auto &in = reinterpret_cast<sockaddr_in &>(addr);
        in.sin_family = AF_INET;
        in.sin_port = htons(peer.port);
        std::memcpy(&in.sin_addr, peer.address.data() + 12, 4);
        return sizeof(sockaddr_in);
    }
    auto &in6 = reinterpret_cast<sockaddr_in6 &>(addr);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(peer.port);
    std::memcpy(&in6.sin6_addr, peer.address.data(), 16);
    return sizeof(sockaddr_in6);
}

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
        SnmpUsm::initialiseLibrary();
        snmp_sess_init(&mParseSession);
        mParseSession.version = SNMP_DEFAULT_VERSION;
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_REVERSE_ENCODE, 1);
        mNextId = QRandomGenerator::global()->bounded(1u, 0x3fffffffu);
        mUsm.keysDerived = [this] { submitKeyed(); };
        mV3Resume.setSingleShot(true);
        QObject::connect(&mV3Resume, &QTimer::timeout, q, [this] {
            mV3Slice.invalidate();
            if (std::exchange(mV3Paused, false))
                mScheduler.resume();
            submitKeyed();
        });
        mUsm.engineIdShared = [this](const QString &first, const QString &second, const QString &engineId) {
            Q_EMIT q->engineIdShared(first, second, engineId);
        };
    }

    ~Engine()
    {
        for (auto &s : mSockets)
            closeSocket(s);
    }

    int pending() const { return mScheduler.pending() + int(mAwaitingKeys.size()); }
    int pendingFor(const QString &tag) const { return mPendingByTag.value(tag); }
    int queued() const { return mScheduler.queued() + int(mAwaitingKeys.size()); }

    void submit(std::unique_ptr<Request> req)
    {
        ++mPendingByTag[req->tag];
        if (req->failed()) {
            // Delivered through the timer so that Reply never fires inside Get.
            mScheduler.submitFailed(std::move(req));
            return;
        }
        if (req->v3 && (!mUsm.keysReady(*req->v3) || !mAwaitingKeys.empty())) {
            mAwaitingKeys.push_back(std::move(req));
            return;
        }
        mScheduler.submit(std::move(req));
    }

    void cancelAll()
    {
        mPendingByTag.clear();
        auto all = mScheduler.cancelAll();
        for (auto &req : mAwaitingKeys)
            all.push_back(std::move(req));
        mAwaitingKeys.clear();
        finishBlockingCalls(all, CallOutcome{QString(), QStringLiteral("Cancelled"), 0});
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

    void setReceiveBufferForTests(int bytes)
    {
        mReceiveBufferForTests = bytes;
        for (auto &s : mSockets)
            if (s.fd >= 0)
                SetReceiveBuffer(s.fd, bytes);
    }

    // The blocked socket takes packets again: first what it did not take
    // of its last batch, then the scheduler's queues.
    void onWritable(int fd)
    {
        for (auto &s : mSockets) {
            if (s.fd != fd)
                continue;
            if (s.writeNotifier)
                s.writeNotifier->setEnabled(false);
            s.full = false;
            flush(s);
            if (s.full)
                return;
        }
        mScheduler.resume();
    }

private:
    // A packet waiting in a socket's batch.
    struct Outgoing
    {
        QByteArray packet;
        sockaddr_storage address;
        socklen_t addressLength = 0;
    };

    struct Socket {
        int fd = -1;
        DropCounter drops;
        std::vector<Outgoing> batch;
        bool full = false; // a send found no room: the batch waits for the socket to be writable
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

    Socket &socketOf(int fd) { return mSockets[1].fd == fd ? mSockets[1] : mSockets[0]; }

    Socket *socketFor(int family)
    {
        Socket &s = family == AF_INET6 ? mSockets[1] : mSockets[0];
        if (s.fd >= 0)
            return &s;
        const int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd < 0)
            return nullptr;
        // A roomy receive buffer keeps a burst of answers from being dropped;
        // what is granted bounds the send window.
        mScheduler.budget().noteReceiveBuffer(RaiseReceiveBuffer(fd, ReceiveBufferBytes));
        if (mReceiveBufferForTests > 0)
            SetReceiveBuffer(fd, mReceiveBufferForTests);
        // Round trips from the kernel's arrival stamps (see
        // RequestScheduler::take) and the socket's drops, which narrow the window.
        EnableReceiveStamps(fd);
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
        if (r.v3)
            return transmitV3(r, true);
        return transmit(r, true);
    }

    void flushSends() override
    {
        for (auto &s : mSockets)
            if (s.fd >= 0 && !s.full)
                flush(s);
    }

    void waitWritable() override
    {
        if (mV3Paused) {
            mV3Resume.start(0);
            return;
        }
        for (auto &s : mSockets)
            if (s.fd == mBlockedFd && s.writeNotifier)
                s.writeNotifier->setEnabled(true);
    }

    bool resend(Request &r) override
    {
        if (r.failed() || r.triesLeft <= 0)
            return false;
        --r.triesLeft;
        ++r.tries;
        transmit(r); // a full socket loses the retry like the network would
        return true;
    }

    void expire(Request &r) override
    {
        if (r.failed())
            finish(r, r.preset->code, r.oidText, QString(), r.preset->status);
        else
            finish(r, ReplyCodeTimeout, r.oidText, QString(),
                   QStringLiteral("Timeout: no answer from %1 after %2 %3")
                       .arg(r.host)
                       .arg(r.tries)
                       .arg(r.tries == 1 ? QStringLiteral("try") : QStringLiteral("tries")));
    }

    int burstLimit() const override { return q->mMaxInFlight; }
    int perPeerLimit() const override { return q->mMaxPerAgent; }

    // paced: a send of the scheduler, which holds its queues while the
    // socket is full; a retry on a full socket is lost as on the network.
    SendResult transmit(Request &r, bool paced = false)
    {
        if (r.v3)
            return transmitV3(r);
        return queuePacket(r.packet, r.peer, paced);
    }

    // Community-based packets leave in batches: one sendmmsg for up to
    // SendBatch of them, when the batch is full or the scheduler's round of
    // sends ends (flushSends).
    SendResult queuePacket(const QByteArray &packet, const PeerKey &peer, bool paced)
    {
        Socket *s = socketFor(peer.family);
        if (!s)
            return SendResult::Sent; // counts as a lost packet; the retry timer handles it
        if (s->full) {
            if (!paced)
                return SendResult::Sent;
            mBlockedFd = s->fd;
            return SendResult::Blocked;
        }
        Outgoing &out = s->batch.emplace_back();
        out.packet = packet;
        out.addressLength = socketAddressOf(peer, out.address);
        if (s->batch.size() >= size_t(SendBatch))
            flush(*s);
        return SendResult::Sent;
    }

    // Sends the socket's batch. What a full socket does not take stays in
    // the batch until the socket is writable; a packet refused for another
    // reason (no route, say) is lost, and its retries follow.
    void flush(Socket &s)
    {
        size_t done = 0;
        while (done < s.batch.size()) {
            mmsghdr messages[SendBatch]{};
            iovec parts[SendBatch]{};
            const size_t n = std::min(s.batch.size() - done, size_t(SendBatch));
            for (size_t i = 0; i < n; ++i) {
                Outgoing &out = s.batch[done + i];
                parts[i].iov_base = const_cast<char *>(out.packet.constData());
                parts[i].iov_len = size_t(out.packet.size());
                messages[i].msg_hdr.msg_iov = &parts[i];
                messages[i].msg_hdr.msg_iovlen = 1;
                messages[i].msg_hdr.msg_name = &out.address;
                messages[i].msg_hdr.msg_namelen = out.addressLength;
            }
            const int sent = ::sendmmsg(s.fd, messages, unsigned(n), 0);
            if (sent > 0) {
                done += size_t(sent);
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
                s.full = true;
                if (s.writeNotifier)
                    s.writeNotifier->setEnabled(true);
                break;
            }
            ++done;
        }
        s.batch.erase(s.batch.begin(), s.batch.begin() + qsizetype(done));
    }

    SendResult sendPacket(const QByteArray &packet, const PeerKey &peer)
    {
        Socket *s = socketFor(peer.family);
        if (!s)
            return SendResult::Sent; // counts as a lost packet; the retry timer handles it
        sockaddr_storage addr;
        const socklen_t addrLength = socketAddressOf(peer, addr);
        const ssize_t n = ::sendto(s->fd, packet.constData(), size_t(packet.size()), 0,
                                   reinterpret_cast<const sockaddr *>(&addr), addrLength);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
            mBlockedFd = s->fd;
            return SendResult::Blocked;
        }
        return SendResult::Sent;
    }

    void onReadable(int fd)
    {
        QPointer<SnmpControl> guard(q);
        // Datagrams are taken several at a time (one system call for up to
        // ReadBatch of them), each into a slot that holds the largest UDP
        // datagram; only the pages the answers fill are ever touched.
        if (!mReadBuffer)
            mReadBuffer = std::make_unique_for_overwrite<unsigned char[]>(size_t(ReadBatch) * ReadSlot);
        // Drain what is there now, in bounded batches so the GUI stays live;
        // the notifier fires again for the rest.
        QElapsedTimer pass;
        pass.start();
        int read = 0;
        while (read < 4096) {
            if (read > 0 && pass.elapsed() >= ReadBudgetMs)
                break;
            mmsghdr messages[ReadBatch] {};
            iovec parts[ReadBatch] {};
            sockaddr_storage from[ReadBatch] {};
            alignas(cmsghdr) unsigned char stamps[ReadBatch][ReceiveStampSpace];
            for (int i = 0; i < ReadBatch; ++i) {
                parts[i].iov_base = mReadBuffer.get() + size_t(i) * ReadSlot;
                parts[i].iov_len = ReadSlot;
                messages[i].msg_hdr.msg_iov = &parts[i];
                messages[i].msg_hdr.msg_iovlen = 1;
                messages[i].msg_hdr.msg_name = &from[i];
                messages[i].msg_hdr.msg_namelen = sizeof from[i];
                messages[i].msg_hdr.msg_control = stamps[i];
                messages[i].msg_hdr.msg_controllen = sizeof stamps[i];
            }
            const int got = ::recvmmsg(fd, messages, ReadBatch, MSG_DONTWAIT, nullptr);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (int i = 0; i < got; ++i) {
                if (socketOf(fd).drops.grew(messages[i].msg_hdr))
                    mScheduler.budget().lost();
                handleDatagram(static_cast<unsigned char *>(parts[i].iov_base), messages[i].msg_len, from[i],
                               ReceiveStampOf(messages[i].msg_hdr));
                if (!guard)
                    return;
            }
            read += got;
            if (got < ReadBatch)
                break; // nothing more waiting now
        }
        mScheduler.pump();
    }

    void handleDatagram(unsigned char *data, size_t length, const sockaddr_storage &from, qint64 stampNs)
    {
        if (SnmpUsm::isV3Message(data, length)) {
            handleV3Datagram(data, length, from, stampNs);
            return;
        }
        // The read slot is ours until the next read: decoded where it lies.
        const SnmpAnswer answer = DecodeSnmpAnswerInPlace(data, length, q->mCommunityBytes);
        if (answer.kind == SnmpAnswer::Kind::NotAnAnswer)
            return; // not SNMP, garbled, or not an answer: drop it
        const Request *waiting = mScheduler.find(answer.requestId);
        if (!waiting)
            return; // late answer, or an id we never sent
        const Request &r = *waiting;
        if (r.failed() || PeerKey::fromSocketAddress(from) != r.peer || answer.version != r.version
            || answer.community != r.community)
            return; // not from where the request went, or not for it: drop silently
        answered(mScheduler.take(answer.requestId, MicrosecondsSince(stampNs)), answer);
    }

    // The answer that matched the request (taken off the scheduler).
    void answered(std::unique_ptr<Request> req, const SnmpAnswer &answer)
    {
        if (answer.kind == SnmpAnswer::Kind::Malformed) {
            finish(*req, ReplyCodeMalformedAnswer, req->oidText, SnmpValue(),
                   QStringLiteral("Malformed answer from the agent: a number does not fit its type"));
            return;
        }

        if (req->bulk) {
            finishBulk(*req, answer);
            return;
        }

        SnmpReplyOutcome outcome = SnmpAnswerOutcome(answer, req->oidText);
        if (outcome.code == ReplyCodeOK && req->next && compareOids(outcome.oid, req->oidText) <= 0) {
            // A broken agent that answers a GetNext with the same or an earlier
            // object would keep every table walk going round for ever.
            outcome.code = ReplyCodeAgentError + SNMP_ERR_GENERR;
            outcome.status = QStringLiteral("The agent answered %1 to a get-next of %2: identifiers must increase")
                                 .arg(outcome.oid, req->oidText);
            outcome.value = SnmpValue();
        }
        finish(*req, outcome.code, outcome.oid, outcome.value, outcome.status);
    }

    void finishBulk(Request &r, const SnmpAnswer &answer)
    {
        leave(r);
        if (answer.errorStatus != SNMP_ERR_NOERROR) {
            Q_EMIT q->BulkReply(r.host, r.tag, SnmpAgentErrorCode(answer.errorStatus),
                                SnmpAgentErrorText(answer.errorStatus), {});
            return;
        }
        QList<VarBind> bindings;
        bindings.reserve(answer.bindings.size());
        for (const SnmpAnswerBinding &b : answer.bindings)
            bindings.append(VarBind {b.oid, b.value.text(), b.type, b.raw});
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

    // SNMPv3: requests whose keys are derived enter the scheduler, in their
    // order. Keys are derived in the order requests first needed them, so the
    // first request still waiting holds back only those that came after it.
    void submitKeyed()
    {
        QElapsedTimer pass;
        pass.start();
        for (int n = 1; !mAwaitingKeys.empty() && mUsm.keysReady(*mAwaitingKeys.front()->v3); ++n) {
            if ((n & 63) == 0 && pass.elapsed() >= V3SliceMs) {
                mV3Resume.start(0); // the rest on the next turn
                return;
            }
            std::unique_ptr<Request> req = std::move(mAwaitingKeys.front());
            mAwaitingKeys.pop_front();
            mScheduler.submit(std::move(req));
        }
    }

    // Whether the scheduler's sends of SNMPv3 requests have had their time in
    // this pass; if so the scheduler holds them (as for a full socket) and
    // goes on from the next turn of the event loop.
    bool v3SliceSpent()
    {
        if (!mV3Slice.isValid()) {
            mV3Slice.start();
            return false;
        }
        if (mV3Slice.elapsed() < V3SliceMs)
            return false;
        mV3Paused = true;
        return true;
    }

    // Sends an SNMPv3 request, encoded anew for its agent's engine and clock.
    // While the agent's engine ID is not known the request waits (on the
    // scheduler, with its time-out and retries) and each try probes again.
    SendResult transmitV3(Request &r, bool paced = false)
    {
        const qint64 now = mScheduler.now();
        mUsm.sweep(now);
        SnmpUsm::Agent &agent = mUsm.bind(*r.v3, r.peer, r.host, now);
        if (agent.engineId.isEmpty()) {
            if (!r.v3->waitingForEngine) {
                r.v3->waitingForEngine = true;
                agent.waiting.push_back(r.key);
            }
            probe(agent, r.timeout);
            return SendResult::Sent;
        }
        r.v3->waitingForEngine = false;
        if (paced && v3SliceSpent())
            return SendResult::Blocked;
        r.packet = mUsm.encode(*r.v3, r.key, agent);
        if (r.packet.isEmpty())
            return SendResult::Failed;
        return sendPacket(r.packet, r.peer);
    }

    void probe(SnmpUsm::Agent &agent, int timeout)
    {
        const qint64 now = mScheduler.now();
        if (agent.discovering && now - agent.probeSentMs < std::max(1, timeout / 2))
            return; // one probe answers for every request waiting
        const quint32 id = nextId();
        mUsm.noteProbe(agent, id, now);
        sendPacket(mUsm.probePacket(id), agent.peer);
    }

    void handleV3Datagram(const unsigned char *data, size_t length, const sockaddr_storage &from, qint64 stampNs)
    {
        const quint32 id = SnmpUsm::messageId(data, length);
        if (SnmpUsm::Agent *agent = mUsm.agentForProbe(id)) {
            if (PeerKey::fromSocketAddress(from) != agent->peer)
                return;
            const QByteArray engineId = mUsm.readProbeAnswer(data, length, id);
            if (!engineId.isEmpty())
                engineFound(*agent, engineId);
            return;
        }
        Request *r = mScheduler.find(id);
        if (!r || !r->v3 || r->failed() || PeerKey::fromSocketAddress(from) != r->peer)
            return;
        SnmpUsm::Agent *agent = r->v3->agent;
        if (!agent || agent->engineId.isEmpty())
            return; // sent before the agent's engine was forgotten
        SnmpUsm::Incoming in = mUsm.read(*r->v3, id, *agent, data, length);
        switch (in.kind) {
        case SnmpUsm::Incoming::Kind::Drop:
            return;
        case SnmpUsm::Incoming::Kind::LostTime:
            // The agent's clock went back (it restarted without keeping its
            // boots counter): its time is learnt again by a new discovery.
            mUsm.forgetEngine(*agent);
            rediscover(*r, ReplyCodeNotInTimeWindow);
            return;
        case SnmpUsm::Incoming::Kind::Report:
            report(*r, *agent, in);
            return;
        case SnmpUsm::Incoming::Kind::Response:
            break;
        }
        SnmpAnswer answer = SnmpAnswerFromPdu(in.pdu.get(), in.numbers);
        answer.requestId = id;
        answered(mScheduler.take(id, MicrosecondsSince(stampNs)), answer);
    }

    void engineFound(SnmpUsm::Agent &agent, const QByteArray &engineId)
    {
        mUsm.learnEngine(agent, engineId);
        std::vector<quint32> waiting;
        waiting.swap(agent.waiting);
        for (const quint32 key : waiting) {
            Request *r = mScheduler.find(key);
            if (r && r->v3 && r->v3->waitingForEngine)
                transmitV3(*r); // a full socket loses it like the network would: the retries follow
        }
    }

    // Tries the request again after its agent's engine was forgotten, or fails it.
    void rediscover(Request &r, int code)
    {
        if (r.v3->rediscoveries >= 2) {
            failV3(r, code, SnmpUsm::reportText(code - ReplyCodeUsmReport, *r.v3->security));
            return;
        }
        ++r.v3->rediscoveries;
        transmitV3(r);
    }

    void report(Request &r, SnmpUsm::Agent &agent, const SnmpUsm::Incoming &in)
    {
        const SnmpSecurity &security = *r.v3->security;
        switch (in.usmStat) {
        case 4: // unknownEngineID: the agent has a new engine ID (the report names it)
            if (in.engineId.isEmpty() || in.engineId == agent.engineId)
                mUsm.forgetEngine(agent);
            else
                mUsm.learnEngine(agent, in.engineId);
            rediscover(r, ReplyCodeUnknownEngineId);
            return;
        case 2: // notInTimeWindows: the report brought the agent's time; once more with it
            if (!r.v3->resentForTime) {
                r.v3->resentForTime = true;
                transmitV3(r);
                return;
            }
            break;
        default:
            break;
        }
        if (in.usmStat != 0)
            failV3(r, ReplyCodeUsmReport + in.usmStat, SnmpUsm::reportText(in.usmStat, security));
        else
            failV3(r, ReplyCodeAgentReport,
                   QStringLiteral("The agent refused the request with report %1").arg(in.reportOid));
    }

    void failV3(Request &r, int code, const QString &status)
    {
        std::unique_ptr<Request> req = mScheduler.take(r.key);
        if (req)
            finish(*req, code, req->oidText, SnmpValue(), status);
    }

    static constexpr int ReadBatch = 16;
    static constexpr int SendBatch = 64;
    static constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;
    static constexpr size_t ReadSlot = 65536;

    SnmpControl *q;
    std::unique_ptr<unsigned char[]> mReadBuffer; // not cleared: untouched pages cost no memory
    Socket mSockets[2];
    int mReceiveBufferForTests = 0;
    int mBlockedFd = -1;
    QHash<QString, int> mPendingByTag;
    quint32 mNextId = 1;
    netsnmp_session mParseSession {};
    SnmpUsm mUsm;
    std::deque<std::unique_ptr<Request>> mAwaitingKeys; // SNMPv3 requests waiting for their keys
    QElapsedTimer mV3Slice;
    bool mV3Paused = false;
    QTimer mV3Resume;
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

int SnmpControl::QueuedRequests() const
{
    return mEngine->queued();
}

int SnmpControl::SendWindow() const
{
    return mEngine->mScheduler.budget().window();
}

void SnmpControl::setReceiveBufferForTests(int bytes)
{
    mEngine->setReceiveBufferForTests(bytes);
}

qint64 SnmpControl::keyDerivationNs() const
{
    return mEngine->mUsm.derivationNs();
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
    send(mVersion == Version::V1 && !mSecurity ? SNMP_MSG_GETNEXT : SNMP_MSG_GETBULK, host,
         std::max(1, maxRepetitions));
}

void SnmpControl::CancelAll()
{
    mEngine->cancelAll();
}

namespace {

// Resolves the host text into a socket address; addresses are taken as they
// are, names go through the system resolver.
bool resolveHost(const QString &host, quint16 port, PeerKey &peer)
{
    quint32 plain = 0;
    if (ReadPlainIPv4(host, plain)) {
        peer = PeerKey::fromIPv4(plain, port);
        return true;
    }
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
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
        peer = PeerKey::fromIPv4(v4, port);
        return true;
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    sockaddr_in6 in6 {};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    const Q_IPV6ADDR a6 = address.toIPv6Address();
    std::memcpy(&in6.sin6_addr, a6.c, 16);
    sockaddr_storage addr {};
    std::memcpy(&addr, &in6, sizeof in6);
    peer = PeerKey::fromSocketAddress(addr);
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

// A community-based read of one object, written directly into the request's
// packet; false for what only the library writes.
bool encodeDirectly(SnmpRequest &req, int pduType, const std::vector<oid> &name, int maxRepetitions)
{
    req.packet =
        EncodeSnmpGetRequest(pduType, req.version, req.community, req.key, name.data(), name.size(), maxRepetitions);
    return !req.packet.isEmpty();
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
    if (mCommunityBytes.isNull() || mCommunity != mCommunityOfBytes) {
        // Devices share their community text: its bytes are made once and
        // shared by every request that uses it.
        mCommunityOfBytes = mCommunity;
        mCommunityBytes = mCommunity.toUtf8();
    }
    req->community = mCommunityBytes;
    req->version = mSecurity ? SNMP_VERSION_3 : mVersion == Version::V1 ? SNMP_VERSION_1 : SNMP_VERSION_2c;
    req->timeout = std::max(1, mTimeout);
    req->triesLeft = qint16(std::clamp(mRetries, 0, 0x7fff));
    req->oidText = mOID.trimmed();
    if (req->oidText.startsWith(QLatin1Char('.')))
        req->oidText.remove(0, 1);

    std::vector<oid> name;
    if (const QString refusal = mSecurity ? SnmpUsm::refusal(*mSecurity) : QString(); !refusal.isEmpty()) {
        req->fail(ReplyCodeBadSecurity, refusal);
    } else if (!parseOid(mOID, name)) {
        req->fail(ReplyCodeBadRequest, QStringLiteral("Invalid object identifier \"%1\"").arg(mOID));
    } else if (const QString invalid = InvalidHostReason(host); !invalid.isEmpty()) {
        req->fail(ReplyCodeBadHost, invalid);
    } else if (!resolveHost(host, mPort, req->peer)) {
        req->fail(ReplyCodeBadHost, QStringLiteral("Unknown host %1").arg(host));
    } else if (!mSecurity && encodeDirectly(*req, pduType, name, maxRepetitions)) {
        // The usual poll: written without a library PDU.
    } else {
        PduPtr pdu(snmp_pdu_create(pduType));
        pdu->version = req->version;
        pdu->reqid = long(req->key);
        if (pduType == SNMP_MSG_GETBULK) {
            pdu->non_repeaters = 0;
            pdu->max_repetitions = maxRepetitions;
        }
        pdu->msgid = long(req->key);
        if (!mSecurity) { // SNMPv3 messages carry no community
            pdu->community = static_cast<u_char *>(malloc(size_t(std::max<qsizetype>(1, req->community.size()))));
            std::memcpy(pdu->community, req->community.constData(), size_t(req->community.size()));
            pdu->community_len = size_t(req->community.size());
        }
        bool ok = true;
        if (pduType == SNMP_MSG_SET)
            ok = addSetValue(pdu.get(), name, mValueType, mValue);
        else
            ok = snmp_add_null_var(pdu.get(), name.data(), name.size()) != nullptr;
        if (!ok) {
            req->fail(ReplyCodeBadValue,
                      QStringLiteral("Value \"%1\" does not fit type %2").arg(mValue).arg(mValueType));
        } else if (mSecurity) {
            req->v3 = std::make_unique<SnmpUsm::Request>();
            req->v3->security = mSecurity;
            req->v3->pdu.reset(pdu.release());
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
                req->fail(ReplyCodeBadRequest, QStringLiteral("Cannot encode the request"));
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

namespace {

// Walks the numbers of a dotted identifier one by one, in place; empty parts
// (a leading or doubled dot) are skipped, and a part that is no number counts
// as 0, as the number parser reads it.
class OidNumbers
{
public:
    explicit OidNumbers(QStringView text)
        : mText(text)
    {
    }

    bool next(qulonglong &number)
    {
        while (mPos < mText.size() && mText[mPos] == u'.')
            ++mPos;
        if (mPos >= mText.size())
            return false;
        const qsizetype start = mPos;
        bool plain = true;
        qulonglong n = 0;
        while (mPos < mText.size() && mText[mPos] != u'.') {
            const QChar c = mText[mPos++];
            if (c >= u'0' && c <= u'9' && mPos - start <= 19)
                n = n * 10 + qulonglong(c.unicode() - u'0');
            else
                plain = false;
        }
        number = plain ? n : mText.sliced(start, mPos - start).toULongLong();
        return true;
    }

private:
    QStringView mText;
    qsizetype mPos = 0;
};

} // namespace

int SnmpControl::compareOids(const QString &a, const QString &b)
{
    OidNumbers left(a);
    OidNumbers right(b);
    for (;;) {
        qulonglong x = 0;
        qulonglong y = 0;
        const bool hasX = left.next(x);
        const bool hasY = right.next(y);
        if (!hasX || !hasY)
            return hasX == hasY ? 0 : (hasX ? 1 : -1);
        if (x != y)
            return x < y ? -1 : 1;
    }
}
