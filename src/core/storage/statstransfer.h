#pragma once

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <functional>

class StatsStore;

// Copies one statistics database into another: an SQLite file into a server
// database and back (both are StatsStores). Device rows keep their ids; alert
// rules, state and history come along; samples go window by window in time
// order, a window of whole UTC hours being one transaction on the target
// (unless set, as many hours as hold about 50,000 samples of the source, from
// one hour to a week).
//
// A copy that stopped part-way (interrupted, the server lost) is run again
// and goes on where it stopped, without a duplicate: rows and alert entries
// are added only where missing, and samples resume after the window of the
// target's newest sample (windows commit whole, in order). So the target
// must be a database nobody else writes samples to while the copy runs.
//
// At the end the counts of both are compared (devices, samples, alert rules,
// states and events); a difference fails the copy with both counts.
class StatsTransfer
{
public:
    // Called after each window with the samples copied so far and the
    // samples of the source; returning false stops the copy there.
    using Progress = std::function<bool(qint64 copied, qint64 total)>;

    StatsTransfer(StatsStore &from, StatsStore &to)
        : mFrom(from)
        , mTo(to)
    {
    }

    void setWindowHours(int hours) { mWindowHours = std::max(1, hours); }
    int windowHours() const { return mWindowHours; }

    // False with the reason in error() when a step failed, the copy was
    // stopped or the counts differ.
    bool run(const Progress &progress = {});
    QString error() const { return mError; }

    // The samples the last run copied (not those of an earlier run).
    qint64 copiedSamples() const { return mCopied; }

private:
    bool copyRows();
    bool copyAlerts();
    bool copySamples(const Progress &progress);
    bool checkCounts();
    bool fail(const QString &what, const QString &why);

    StatsStore &mFrom;
    StatsStore &mTo;
    int mWindowHours = 0; // 0: from the source's density
    qint64 mCopied = 0;
    QString mError;
};
