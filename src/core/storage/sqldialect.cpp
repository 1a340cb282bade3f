/*
 * Hides the engine differences: of() picks the engine from the driver, time() and timeFrom()
 * convert times in both directions, and insertReturningId() paired with insertedId() yields a new
 * row's id. On PostgreSQL the id is read from the insert's result row; on SQLite it comes from the
 * driver.
 */
#include "core/storage/sqldialect.h"

#include "core/common/commonfunctions.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QTimeZone>

SqlDialect SqlDialect::of(const QSqlDatabase &db)
{
    // A handle with no driver, or with any driver other than PostgreSQL, is treated as SQLite.
    return SqlDialect(db.driver() && db.driver()->dbmsType() == QSqlDriver::PostgreSQL ? PostgreSQL : SQLite);
}

QVariant SqlDialect::time(const QDateTime &when) const
{
    if (isPostgres())
        return when.isValid() ? QVariant(when.toUTC()) : QVariant(QMetaType(QMetaType::QDateTime));
    return when.isValid() ? QVariant(ToDaySerial(when)) : QVariant(QMetaType(QMetaType::Double));
}

QDateTime SqlDialect::timeFrom(const QVariant &value) const
{
    if (value.isNull() || !value.isValid())
        return {};
    if (isPostgres())
        return value.toDateTime().toLocalTime();
    return FromDaySerial(value.toDouble());
}

QString SqlDialect::insertReturningId(const QString &insert, const QString &idColumn) const
{
    return isPostgres() ? insert + QStringLiteral(" RETURNING ") + idColumn : insert;
}

qint64 SqlDialect::insertedId(QSqlQuery &query) const
{
    if (isPostgres())
        return query.next() ? query.value(0).toLongLong() : 0;
    return query.lastInsertId().toLongLong();
}
