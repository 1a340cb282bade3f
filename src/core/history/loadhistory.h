#pragma once

#include "core/history/graphperiod.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>

// The history graph's data: a device's logged load averaged into the buckets of
// a plotted range.
//
// The averaging runs inside the database as one statement with bound
// parameters that yields one row per bucket, in bucket order, read forward once;
// each bucket's rows are found through the (NetDeviceID, DateTime, Load) index,
// so the table itself is never touched. On a PostgreSQL server the same
// buckets come from one range scan of the covering index, grouped by bucket
// number (times there are exact, so no boundary margin is needed). Only known loads (0 to 100) count: a
// failed poll is logged as -1 and would drag the average down. A bucket without a
// known load is a gap, held as Unknown.
namespace LoadHistory {

// The value of a bucket without a known load.
constexpr float Unknown = -1.0f;
inline bool isGap(float value)
{
    return value < 0.0f;
}

struct Result
{
    bool ok = false;
    // The database's description of a failure, and the statement that failed.
    QString error;
    QString statement;
    // One value per bucket: the plain mean of the bucket's known loads, or Unknown.
    QList<float> points;
    // Buckets that hold a value.
    int filled = 0;
};

// Called after every tenth bucket with the number of buckets read so far and
// the total; returning false stops the read (the result then holds what was read).
using Progress = std::function<bool(int done, int total)>;

// Averages device `netDeviceId`'s loads over `range`. Rows from the first bucket's begin
// up to and including its end are used; a row on a bucket boundary belongs to the
// later bucket.
Result ReadBuckets(const QSqlDatabase &db, qint64 netDeviceId, const PlotRange &range,
                   const Progress &progress = {});

// The statement ReadBuckets runs on `db` (with its placeholders), for messages.
QString BucketStatement(const QSqlDatabase &db = QSqlDatabase());

// The chart's data as text: one line per bucket with its begin, its end and its
// average load ("yyyy-MM-dd HH:mm:ss" times, "." decimals, an empty value for a
// gap), after a heading line. Comma-delimited, or tab-delimited when `tabs`.
QString ChartText(const PlotRange &range, const QList<float> &points, bool tabs);

} // namespace LoadHistory
