#pragma once

#include <QDateTime>

#include <memory>

// The program's one source of "now". Device schedules, the daily maximum, the
// archive time and graph periods all ask Clock::now(), so tests can put a
// clock of their own in place and move time without sleeping.
class Clock
{
public:
    virtual ~Clock() = default;

    // Local date-time of the installed clock.
    static QDateTime now();
    // The same moment in UTC. Cheaper than now().toUTC(): a local time costs a
    // time-zone look-up for every conversion and comparison, which adds up
    // when every device of a large fleet asks on every tick.
    static QDateTime nowUtc();

    // Installs a clock; nullptr restores the system clock.
    static void install(std::unique_ptr<Clock> clock);

protected:
    virtual QDateTime currentDateTime() const;
    // Defaults to currentDateTime() converted; a clock that can tell UTC
    // without the conversion says so here.
    virtual QDateTime currentDateTimeUtc() const;
};
