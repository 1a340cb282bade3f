#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "core/network/networkbudget.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

// The agent a request goes to: address family, address and port. Requests to
// one peer share its bound on outstanding requests and its round-trip time.
struct PeerKey
{
    std::array<quint8, 16> address{};
    quint16 port = 0;
    quint8 family = 0;

    static PeerKey fromIPv4(quint32 hostOrderAddress, quint16 port = 0)
    {
        PeerKey key;
        key.family = AF_INET;
        key.port = port;
        for (int i = 0; i < 4; ++i)
            key.address[size_t(12 + i)] = quint8(hostOrderAddress >> (24 - 8 * i));
        return key;
    }

    static PeerKey fromSocketAddress(const sockaddr_storage &addr)
    {
        PeerKey key;
        key.family = quint8(addr.ss_family);
        if (addr.ss_family == AF_INET) {
            const auto &in = reinterpret_cast<const sockaddr_in &>(addr);
            key = fromIPv4(ntohl(in.sin_addr.s_addr), ntohs(in.sin_port));
        } else if (addr.ss_family == AF_INET6) {
            const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(addr);
            std::memcpy(key.address.data(), &in6.sin6_addr, 16);
            key.port = ntohs(in6.sin6_port);
        }
        return key;
    }

    friend bool operator==(const PeerKey &a, const PeerKey &b)
    {
        return a.family == b.family && a.port == b.port && a.address == b.address;
    }
};

struct PeerKeyHash
{
    size_t operator()(const PeerKey &key) const noexcept
    {
        quint64 high = 0;
        quint64 low = 0;
        std::memcpy(&high, key.address.data(), 8);
        std::memcpy(&low, key.address.data() + 8, 8);
        quint64 h = low * 0x9e3779b97f4a7c15ULL ^ (high + 0x632be59bd9b4e019ULL);
        h ^= (quint64(key.port) << 8 | key.family) * 0xc2b2ae3d27d4eb4fULL;
        return size_t(h ^ (h >> 29));
    }
};

// Bookkeeping of the requests of one network engine (SNMP, ICMP echo): the
// queues, the requests on the wire keyed by the id their answer carries, and
// one timer for deadlines and paced sending.
//
// Scheduling, so that peers that do not answer cannot hold back those that do:
// - Per peer: at most perPeerLimit() requests are outstanding (queued to send
//   or on the wire) at once; the rest wait in the peer's own line. One agent
//   is never flooded, and a silent agent only ever blocks its own requests.
// - Overall: a request just sent to a peer that answers, or to a peer never
//   heard from, is "young" (its answer may be on its way) until it is
//   answered or its stale period has passed. Young requests count against
//   burstLimit() (the engine's own ceiling) and against the NetworkBudget
//   that every engine shares: its congestion window, and for peers never
//   heard from its probe limit, which keep a burst of answers inside the
//   receive buffers of our sockets and of the agents. The stale period of a
//   peer that answers follows its own round trips (four times its smoothed
//   round trip, between MinStaleMs and the engine's maximum); that of a probe
//   follows the round trips of every peer of the engine (twice the smoothed
//   round trip plus four times its variation, longer for a while after slow
//   answers of probes; InitialProbeStaleMs before the first answer), so that
//   a start with thousands of unknown peers, many of them silent, is neither
//   paced by the slowest agent nor let loose. A probe passed over by the
//   answers to later requests stops counting at once; one whose stale period
//   passes while answers still came within ProbeHoldMs keeps its slot until
//   they stop. A peer
//   whose request went stale without an answer is "quiet": its requests go
//   out without taking a young slot (they are bound by the per-peer limit)
//   until it answers again. Requests to peers that answer, to new peers and
//   to quiet peers wait in three lines, so that neither of the first two
//   holds back the other.
// - Every answer widens the shared window; an answer that came only after a
//   retry tells of a lost packet and narrows it (NetworkBudget).
// - The socket: a send that would block stops sending until the engine
//   reports the socket writable again (resume()).
// - The event loop: one pass sends at most MaxSendsPerPass packets and
//   expires requests for at most PassBudgetMs; the rest follows on the next
//   pass, so that a cycle of many devices never stalls the event loop.
// Each request keeps its own time-out and retries.
//
// Each request leaves exactly once: taken by its answer (take), dropped by
// its deadline (Hooks::expire), or forgotten by cancelAll. After cancelAll,
// also one called from inside expire, no further expire of that round runs.
//
// Request needs a `key` member (Key: hashable, ordered), `int timeout`
// (milliseconds per try) and `PeerKey peer`.
template <typename Key, typename Request>
class RequestScheduler final : private NetworkBudget::Client
{
public:
    enum class SendResult {
        Sent,
        Failed,  // did not reach the wire: it expires at the next timer round without waiting
        Blocked, // the socket is full: the request is sent again once resume() is called
    };

    class Hooks
    {
    public:
        // Puts a queued request on the wire; the engine may give it its key here.
        virtual SendResult send(Request &r) = 0;
        // Its deadline passed: true when it was sent again (it then waits
        // another timeout), false when it is to expire.
        virtual bool resend(Request &r) = 0;
        // Delivers the outcome of a request whose deadline passed. May delete
        // the owner or call cancelAll.
        virtual void expire(Request &r) = 0;
        // How many young requests may be on the wire at once.
        virtual int burstLimit() const = 0;
        // How many requests to one peer may be outstanding at once.
        virtual int perPeerLimit() const = 0;
        // A send was Blocked: call resume() once the socket takes packets again.
        virtual void waitWritable() = 0;
        // A round of sends has ended: an engine that collects its packets
        // into batches sends them now.
        virtual void flushSends() {}

    protected:
        ~Hooks() = default;
    };

    static constexpr int MinStaleMs = 3;
    static constexpr int InitialProbeStaleMs = 10;
    static constexpr int MaxSlowProbeScale = 16;
    static constexpr int SlowProbeHalfLifeMs = 1000;
    // How long after the latest answer a probe whose stale period has passed
    // still keeps its slot.
    static constexpr int ProbeHoldMs = 100;
    static constexpr int MaxSendsPerPass = 1024;
    // One pass of the event loop can hold the expiries and the reads of both
    // engines, a slice of the device sweep (10 ms) and a database write slice
    // (8 ms): their budgets together stay under 50 ms.
    static constexpr int PassBudgetMs = 8;
    // Expiries handled in one pass before the time budget is looked at.
    static constexpr int MinExpiriesPerPass = 64;

    // owner: the object whose deletion from inside expire ends a timer round
    // (the engine lives and dies with it). staleAfterMs: the longest a request
    // counts as young.
    RequestScheduler(QObject *owner, Hooks &hooks, int staleAfterMs,
                     std::shared_ptr<NetworkBudget> budget = NetworkBudget::shared())
        : mOwner(owner)
        , mHooks(hooks)
        , mStaleAfterMs(staleAfterMs)
        , mBudget(std::move(budget))
    {
        mTimer.setSingleShot(true);
        mTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&mTimer, &QTimer::timeout, owner, [this] { onTimer(); });
        mClock.start();
    }

    ~RequestScheduler()
    {
        mBudget->forget(this);
        releaseYoung();
    }

    RequestScheduler(const RequestScheduler &) = delete;
    RequestScheduler &operator=(const RequestScheduler &) = delete;

    NetworkBudget &budget() const { return *mBudget; }

    qint64 now() const { return mClock.elapsed(); }

    // Requests queued or on the wire.
    int pending() const
    {
        return int(mActive.size() + mQueue.size() + mProbeQueue.size() + mQuietQueue.size() + mExpiring.size())
               + mWaitingForPeer;
    }
    // Requests not sent yet (waiting for a slot or for their peer).
    int queued() const { return int(mQueue.size() + mProbeQueue.size() + mQuietQueue.size()) + mWaitingForPeer; }
    // Requests waiting because their peer has its limit outstanding.
    int waitingForPeer() const { return mWaitingForPeer; }
    // Peers the scheduler keeps state for.
    int peers() const { return int(mPeers.size()); }
    bool isActive(const Key &key) const { return mActive.count(key) != 0; }

    // Queues a request; it is sent as soon as its peer's limit and the burst
    // limit allow.
    void submit(std::unique_ptr<Request> req)
    {
        PeerState &peer = touchPeer(req->peer);
        if (peer.outstanding >= std::max(1, mHooks.perPeerLimit())) {
            if (!peer.waiting)
                peer.waiting = std::make_unique<std::deque<std::unique_ptr<Request>>>();
            peer.waiting->push_back(std::move(req));
            ++mWaitingForPeer;
            return;
        }
        ++peer.outstanding;
        enqueue(std::move(req), peer);
        pump();
    }

    // A request that failed before it could be sent (its key set, no peer):
    // it expires from the timer, so that its outcome never arrives inside the
    // call that made it.
    void submitFailed(std::unique_ptr<Request> req)
    {
        Entry e;
        e.request = std::move(req);
        e.holdsPeer = false;
        insert(std::move(e), now());
        armTimer();
    }

    // Sends queued requests while the limits allow; call after a batch of
    // answers has been taken.
    void pump()
    {
        if (mBlocked)
            return;
        int budget = MaxSendsPerPass;
        while (budget > 0 && !mBlocked) {
            std::deque<std::unique_ptr<Request>> *queue = nextQueue();
            if (!queue)
                break;
            std::unique_ptr<Request> req = std::move(queue->front());
            queue->pop_front();
            const SendResult result = mHooks.send(*req);
            if (result == SendResult::Blocked) {
                queue->push_front(std::move(req));
                mBlocked = true;
                mHooks.waitWritable();
                break;
            }
            --budget;
            Entry e;
            e.request = std::move(req);
            e.holdsPeer = true;
            PeerState *peer = findPeer(e.request->peer);
            e.peer = peer ? peer : &touchPeer(e.request->peer);
            if (result == SendResult::Sent) {
                e.sentAtUs = nowUs();
                e.sends = 1;
                if (!peer || !peer->quiet) {
                    e.young = true;
                    e.probe = !peer || peer->roundTripUs < 0;
                    e.staleAt = now() + (e.probe ? probeStaleMs() : staleAfterMs(peer));
                    if (e.probe)
                        mProbeOrder.emplace_back(e.sentAtUs, e.request->key);
                }
                const qint64 deadline = now() + e.request->timeout;
                insert(std::move(e), deadline);
            } else {
                insert(std::move(e), now());
            }
        }
        mHooks.flushSends();
        mMoreToSend = budget == 0 && nextQueue() != nullptr;
        armTimer();
    }

    // The socket takes packets again after a Blocked send.
    void resume()
    {
        mBlocked = false;
        pump();
    }

    // The request on the wire with this key, or null; it stays there.
    Request *find(const Key &key) const
    {
        const auto it = mActive.find(key);
        return it == mActive.end() ? nullptr : it->second.request.get();
    }

    // Takes an answered request out of the bookkeeping (null when not there).
    // waitedUs: how long its answer waited between arriving and being read,
    // which is not part of the round trip (a busy event loop would otherwise
    // make every peer look slow and keep its requests young for longer).
    std::unique_ptr<Request> take(const Key &key, qint64 waitedUs = 0)
    {
        const auto it = mActive.find(key);
        if (it == mActive.end())
            return {};
        Entry &e = it->second;
        mDeadlines.erase({e.deadline, key});
        // A probe that had gone stale and is answered all the same: its
        // agent was only slow (a busy machine), so probes wait longer before
        // they stop counting.
        if (e.probe && !e.young && e.sends == 1)
            slowProbeAnswered();
        forgetYoung(e, key);
        std::unique_ptr<Request> req = std::move(e.request);
        PeerState *const held = e.holdsPeer ? e.peer : nullptr;
        const int sends = e.sends;
        const qint64 sentAtUs = e.sentAtUs;
        mActive.erase(it);
        if (held) {
            PeerState &peer = touch(*held);
            peer.quiet = false;
            // Only a request sent once tells its round trip without doubt;
            // one answered only after a retry tells of a lost packet.
            if (sends == 1) {
                noteRoundTrip(peer, nowUs() - sentAtUs - waitedUs);
                mLastAnsweredSentUs = std::max(mLastAnsweredSentUs, sentAtUs);
            } else if (sends > 1) {
                mBudget->lost();
            }
            mBudget->answered();
            mLastAnswerMs = now();
            release(peer);
            passOverProbes();
        }
        return req;
    }

    // Forgets every request, queued or on the wire, and hands them back so
    // that the engine can release whoever waits for them. None of them
    // expires afterwards. What was learnt of the peers stays.
    std::vector<std::unique_ptr<Request>> cancelAll()
    {
        ++mGeneration;
        releaseYoung();
        std::vector<std::unique_ptr<Request>> all;
        all.reserve(mActive.size() + mQueue.size() + mProbeQueue.size() + mQuietQueue.size() + mExpiring.size()
                    + size_t(mWaitingForPeer));
        for (auto &entry : mActive)
            all.push_back(std::move(entry.second.request));
        for (auto *queue : {&mQueue, &mProbeQueue, &mQuietQueue, &mExpiring})
            for (auto &req : *queue)
                all.push_back(std::move(req));
        for (auto &[key, peer] : mPeers) {
            if (peer.waiting)
                for (auto &req : *peer.waiting)
                    all.push_back(std::move(req));
            peer.waiting.reset();
            peer.outstanding = 0;
        }
        mActive.clear();
        mQueue.clear();
        mProbeQueue.clear();
        mQuietQueue.clear();
        mProbeOrder.clear();
        mExpiring.clear();
        mDeadlines.clear();
        mStale.clear();
        mWaitingForPeer = 0;
        mMoreToSend = false;
        mTimer.stop();
        return all;
    }

private:
    // Kept for every agent asked (a large fleet has one per device), so kept
    // small: with its key it fills a 64-byte allocation.
    struct PeerState
    {
        std::unique_ptr<std::deque<std::unique_ptr<Request>>> waiting;
        qint32 outstanding = 0;  // queued to send or on the wire
        qint32 roundTripUs = -1; // smoothed; -1 until the first answer
        qint32 lastUsedS = 0;    // seconds on the scheduler's clock
        bool quiet = false;
    };

    struct Entry
    {
        std::unique_ptr<Request> request;
        qint64 deadline = 0;
        qint64 staleAt = 0;
        qint64 sentAtUs = 0;
        int sends = 0;
        bool young = false;
        bool probe = false; // young on a probe slot: its peer was never heard from
        bool holdsPeer = false;
        // The peer's state, found once when it was sent: a peer with
        // requests outstanding is never forgotten, so this stays valid (the
        // map's nodes do not move) while the entry holds its peer.
        PeerState *peer = nullptr;
    };

    qint64 nowUs() const { return mClock.nsecsElapsed() / 1000; }

    PeerState &touchPeer(const PeerKey &key) { return touch(mPeers[key]); }

    PeerState &touch(PeerState &peer)
    {
        peer.lastUsedS = qint32(now() / 1000);
        return peer;
    }

    PeerState *findPeer(const PeerKey &key)
    {
        const auto it = mPeers.find(key);
        return it == mPeers.end() ? nullptr : &it->second;
    }

    void enqueue(std::unique_ptr<Request> req, const PeerState &peer)
    {
        (peer.quiet ? mQuietQueue : peer.roundTripUs < 0 ? mProbeQueue : mQueue).push_back(std::move(req));
    }

    // The line the next request to send comes from, or null when none may go
    // now. Quiet peers take no young slot; the lines of peers that answer and
    // of new peers take turns while the engine's ceiling and the shared
    // budget allow, so that neither starves the other.
    std::deque<std::unique_ptr<Request>> *nextQueue()
    {
        if (!mQuietQueue.empty())
            return &mQuietQueue;
        if ((mQueue.empty() && mProbeQueue.empty()) || mYoung >= mHooks.burstLimit())
            return nullptr;
        if (!mBudget->mayAdd()) {
            mBudget->wait(this); // budgetFreed() once a slot frees, also by another engine
            return nullptr;
        }
        const bool known = !mQueue.empty();
        const bool probe = !mProbeQueue.empty() && mProbes < mBudget->probeLimit();
        if (!known && !probe)
            return nullptr; // a probe slot frees with an answer or a stale probe: pump or the timer follows
        mProbeTurn = !mProbeTurn;
        return probe && (mProbeTurn || !known) ? &mProbeQueue : &mQueue;
    }

    void budgetFreed() override
    {
        if (!mBlocked)
            mTimer.start(0); // send from the event loop, not from inside another engine
    }

    // Gives the shared budget back the young slots this scheduler holds.
    void releaseYoung()
    {
        for (auto &[key, e] : mActive) {
            if (e.young) {
                e.young = false;
                mBudget->release();
            }
        }
        mYoung = 0;
        mProbes = 0;
    }

    // One of the peer's outstanding requests has left: its next waiting one
    // may go.
    void release(PeerState &peer)
    {
        --peer.outstanding;
        if (!peer.waiting || peer.waiting->empty())
            return;
        std::unique_ptr<Request> next = std::move(peer.waiting->front());
        peer.waiting->pop_front();
        --mWaitingForPeer;
        if (peer.waiting->empty())
            peer.waiting.reset();
        ++peer.outstanding;
        enqueue(std::move(next), peer);
    }

    int staleAfterMs(const PeerState *peer) const
    {
        if (!peer || peer->roundTripUs < 0)
            return MinStaleMs;
        return int(
            std::clamp<qint64>(4 * qint64(peer->roundTripUs) / 1000, MinStaleMs, std::max(MinStaleMs, mStaleAfterMs)));
    }

    // How long a request to a peer never heard from counts as young.
    // (When answers come back, a probe passed over by them stops counting
    // sooner: passOverProbes.) Slow answers of probes lengthen it for a while.
    int probeStaleMs() const
    {
        const qint64 base =
            mRoundTripUs < 0 ? qint64(InitialProbeStaleMs) * 1000 : 2 * mRoundTripUs + 4 * mRoundTripVarUs;
        const int halvings = int(std::min<qint64>(16, (now() - mSlowProbeAtMs) / SlowProbeHalfLifeMs));
        const qint64 scale = std::max<qint64>(1, mSlowProbeScale >> halvings);
        return int(std::clamp<qint64>(scale * base / 1000, MinStaleMs, std::max(MinStaleMs, mStaleAfterMs)));
    }

    void slowProbeAnswered()
    {
        const int halvings = int(std::min<qint64>(16, (now() - mSlowProbeAtMs) / SlowProbeHalfLifeMs));
        mSlowProbeScale = std::min<qint64>(MaxSlowProbeScale, std::max<qint64>(1, mSlowProbeScale >> halvings) * 2);
        mSlowProbeAtMs = now();
    }

    // As TCP finds a lost segment by the acknowledgements of later ones: a
    // young probe sent before a request that has been answered (by more than
    // a quarter of the round trip, for peers nearer than others) is taken for
    // unanswered at once. While answers flow, silent new peers hold their
    // slot for about one round trip; while none come (an agent that is busy,
    // or every peer silent) probes wait for their stale period.
    void passOverProbes()
    {
        const qint64 reorderUs = std::max<qint64>(0, mRoundTripUs / 4);
        while (!mProbeOrder.empty()) {
            const auto [sentAtUs, key] = mProbeOrder.front();
            auto found = mActive.find(key);
            const bool waiting = found != mActive.end() && found->second.young && found->second.probe
                                 && found->second.sentAtUs == sentAtUs;
            if (waiting && sentAtUs + reorderUs >= mLastAnsweredSentUs)
                return;
            mProbeOrder.pop_front();
            if (waiting)
                goStale(found->second, key);
        }
    }

    // The request stops counting as young; its peer counts as quiet until it answers.
    void goStale(Entry &e, const Key &key)
    {
        forgetYoung(e, key);
        if (PeerState *peer = e.holdsPeer ? e.peer : findPeer(e.request->peer))
            peer->quiet = true;
    }

    void noteRoundTrip(PeerState &peer, qint64 sampleUs)
    {
        sampleUs = std::clamp<qint64>(sampleUs, 0, 3600LL * 1000 * 1000);
        // The engine's round trip over every peer, with its variation (as
        // TCP keeps them for its retransmission time-out).
        if (mRoundTripUs < 0) {
            mRoundTripUs = sampleUs;
            mRoundTripVarUs = sampleUs / 2;
        } else {
            mRoundTripVarUs += (std::abs(sampleUs - mRoundTripUs) - mRoundTripVarUs) / 4;
            mRoundTripUs += (sampleUs - mRoundTripUs) / 8;
        }
        // Smoothed as TCP does, an eighth of each new sample.
        peer.roundTripUs =
            peer.roundTripUs < 0 ? qint32(sampleUs) : qint32(peer.roundTripUs + (sampleUs - peer.roundTripUs) / 8);
    }

    void insert(Entry e, qint64 deadline)
    {
        const Key key = e.request->key;
        e.deadline = deadline;
        mDeadlines.insert({deadline, key});
        if (e.young) {
            mStale.insert({e.staleAt, key});
            ++mYoung;
            mProbes += e.probe ? 1 : 0;
            mBudget->add();
        }
        mActive.emplace(key, std::move(e));
    }

    void forgetYoung(Entry &e, const Key &key)
    {
        if (!e.young)
            return;
        e.young = false;
        --mYoung;
        mStale.erase({e.staleAt, key});
        mProbes -= e.probe ? 1 : 0;
        mBudget->release();
    }

    void armTimer()
    {
        if (mMoreToSend || !mExpiring.empty()) {
            mTimer.start(0);
            return;
        }
        if (mDeadlines.empty() && mStale.empty()) {
            mTimer.stop();
            return;
        }
        qint64 next = mDeadlines.empty() ? mStale.begin()->first : mDeadlines.begin()->first;
        if (!mStale.empty())
            next = std::min(next, mStale.begin()->first);
        const qint64 wait = std::max<qint64>(0, next - now());
        mTimer.start(int(std::min<qint64>(wait, 24 * 3600 * 1000)));
    }

    // Peers with nothing outstanding, not used for ten minutes, are forgotten
    // (devices removed, addresses changed); looked at once a minute.
    void prunePeers(qint64 t)
    {
        if (t - mLastPruneMs < 60 * 1000)
            return;
        mLastPruneMs = t;
        for (auto it = mPeers.begin(); it != mPeers.end();) {
            if (it->second.outstanding == 0 && !it->second.waiting && t / 1000 - it->second.lastUsedS > 10 * 60)
                it = mPeers.erase(it);
            else
                ++it;
        }
    }

    void onTimer()
    {
        QPointer<QObject> guard(mOwner);
        const qint64 t = now();
        // Requests unanswered for a while no longer hold back the others, and
        // their peers count as quiet until they answer.
        while (!mStale.empty() && mStale.begin()->first <= t) {
            const Key key = mStale.begin()->second;
            auto found = mActive.find(key);
            if (found == mActive.end() || !found->second.young) {
                mStale.erase(mStale.begin());
                continue;
            }
            Entry &e = found->second;
            if (e.probe && t - mLastAnswerMs < ProbeHoldMs) {
                // Answers came a moment ago, and none of them passed this
                // probe over: the agent is busy rather than silent (a busy
                // machine stops it for a while), so the probe keeps its slot
                // a little longer instead of making room for more.
                mStale.erase(mStale.begin());
                e.staleAt = mLastAnswerMs + ProbeHoldMs;
                mStale.insert({e.staleAt, key});
                continue;
            }
            goStale(e, key); // takes it off mStale
        }
        passOverProbes(); // also forgets the probes that went stale
        prunePeers(t);
        QElapsedTimer pass;
        pass.start();
        int handled = 0;
        for (auto it = mDeadlines.begin(); it != mDeadlines.end() && it->first <= t;) {
            if (handled >= MinExpiriesPerPass && pass.elapsed() >= PassBudgetMs)
                break; // the rest on the next pass (the timer fires at once)
            ++handled;
            const Key key = it->second;
            it = mDeadlines.erase(it);
            auto found = mActive.find(key);
            if (found == mActive.end())
                continue;
            Entry &e = found->second;
            if (mHooks.resend(*e.request)) {
                ++e.sends;
                e.deadline = t + e.request->timeout;
                mDeadlines.insert({e.deadline, key});
                continue;
            }
            forgetYoung(e, key);
            std::unique_ptr<Request> req = std::move(e.request);
            PeerState *const held = e.holdsPeer ? e.peer : nullptr;
            mActive.erase(found);
            if (held) {
                PeerState &peer = touch(*held);
                peer.quiet = true;
                release(peer);
            }
            mExpiring.push_back(std::move(req));
        }
        pump();
        // The outcomes go out within the same pass budget: delivering one
        // (a device's failure step, an alert) costs far more than finding it.
        const quint64 generation = mGeneration;
        int delivered = 0;
        while (!mExpiring.empty()) {
            if (delivered > 0 && pass.elapsed() >= PassBudgetMs) {
                armTimer(); // the rest on the next pass
                return;
            }
            std::unique_ptr<Request> req = std::move(mExpiring.front());
            mExpiring.pop_front();
            ++delivered;
            mHooks.expire(*req);
            if (!guard)
                return; // the owner, and this scheduler with it, is gone
            if (mGeneration != generation)
                return; // cancelAll from an expire handler: the rest stay silent
        }
    }

    QObject *mOwner;
    Hooks &mHooks;
    const int mStaleAfterMs;
    std::shared_ptr<NetworkBudget> mBudget;
    std::unordered_map<Key, Entry> mActive;
    std::unordered_map<PeerKey, PeerState, PeerKeyHash> mPeers;
    std::deque<std::unique_ptr<Request>> mQueue;      // to peers that answer
    std::deque<std::unique_ptr<Request>> mProbeQueue; // to peers never heard from
    std::deque<std::unique_ptr<Request>> mQuietQueue; // to quiet peers: no young slot needed
    std::deque<std::unique_ptr<Request>> mExpiring;   // past their deadline, outcome not delivered yet
    std::set<std::pair<qint64, Key>> mDeadlines;
    std::set<std::pair<qint64, Key>> mStale;
    int mYoung = 0;
    int mProbes = 0; // young requests to peers never heard from
    int mWaitingForPeer = 0;
    qint64 mRoundTripUs = -1; // smoothed over every peer; -1 until the first answer
    qint64 mRoundTripVarUs = 0;
    qint64 mLastAnsweredSentUs = 0;                 // the latest send whose answer came
    std::deque<std::pair<qint64, Key>> mProbeOrder; // young probes by send time (some left, dropped lazily)
    qint64 mSlowProbeScale = 1;
    qint64 mLastAnswerMs = -3600 * 1000;
    qint64 mSlowProbeAtMs = 0;
    bool mProbeTurn = false;
    bool mBlocked = false;
    bool mMoreToSend = false;
    qint64 mLastPruneMs = 0;
    QTimer mTimer;
    QElapsedTimer mClock;
    quint64 mGeneration = 0;
};
