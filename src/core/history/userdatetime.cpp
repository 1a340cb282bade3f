/*
 * Writes dates with a four-digit-year short date format. Reads typed text by trying candidate
 * formats in turn: a time alone, then a date with a time, then a date alone, then ISO 8601.
 */
#include "core/history/userdatetime.h"

#include <QStringList>

namespace UserDateTime {

namespace {

QString withSeconds(const QString &timeFormat)
{
    if (timeFormat.contains(QLatin1Char('s')))
        return timeFormat;
    QString format = timeFormat;
    // Seconds go after the last "mm", so "h:mm AP" becomes "h:mm:ss AP"; a format without "mm"
    // stays as it is.
    const qsizetype minutes = format.lastIndexOf(QLatin1String("mm"));
    if (minutes >= 0)
        format.insert(minutes + 2, QStringLiteral(":ss"));
    return format;
}

QStringList timeFormats(const QLocale &locale)
{
    const QString shortTime = locale.timeFormat(QLocale::ShortFormat);
    // The 24-hour forms come last, so a locale with a 12-hour short time still reads "14:00".
    return {shortTime, withSeconds(shortTime), QStringLiteral("H:mm"), QStringLiteral("H:mm:ss")};
}

QStringList dateFormats(const QLocale &locale)
{
    return {ShortDateFormat(locale), locale.dateFormat(QLocale::ShortFormat), locale.dateFormat(QLocale::LongFormat),
            QStringLiteral("yyyy-MM-dd")};
}

} // namespace

QString ShortDateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // Only a two-digit year is widened: "dd/MM/yy" becomes "dd/MM/yyyy".
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

QString FormatShort(const QDateTime &when, const QLocale &locale)
{
    return locale.toString(when.date(), ShortDateFormat(locale)) + QLatin1Char(' ')
        + locale.toString(when.time(), QLocale::ShortFormat);
}

std::optional<QDateTime> Parse(const QString &text, const QLocale &locale, const QDate &today)
{
    // Collapsing blanks lets "24/05/2026   14:00" match the single blank that joins the date and
    // time formats.
    const QString typed = text.simplified();
    if (typed.isEmpty())
        return std::nullopt;
    for (const QString &timeFormat : timeFormats(locale)) {
        const QTime time = locale.toTime(typed, timeFormat);
        if (time.isValid())
            return QDateTime(today, time);
    }
    for (const QString &dateFormat : dateFormats(locale)) {
        for (const QString &timeFormat : timeFormats(locale)) {
            const QDateTime when = locale.toDateTime(typed, dateFormat + QLatin1Char(' ') + timeFormat);
            if (when.isValid())
                return when;
        }
        const QDate date = locale.toDate(typed, dateFormat);
        if (date.isValid())
            return QDateTime(date, QTime(0, 0));
    }
    const QDateTime iso = QDateTime::fromString(typed, Qt::ISODate);
    // An ISO time with an offset is moved into local time, like the other results.
    if (iso.isValid())
        return iso.toLocalTime();
    return std::nullopt;
}

} // namespace UserDateTime
