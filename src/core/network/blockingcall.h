#pragma once

#include <QEventLoop>
#include <QObject>
#include <QPointer>

#include <utility>

// The outcome a blocking call of a network control waits for. The engine
// finishes it when the request is answered, expires or is cancelled; the call
// meanwhile runs a local event loop, so other requests go on being served.
template <typename Outcome>
class BlockingCall
{
public:
    Outcome outcome {};

    // Stores the outcome and lets the waiting call return.
    void finish(Outcome result)
    {
        outcome = std::move(result);
        mDone = true;
        if (mLoop)
            mLoop->quit();
    }

    // Waits until finish. False when `owner` was deleted meanwhile (from a
    // handler that ran in the loop): the caller must not touch it then.
    bool wait(QObject *owner)
    {
        const QPointer<QObject> guard(owner);
        if (!mDone) {
            QEventLoop loop;
            mLoop = &loop;
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            mLoop = nullptr;
        }
        return !guard.isNull();
    }

private:
    bool mDone = false;
    QEventLoop *mLoop = nullptr;
};

// Lets every blocking call among `requests` (pointers to requests with a
// `blocking` member) return with `outcome`.
template <typename Requests, typename Outcome>
void finishBlockingCalls(const Requests &requests, const Outcome &outcome)
{
    for (const auto &request : requests) {
        if (request->blocking)
            request->blocking->finish(outcome);
    }
}
