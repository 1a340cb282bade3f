#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <algorithm>

// The bound on what waits in memory for a database that refuses writes (a
// full disk, another program's lock): a queue keeps its newest `limit`
// items, and the oldest ones beyond it are dropped. The items dropped are
// counted with the time of the first and the last of them, so that the loss
// can be told once, as a line naming how many and from when to when,
// instead of silently. One object per queue.
class WriteBacklog
{
public:
    explicit WriteBacklog(qsizetype limit)
        : mLimit(std::max<qsizetype>(1, limit))
    {
    }

    qsizetype limit() const { return mLimit; }
    void setLimit(qsizetype limit) { mLimit = std::max<qsizetype>(1, limit); }

    // Drops the items at the front of `queue` (the oldest) beyond the limit;
    // `when` gives an item's time.
    template <typename T, typename When>
    void trim(QList<T> &queue, When when)
    {
        const qsizetype excess = queue.size() - mLimit;
        if (excess <= 0)
            return;
        for (qsizetype i = 0; i < excess; ++i) {
            const QDateTime at = when(queue.at(i));
            if (!mFirstDropped.isValid() || at < mFirstDropped)
                mFirstDropped = at;
            if (!mLastDropped.isValid() || at > mLastDropped)
                mLastDropped = at;
        }
        mDropped += excess;
        queue.remove(0, excess);
    }

    // Items dropped since the last report.
    qint64 dropped() const { return mDropped; }
    // "1200 load samples taken from 2026-05-04 09:00:00 to 2026-05-04
    // 10:00:00 were dropped: the statistics database took no writes and at
    // most 1000 are kept waiting." for `what` "load samples taken"; empty when
    // nothing was dropped. Starts counting afresh.
    QString takeReport(const QString &what)
    {
        if (mDropped == 0)
            return {};
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        const QString report = QStringLiteral("%1 %2 from %3 to %4 were dropped: the statistics database took no "
                                              "writes and at most %5 are kept waiting.")
                                   .arg(mDropped)
                                   .arg(what, mFirstDropped.toString(format), mLastDropped.toString(format))
                                   .arg(mLimit);
        mDropped = 0;
        mFirstDropped = mLastDropped = QDateTime();
        return report;
    }

private:
    qsizetype mLimit;
    qint64 mDropped = 0;
    QDateTime mFirstDropped;
    QDateTime mLastDropped;
};
