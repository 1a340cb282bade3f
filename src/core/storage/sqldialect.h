#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// What differs between the two engines of the statistics database, in one
// place, so that the statements of the storage layer stay the same text on
// both wherever they can:
// - times: a day serial number (days since 30 December 1899, the fraction the
//   time of day, local time) in a REAL column on SQLite, so that the numeric
//   comparisons of older files keep working; a timestamptz in UTC on
//   PostgreSQL;
// - the id of a new row: SQLite reports it, PostgreSQL returns it from the
//   insert itself (RETURNING).
// Everything else the layer runs is plain SQL both engines read alike:
// positional parameters, unquoted names (PostgreSQL folds them to lower case),
// DOUBLE PRECISION where a value needs more than 4 bytes (PostgreSQL's REAL is
// 4 bytes), grouping by position, never by a bound expression.
class SqlDialect
{
public:
    enum Engine { SQLite, PostgreSQL };

    explicit SqlDialect(Engine engine = SQLite)
        : mEngine(engine)
    {
    }
    // The dialect of an open connection, from its driver.
    static SqlDialect of(const QSqlDatabase &db);

    Engine engine() const { return mEngine; }
    bool isPostgres() const { return mEngine == PostgreSQL; }

    // The stored form of `when`; a typed null for an invalid time.
    QVariant time(const QDateTime &when) const;
    // The local time a stored value holds; invalid for a null.
    QDateTime timeFrom(const QVariant &value) const;

    // `insert` (an INSERT statement) made to give the new row's `idColumn`.
    QString insertReturningId(const QString &insert, const QString &idColumn) const;
    // The new row's id after the insert above ran; 0 when there is none.
    qint64 insertedId(class QSqlQuery &query) const;

private:
    Engine mEngine;
};
