#pragma once

#include "core/cluster/servertime.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QTimer>

// One device as a window on a shared database shows it.
struct DeviceLiveState
{
    qint32 deviceId = 0;
    QString group;
    // The collector holding the device's shard now; empty: no collector.
    QString collector;
    QDateTime lastSample; // invalid: never sampled by a collector
    int load = -1;
    QString sampledBy;
    qint64 ageMs = -1; // of the last sample when it was read, by the server's clock
};

// The devices of a shared database as the collectors keep them, followed
// live: it listens for the notifications the collectors' writes send
// (FencedWriter::SamplesChannel), gathers those that arrive close together
// and reads just the devices they name (all of them for "*"). Every
// `refreshMs` it checks the connection and reads every device again, which
// also follows shards changing hands; a lost connection is said once,
// reopened at the next check, subscribed again and read in full.
// Its connection is its own (a listening connection must not be shared).
class LiveView : public QObject
{
    Q_OBJECT

public:
    explicit LiveView(const QSqlDatabase &db, QObject *parent = nullptr);
    ~LiveView() override;

    ServerTime &serverTime() { return mServerTime; }
    void setRefreshMs(int refreshMs) { mRefresh.setInterval(refreshMs); }

    // Subscribes, reads every device and starts the checks.
    bool start();
    // Checks the connection (reconnecting when lost) and reads every device.
    bool refresh();

    const QHash<qint32, DeviceLiveState> &devices() const { return mDevices; }
    bool connected() const { return !mLost; }
    QString error() const { return mError; }

Q_SIGNALS:
    // The devices read again; empty when every device was.
    void devicesChanged(const QList<qint32> &deviceIds);
    void connectionLost(const QString &reason);
    void connectionRestored();

private:
    bool subscribe();
    bool read(const QList<qint32> *only);
    void notified(const QString &name, QSqlDriver::NotificationSource source, const QVariant &payload);
    void readPending();
    bool failed(const QString &reason);

    QSqlDatabase mDb;
    ServerTime mServerTime;
    QHash<qint32, DeviceLiveState> mDevices;
    QList<qint32> mPending;
    bool mPendingAll = false;
    bool mLost = false;
    QString mError;
    QTimer mRefresh;
    QTimer mGather;
};
