#pragma once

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

private:
    QString mName;
};
