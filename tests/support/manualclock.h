#pragma once

#include "core/common/clock.h"

#include <QDateTime>

// A clock that stands still until told to move.
class ManualClock : public Clock
{
public:
    explicit ManualClock(const QDateTime &start);

    void set(const QDateTime &when);
    void advanceSeconds(qint64 seconds);

    // Installs a ManualClock starting at `start` and returns it (owned by Clock).
    static ManualClock *installNew(const QDateTime &start);

protected:
    QDateTime currentDateTime() const override;
    QDateTime currentDateTimeUtc() const override;

private:
    QDateTime mNow;
    // mNow in UTC, converted once per move of the clock.
    QDateTime mNowUtc;
};
