#pragma once

#include <QSqlQuery>
#include <QString>

// "Now" as the database server tells it. Every lease and heartbeat time is
// the server's now(), never a collector's own clock, so machines whose clocks
// disagree still agree on who holds what. A test (or a diagnosis) may shift
// that now by an offset; real programs leave it at zero.
class ServerTime
{
public:
    explicit ServerTime(qint64 offsetMs = 0)
        : mOffsetMs(offsetMs)
    {
    }

    qint64 offsetMs() const { return mOffsetMs; }
    void setOffsetMs(qint64 offsetMs) { mOffsetMs = offsetMs; }

    // The SQL expression of now with one positional parameter, to be bound by
    // bind() in its place among the statement's parameters.
    static QString now() { return QStringLiteral("(now() + CAST(? AS BIGINT) * INTERVAL '1 millisecond')"); }
    // now() plus a span given by a second parameter (milliseconds).
    static QString nowPlus()
    {
        return QStringLiteral("(now() + (CAST(? AS BIGINT) + CAST(? AS BIGINT)) * INTERVAL '1 millisecond')");
    }
    void bind(QSqlQuery &query) const { query.addBindValue(mOffsetMs); }
    void bindPlus(QSqlQuery &query, qint64 spanMs) const
    {
        query.addBindValue(mOffsetMs);
        query.addBindValue(spanMs);
    }

private:
    qint64 mOffsetMs = 0;
};

// `text` as a value for a NOT NULL text column: a null QString binds as NULL.
inline QString notNullText(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}
