#pragma once

#include "core/cluster/servertime.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

// Who a collector is, as its heartbeat names it.
struct CollectorIdentity
{
    QString id; // unique per run of a collector
    QString host;
    QString version;
    QString group;
};

// What a collector reports with each heartbeat.
struct CollectorFigures
{
    int shardsHeld = 0;
    int devicesHeld = 0;
    double cycleSeconds = 0; // the last poll cycle's length
    int backlog = 0;         // samples waiting to be written
};

// One collector as the heartbeats list it.
struct CollectorStatus
{
    CollectorIdentity identity;
    CollectorFigures figures;
    QDateTime started;
    QDateTime lastRenewal;
    qint64 silentMs = 0; // since its last renewal, on the server's clock
    bool stale = false;  // silent for longer than a lease lasts
};

// A collector's row in the shared Collectors table: written at every lease
// round with the server's now() as its last renewal, removed when the
// collector stops in order.
class CollectorHeartbeat
{
public:
    CollectorHeartbeat(const QSqlDatabase &db, CollectorIdentity identity);

    ServerTime &serverTime() { return mServerTime; }
    bool write(const CollectorFigures &figures);
    bool remove();
    QString error() const { return mError; }

private:
    QSqlDatabase mDb;
    CollectorIdentity mIdentity;
    ServerTime mServerTime;
    QString mError;
};

// Reads the heartbeats: every collector (or those of one group), in the order
// of their ids, each marked stale when it has not renewed for `staleAfterMs`
// by the server's clock. pruneSilent() drops the rows of collectors long gone.
class CollectorRoster
{
public:
    explicit CollectorRoster(const QSqlDatabase &db, ServerTime serverTime = ServerTime());

    bool read(QList<CollectorStatus> &collectors, qint64 staleAfterMs, const QString *group = nullptr);
    bool pruneSilent(qint64 silentMs);
    QString error() const { return mError; }

private:
    QSqlDatabase mDb;
    ServerTime mServerTime;
    QString mError;
};
