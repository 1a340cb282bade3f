#pragma once

#include <QList>
#include <QString>

// A named sample interval offered by the custom period dialog.
struct IntervalName
{
    QString Name;
    qint16 Minutes = 0;
};

// Fills the interval table once at start-up; later calls change nothing.
void LoadIntervalNames();

// The interval table in its fixed order (empty until LoadIntervalNames ran).
const QList<IntervalName> &IntervalNames();
