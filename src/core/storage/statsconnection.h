#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

// The statistics database connection the device collection writes through:
// a named Qt SQL connection that is either open or absent. database() hands
// out the open connection, or an invalid handle while none is open, so that
// callers never write to a closed or half-opened file. The owner (the
// application object) opens and closes it; readers only ask for it.
class StatsConnection
{
public:
    // `name` is the Qt SQL connection name; one object per name.
    explicit StatsConnection(QString name);
    ~StatsConnection();
    StatsConnection(const StatsConnection &) = delete;
    StatsConnection &operator=(const StatsConnection &) = delete;

    QString name() const { return mName; }
    // The open connection, or an invalid handle when none is open.
    QSqlDatabase database() const;
    // The connection object (created on first use), open or not.
    QSqlDatabase handle() const;
    // Closes the connection if it is open; the connection name stays registered.
    void close() const;

    // Notes which file the open connection uses, so that a file deleted or
    // replaced behind the program's back can be told later.
    void rememberFile();
    // True when the remembered file is gone from its path or another file took its place.
    bool fileReplaced() const;
    // Writes the whole open database into a new file at `path` (which must not
    // exist) through the open connection; works while the original file is gone.
    bool saveCopy(const QString &path, QString &error) const;

private:
    QString mName;
    QString mPath;
    QByteArray mIdentity;
};
