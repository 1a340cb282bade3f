/*
 * Closes and reopens a connection, then sets up its session with startServerSession; on either
 * failure it fills `error` and returns false.
 */
#include "core/cluster/serverconnection.h"

#include "core/storage/statsstore.h"

#include <QSqlError>

namespace ServerConnection {

bool reopen(QSqlDatabase db, QString &error)
{
    db.close();
    if (!db.open()) {
        error = db.lastError().text().simplified();
        return false;
    }
    return startServerSession(db, &error);
}

} // namespace ServerConnection
