#include "core/history/loadhistory.h"

#include "core/common/commonfunctions.h"
#include "core/storage/sqldialect.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace LoadHistory {

namespace {

// Half a millisecond as a day fraction. Stored times have millisecond precision;
// moving every bound down by half of that puts a row stamped exactly on a bucket
// boundary into the later bucket even when the boundary's floating-point sum is
// a hair above the stored value.
constexpr double kHalfMsecInDays = 0.5 / 86400000.0;

} // namespace

QString BucketStatement(const QSqlDatabase &db)
{
    if (SqlDialect::of(db).isPostgres()) {
        // Bucket number = whole bucket sizes since the range's begin (in
        // double precision seconds: exact on the whole-second boundaries,
        // and every other time stands a millisecond or more off one); the
        // rows up to the range's end, of which any past the last bucket are
        // left out by the reader. Grouped by position: a bound expression
        // cannot be grouped by.
        return QStringLiteral(
            "SELECT FLOOR((DATE_PART('epoch', DateTime) - ?) / ?), AVG(CAST(Load AS DOUBLE PRECISION)) FROM CPULoad"
            " WHERE NetDeviceID = ? AND DateTime >= ? AND DateTime <= ? AND Load >= 0 AND Load <= 100"
            " GROUP BY 1 ORDER BY 1");
    }
    // Buckets numbers 0 .. count-1, each with its bounds; the last bound is cut at
    // the range's end. One correlated average per bucket walks the index range of
    // that bucket only.
    return QStringLiteral(
        "WITH RECURSIVE Buckets(Number) AS ("
        " SELECT 0 UNION ALL SELECT Number + 1 FROM Buckets WHERE Number + 1 < ?),"
        " Bounds(Number, Low, High) AS ("
        " SELECT Number, ? + Number * ?,"
        " CASE WHEN ? + (Number + 1) * ? < ? THEN ? + (Number + 1) * ? ELSE ? END FROM Buckets)"
        " SELECT Number, (SELECT AVG(Load) FROM CPULoad WHERE NetDeviceID = ?"
        " AND DateTime >= Bounds.Low AND DateTime < Bounds.High AND Load >= 0 AND Load <= 100)"
        " FROM Bounds ORDER BY Number");
}

Result ReadBuckets(const QSqlDatabase &db, qint64 netDeviceId, const PlotRange &range, const Progress &progress)
{
    Result result;
    result.statement = BucketStatement(db);
    const int count = range.sampleCount();
    result.points.fill(Unknown, count);
    if (!db.isOpen()) {
        result.error = QStringLiteral("The statistics database is not open.");
        return result;
    }
    if (count == 0) {
        result.ok = true;
        return result;
    }

    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(result.statement)) {
        result.error = query.lastError().text();
        return result;
    }
    const bool server = SqlDialect::of(db).isPostgres();
    QVariantList values;
    if (server) {
        const QDateTime begin = range.firstBegin().toUTC();
        values = {double(begin.toMSecsSinceEpoch()) / 1000.0, double(range.bucketSize().count()) * 60.0, netDeviceId,
                  begin, range.end.toUTC()};
    } else {
        const double low = ToDaySerial(range.firstBegin()) - kHalfMsecInDays;
        const double size = double(range.bucketSize().count()) / 1440.0;
        const double high = ToDaySerial(range.end) + kHalfMsecInDays;
        values = {count, low, size, low, size, high, low, size, high, netDeviceId};
    }
    for (const QVariant &value : std::as_const(values))
        query.addBindValue(value);
    if (!query.exec()) {
        result.error = query.lastError().text();
        return result;
    }

    int done = 0;
    while (query.next()) {
        const int number = query.value(0).toInt();
        const QVariant average = query.value(1);
        if (number >= 0 && number < count && !average.isNull()) {
            result.points[number] = average.toFloat();
            ++result.filled;
        }
        ++done;
        if (progress && done % 10 == 0 && !progress(done, count))
            break;
    }
    if (query.lastError().isValid()) {
        result.error = query.lastError().text();
        return result;
    }
    result.ok = true;
    return result;
}

QString ChartText(const PlotRange &range, const QList<float> &points, bool tabs)
{
    const QChar separator = tabs ? QLatin1Char('\t') : QLatin1Char(',');
    const QString timeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QString lineEnd = QStringLiteral("\r\n");
    QString text = QStringLiteral("Begin") + separator + QStringLiteral("End") + separator
        + QStringLiteral("Load") + lineEnd;
    for (int i = 0; i < points.size(); ++i) {
        text += range.pointBegin(i).toString(timeFormat) + separator + range.pointEnd(i).toString(timeFormat)
            + separator;
        if (!isGap(points.at(i)))
            text += QString::number(double(points.at(i)), 'f', 2);
        text += lineEnd;
    }
    return text;
}

} // namespace LoadHistory
