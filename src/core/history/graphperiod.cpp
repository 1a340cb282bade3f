/*
 * Works out the time ranges the graph window plots for its named periods and splits each range
 * into equal buckets. RangeFor turns a period code and the current time into a PlotRange.
 * PlotRange then derives its bucket size, first bucket start, sample count and bucket bounds
 * through day serials from the common functions. The name table maps menu captions to codes and
 * back.
 */
#include "core/history/graphperiod.h"

#include "core/common/commonfunctions.h"

#include <QTime>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMsecsPerDay = 86400000.0;
constexpr qint64 kMsecsPerMinute = 60000;
constexpr qint64 kMinutesPerDay = 1440;

// Wall-clock milliseconds between two local times, as the day serials count them.
qint64 serialMsecsBetween(const QDateTime &from, const QDateTime &to)
{
    return std::llround((ToDaySerial(to) - ToDaySerial(from)) * kMsecsPerDay);
}

QDateTime addWallClockMinutes(const QDateTime &start, qint64 minutes)
{
    return FromDaySerial(ToDaySerial(start) + double(minutes) / 1440.0);
}

QDateTime midnight(const QDate &date)
{
    return QDateTime(date, QTime(0, 0));
}

// Links a period code to its caption in the Period menu.
struct PeriodName
{
    qint16 code;
    const char *name;
};

// The periods in the order of the graph window's Period menu, past hour first.
constexpr PeriodName kNames[] = {
    {GraphPeriod::PastHour, "Past Hour"},         {GraphPeriod::Today, "Today"},
    {GraphPeriod::Yesterday, "Yesterday"},        {GraphPeriod::ThisWeek, "This Week"},
    {GraphPeriod::ThisMonth, "This Month"},       {GraphPeriod::Last30Days, "Last 30 Days"},
    {GraphPeriod::Last3Months, "Last 3 Months"},  {GraphPeriod::Last12Months, "Last 12 Months"},
    {GraphPeriod::ThisYear, "This Year"},
};

} // namespace

// A size within one minute below a whole number of days counts as that many days. For example,
// 1439 gives days = 1, which is within range, so the bucket is 1440. 2879 gives 2880, while 360
// gives days = 0 and stays 360.
std::chrono::minutes PlotRange::bucketSize() const
{
    const qint64 minutes = size.count();
    const qint64 days = (minutes + 1) / kMinutesPerDay;
    if (days >= 1 && minutes >= days * kMinutesPerDay - 1 && minutes <= days * kMinutesPerDay)
        return std::chrono::minutes(days * kMinutesPerDay);
    return size;
}

QDateTime PlotRange::firstBegin() const
{
    // Day-sized buckets start at midnight of the begin date. Smaller buckets start exactly at
    // begin.
    if (bucketSize().count() < kMinutesPerDay || !begin.isValid())
        return begin;
    return midnight(begin.date());
}

int PlotRange::sampleCount() const
{
    const qint64 count = GraphPeriod::RoundedSampleCount(firstBegin(), end, bucketSize());
    // The count is clamped to 0..32767, so an end before begin gives 0 samples rather than a
    // negative count.
    return int(std::clamp<qint64>(count, 0, 32767));
}

QDateTime PlotRange::pointBegin(int index) const
{
    // Bucket i starts i bucket lengths after firstBegin, and pointEnd is the next bucket's start,
    // so the buckets abut with no gap.
    return addWallClockMinutes(firstBegin(), qint64(index) * bucketSize().count());
}

QDateTime PlotRange::pointEnd(int index) const
{
    return pointBegin(index + 1);
}

namespace GraphPeriod {

qint64 RoundedSampleCount(const QDateTime &begin, const QDateTime &end, std::chrono::minutes size)
{
    if (size.count() <= 0 || !begin.isValid() || !end.isValid())
        return 0;
    // For example, the past hour spans 65 minutes in 10-minute buckets, which is 6.5 buckets and
    // rounds to 6.
    const double buckets = double(serialMsecsBetween(begin, end)) / double(size.count() * kMsecsPerMinute);
    // The default floating-point rounding mode rounds halves to the even neighbour.
    return qint64(std::nearbyint(buckets));
}

PlotRange RangeFor(qint16 code, const QDateTime &now, const PlotRange &current)
{
    using std::chrono::minutes;
    const QDate today = now.date();
    const QDateTime tomorrow = midnight(today.addDays(1));
    switch (code) {
    case PastHour:
        return {addWallClockMinutes(now, -60), addWallClockMinutes(now, 5), minutes(10)};
    case Today: {
        const int nextHour = now.time().hour() + 1;
        // QTime(24, 0) is invalid, so in the last hour of the day the range ends at the next
        // midnight instead.
        const QDateTime end = nextHour == 24 ? tomorrow : QDateTime(today, QTime(nextHour, 0));
        return {midnight(today), end, minutes(10)};
    }
    case Yesterday:
        return {midnight(today.addDays(-1)), midnight(today), minutes(10)};
    case ThisWeek:
        // The range runs from midnight seven days back to tomorrow's midnight, which is 192 hours
        // in 60-minute buckets, so 192 samples.
        return {midnight(today.addDays(-7)), tomorrow, minutes(60)};
    case ThisMonth:
        return {midnight(QDate(today.year(), today.month(), 1)), tomorrow, minutes(360)};
    case Last30Days:
        return {midnight(today.addDays(-30)), tomorrow, minutes(360)};
    case Last3Months:
        return {midnight(today.addMonths(-3)), tomorrow, minutes(360)};
    case Last12Months:
        return {midnight(today.addMonths(-12)), tomorrow, minutes(360)};
    case ThisYear:
        // The custom dialog's "One a Day" (so that dialog can preselect it):
        // buckets of whole days from midnight.
        return {midnight(QDate(today.year(), 1, 1)), tomorrow, minutes(1439)};
    default:
        // Unknown codes, Custom among them, leave the current range unchanged.
        return current;
    }
}

std::optional<Choice> FromCaption(const QString &caption)
{
    // Captions compare case-insensitively, and the returned name is the spelling from the table.
    const QString upper = caption.toUpper();
    for (const PeriodName &entry : kNames) {
        const QString name = QLatin1String(entry.name);
        if (upper == name.toUpper())
            return Choice{entry.code, name};
    }
    // Custom Period has no table entry and comes back with an empty name.
    if (upper == QLatin1String("CUSTOM PERIOD"))
        return Choice{Custom, QString()};
    return std::nullopt;
}

// Returns an empty string for Custom and for any code not in the table.
QString NameOf(qint16 code)
{
    for (const PeriodName &entry : kNames) {
        if (entry.code == code)
            return QLatin1String(entry.name);
    }
    return {};
}

} // namespace GraphPeriod
