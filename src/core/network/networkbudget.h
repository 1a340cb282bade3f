#pragma once

#include <QElapsedTimer>

#include <memory>
#include <vector>

// The send window of the one network that the requests of every engine (SNMP,
// ICMP echo) cross, kept in the spirit of TCP's congestion window:
// - What is in flight ("young" requests: just sent, their answer may be on its
//   way) is bounded by window(). The window starts at InitialWindow and never
//   exceeds cap(), which follows from the receive buffers the engines were
//   granted (BytesPerAnswer each), so that a burst of answers fits them.
// - Each answer widens it (by one while below the slow-start threshold, else
//   by about one per window of answers), but only while the window is what
//   holds requests back: a window nobody fills does not grow.
// - A measured loss (the kernel dropped datagrams on one of our sockets, or a
//   request was answered only after its first try timed out) halves it, at
//   most once per RecoveryMs, so that one burst of losses counts once.
// - Requests to peers never heard from ("probes") are young like the others,
//   and each engine has at most probeLimit() of them young at once:
//   thousands of new addresses, many of them silent, cannot take the whole
//   window, and cannot overrun an agent that many of them share before its
//   answers tell how much it takes. (Echo replies come from the peers'
//   kernels, not from an agent they share: the engines count their probes
//   apart, while their requests share the window.)
// Requests to peers that stopped answering take no slot at all (their
// engine's scheduler sends them apart), so silent peers never hold live
// ones back.
//
// An engine that finds the window full registers as a Client and is woken
// (budgetFreed) when a slot frees, also by another engine. One instance is
// shared by the whole program (shared()); tests make their own.
class NetworkBudget
{
public:
    class Client
    {
    public:
        // A slot has freed; called at most once per wait(), from inside
        // release(): only note it (arm a timer), do not send from here.
        virtual void budgetFreed() = 0;

    protected:
        ~Client() = default;
    };

    static constexpr int InitialWindow = 64;
    static constexpr int MinWindow = 2;
    static constexpr int ProbeLimit = 64;
    // Receive-buffer bytes one answer may take (with the kernel's overhead).
    static constexpr int BytesPerAnswer = 2048;
    static constexpr int RecoveryMs = 50;

    NetworkBudget();

    // The instance every engine uses unless told otherwise.
    static std::shared_ptr<NetworkBudget> shared();

    int window() const { return int(mWindow); }
    int cap() const { return mCap; }
    // Young probes one engine may have at once.
    int probeLimit() const;
    int inFlight() const { return mInFlight; }
    // Windows halved so far (benchmarks, tests).
    int losses() const { return mLosses; }

    // Whether one more young request fits now. A refusal marks the window as
    // the limit, so answers widen it.
    bool mayAdd();
    void add() { ++mInFlight; }
    // A young request was answered, went stale, or was forgotten.
    void release();

    // An answer came back (widens the window, see above).
    void answered();
    // A datagram or a try was lost (halves the window, see above).
    void lost();
    // A socket of an engine was granted this many receive-buffer bytes.
    void noteReceiveBuffer(int grantedBytes);

    // Waits for a slot: client->budgetFreed() once one frees.
    void wait(Client *client);
    // The client goes away (its young requests already released).
    void forget(Client *client);

private:
    double mWindow = InitialWindow;
    double mThreshold = 0; // slow-start threshold; the cap until the first loss
    int mCap = 0;
    int mInFlight = 0;
    int mLosses = 0;
    bool mLimited = false;
    qint64 mRecoveryUntilMs = -1;
    QElapsedTimer mClock;
    std::vector<Client *> mWaiting;
};
