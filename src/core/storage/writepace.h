#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QtGlobal>

#include <algorithm>

// Paces a long list of database writes over passes of the event loop, one
// transaction (a slice) per pass. A slice takes at least a few items, then
// stops once its time is spent or once its items would, with their commit,
// cost more than its share of the pass. The commit matters: it writes every
// page the slice touched (index pages spread over a large file), which can
// take longer than the inserts themselves. What an item costs is learnt from
// the slices written so far.
class WritePace
{
public:
    // A slice takes at least `minItems`, then more while `budgetMs` lasts.
    void setSlice(qsizetype minItems, qint64 budgetMs)
    {
        mMinItems = std::max<qsizetype>(1, minItems);
        mBudgetMs = budgetMs;
    }

    void startSlice()
    {
        mClock.start();
        mLimit = std::max(mMinItems, qsizetype(double(mBudgetMs) * 1e3 / mUsPerItem));
    }
    // True when a slice that has written `written` items of the `looked` it
    // went through (items that needed no write cost little) should commit now.
    bool full(qsizetype written, qsizetype looked) const
    {
        return (written >= mMinItems && written >= mLimit) || (looked >= mMinItems && mClock.elapsed() >= mBudgetMs);
    }
    // The slice committed, having written `items` items: learns what one cost.
    void finishSlice(qsizetype items)
    {
        if (items < LearnFromItems)
            return; // too few to say
        const double us = double(mClock.nsecsElapsed()) / 1e3 / double(items);
        mUsPerItem = std::max(1.0, (mUsPerItem + us) / 2);
    }

private:
    static constexpr qsizetype LearnFromItems = 32;
    qsizetype mMinItems = 256;
    qint64 mBudgetMs = 8;
    // Until a slice has been measured: a guess on the careful side (a sample
    // into a large history, with its index pages, costs 10-15 us).
    double mUsPerItem = 25;
    qsizetype mLimit = 0;
    QElapsedTimer mClock;
};

// The queue after a slice that went through the first `tried` items of
// `list`: the items it did not reach, then those the database refused, then
// those queued meanwhile. An emptied queue gives its room back (a tick's
// worth of items).
template <typename T>
QList<T> requeueAfterSlice(QList<T> list, qsizetype tried, const QList<T> &refused, const QList<T> &meanwhile)
{
    list.remove(0, tried);
    list.append(refused);
    list.append(meanwhile);
    return list.isEmpty() ? QList<T>() : list;
}
