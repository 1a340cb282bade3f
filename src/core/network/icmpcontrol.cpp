#include "core/network/icmpcontrol.h"
#include "core/network/blockingcall.h"
#include "core/network/hostaddress.h"
#include "core/network/requestscheduler.h"
#include "core/network/stampedsocket.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

// How it works: one ICMP socket carries the echoes of every device. The
// unprivileged datagram kind (SOCK_DGRAM, IPPROTO_ICMP) is tried first; the
// kernel then sets the identifier and hands this socket only the replies that
// carry it. Where the group is not allowed to use it
// (net.ipv4.ping_group_range) a raw socket is used instead, which needs root
// or CAP_NET_RAW; it sees every ICMP packet, so echo replies are filtered by
// type and by our identifier. Either way a reply is taken only for a sequence
// number still waiting and from the address the echo went to. Echoes are keyed
// by address and sequence number together, so any number of echoes to
// different hosts can wait at once. The queues, the limits and the time-outs
// are kept by a RequestScheduler.

namespace {

constexpr int PayloadSize = 24;
// Echoes sent in one go before the next wait for replies or for this many
// milliseconds, so that a burst of replies fits the socket's receive buffer.
constexpr int MaxYoung = 256;
constexpr int StaleAfterMs = 100;
// Echoes outstanding to one host at once.
constexpr int MaxPerHost = 8;
// The longest one pass reads replies before it lets the event loop run.
constexpr int ReadBudgetMs = 8;

// Raw-socket ICMP type filter of Linux (<linux/icmp.h>, whose icmphdr clashes
// with the libc one): a set bit drops that type.
constexpr int RawIcmpFilter = 1; // ICMP_FILTER
struct RawIcmpFilterMask {
    quint32 data;
};

struct PingOutcome {
    bool failed = true;
    QString status;
};

// An echo is known by its host and its sequence number.
quint64 echoKey(quint32 address, quint16 sequence)
{
    return quint64(address) << 16 | sequence;
}

struct EchoRequest {
    quint64 key = 0; // echoKey(address, sequence), given when it is sent
    PeerKey peer;
    QString host;
    QString tag;
    quint32 address = 0; // IPv4, host byte order
    QElapsedTimer sent;
    qint64 sentAtNs = 0; // wall clock at sendto, compared with the kernel's receive stamp
    QString presetFailure; // delivered from the timer when set
    BlockingCall<PingOutcome> *blocking = nullptr;
    int timeout = 2000;
};

} // namespace

class IcmpControl::Engine final : private RequestScheduler<quint64, EchoRequest>::Hooks
{
public:
    using Request = EchoRequest;

    explicit Engine(IcmpControl *owner)
        : q(owner)
        , mScheduler(owner, *this, StaleAfterMs)
    {
        mIdentifier = quint16(QRandomGenerator::global()->bounded(1, 0xffff));
        mSequence = quint16(QRandomGenerator::global()->bounded(0, 0xffff));
    }

    ~Engine()
    {
        mNotifier.reset();
        mWriteNotifier.reset();
        if (mFd >= 0)
            ::close(mFd);
    }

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
        // What is granted bounds the shared send window.
        mScheduler.budget().noteReceiveBuffer(RaiseReceiveBuffer(fd, 4 * 1024 * 1024));
        // The kernel stamps each reply on arrival, so the round trip does not
        // include the time the reply waited for the event loop; the socket's
        // drops narrow the window.
        EnableReceiveStamps(fd);
        mSocketError.clear();
        mFd = fd;
        mNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(mNotifier.get(), &QSocketNotifier::activated, q, [this] { onReadable(); });
        mWriteNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        mWriteNotifier->setEnabled(false);
        QObject::connect(mWriteNotifier.get(), &QSocketNotifier::activated, q, [this] {
            mWriteNotifier->setEnabled(false);
            mScheduler.resume();
        });
        return true;
    }

    int pending() const { return mScheduler.pending(); }
    int pendingFor(const QString &tag) const { return mPendingByTag.value(tag); }
    int queued() const { return mScheduler.queued(); }

    void submit(std::unique_ptr<Request> req, int timeout)
    {
        ++mPendingByTag[req->tag];
        req->timeout = std::max(1, timeout);
        if (!req->presetFailure.isEmpty()) {
            // No address: a key above every echoKey, apart from the others that failed.
            req->key = quint64(1) << 48 | (++mFailedSequence & 0xffffffffffffULL);
            mScheduler.submitFailed(std::move(req));
            return;
        }
        req->peer = PeerKey::fromIPv4(req->address);
        mScheduler.submit(std::move(req));
    }

    void cancelAll()
    {
        mPendingByTag.clear();
        finishBlockingCalls(mScheduler.cancelAll(), PingOutcome {true, QStringLiteral("Cancelled")});
    }

    QString socketError() const { return mSocketError; }

private:
    using SendResult = RequestScheduler<quint64, EchoRequest>::SendResult;

    SendResult send(Request &r) override
    {
        r.key = echoKey(r.address, nextSequence(r.address));
        if (transmit(r))
            return SendResult::Sent;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)
            return SendResult::Blocked;
        r.presetFailure = QStringLiteral("Cannot send the echo request to %1: %2")
                              .arg(r.host, QString::fromLocal8Bit(std::strerror(errno)));
        return SendResult::Failed;
    }

    void waitWritable() override
    {
        if (mWriteNotifier)
            mWriteNotifier->setEnabled(true);
    }

    bool resend(Request &) override { return false; }

    void expire(Request &r) override
    {
        finish(r, true, qint32(r.sent.isValid() ? r.sent.elapsed() : 0),
               r.presetFailure.isEmpty() ? QStringLiteral("Request timed out") : r.presetFailure);
    }

    int burstLimit() const override { return MaxYoung; }
    int perPeerLimit() const override { return MaxPerHost; }

    // One counter serves every host; a number is skipped only while an echo
    // to the same host still waits with it (at most MaxPerHost do).
    quint16 nextSequence(quint32 address)
    {
        do {
            ++mSequence;
        } while (mScheduler.isActive(echoKey(address, mSequence)));
        return mSequence;
    }

    bool transmit(Request &r)
    {
        unsigned char packet[sizeof(icmphdr) + PayloadSize] {};
        auto *header = reinterpret_cast<icmphdr *>(packet);
        header->type = ICMP_ECHO;
        header->code = 0;
        header->un.echo.id = htons(mIdentifier);
        header->un.echo.sequence = htons(quint16(r.key & 0xffff));
        std::memcpy(packet + sizeof(icmphdr), "Mirelant echo request..", PayloadSize - 1);
        header->checksum = htons(IcmpChecksum(packet, sizeof packet));
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(r.address);
        r.sent.start();
        r.sentAtNs = WallClockNs();
        const ssize_t n = ::sendto(mFd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        return n == ssize_t(sizeof packet);
    }

    void onReadable()
    {
        QPointer<IcmpControl> guard(q);
        unsigned char buffer[4096];
        QElapsedTimer pass;
        pass.start();
        for (int n = 0; n < 4096; ++n) {
            if ((n & 31) == 31 && pass.elapsed() >= ReadBudgetMs)
                break; // the notifier fires again for the rest
            sockaddr_in from {};
            socklen_t fromLength = sizeof from;
            qint64 stampNs = 0;
            bool dropped = false;
            const ssize_t got = ReceiveStamped(mFd, buffer, sizeof buffer, reinterpret_cast<sockaddr *>(&from),
                                               &fromLength, &stampNs, mDrops, &dropped);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (dropped)
                mScheduler.budget().lost();
            handle(buffer, size_t(got), ntohl(from.sin_addr.s_addr), stampNs);
            if (!guard)
                return;
        }
        mScheduler.pump();
    }

    // Round trip in whole milliseconds, from the kernel's stamp where there is one.
    static qint32 roundTripMs(const Request &r, qint64 receivedAtNs)
    {
        if (receivedAtNs > 0 && r.sentAtNs > 0 && receivedAtNs >= r.sentAtNs)
            return qint32((receivedAtNs - r.sentAtNs + 500000) / 1000000);
        return qint32(r.sent.elapsed());
    }

    void handle(const unsigned char *data, size_t length, quint32 source, qint64 receivedAtNs)
    {
        const std::optional<IcmpEchoReply> reply = ReadIcmpEchoReply(QByteArrayView(data, qsizetype(length)), mRaw);
        if (!reply)
            return;
        // A datagram socket only gets replies to its own identifier (which the
        // kernel chose); a raw socket sees everyone's.
        if (mRaw && reply->identifier != mIdentifier)
            return;
        const quint64 key = echoKey(source, reply->sequence);
        const Request *waiting = mScheduler.find(key);
        if (!waiting || waiting->address != source || !waiting->presetFailure.isEmpty())
            return;
        std::unique_ptr<Request> req = mScheduler.take(key, MicrosecondsSince(receivedAtNs));
        finish(*req, false, roundTripMs(*req, receivedAtNs), QStringLiteral("OK"));
    }

    void finish(Request &r, bool failed, qint32 milliseconds, const QString &status)
    {
        const auto waiting = mPendingByTag.find(r.tag);
        if (waiting != mPendingByTag.end() && --waiting.value() <= 0)
            mPendingByTag.erase(waiting);
        if (r.blocking)
            r.blocking->finish({failed, status});
        q->deliverReply(r.host, milliseconds, failed, r.tag, status);
    }

    IcmpControl *q;
    int mFd = -1;
    bool mRaw = false;
    DropCounter mDrops;
    QString mSocketError;
    std::unique_ptr<QSocketNotifier> mNotifier;
    std::unique_ptr<QSocketNotifier> mWriteNotifier;
    quint16 mIdentifier = 0;
    quint16 mSequence = 0;
    quint64 mFailedSequence = 0;
    QHash<QString, int> mPendingByTag;
    RequestScheduler<quint64, Request> mScheduler;
};

IcmpControl::IcmpControl(QObject *parent)
    : QObject(parent)
    , mEngine(std::make_unique<Engine>(this))
{
}

IcmpControl::~IcmpControl()
{
    // Lets a blocking Ping that is still waiting return (see SnmpControl).
    mEngine->cancelAll();
}

QString IcmpControl::SocketError() const
{
    return mEngine->socketError();
}

namespace {

QHostAddress firstIPv4Of(const QHostInfo &info)
{
    const auto list = info.addresses();
    for (const QHostAddress &a : list)
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    return {};
}

QHostAddress firstIPv4(const QString &host)
{
    const QHostAddress address = ParseAddressLiteral(host);
    if (!address.isNull()) {
        bool isV4 = false;
        const quint32 v4 = address.toIPv4Address(&isV4);
        return isV4 ? QHostAddress(v4) : QHostAddress();
    }
    if (IsDottedNumberText(host))
        return {}; // written as an address, and not one: nothing to look up
    return firstIPv4Of(QHostInfo::fromName(host.trimmed()));
}

} // namespace

void IcmpControl::Ping(const QString &host)
{
    auto req = std::make_unique<Engine::Request>();
    req->host = host;
    req->tag = mRequestTag;
    quint32 plain = 0;
    const bool isPlain = ReadPlainIPv4(host, plain);
    // A plain dotted address (the usual case) needs no address object.
    const QHostAddress address = isPlain || host.trimmed().isEmpty() ? QHostAddress() : firstIPv4(host);
    const QString invalid = isPlain ? QString() : InvalidHostReason(host);
    QHostAddress given;
    if (isPlain && mEngine->ensureSocket())
        req->address = plain;
    else if (isPlain)
        req->presetFailure = mEngine->socketError();
    else if (!invalid.isEmpty())
        req->presetFailure = invalid;
    else if (address.isNull() && given.setAddress(host.trimmed()) && given.protocol() == QAbstractSocket::IPv6Protocol)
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
    BlockingCall<PingOutcome> call;
    req->blocking = &call;
    mEngine->submit(std::move(req), mTimeout);
    if (!call.wait(this))
        return;
    mLostCount = call.outcome.failed ? 1 : 0;
    mReplyStatus = call.outcome.status;
}

QString IcmpControl::ResolveAddress(const QString &host)
{
    const QHostAddress address = host.trimmed().isEmpty() ? QHostAddress() : firstIPv4(host);
    return address.isNull() ? QString() : address.toString();
}

int IcmpControl::ResolveAddressAsync(const QString &host, QObject *context,
                                     std::function<void(const QString &address)> done)
{
    const QString name = host.trimmed();
    // A literal needs no resolver; it is answered from the event loop all the same.
    if (name.isEmpty() || !ParseAddressLiteral(name).isNull() || IsDottedNumberText(name)) {
        const QString address = ResolveAddress(name);
        QMetaObject::invokeMethod(
            context, [done = std::move(done), address] { done(address); }, Qt::QueuedConnection);
        return -1;
    }
    return QHostInfo::lookupHost(name, context, [done = std::move(done)](const QHostInfo &info) {
        const QHostAddress address = firstIPv4Of(info);
        done(address.isNull() ? QString() : address.toString());
    });
}

void IcmpControl::CancelResolve(int id)
{
    if (id >= 0)
        QHostInfo::abortHostLookup(id);
}

void IcmpControl::CancelAll()
{
    mEngine->cancelAll();
}

int IcmpControl::PendingRequests() const
{
    return mEngine->pending();
}

int IcmpControl::QueuedRequests() const
{
    return mEngine->queued();
}

int IcmpControl::PendingRequestsFor(const QString &tag) const
{
    return mEngine->pendingFor(tag);
}

void IcmpControl::deliverReply(const QString &host, qint32 milliseconds, bool failed, const QString &tag,
                               const QString &status)
{
    mReplyStatus = status;
    if (!mAsync)
        mLostCount = failed ? 1 : 0;
    Q_EMIT Reply(host, milliseconds, failed ? 1 : 0, tag);
}
