#pragma once

#include "core/storage/statsstore.h"

#include <QList>
#include <QString>

class ShardLeases;

// Writes of a collector that shares its database with others, each carrying
// the epoch of the lease the collector holds for the device's shard, so that a
// collector that was cut off and comes back cannot write over its successor.
//
// - appendSamples() is one statement: samples whose lease is no longer this
//   collector's at that epoch are refused ("stale"); of the rest, a sample
//   whose slot (its time in whole slot lengths since 1970) is not newer than
//   the device's latest written slot is refused too ("duplicate"), so two
//   writers overlapping at a hand-over write one sample per device and slot.
//   The lease rows are locked FOR SHARE while the statement runs: a hand-over
//   waits for it or happens before it, never in between.
// - fence() is for the other writes (device rows, alert state and events):
//   inside the caller's transaction it locks the leases of the devices
//   likewise and gives the devices this collector may write; the lock holds
//   until the transaction ends.
// Samples of one device are written in time order.
//
// Each statement that wrote samples is announced on the notification channel
// SamplesChannel (delivered when the transaction commits): the payload is the
// written devices' ids ("4,17,230"), or "*" for more than NoticeListLimit.
class FencedWriter
{
public:
    static constexpr const char *SamplesChannel = "mirelant_samples";
    static constexpr int NoticeListLimit = 500; // ids; a notification holds under 8000 bytes

    struct Outcome
    {
        int written = 0;
        int stale = 0;     // refused: the lease is another's (or another epoch's)
        int duplicate = 0; // refused: the device's slot was written already
    };

    FencedWriter(ShardLeases &leases, qint64 slotSeconds);

    bool appendSamples(const QList<LoadSample> &samples, Outcome &outcome);
    bool fence(const QList<qint32> &deviceIds, QList<qint32> &allowed);
    QString error() const { return mError; }

private:
    bool appendRound(const QList<LoadSample> &samples, Outcome &outcome);
    bool notify(const QString &devices);
    bool fail(const class QSqlQuery &query);
    bool fail(const QString &message);

    ShardLeases &mLeases;
    qint64 mSlotSeconds;
    QString mError;
    std::pair<QDate, QDate> mCovered; // days known to have their partition
};
