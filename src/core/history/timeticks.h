#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

// Labels of a time axis placed on round times: whole minutes, hours, midnights,
// Mondays or first days of months, whichever step keeps the labels between
// `begin` and `end` at no more than `maxLabels`. Times of day read "14:00" (a
// midnight reads as its date, "3 May", so several days stay apart); days read
// "3 May"; months "May", or "May 2026" when the range spans two years.
namespace TimeTicks {

struct Tick
{
    QDateTime when;
    QString label;
};

QList<Tick> For(const QDateTime &begin, const QDateTime &end, int maxLabels, const QLocale &locale);

} // namespace TimeTicks
