/*
 * Supplies a replaceable time source. Clock::now() asks the installed clock, or reads the system
 * time when none is installed. ManualClock's time changes only through set() and advanceSeconds().
 */
#include "clock.h"

namespace {
// The one installed clock, owned here until it is replaced or the program ends; installing a null
// pointer returns now() to the system time.
std::unique_ptr<Clock> &installedClock()
{
    static std::unique_ptr<Clock> clock;
    return clock;
}
} // namespace

QDateTime Clock::now()
{
    const auto &clock = installedClock();
    return clock ? clock->currentDateTime() : QDateTime::currentDateTime();
}

void Clock::install(std::unique_ptr<Clock> clock)
{
    installedClock() = std::move(clock);
}

QDateTime Clock::currentDateTime() const
{
    return QDateTime::currentDateTime();
}

ManualClock::ManualClock(const QDateTime &start)
    : mNow(start)
{
}

void ManualClock::set(const QDateTime &when)
{
    mNow = when;
}

void ManualClock::advanceSeconds(qint64 seconds)
{
    mNow = mNow.addSecs(seconds);
}

// The returned pointer stays owned by the installed slot and dangles once another clock is
// installed.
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
