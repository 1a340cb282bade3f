#include "core/storage/statsconnection.h"

#include <utility>

StatsConnection::StatsConnection(QString name)
    : mName(std::move(name))
{
}

StatsConnection::~StatsConnection()
{
    close();
    QSqlDatabase::removeDatabase(mName);
}

QSqlDatabase StatsConnection::database() const
{
    if (!QSqlDatabase::contains(mName))
        return {};
    QSqlDatabase db = QSqlDatabase::database(mName, false);
    return db.isOpen() ? db : QSqlDatabase();
}

QSqlDatabase StatsConnection::handle() const
{
    return QSqlDatabase::contains(mName) ? QSqlDatabase::database(mName, false)
                                         : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), mName);
}

void StatsConnection::close() const
{
    if (!QSqlDatabase::contains(mName))
        return;
    QSqlDatabase db = QSqlDatabase::database(mName, false);
    db.close();
}
