/*
 * Keeps one shared window of requests in flight, sized by the answers and losses it is told of.
 * Below the threshold the window grows by one per answer that came while the window was full, and
 * above it more slowly. A loss halves it at most once per recovery period. Each socket's receive
 * buffer caps it. Clients turned away by mayAdd register with wait and are called back on release.
 */
#include "core/network/networkbudget.h"

#include <algorithm>
#include <utility>

namespace {

// The window's ceiling before any socket has told its receive buffer.
constexpr int UnknownCap = 4096;

} // namespace

NetworkBudget::NetworkBudget()
    : mThreshold(UnknownCap)
    , mCap(UnknownCap)
{
    mClock.start();
}

std::shared_ptr<NetworkBudget> NetworkBudget::shared()
{
    // A function-local static: every caller shares this one budget.
    static const std::shared_ptr<NetworkBudget> budget = std::make_shared<NetworkBudget>();
    return budget;
}

int NetworkBudget::probeLimit() const
{
    return std::min(ProbeLimit, window());
}

bool NetworkBudget::mayAdd()
{
    if (mInFlight < window())
        return true;
    // Remembers that the window was really reached, so answered grows it only then.
    mLimited = true;
    return false;
}

void NetworkBudget::release()
{
    --mInFlight;
    if (mWaiting.empty())
        return;
    // The list is swapped out before the callbacks, so a client that waits again from budgetFreed
    // lands in a fresh list.
    std::vector<Client *> waiting;
    waiting.swap(mWaiting);
    for (Client *client : waiting)
        client->budgetFreed();
}

void NetworkBudget::answered()
{
    if (!std::exchange(mLimited, false))
        return;
    if (mWindow < mThreshold)
        mWindow += 1;
    else
        mWindow += 1 / mWindow;
    mWindow = std::min<double>(mWindow, mCap);
}

void NetworkBudget::lost()
{
    const qint64 now = mClock.elapsed();
    // Further losses within RecoveryMs of the last counted one are taken as the same burst.
    if (now < mRecoveryUntilMs)
        return;
    mRecoveryUntilMs = now + RecoveryMs;
    ++mLosses;
    // A window of 40 falls to 20, never below MinWindow.
    mThreshold = std::max<double>(MinWindow, mWindow / 2);
    mWindow = mThreshold;
}

void NetworkBudget::noteReceiveBuffer(int grantedBytes)
{
    // mCap only ever shrinks, so the smallest buffer granted bounds the window.
    const int fits = std::max(MinWindow, grantedBytes / BytesPerAnswer);
    mCap = std::min(mCap, fits);
    mThreshold = std::min<double>(mThreshold, mCap);
    mWindow = std::min<double>(mWindow, mCap);
}

void NetworkBudget::wait(Client *client)
{
    // A client already waiting is not added twice.
    if (std::find(mWaiting.begin(), mWaiting.end(), client) == mWaiting.end())
        mWaiting.push_back(client);
}

void NetworkBudget::forget(Client *client)
{
    mWaiting.erase(std::remove(mWaiting.begin(), mWaiting.end(), client), mWaiting.end());
}
