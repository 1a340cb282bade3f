/*
 * Answers the current date-time from an installed Clock when one is set, otherwise from the
 * system.
 */
#include "core/common/clock.h"

namespace {
std::unique_ptr<Clock> &installedClock()
{
    // Owns the installed clock; install() replaces it and destroys the previous one.
    static std::unique_ptr<Clock> clock;
    return clock;
}
} // namespace

QDateTime Clock::now()
{
    const auto &clock = installedClock();
    return clock ? clock->currentDateTime() : QDateTime::currentDateTime();
}

QDateTime Clock::nowUtc()
{
    const auto &clock = installedClock();
    return clock ? clock->currentDateTimeUtc() : QDateTime::currentDateTimeUtc();
}

void Clock::install(std::unique_ptr<Clock> clock)
{
    installedClock() = std::move(clock);
}

QDateTime Clock::currentDateTime() const
{
    return QDateTime::currentDateTime();
}

QDateTime Clock::currentDateTimeUtc() const
{
    return currentDateTime().toUTC();
}
