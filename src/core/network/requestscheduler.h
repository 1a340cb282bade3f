#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

// Bookkeeping of the requests of one network engine (SNMP, ICMP echo): a
// queue, the requests on the wire keyed by the id their answer carries, and
// one timer set to the earliest deadline.
//
// Burst limit: a request just sent is "young" (its packet may still sit in
// the peer's or our receive buffer) until its stale period has passed or it
// is answered or dropped. Only young requests count against the limit, so a
// dead host does not hold back the queue for its whole time-out.
//
// Each request leaves exactly once: taken by its answer (take), dropped by
// its deadline (Hooks::expire), or forgotten by cancelAll. After cancelAll,
// also one called from inside expire, no further expire of that round runs.
//
// Request needs a `key` member (Key: hashable, ordered) and `int timeout`
// (milliseconds per try).
template <typename Key, typename Request>
class RequestScheduler
{
public:
    class Hooks
    {
    public:
        // Puts a queued request on the wire; the engine may give it its key
        // here. False: it failed before reaching the wire and expires at the
        // next timer round without waiting.
        virtual bool send(Request &r) = 0;
        // Its deadline passed: true when it was sent again (it then waits
        // another timeout), false when it is to expire.
        virtual bool resend(Request &r) = 0;
        // Delivers the outcome of a request whose deadline passed. May delete
        // the owner or call cancelAll.
        virtual void expire(Request &r) = 0;
        // How many young requests may be on the wire at once.
        virtual int burstLimit() const = 0;

    protected:
        ~Hooks() = default;
    };

    // owner: the object whose deletion from inside expire ends a timer round
    // (the engine lives and dies with it).
    RequestScheduler(QObject *owner, Hooks &hooks, int staleAfterMs)
        : mOwner(owner)
        , mHooks(hooks)
        , mStaleAfterMs(staleAfterMs)
    {
        mTimer.setSingleShot(true);
        mTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&mTimer, &QTimer::timeout, owner, [this] { onTimer(); });
        mClock.start();
    }

    qint64 now() const { return mClock.elapsed(); }

    // Requests queued or on the wire.
    int pending() const { return int(mActive.size() + mQueue.size()); }
    bool isActive(const Key &key) const { return mActive.count(key) != 0; }
    const std::deque<std::unique_ptr<Request>> &queue() const { return mQueue; }

    // Queues a request; it is sent as soon as the burst limit allows.
    void submit(std::unique_ptr<Request> req)
    {
        mQueue.push_back(std::move(req));
        pump();
    }

    // A request that failed before it could be sent (its key set): it expires
    // from the timer, so that its outcome never arrives inside the call that
    // made it.
    void submitFailed(std::unique_ptr<Request> req)
    {
        insert(std::move(req), now(), false);
        armTimer();
    }

    // Sends queued requests while the burst limit allows; call after a batch
    // of answers has been taken.
    void pump()
    {
        while (!mQueue.empty() && mYoung < mHooks.burstLimit()) {
            std::unique_ptr<Request> req = std::move(mQueue.front());
            mQueue.pop_front();
            const bool sent = mHooks.send(*req);
            const qint64 t = now();
            const qint64 deadline = t + (sent ? req->timeout : 0);
            insert(std::move(req), deadline, sent);
        }
        armTimer();
    }

    // The request on the wire with this key, or null; it stays there.
    Request *find(const Key &key) const
    {
        const auto it = mActive.find(key);
        return it == mActive.end() ? nullptr : it->second.request.get();
    }

    // Takes an answered request out of the bookkeeping (null when not there).
    std::unique_ptr<Request> take(const Key &key)
    {
        const auto it = mActive.find(key);
        if (it == mActive.end())
            return {};
        Entry &e = it->second;
        mDeadlines.erase({e.deadline, key});
        forgetYoung(e, key);
        std::unique_ptr<Request> req = std::move(e.request);
        mActive.erase(it);
        return req;
    }

    // Forgets every request, queued or on the wire, and hands them back so
    // that the engine can release whoever waits for them. None of them
    // expires afterwards.
    std::vector<std::unique_ptr<Request>> cancelAll()
    {
        ++mGeneration;
        std::vector<std::unique_ptr<Request>> all;
        all.reserve(mActive.size() + mQueue.size());
        for (auto &entry : mActive)
            all.push_back(std::move(entry.second.request));
        for (auto &req : mQueue)
            all.push_back(std::move(req));
        mActive.clear();
        mQueue.clear();
        mDeadlines.clear();
        mStale.clear();
        mYoung = 0;
        mTimer.stop();
        return all;
    }

private:
    struct Entry {
        std::unique_ptr<Request> request;
        qint64 deadline = 0;
        qint64 staleAt = 0;
        bool young = false;
    };

    void insert(std::unique_ptr<Request> req, qint64 deadline, bool young)
    {
        const Key key = req->key;
        Entry e;
        e.request = std::move(req);
        e.deadline = deadline;
        mDeadlines.insert({deadline, key});
        if (young) {
            e.young = true;
            e.staleAt = now() + std::min(e.request->timeout, mStaleAfterMs);
            mStale.insert({e.staleAt, key});
            ++mYoung;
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
    }

    void armTimer()
    {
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

    void onTimer()
    {
        QPointer<QObject> guard(mOwner);
        const qint64 t = now();
        // Requests unanswered for a while no longer hold back the queue.
        for (auto it = mStale.begin(); it != mStale.end() && it->first <= t;) {
            auto found = mActive.find(it->second);
            if (found != mActive.end() && found->second.young) {
                found->second.young = false;
                --mYoung;
            }
            it = mStale.erase(it);
        }
        std::vector<Key> due;
        for (auto it = mDeadlines.begin(); it != mDeadlines.end() && it->first <= t;) {
            due.push_back(it->second);
            it = mDeadlines.erase(it);
        }
        std::vector<std::unique_ptr<Request>> expired;
        for (const Key &key : due) {
            auto it = mActive.find(key);
            if (it == mActive.end())
                continue;
            Entry &e = it->second;
            if (mHooks.resend(*e.request)) {
                e.deadline = t + e.request->timeout;
                mDeadlines.insert({e.deadline, key});
                continue;
            }
            forgetYoung(e, key);
            expired.push_back(std::move(e.request));
            mActive.erase(it);
        }
        pump();
        const quint64 generation = mGeneration;
        for (auto &req : expired) {
            if (mGeneration != generation)
                return; // cancelAll from an expire handler: the rest stay silent
            mHooks.expire(*req);
            if (!guard)
                return; // the owner, and this scheduler with it, is gone
        }
    }

    QObject *mOwner;
    Hooks &mHooks;
    const int mStaleAfterMs;
    std::unordered_map<Key, Entry> mActive;
    std::deque<std::unique_ptr<Request>> mQueue;
    std::set<std::pair<qint64, Key>> mDeadlines;
    std::set<std::pair<qint64, Key>> mStale;
    int mYoung = 0;
    QTimer mTimer;
    QElapsedTimer mClock;
    quint64 mGeneration = 0;
};
