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

    // Installs a clock; nullptr restores the system clock.
    static void install(std::unique_ptr<Clock> clock);

protected:
    virtual QDateTime currentDateTime() const;
};
