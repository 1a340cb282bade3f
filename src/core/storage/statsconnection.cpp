#include "core/storage/statsconnection.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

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
    return QByteArray::number(qulonglong(info.st_dev)) + ':' + QByteArray::number(qulonglong(info.st_ino));
#else
    const QFileInfo info(path);
    if (!info.exists())
        return {};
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

void StatsConnection::rememberFile()
{
    const QSqlDatabase db = database();
    mPath = db.isValid() ? db.databaseName() : QString();
    mIdentity = mPath.isEmpty() ? QByteArray() : fileIdentity(mPath);
}

bool StatsConnection::fileReplaced() const
{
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
    if (!vacuum.prepare(QStringLiteral("VACUUM INTO ?"))) {
        error = vacuum.lastError().text();
        return false;
    }
    vacuum.addBindValue(path);
    if (!vacuum.exec()) {
        error = vacuum.lastError().text();
        QFile::remove(path);
        return false;
    }
    // Load history is nobody else's business.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}
