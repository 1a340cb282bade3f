/*
 * Chooses a step for a time axis and builds its ticks. For tries the kSteps entries from finest to
 * coarsest, skipping any whose rough count already exceeds the limit. ticksOf walks from firstTick
 * through nextTick up to end and labels each tick. Ticks are built from a date and a wall-clock
 * time, not by adding seconds, so they stay on round local times when the clocks change to or from
 * summer time.
 */
#include "core/history/timeticks.h"

#include <QTime>

#include <algorithm>

namespace TimeTicks {

namespace {

enum class Unit { Minutes, Days, Weeks, Months };

struct Step
{
    Unit unit;
    int count;
    // A rough length in minutes, to pick the step.
    qint64 approxMinutes;
};

// Ordered from finest to coarsest; For relies on this order to return the finest step that fits.
constexpr Step kSteps[] = {
    {Unit::Minutes, 1, 1},          {Unit::Minutes, 2, 2},          {Unit::Minutes, 5, 5},
    {Unit::Minutes, 10, 10},        {Unit::Minutes, 15, 15},        {Unit::Minutes, 30, 30},
    {Unit::Minutes, 60, 60},        {Unit::Minutes, 120, 120},      {Unit::Minutes, 180, 180},
    {Unit::Minutes, 360, 360},      {Unit::Minutes, 720, 720},      {Unit::Days, 1, 1440},
    {Unit::Days, 2, 2880},          {Unit::Weeks, 1, 10080},        {Unit::Weeks, 2, 20160},
    {Unit::Months, 1, 43830},       {Unit::Months, 2, 87660},       {Unit::Months, 3, 131490},
    {Unit::Months, 6, 262980},      {Unit::Months, 12, 525960},
};

QDateTime midnight(const QDate &date)
{
    return QDateTime(date, QTime(0, 0));
}

// The first tick of `step` at or after `begin`.
QDateTime firstTick(const Step &step, const QDateTime &begin)
{
    const QDate day = begin.date();
    switch (step.unit) {
    case Unit::Minutes: {
        const int minuteOfDay = begin.time().hour() * 60 + begin.time().minute();
        int first = (minuteOfDay + step.count - 1) / step.count * step.count;
        // A begin exactly on a multiple but with seconds left is already past that tick. For
        // 10:15:30 with a 15-minute step, 615 rounds up to 615, which is before begin, so the
        // first tick is 10:30.
        if (first * 60 == minuteOfDay * 60 && begin.time().second() + begin.time().msec() > 0)
            first += step.count;
        // A round-up that reaches 1440 (24:00) cannot be a QTime, so it becomes the next midnight.
        return first >= 1440 ? midnight(day.addDays(1)) : QDateTime(day, QTime(first / 60, first % 60));
    }
    case Unit::Days: {
        QDate date = begin.time() == QTime(0, 0) ? day : day.addDays(1);
        // Steps of several days stay on Julian days divisible by the count, so the ticks do not
        // move with begin.
        if (step.count > 1 && date.toJulianDay() % step.count != 0)
            date = date.addDays(step.count - date.toJulianDay() % step.count);
        return midnight(date);
    }
    case Unit::Weeks: {
        QDate date = begin.time() == QTime(0, 0) ? day : day.addDays(1);
        // Moves forward to a Monday: dayOfWeek 1 adds 0, and a Sunday (7) adds 1.
        date = date.addDays((8 - date.dayOfWeek()) % 7);
        return midnight(date);
    }
    case Unit::Months: {
        QDate date(day.year(), day.month(), 1);
        if (date < day || begin.time() != QTime(0, 0))
            date = date.addMonths(1);
        // Counts of 3, 6 and 12 keep the ticks on January, April, July and October; on January and
        // July; and on January.
        while ((date.month() - 1) % step.count != 0)
            date = date.addMonths(1);
        return midnight(date);
    }
    }
    return begin;
}

QDateTime nextTick(const Step &step, const QDateTime &tick)
{
    switch (step.unit) {
    case Unit::Minutes: {
        const int minuteOfDay = tick.time().hour() * 60 + tick.time().minute() + step.count;
        return minuteOfDay >= 1440 ? midnight(tick.date().addDays(1))
                                   : QDateTime(tick.date(), QTime(minuteOfDay / 60, minuteOfDay % 60));
    }
    case Unit::Days:
        return midnight(tick.date().addDays(step.count));
    case Unit::Weeks:
        return midnight(tick.date().addDays(7 * step.count));
    case Unit::Months:
        return midnight(tick.date().addMonths(step.count));
    }
    return tick;
}

QList<Tick> ticksOf(const Step &step, const QDateTime &begin, const QDateTime &end, const QLocale &locale)
{
    QList<Tick> ticks;
    // A range that ends exactly at the next 1 January 00:00, such as a whole year, still counts as
    // one year, so its months read without a year.
    const bool severalYears = begin.date().year() != end.date().year()
        && !(end.date() == QDate(end.date().year(), 1, 1) && end.time() == QTime(0, 0)
             && begin.date().year() + 1 == end.date().year());
    for (QDateTime tick = firstTick(step, begin); tick <= end; tick = nextTick(step, tick)) {
        QString label;
        if (step.unit == Unit::Months)
            label = locale.toString(tick.date(), severalYears ? QStringLiteral("MMM yyyy") : QStringLiteral("MMM"));
        else if (step.unit == Unit::Minutes && tick.time() != QTime(0, 0))
            label = locale.toString(tick.time(), QStringLiteral("HH:mm"));
        else
            label = locale.toString(tick.date(), QStringLiteral("d MMM"));
        ticks.append({tick, label});
        // Caps the list at 10001 ticks, which bounds the work for the coarsest fallback on a huge
        // span.
        if (ticks.size() > 10000)
            break;
    }
    return ticks;
}

} // namespace

QList<Tick> For(const QDateTime &begin, const QDateTime &end, int maxLabels, const QLocale &locale)
{
    if (!begin.isValid() || !end.isValid() || end <= begin)
        return {};
    const int limit = std::max(maxLabels, 2);
    const qint64 spanMinutes = begin.secsTo(end) / 60;
    for (const Step &step : kSteps) {
        // The estimate only rules steps out; the exact count from ticksOf decides. For a whole day
        // with maxLabels 8, the 180-minute step estimates 9 and is skipped. The 360-minute step
        // estimates 5 and gives 00:00, 06:00, 12:00, 18:00 and the next midnight.
        if (spanMinutes / step.approxMinutes + 1 > limit)
            continue;
        QList<Tick> ticks = ticksOf(step, begin, end, locale);
        if (ticks.size() <= limit)
            return ticks;
    }
    // When no step fits, the yearly step is used whatever the limit.
    return ticksOf(kSteps[std::size(kSteps) - 1], begin, end, locale);
}

} // namespace TimeTicks
