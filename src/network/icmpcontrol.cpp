/*
 * Sends ICMP echo requests to IPv4 hosts and reports each result through IcmpControl's Reply
 * signal, either as it arrives or, in blocking mode, after a local event loop has waited for it.
 * IcmpControl resolves the host and builds a Request. Its Engine owns the socket, the sequence
 * numbers and the bookkeeping: a queue of unsent requests, a map of sent ones by sequence number,
 * and two ordered sets of deadlines and stale times that drive one single-shot timer. pump sends
 * queued echoes while fewer than MaxYoung are young; replies come in through a socket notifier,
 * and time-outs and preset failures through the timer, and both paths end in finish.
 */
#include "icmpcontrol.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

// How it works: one ICMP socket carries the echoes of every device. The
// unprivileged datagram kind (SOCK_DGRAM, IPPROTO_ICMP) is tried first; the
// kernel then sets the identifier and hands this socket only the replies that
// carry it. Where the group is not allowed to use it
// (net.ipv4.ping_group_range) a raw socket is used instead, which needs root
// or CAP_NET_RAW; it sees every ICMP packet, so echo replies are filtered by
// type and by our identifier. Either way a reply is taken only for a sequence
// number still waiting and from the address the echo went to. One timer, set
// to the earliest deadline, handles the time-outs.

namespace {

// Bytes after the ICMP header; the payload text fills all but the last, which stays zero.
constexpr int PayloadSize = 24;
// Echoes sent in one go before the next wait for replies or for this many
// milliseconds, so that a burst of replies fits the socket's receive buffer.
constexpr int MaxYoung = 256;
// Example: with 1000 pings submitted at once, 256 go out, the next 256 follow as those are
// answered or reach 100 ms, and so on.
constexpr int StaleAfterMs = 100;

// Raw-socket ICMP type filter of Linux (<linux/icmp.h>, whose icmphdr clashes
// with the libc one): a set bit drops that type.
constexpr int RawIcmpFilter = 1; // ICMP_FILTER
// Layout of the mask the filter option takes: one 32-bit word, with bit n standing for ICMP type
// n.
struct RawIcmpFilterMask {
    quint32 data;
};

// The Internet checksum over `data`: 16-bit big-endian words are summed, an odd last byte is
// padded with a zero low byte, the carries are folded back in, and the sum is complemented. It is
// computed while the checksum field is zero, as transmit does, and stored with htons.
quint16 checksum(const unsigned char *data, size_t length)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += quint32(data[i] << 8 | data[i + 1]);
    if (length & 1)
        sum += quint32(data[length - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum & 0xffff);
}

// What a blocking Ping waits on: finish or cancelAll fills it in and quits `loop`. It starts out
// failed, so a result nobody filled reads as a failure.
struct BlockingResult {
    bool done = false;
    bool failed = true;
    QString status;
    QEventLoop *loop = nullptr;
};

} // namespace

class IcmpControl::Engine
{
public:
    // One echo from submission to its end. It sits in mQueue until sent, then in mRequests under
    // its sequence number, with (deadline, sequence) in mDeadlines and, while young, (staleAt,
    // sequence) in mStale; the timer finds it again through those pairs.
    struct Request {
        quint16 sequence = 0;
        QString host;
        QString tag;
        quint32 address = 0; // IPv4, host byte order
        QElapsedTimer sent;
        // Milliseconds on the engine's mClock. For a preset failure it equals the start time, so
        // the timer fires for it at once.
        qint64 deadline = 0;
        QString presetFailure; // delivered from the timer when set
        // Points at a BlockingResult on a waiting Ping's stack; null in asynchronous mode.
        BlockingResult *blocking = nullptr;
        int timeout = 2000;
        // True while the request counts in mYoung and has an entry in mStale.
        bool young = false;
        qint64 staleAt = 0;
    };

    // The timer is single-shot and armTimer re-arms it for the earliest entry. The identifier is
    // drawn from 1 to 0xfffe, and the sequence counter starts at a random point.
    explicit Engine(IcmpControl *owner)
        : q(owner)
    {
        mTimer.setSingleShot(true);
        mTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&mTimer, &QTimer::timeout, q, [this] { onTimer(); });
        mClock.start();
        mIdentifier = quint16(QRandomGenerator::global()->bounded(1, 0xffff));
        mSequence = quint16(QRandomGenerator::global()->bounded(0, 0xffff));
    }

    // The notifier is destroyed before the descriptor is closed, so it never watches a closed
    // descriptor.
    ~Engine()
    {
        mNotifier.reset();
        if (mFd >= 0)
            ::close(mFd);
    }

    // Opens the socket on first use and keeps it; later calls return true at once. On failure it
    // stores a message with the datagram socket's error in mSocketError and returns false, so the
    // next Ping tries again.
    bool ensureSocket()
    {
        if (mFd >= 0)
            return true;
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
        const int dgramErrno = errno;
        mRaw = false;
        if (fd < 0) {
            fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
            mRaw = true;
            if (fd >= 0) {
                // Let only echo replies through to this socket.
                RawIcmpFilterMask filter {~(1U << ICMP_ECHOREPLY)};
                ::setsockopt(fd, SOL_RAW, RawIcmpFilter, &filter, sizeof filter);
            }
        }
        if (fd < 0) {
            mSocketError = QStringLiteral(
                "Cannot open an ICMP socket (%1). Allow ping sockets for your group with "
                "\"sysctl -w net.ipv4.ping_group_range='0 2147483647'\", or give the program "
                "CAP_NET_RAW (setcap cap_net_raw+ep).")
                               .arg(QString::fromLocal8Bit(std::strerror(dgramErrno)));
            return false;
        }
        // Asks for a 4 MiB receive buffer. SO_RCVBUFFORCE can exceed the system limit but needs
        // CAP_NET_ADMIN; without it, SO_RCVBUF is tried, which the kernel caps at its maximum.
        int size = 4 * 1024 * 1024;
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        mSocketError.clear();
        mFd = fd;
        mNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(mNotifier.get(), &QSocketNotifier::activated, q, [this] { onReadable(); });
        return true;
    }

    // Sent and unsent requests both count; a request whose result has been delivered does not.
    int pending() const { return int(mRequests.size() + mQueue.size()); }

    // The time-out is at least 1 ms. A request that has already failed skips the queue and the
    // MaxYoung limit: start gives it a deadline of now, and the timer delivers its failure later,
    // never from within submit itself.
    void submit(std::unique_ptr<Request> req, int timeout)
    {
        req->timeout = std::max(1, timeout);
        if (!req->presetFailure.isEmpty()) {
            start(std::move(req));
            armTimer();
            return;
        }
        mQueue.push_back(std::move(req));
        pump();
    }

    // Moves queued requests into flight until MaxYoung are young, then re-arms the timer. It runs
    // after every submit, every time-out batch and every read, the points where young requests may
    // have left the count.
    void pump()
    {
        while (!mQueue.empty() && mYoung < MaxYoung) {
            std::unique_ptr<Request> req = std::move(mQueue.front());
            mQueue.pop_front();
            start(std::move(req));
        }
        armTimer();
    }

    // A failed sendto becomes a preset failure carrying the errno text, so it is reported through
    // the timer like a time-out. Example: a 2000 ms time-out sent at t=500 gives deadline 2500 and
    // staleAt 600.
    void start(std::unique_ptr<Request> req)
    {
        req->sequence = nextSequence();
        if (req->presetFailure.isEmpty() && !transmit(*req))
            req->presetFailure = QStringLiteral("Cannot send the echo request to %1: %2")
                                     .arg(req->host, QString::fromLocal8Bit(std::strerror(errno)));
        const qint64 t = now();
        req->deadline = req->presetFailure.isEmpty() ? t + req->timeout : t;
        mDeadlines.insert({req->deadline, req->sequence});
        if (req->presetFailure.isEmpty()) {
            req->young = true;
            req->staleAt = t + std::min(req->timeout, StaleAfterMs);
            mStale.insert({req->staleAt, req->sequence});
            ++mYoung;
        }
        mRequests.emplace(req->sequence, std::move(req));
    }

    // Takes a request out of the young count and out of mStale; a second call does nothing.
    void forgetYoung(Request &r)
    {
        if (!r.young)
            return;
        r.young = false;
        --mYoung;
        mStale.erase({r.staleAt, r.sequence});
    }

    // Drops every queued and sent request without emitting Reply for any of them. The blocking
    // results are gathered before the containers are cleared, since clearing destroys the requests
    // that point at them. The generation bump makes an onTimer that is still delivering stop.
    void cancelAll()
    {
        ++mGeneration;
        std::vector<BlockingResult *> waiting;
        for (auto &entry : mRequests)
            if (entry.second->blocking)
                waiting.push_back(entry.second->blocking);
        for (auto &req : mQueue)
            if (req->blocking)
                waiting.push_back(req->blocking);
        mRequests.clear();
        mQueue.clear();
        mDeadlines.clear();
        mStale.clear();
        mYoung = 0;
        mTimer.stop();
        for (BlockingResult *b : waiting) {
            b->done = true;
            b->failed = true;
            b->status = QStringLiteral("Cancelled");
            if (b->loop)
                b->loop->quit();
        }
    }

    qint64 now() const { return mClock.elapsed(); }

    QString socketError() const { return mSocketError; }

private:
    // Steps the 16-bit counter, which wraps from 0xffff to 0, past any sequence number still in
    // mRequests, so a reply's sequence names one request.
    quint16 nextSequence()
    {
        do {
            ++mSequence;
        } while (mRequests.count(mSequence));
        return mSequence;
    }

    // Builds the header, payload and checksum and sends the packet to the request's address. The
    // send time starts just before sendto, so the measured time covers the wait for the reply.
    // Returns true only when the whole packet went out.
    bool transmit(Request &r)
    {
        unsigned char packet[sizeof(icmphdr) + PayloadSize] {};
        auto *header = reinterpret_cast<icmphdr *>(packet);
        header->type = ICMP_ECHO;
        header->code = 0;
        header->un.echo.id = htons(mIdentifier);
        header->un.echo.sequence = htons(r.sequence);
        std::memcpy(packet + sizeof(icmphdr), "Mirelant echo request..", PayloadSize - 1);
        header->checksum = htons(checksum(packet, sizeof packet));
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(r.address);
        r.sent.start();
        const ssize_t n = ::sendto(mFd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        return n == ssize_t(sizeof packet);
    }

    // Example: deadlines at 2500 and 3000, a stale time at 600 and now at 550 set the timer to 50
    // ms; a time already passed gives 0.
    void armTimer()
    {
        if (mDeadlines.empty() && mStale.empty()) {
            mTimer.stop();
            return;
        }
        qint64 next = mDeadlines.empty() ? mStale.begin()->first : mDeadlines.begin()->first;
        if (!mStale.empty())
            next = std::min(next, mStale.begin()->first);
        mTimer.start(int(std::max<qint64>(0, next - now())));
    }

    // Takes every expired request out of all containers and sends queued echoes before emitting
    // any Reply, because a slot may call Ping or CancelAll or delete the control. Stale entries
    // only leave the young count; their requests keep waiting for a reply until their deadline.
    void onTimer()
    {
        QPointer<IcmpControl> guard(q);
        const qint64 t = now();
        for (auto it = mStale.begin(); it != mStale.end() && it->first <= t;) {
            auto found = mRequests.find(it->second);
            if (found != mRequests.end() && found->second->young) {
                found->second->young = false;
                --mYoung;
            }
            it = mStale.erase(it);
        }
        std::vector<std::unique_ptr<Request>> expired;
        for (auto it = mDeadlines.begin(); it != mDeadlines.end() && it->first <= t;) {
            auto found = mRequests.find(it->second);
            if (found != mRequests.end()) {
                forgetYoung(*found->second);
                expired.push_back(std::move(found->second));
                mRequests.erase(found);
            }
            it = mDeadlines.erase(it);
        }
        pump();
        // If a slot cancels everything, the rest of this batch is dropped; if a slot deletes the
        // control, delivery stops before the destroyed engine is touched.
        const quint64 generation = mGeneration;
        for (auto &req : expired) {
            if (mGeneration != generation)
                return;
            // The elapsed time is 0 for a request that was never sent.
            finish(*req, true, qint32(req->sent.isValid() ? req->sent.elapsed() : 0),
                   req->presetFailure.isEmpty() ? QStringLiteral("Request timed out") : req->presetFailure);
            if (!guard)
                return;
        }
    }

    // Reads until the nonblocking socket has no more data or reports another error, retrying after
    // EINTR, but at most 4096 datagrams per notification; then pump fills the freed slots.
    void onReadable()
    {
        QPointer<IcmpControl> guard(q);
        unsigned char buffer[4096];
        for (int n = 0; n < 4096; ++n) {
            sockaddr_in from {};
            socklen_t fromLength = sizeof from;
            const ssize_t got = ::recvfrom(mFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            handle(buffer, size_t(got), ntohl(from.sin_addr.s_addr));
            if (!guard)
                return;
        }
        pump();
    }

    // A raw socket delivers the IP header first, whose length is ihl 32-bit words; a datagram
    // socket starts at the ICMP header. A reply counts only if its sequence is waiting, it comes
    // from the address pinged, and its request has not already failed. A duplicate finds no entry
    // and is dropped.
    void handle(const unsigned char *data, size_t length, quint32 source)
    {
        size_t offset = 0;
        if (mRaw) {
            if (length < sizeof(iphdr))
                return;
            offset = size_t(reinterpret_cast<const iphdr *>(data)->ihl) * 4;
        }
        if (length < offset + sizeof(icmphdr))
            return;
        icmphdr header;
        std::memcpy(&header, data + offset, sizeof header);
        if (header.type != ICMP_ECHOREPLY)
            return;
        // A datagram socket only gets replies to its own identifier (which the
        // kernel chose); a raw socket sees everyone's.
        if (mRaw && ntohs(header.un.echo.id) != mIdentifier)
            return;
        auto it = mRequests.find(ntohs(header.un.echo.sequence));
        if (it == mRequests.end() || it->second->address != source || !it->second->presetFailure.isEmpty())
            return;
        // The request leaves every container before finish, so a slot that pings again cannot meet
        // it.
        std::unique_ptr<Request> req = std::move(it->second);
        mRequests.erase(it);
        mDeadlines.erase({req->deadline, req->sequence});
        forgetYoung(*req);
        finish(*req, false, qint32(req->sent.elapsed()), QStringLiteral("OK"));
    }

    // Fills a waiting Ping's result and ends its loop before emitting Reply, so in blocking mode
    // Ping sees the status too.
    void finish(Request &r, bool failed, qint32 milliseconds, const QString &status)
    {
        if (r.blocking) {
            r.blocking->done = true;
            r.blocking->failed = failed;
            r.blocking->status = status;
            if (r.blocking->loop)
                r.blocking->loop->quit();
        }
        q->deliverReply(r.host, milliseconds, failed, r.tag, status);
    }

    // The owning IcmpControl; finish reports through its deliverReply.
    IcmpControl *q;
    int mFd = -1;
    // Whether the open socket is raw, which decides in handle whether the IP header is skipped and
    // the identifier checked.
    bool mRaw = false;
    QString mSocketError;
    std::unique_ptr<QSocketNotifier> mNotifier;
    quint16 mIdentifier = 0;
    quint16 mSequence = 0;
    // Sent requests by sequence number, at most one per number, as nextSequence ensures.
    std::unordered_map<quint16, std::unique_ptr<Request>> mRequests;
    std::deque<std::unique_ptr<Request>> mQueue;
    // Ordered by time and then by sequence, so begin() is the next one due and equal times stay
    // distinct.
    std::set<std::pair<qint64, quint16>> mDeadlines;
    std::set<std::pair<qint64, quint16>> mStale;
    // Sent requests not yet stale; pump keeps this at or below MaxYoung.
    int mYoung = 0;
    QTimer mTimer;
    QElapsedTimer mClock;
    // cancelAll bumps it, and onTimer compares it to notice a cancel made from a slot.
    quint64 mGeneration = 0;
};

IcmpControl::IcmpControl(QObject *parent)
    : QObject(parent)
    , mEngine(std::make_unique<Engine>(this))
{
}

IcmpControl::~IcmpControl() = default;

QString IcmpControl::SocketError() const
{
    return mEngine->socketError();
}

namespace {

// A literal address is used as given, but only when it is IPv4. Otherwise the name is looked up
// with the blocking QHostInfo::fromName and the first IPv4 result is taken. A null result means no
// address was found.
QHostAddress firstIPv4(const QString &host)
{
    QHostAddress address;
    if (address.setAddress(host.trimmed())) {
        bool isV4 = false;
        const quint32 v4 = address.toIPv4Address(&isV4);
        return isV4 ? QHostAddress(v4) : QHostAddress();
    }
    const QHostInfo info = QHostInfo::fromName(host.trimmed());
    const auto list = info.addresses();
    for (const QHostAddress &a : list)
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    return {};
}

} // namespace

// Failures before sending are checked in this order: an IPv6 literal, an empty or unresolvable
// host, no socket. Each becomes a preset failure that still arrives as a Reply rather than as an
// error return.
void IcmpControl::Ping(const QString &host)
{
    auto req = std::make_unique<Engine::Request>();
    req->host = host;
    req->tag = mRequestTag;
    const QHostAddress address = host.trimmed().isEmpty() ? QHostAddress() : firstIPv4(host);
    QHostAddress given;
    if (address.isNull() && given.setAddress(host.trimmed()) && given.protocol() == QAbstractSocket::IPv6Protocol)
        req->presetFailure = QStringLiteral("Cannot ping the IPv6 address %1").arg(host);
    else if (address.isNull())
        req->presetFailure = QStringLiteral("Unknown host %1").arg(host);
    else if (!mEngine->ensureSocket())
        req->presetFailure = mEngine->socketError();
    else
        req->address = address.toIPv4Address();

    if (mAsync) {
        mEngine->submit(std::move(req), mTimeout);
        return;
    }
    // Blocking mode: the result lives on this stack frame and the request points at it. The local
    // loop runs, ignoring user input, until finish or cancelAll quits it.
    BlockingResult result;
    QEventLoop loop;
    result.loop = &loop;
    req->blocking = &result;
    mEngine->submit(std::move(req), mTimeout);
    QPointer<IcmpControl> guard(this);
    if (!result.done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // A slot may have deleted this control while the loop ran; its members are then gone.
    if (!guard)
        return;
    mLostCount = result.failed ? 1 : 0;
    mReplyStatus = result.status;
}

// The same lookup Ping uses: dotted IPv4 text, or empty when the host is empty, an IPv6 literal or
// unknown.
QString IcmpControl::ResolveAddress(const QString &host)
{
    const QHostAddress address = host.trimmed().isEmpty() ? QHostAddress() : firstIPv4(host);
    return address.isNull() ? QString() : address.toString();
}

void IcmpControl::CancelAll()
{
    mEngine->cancelAll();
}

int IcmpControl::PendingRequests() const
{
    return mEngine->pending();
}

// Reply carries the lost count as 1 or 0. The status text is also kept in mReplyStatus after the
// signal.
void IcmpControl::deliverReply(const QString &host, qint32 milliseconds, bool failed, const QString &tag,
                               const QString &status)
{
    mReplyStatus = status;
    if (!mAsync)
        mLostCount = failed ? 1 : 0;
    Q_EMIT Reply(host, milliseconds, failed ? 1 : 0, tag);
}
