/*
 * A Clock whose local and UTC times change only through set or advanceSeconds, each of which
 * recomputes the UTC copy.
 */
#include "support/manualclock.h"

#include <memory>

ManualClock::ManualClock(const QDateTime &start)
    : mNow(start)
    , mNowUtc(start.toUTC())
{
}

void ManualClock::set(const QDateTime &when)
{
    mNow = when;
    mNowUtc = when.toUTC();
}

void ManualClock::advanceSeconds(qint64 seconds)
{
    mNow = mNow.addSecs(seconds);
    mNowUtc = mNow.toUTC();
}

// The returned pointer is usable only while Clock keeps this installed object.
ManualClock *ManualClock::installNew(const QDateTime &start)
{
    auto clock = std::make_unique<ManualClock>(start);
    ManualClock *raw = clock.get();
    Clock::install(std::move(clock));
    return raw;
}

QDateTime ManualClock::currentDateTime() const
{
    return mNow;
}

QDateTime ManualClock::currentDateTimeUtc() const
{
    return mNowUtc;
}
