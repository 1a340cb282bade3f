#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

// The statistics database connection the device collection writes through:
// a named Qt SQL connection that is either open or absent. database() hands
// out the open connection, or an invalid handle while none is open, so that
// callers never write to a closed or half-opened file. The owner (the
// application object) opens and closes it; readers only ask for it.
//
// The connection is to an SQLite file or to a database on a PostgreSQL
// server (see databasename.h). A server can go away while the program runs:
// after a failed write the writer calls connectionSuspect(), and the next
// ensureConnected() checks the connection and, when it is lost, connects
// again, no sooner than the back-off allows (1 s after the loss, doubling
// after each failed attempt up to 60 s, by Clock time). What is not written
// meanwhile is the writers' to keep.
class StatsConnection
{
public:
    // `name` is the Qt SQL connection name; one object per name.
    explicit StatsConnection(QString name);
    ~StatsConnection();
    StatsConnection(const StatsConnection &) = delete;
    StatsConnection &operator=(const StatsConnection &) = delete;

    QString name() const { return mName; }
    // The open connection, or an invalid handle when none is open. A server
    // database counts as open from openServer() to close(), also while its
    // server cannot be reached.
    QSqlDatabase database() const;
    // The connection object (created on first use), open or not.
    QSqlDatabase handle() const;
    // Closes the connection if it is open; the connection name stays registered.
    void close();

    // Connects to the server database `uri` (a postgresql:// name), making or
    // migrating its schema. False with the reason in `error`; nothing is open then.
    bool openServer(const QString &uri, QString *error);
    // True while the open database is on a server.
    bool isServer() const { return mServer; }
    // The name of the open database as the user gave it: a file path or a
    // server URI (which never holds a password). Empty while none is open.
    QString location() const;

    // True when the open database is on a server whose connection the driver closed.
    bool serverLost() const;
    // A write failed: on a server, the connection is checked before the next one.
    void connectionSuspect();
    // True when the connection can take writes: always for a file; on a
    // server, after a loss, once a check or a new connection (within the
    // back-off) succeeded. False with the reason in `error` otherwise.
    bool ensureConnected(QString *error);
    // Back-off bounds of the reconnection, in milliseconds.
    static constexpr qint64 FirstRetryMs = 1000;
    static constexpr qint64 LastRetryMs = 60000;

    // Notes which file the open connection uses, so that a file deleted or
    // replaced behind the program's back can be told later.
    void rememberFile();
    // True when the remembered file is gone from its path or another file took its place.
    bool fileReplaced() const;
    // Writes the whole open database into a new file at `path` (which must not
    // exist) through the open connection; works while the original file is gone.
    bool saveCopy(const QString &path, QString &error) const;

private:
    // The connection object of `driver`, made anew when the registered one has another driver.
    QSqlDatabase connection(const QString &driver) const;

    QString mName;
    QString mPath;
    QByteArray mIdentity;
    bool mServer = false;
    QString mServerUri;
    bool mSuspect = false;
    QDateTime mNextAttempt;
    qint64 mRetryMs = FirstRetryMs;
};
