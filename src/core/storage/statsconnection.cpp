/*
 * Owns one named Qt SQL connection, either to an SQLite file or to a PostgreSQL server database.
 * For a file, rememberFile() stores an identity taken at open, fileReplaced() compares it with the
 * current one, and saveCopy() writes a VACUUM INTO copy. For a server, connectionSuspect() marks
 * the connection doubtful after a failed write. ensureConnected() then probes or reconnects, under
 * a doubling back-off kept in mNextAttempt and mRetryMs. close() resets all server state, so
 * openServer() starts afresh.
 */
#include "core/storage/statsconnection.h"

#include "core/common/clock.h"
#include "core/storage/statsstore.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// What tells one file from another at the same path: device and inode where
// there are such, else the creation time. Empty when nothing is there.
QByteArray fileIdentity(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    // Device plus inode changes when the path is deleted and made again, or when another file is
    // moved over it, even if size and times match.
    return QByteArray::number(qulonglong(info.st_dev)) + ':' + QByteArray::number(qulonglong(info.st_ino));
#else
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    // Where there is no inode, the creation time with milliseconds tells files apart.
    return info.birthTime().toString(Qt::ISODateWithMs).toUtf8();
#endif
}

} // namespace

StatsConnection::StatsConnection(QString name)
    : mName(std::move(name))
{
}

StatsConnection::~StatsConnection()
{
    close();
    // The name is unregistered only after close(), so the object leaves no registered connection
    // behind.
    QSqlDatabase::removeDatabase(mName);
}

QSqlDatabase StatsConnection::database() const
{
    if (!QSqlDatabase::contains(mName))
        return {};
    QSqlDatabase db = QSqlDatabase::database(mName, false);
    // A server database stays in use while its server is away: the writes
    // fail and wait, and ensureConnected() connects again.
    return db.isOpen() || mServer ? db : QSqlDatabase();
}

QSqlDatabase StatsConnection::connection(const QString &driver) const
{
    if (QSqlDatabase::contains(mName)) {
        {
            // The inner scope drops this local handle before removeDatabase(), which expects no
            // handle to the connection to remain.
            QSqlDatabase db = QSqlDatabase::database(mName, false);
            if (db.driverName() == driver)
                return db;
            // A registered connection with another driver (a file connection when a server is
            // wanted, or the reverse) is closed and removed, so the name can be added anew.
            db.close();
        }
        QSqlDatabase::removeDatabase(mName);
    }
    return QSqlDatabase::addDatabase(driver, mName);
}

QSqlDatabase StatsConnection::handle() const
{
    return connection(QStringLiteral("QSQLITE"));
}

void StatsConnection::close()
{
    // Server state is reset even when no connection is registered, so the next open starts with a
    // fresh back-off and no suspicion.
    mServer = false;
    mServerUri.clear();
    mSuspect = false;
    mRetryMs = FirstRetryMs;
    if (!QSqlDatabase::contains(mName))
        return;
    QSqlDatabase db = QSqlDatabase::database(mName, false);
    db.close();
}

bool StatsConnection::openServer(const QString &uri, QString *error)
{
    close();
    // A server has no file to watch; clearing the path keeps fileReplaced() false.
    mPath.clear();
    mIdentity.clear();
    QSqlDatabase db = connection(QStringLiteral("QPSQL"));
    // addDatabase() gives an invalid handle when the driver plugin cannot be loaded.
    if (!db.isValid()) {
        if (error)
            *error = QStringLiteral("Qt's PostgreSQL driver (QPSQL) is not installed.");
        return false;
    }
    if (!connectServerDatabase(db, uri, error))
        return false;
    // mServer is set only on success; after a failure close() has left it false, so database()
    // reports nothing open.
    mServer = true;
    mServerUri = uri;
    return true;
}

QString StatsConnection::location() const
{
    const QSqlDatabase db = database();
    if (!db.isValid())
        return {};
    return mServer ? mServerUri : db.databaseName();
}

bool StatsConnection::serverLost() const
{
    return mServer && !QSqlDatabase::database(mName, false).isOpen();
}

void StatsConnection::connectionSuspect()
{
    // Only the first failure schedules a check; later ones while suspect keep the pending schedule
    // and back-off.
    if (!mServer || mSuspect)
        return;
    mSuspect = true;
    // The first check comes at once: most failures are not a lost server.
    mNextAttempt = Clock::nowUtc();
}

bool StatsConnection::ensureConnected(QString *error)
{
    if (!mServer)
        return true;
    // The driver closes a connection whose server went away.
    if (!QSqlDatabase::database(mName, false).isOpen())
        connectionSuspect();
    if (!mSuspect)
        return true;
    const QDateTime now = Clock::nowUtc();
    // Within the back-off nothing is tried. For example, 1500 ms left gives (1500 + 999) / 1000 =
    // 2 s in the message.
    if (now < mNextAttempt) {
        if (error)
            *error = QStringLiteral("The database server %1 is not reachable; the next attempt to connect is in %2 s.")
                         .arg(mServerUri)
                         .arg((now.msecsTo(mNextAttempt) + 999) / 1000);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(mName, false);
    {
        QSqlQuery check(db);
        // A connection that still answers a trivial query was not lost, so suspicion and back-off
        // are reset.
        if (db.isOpen() && check.exec(QStringLiteral("SELECT 1"))) {
            mSuspect = false;
            mRetryMs = FirstRetryMs;
            return true;
        }
    }
    // The connection is lost: a new one, with the same session and schema check.
    db.close();
    QString why;
    if (connectServerDatabase(db, mServerUri, &why)) {
        mSuspect = false;
        mRetryMs = FirstRetryMs;
        return true;
    }
    // Each failed reconnect pushes the next attempt out by the current delay, then doubles it: 1,
    // 2, 4 … 32 s, and then 64000 ms is capped to 60000.
    mNextAttempt = now.addMSecs(mRetryMs);
    mRetryMs = std::min(mRetryMs * 2, LastRetryMs);
    if (error)
        *error = why;
    return false;
}

void StatsConnection::rememberFile()
{
    const QSqlDatabase db = database();
    mPath = db.isValid() ? db.databaseName() : QString();
    // The identity is taken now, while the file is the one just opened; no path means nothing to
    // compare later.
    mIdentity = mPath.isEmpty() ? QByteArray() : fileIdentity(mPath);
}

bool StatsConnection::fileReplaced() const
{
    // False when no file was remembered or nothing is open. A file gone from its path gives an
    // empty identity, which differs from a stored non-empty one.
    return !mPath.isEmpty() && database().isValid() && fileIdentity(mPath) != mIdentity;
}

bool StatsConnection::saveCopy(const QString &path, QString &error) const
{
    const QSqlDatabase db = database();
    if (!db.isValid()) {
        error = QStringLiteral("No statistics database is open.");
        return false;
    }
    if (QFileInfo::exists(path)) {
        error = QStringLiteral("The file exists already.");
        return false;
    }
    QSqlQuery vacuum(db);
    // VACUUM INTO reads through the open connection, so it works even after the original file was
    // removed from its path. The target path is bound rather than spliced into the text.
    if (!vacuum.prepare(QStringLiteral("VACUUM INTO ?"))) {
        error = vacuum.lastError().text();
        return false;
    }
    vacuum.addBindValue(path);
    if (!vacuum.exec()) {
        error = vacuum.lastError().text();
        // The partly written target is removed; the existence check above guarantees it was not a
        // file that was there before.
        QFile::remove(path);
        return false;
    }
    // Load history is nobody else's business.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}
