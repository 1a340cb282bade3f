#pragma once

#include <QSqlDatabase>
#include <QString>

// How a statistics database is named: a file path (an SQLite file, the
// embedded default) or a "postgresql://" URI naming a database on a server
// (libpq's URI form: postgresql://user@host:port/database?sslmode=require).
//
// A URI never carries a password: one found there is refused, with a message
// that points at libpq's password file (~/.pgpass or PGPASSFILE) or service
// file, so that passwords stay out of the settings and the command line.
// Query parameters are limited to libpq's connection keywords that need no
// secret (host for a socket folder, port, sslmode and the TLS files, service,
// connect_timeout, application_name, target_session_attrs); values are checked
// so that none can add another keyword. Without connect_timeout, 10 seconds.
namespace DatabaseName {

// True when `name` is a server URI (postgresql:// or postgres://).
bool isServer(const QString &name);

// `name` as it may be shown or logged: a server URI without any password it
// holds (user:password@ and password= lose the password); a file path as it is.
QString shown(const QString &name);

// True when `uri` is a server URI that can be used as it is (no password, no
// option Mirelant does not pass on); else false with the reason in `error`.
bool check(const QString &uri, QString *error);

// Sets up the QPSQL connection `db` (host, port, database, user and options)
// from `uri`. False with the reason in `error` when the URI cannot be used.
bool configure(QSqlDatabase &db, const QString &uri, QString *error);

} // namespace DatabaseName
