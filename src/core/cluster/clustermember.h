#pragma once

#include "core/cluster/collectorheartbeat.h"
#include "core/cluster/shardleases.h"

#include <QObject>
#include <QTimer>

// One collector's part in a shared database: every third of a lease's life it
// writes its heartbeat, renews its leases and evens out its share of the
// group's shards among the live collectors (ShardBalance); between rounds it
// stops using each lease at its local deadline. It says once when the
// database is lost (polling goes on until the deadlines) and when it is back.
//
// The collector polls a device only while mayPoll() says so, and writes
// through a FencedWriter on the same leases.
class ClusterMember : public QObject
{
    Q_OBJECT

public:
    // A collector above its fair share by more than this many shards gives
    // the rest back.
    static constexpr int DefaultThreshold = 4;

    ClusterMember(const QSqlDatabase &db, const CollectorIdentity &identity, LeaseTerms terms = {},
                  ShardLeases::SteadyClock steady = {}, QObject *parent = nullptr);
    ~ClusterMember() override;

    ShardLeases &leases() { return mLeases; }
    const ShardLeases &leases() const { return mLeases; }
    // Shifts the server's now for every statement of this member (tests).
    void setServerOffsetMs(qint64 offsetMs);
    void setThreshold(int threshold) { mThreshold = threshold; }
    void setFigures(int devicesHeld, double cycleSeconds, int backlog);

    // Runs the first round now and the next ones on a timer (and drops the
    // heartbeats of collectors silent for a day).
    void start();
    // Stops the rounds, gives every lease back and removes the heartbeat.
    void stop();
    // One round: heartbeat, renewal, balance. False when the database failed.
    bool round();
    // Drops the leases whose deadline passed (the timer does it on time).
    void expireLeases();
    // A write on the member's connection failed with `reason`: the
    // connection counts as lost (said once) and the next round opens it again.
    void connectionFailed(const QString &reason) { failed(reason); }

    bool mayPoll(qint64 deviceId) const { return mLeases.ownsDevice(deviceId); }
    bool databaseLost() const { return mLost; }
    QString lastError() const { return mLastError; }

Q_SIGNALS:
    // The set of shards this collector may poll changed.
    void shardsChanged();
    void databaseFailed(const QString &reason);
    void databaseRestored();

private:
    // Reconnects when needed, renews, balances and writes the heartbeat.
    bool exchange(QString &error);
    bool balance(QString &error);
    void failed(const QString &reason);
    void armDeadline();

    ShardLeases mLeases;
    CollectorHeartbeat mHeartbeat;
    CollectorRoster mRoster;
    CollectorFigures mFigures;
    int mThreshold = DefaultThreshold;
    bool mLost = false;
    QString mLastError;
    QTimer mRounds;
    QTimer mDeadline;
};
