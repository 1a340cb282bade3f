/*
 * Holds the named sample intervals, in minutes, that the custom period dialog offers; the table is
 * filled once by LoadIntervalNames.
 */
#include "core/common/intervalnames.h"

namespace {
QList<IntervalName> &table()
{
    // Function-local static shared by both functions; it starts empty.
    static QList<IntervalName> names;
    return names;
}
} // namespace

void LoadIntervalNames()
{
    // A filled table means an earlier call ran, so its contents and order are kept.
    if (!table().isEmpty())
        return;
    // The day-based entries are one minute short of whole days on purpose.
    table() = {
        {QStringLiteral("Every Minute"), 1},     {QStringLiteral("Every 5 Minutes"), 5},
        {QStringLiteral("Every 10 Minutes"), 10}, {QStringLiteral("Every 15 Minutes"), 15},
        {QStringLiteral("Every 30 Minutes"), 30}, {QStringLiteral("Every Hour"), 60},
        {QStringLiteral("Every 2 Hours"), 120},   {QStringLiteral("Every 6 Hours"), 360},
        {QStringLiteral("Every 12 Hours"), 720},  {QStringLiteral("One a Day"), 1439},
        {QStringLiteral("Every 3 Days"), 4319},
    };
}

const QList<IntervalName> &IntervalNames()
{
    return table();
}
