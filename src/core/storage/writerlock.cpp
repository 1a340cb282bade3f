/*
 * Keeps one writer per database file with an exclusive, non-blocking flock on a sibling
 * "<database>.writer" file. acquire() takes the lock and writes the holder's program, pid, host
 * and start time into the file. When another process holds the lock, acquire() instead reads that
 * text back and turns it into a sentence for holder(). release() empties the text before dropping
 * the lock; the destructor and the start of acquire() both call it.
 */
#include "core/storage/writerlock.h"

#include "core/common/clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// Reads from offset 0 with pread, so the descriptor's file position does not matter, and goes on
// until end of file or an error. It stops appending once more than 16 KiB is gathered, so at most
// 17 KiB comes back.
QByteArray readAll(int fd)
{
    QByteArray text;
    char buffer[1024];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got <= 0 || text.size() > 16 * 1024)
            break;
        text.append(buffer, got);
        offset += got;
    }
    return text;
}

// The holder as its lock file names it.
QString describeHolder(const QByteArray &text)
{
    QHash<QString, QString> fields;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Only lines with a non-empty key before the first '=' count, and a repeated key keeps its
        // last value.
        if (equals > 0)
            fields.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)).simplified());
    }
    // An empty or pid-less text means the holder has taken the lock but not yet written its text,
    // since acquire() writes only after flock succeeds.
    if (fields.value(QStringLiteral("pid")).isEmpty())
        return QStringLiteral("another program (it has not said who it is yet)");
    return QStringLiteral("%1 (process %2 on %3, since %4)")
        .arg(fields.value(QStringLiteral("program")), fields.value(QStringLiteral("pid")),
             fields.value(QStringLiteral("host")), fields.value(QStringLiteral("since")));
}
#endif

} // namespace

WriterLock::~WriterLock()
{
    release();
}

QString WriterLock::lockPath(const QString &databasePath)
{
    const QFileInfo info(databasePath);
    const QString canonical = info.canonicalFilePath();
    // A database that does not exist yet has no canonical path, so the absolute one is used; for
    // /data/stats.db that gives /data/stats.db.writer.
    return (canonical.isEmpty() ? info.absoluteFilePath() : canonical) + QStringLiteral(".writer");
}

WriterLock::Result WriterLock::acquire(const QString &databasePath)
{
    release();
    mHolder.clear();
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(lockPath(databasePath));
    // Not through a link: the lock file sits in the database's folder, which
    // others may be able to write to.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        mHolder = QString::fromLocal8Bit(std::strerror(errno));
        return Result::Unavailable;
    }
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; any other
    // failure means locking is not possible here.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            mHolder = describeHolder(readAll(fd));
        else
            mHolder = QString::fromLocal8Bit(std::strerror(error));
        ::close(fd);
        return error == EWOULDBLOCK ? Result::Held : Result::Unavailable;
    }
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QByteArray text =
        QStringLiteral("program=%1\npid=%2\nhost=%3\nsince=%4\n")
            .arg(program.isEmpty() ? QStringLiteral("Mirelant") : program)
            .arg(QCoreApplication::applicationPid())
            .arg(QHostInfo::localHostName(), Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
            .toUtf8();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size()) {
        // The lock holds all the same; only the name of its holder is missing.
    }
    mFd = fd;
    mDatabasePath = databasePath;
    return Result::Acquired;
#else
    Q_UNUSED(databasePath);
    mHolder = QStringLiteral("no file locks on this system");
    return Result::Unavailable;
#endif
}

void WriterLock::release()
{
#ifdef Q_OS_UNIX
    if (mFd >= 0) {
        // The text goes before the lock does, so the next holder's text is never cut.
        if (::ftruncate(mFd, 0) != 0) {
        }
        ::flock(mFd, LOCK_UN);
        ::close(mFd);
    }
#endif
    mFd = -1;
    mDatabasePath.clear();
}
