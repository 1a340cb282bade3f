#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

// Dates and times as the user reads and types them: the locale's short date and
// short time. A two-digit year in the locale's short date would not survive a
// round trip (Qt reads "26" as 1926), so the year is always written and read
// with four digits.
namespace UserDateTime {

// The locale's short date format with a four-digit year.
QString ShortDateFormat(const QLocale &locale);

// Short date, one blank, short time ("24/05/2026 14:00").
QString FormatShort(const QDateTime &when, const QLocale &locale);

// Reads a date and time the user typed: the short form written by FormatShort
// (with or without seconds), the locale's long forms, or ISO 8601. A time alone
// is taken on `today`; a date alone at 00:00. Nothing when the text is no date.
std::optional<QDateTime> Parse(const QString &text, const QLocale &locale, const QDate &today);

} // namespace UserDateTime
