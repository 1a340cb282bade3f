#pragma once

#include <QString>

// The one-writer rule of a statistics database file: whoever writes the file
// holds an advisory lock (flock) on a file beside it, "<database>.writer",
// which names the holder in its text: program, process id, host and since
// when. The lock belongs to the open file description, so it goes with its
// holder however that ends (exit, crash, SIGKILL); the text left behind by a
// holder that died is only read while somebody holds the lock, so a stale
// text never keeps anyone out.
//
// acquire() either takes the lock or says who holds it; release() (and the
// destructor) gives it back. One object holds at most one lock.
class WriterLock
{
public:
    WriterLock() = default;
    ~WriterLock();
    WriterLock(const WriterLock &) = delete;
    WriterLock &operator=(const WriterLock &) = delete;

    enum class Result {
        Acquired,
        // Another process holds it: holder() says who.
        Held,
        // The lock file cannot be made or locked (a read-only folder, a file
        // system without locks): nobody can hold it there.
        Unavailable,
    };
    Result acquire(const QString &databasePath);
    void release();

    bool held() const { return mFd >= 0; }
    // The path of the database whose lock is held; empty when none is.
    QString databasePath() const { return mDatabasePath; }
    // After Held: "mirelant-collector (process 4711 on host1, since
    // 2026-05-04 09:00:00)". After Unavailable: the system's reason.
    QString holder() const { return mHolder; }

    // "<database>.writer".
    static QString lockPath(const QString &databasePath);

private:
    int mFd = -1;
    QString mDatabasePath;
    QString mHolder;
};
