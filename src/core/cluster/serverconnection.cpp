#include "core/cluster/serverconnection.h"

#include <QSqlError>
#include <QSqlQuery>

namespace ServerConnection {

bool reopen(QSqlDatabase db, QString &error)
{
    db.close();
    if (!db.open()) {
        error = db.lastError().text().simplified();
        return false;
    }
    QSqlQuery session(db);
    if (!session.exec(QStringLiteral("SET TIME ZONE 'UTC'"))) {
        error = session.lastError().text().simplified();
        return false;
    }
    return true;
}

} // namespace ServerConnection
