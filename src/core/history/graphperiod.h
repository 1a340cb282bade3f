#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

// The plotted range of a history graph: a start and an end (both inclusive) and
// the width of one bucket, as chosen from the interval table. The range is cut
// into SampleCount equal buckets; bucket i covers
// [firstBegin() + i * bucketSize(), firstBegin() + (i + 1) * bucketSize()).
// Buckets of a day or more are whole days from midnight: a day, not the
// interval table's "One a Day" of 1439 minutes, whose buckets would drift a
// minute a day. All arithmetic is on local wall-clock time, the way samples
// are stored (day serials), so a bucket of a day that changes to or from
// summer time still lines up with the stored rows.
struct PlotRange
{
    QDateTime begin;
    QDateTime end;
    std::chrono::minutes size{10};

    // The width of a bucket: `size`, or when it is within a minute of whole
    // days (the interval table's day entries are a minute short of them),
    // those whole days.
    std::chrono::minutes bucketSize() const;
    // Where the first bucket starts: `begin`, or for buckets of a day or more
    // the midnight that starts begin's day.
    QDateTime firstBegin() const;
    // (end - firstBegin()) / bucketSize() rounded to the nearest integer, a
    // half to the even neighbour; 0 for an empty or reversed range or a zero
    // size, at most 32767.
    int sampleCount() const;
    // Start and end of bucket `index` (the end is the next bucket's start).
    QDateTime pointBegin(int index) const;
    QDateTime pointEnd(int index) const;

    bool operator==(const PlotRange &other) const = default;
};

// The periods of the history graph, by their stored code.
namespace GraphPeriod {

enum Code : qint16 {
    Today = 0,
    ThisWeek = 1,
    ThisMonth = 2,
    Last30Days = 3,
    Last3Months = 4,
    Last12Months = 5,
    ThisYear = 6,
    Custom = 7,
    PastHour = 8,
    Yesterday = 9,
};

// The range of period `code` at `now`. Custom (and any unknown code) keeps `current`.
PlotRange RangeFor(qint16 code, const QDateTime &now, const PlotRange &current);

// (end - begin) / size rounded half to even, as a number of buckets (may be negative).
qint64 RoundedSampleCount(const QDateTime &begin, const QDateTime &end, std::chrono::minutes size);

// A period picked by its caption.
struct Choice
{
    qint16 code;
    QString name;
};
// Matches `caption` without regard to case against the period names ("last 30 days"
// gives Last30Days named "Last 30 Days"). "Custom Period" gives Custom with an empty
// name (the custom dialog names it). Nothing for any other caption.
std::optional<Choice> FromCaption(const QString &caption);
// The display name of a fixed period ("Past Hour", "Today", ...); empty for Custom.
QString NameOf(qint16 code);

} // namespace GraphPeriod
