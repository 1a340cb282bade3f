#pragma once

#include <QSqlDatabase>
#include <QString>

// The session of a connection to the shared server database.
namespace ServerConnection {

// Opens `db` again after the server cut it (a cut connection stays broken
// until then) and sets the session up as openStatsStore() does. False with
// the reason in `error`.
bool reopen(QSqlDatabase db, QString &error);

} // namespace ServerConnection
