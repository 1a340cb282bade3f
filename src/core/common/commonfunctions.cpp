/*
 * Turns durations, sizes, numbers, moments, paths and texts into the strings the program shows,
 * stores or writes, and maps date-times to day serials and back. The helpers stand alone, except
 * that FormatSQLNumber for a date goes through ToDaySerial.
 */
#include "core/common/commonfunctions.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QOperatingSystemVersion>

#include <algorithm>
#include <cmath>

namespace {

// Day 0 of the serial. Example: 1900-01-01 12:00 local gives 2 + 0.5 = 2.5.
const QDate kSerialEpoch(1899, 12, 30);
constexpr double kMsecsPerDay = 86400000.0;

// Fixed decimals with the current locale's decimal separator and no thousands grouping.
QString formatFixed(double value, int decimals)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

} // namespace

QString FormatShortDateTime(const QDateTime &when)
{
    if (!when.isValid())
        return {};
    const QLocale locale;
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(when.time(), QStringLiteral("h:mm AP"));
}

QString FormatDuration(qint32 days, qint32 hours, qint32 minutes, qint32 seconds)
{
    double total = double(days) * 86400.0 + double(hours * 3600 + minutes * 60 + seconds);
    QString result;
    QString separator;
    // Writes a unit only when the remaining total is strictly above it, then keeps the remainder.
    // Example: 90061 seconds gives 1 days, 1 hours, 1 minutes, then 1 seconds.
    const auto step = [&](double unitSeconds, const char *word) {
        if (total > unitSeconds) {
            const double whole = std::floor(total / unitSeconds);
            result += separator + QString::number(qint64(whole)) + QLatin1String(word);
            separator = QStringLiteral(", ");
            total = std::fmod(total, unitSeconds);
        }
    };
    step(86400.0, " days");
    step(3600.0, " hours");
    step(60.0, " minutes");
    if (total > 0)
        result += separator + QString::number(qint64(total)) + QStringLiteral(" seconds");
    return result;
}

QString FormatByteSize(double value, const QString &unit, bool use1024)
{
    const double base = use1024 ? 1024.0 : 1000.0;
    const double a = std::fabs(value);
    struct Step {
        bool holds;
        int power;
        int decimals;
        const char *text;
    };
    // The first row that holds wins, and the thresholds test the absolute value in decimal units
    // whatever the base. Example: 2500000 with base 1024 fails the 9e6 row and passes 1e6, giving
    // 2500000 / 1048576 with two decimals, "2.38 M" plus the unit.
    const Step steps[] = {
        {a >= 1e15, 5, 1, " Peta"},
        {a >= 1e12, 4, 1, " T"},
        {a >= 1e9, 3, 1, " G"},
        {a > 9e6, 2, 0, " M"},
        {a >= 1e6, 2, 2, " M"},
        {a > 50000, 1, 0, " K"},
        {a > 9600, 1, 1, " K"},
        {true, 0, 0, " "},
    };
    for (const Step &s : steps) {
        if (s.holds)
            return formatFixed(value / std::pow(base, s.power), s.decimals) + QLatin1String(s.text) + unit;
    }
    return {};
}

QString FormatSQLNumber(double value)
{
    // Fifteen significant digits in 'g' style, so very large or small values come out in exponent
    // form; any comma becomes a dot.
    return QString::number(value, 'g', 15).replace(QLatin1Char(','), QLatin1Char('.'));
}

QString FormatSQLNumber(const QDateTime &when)
{
    return FormatSQLNumber(ToDaySerial(when));
}

double ToDaySerial(const QDateTime &when)
{
    if (!when.isValid())
        return 0.0;
    // Converted to local time first, so one moment gives the same serial whatever time spec it
    // carries.
    const QDateTime local = when.toLocalTime();
    return double(kSerialEpoch.daysTo(local.date())) + local.time().msecsSinceStartOfDay() / kMsecsPerDay;
}

QDateTime FromDaySerial(double serial)
{
    // 0 stands for the zero date; NaN or an infinity also gives the zero date.
    if (serial == 0.0 || !std::isfinite(serial))
        return {};
    // floor keeps the fraction positive for serials before day 0: -0.25 is day -1 at 18:00.
    const double days = std::floor(serial);
    qint64 msecs = qint64(std::llround((serial - days) * kMsecsPerDay));
    QDate date = kSerialEpoch.addDays(qint64(days));
    // Rounding can reach a whole day, e.g. for a fraction of 0.9999999999; it then becomes
    // midnight of the next day.
    if (msecs >= qint64(kMsecsPerDay)) {
        date = date.addDays(1);
        msecs = 0;
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(msecs)));
}

QString SafeFileName(const QString &text, const QString &defaultText)
{
    QString result = text;
    for (QChar &c : result) {
        // Kept: characters whose upper case lies in A–Z or 0–9, and the marks _ - . @; every other
        // character, blanks and path separators included, becomes _. Example: a/b c gives a_b_c.
        const char16_t upper = c.toUpper().unicode();
        const bool letter = upper >= u'A' && upper <= u'Z';
        const bool digit = upper >= u'0' && upper <= u'9';
        const bool allowed = c == u'_' || c == u'-' || c == u'.' || c == u'@';
        if (!letter && !digit && !allowed)
            c = u'_';
    }
    // Characters are replaced one for one, so only empty input gives an empty result.
    return result.isEmpty() ? defaultText : result;
}

QString FileNameFromPath(const QString &path, bool stripExtension)
{
    QString name = path;
    // Backslashes become slashes first, so both separators count. A colon after the last separator
    // also ends the folder part, so C:log.txt gives log.txt. Stripping cuts at the last dot:
    // archive.tar.gz gives archive.tar.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0)
        name = name.mid(colon + 1);
    if (stripExtension) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            name = name.left(dot);
    }
    return name;
}

QString escapeControlCharacters(const QString &text)
{
    const auto isControl = [](char16_t c) {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
    };
    // Text without control characters is returned as it came, without building a new string.
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (!isControl(code))
            escaped.append(c);
        else if (code == u'\n')
            escaped.append(u"\\n");
        else if (code == u'\r')
            escaped.append(u"\\r");
        else if (code == u'\t')
            escaped.append(u"\\t");
        else if (code <= 0xff)
            escaped.append(QStringLiteral("\\x%1").arg(uint(code), 2, 16, QLatin1Char('0')));
        else
            escaped.append(QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0')));
    }
    return escaped;
}

bool IsWindowsVista()
{
    const auto os = QOperatingSystemVersion::current();
    // Any Windows release reporting major version 6 matches.
    return os.type() == QOperatingSystemVersion::Windows && os.majorVersion() == 6;
}

QString FormatLoad(qint16 load)
{
    // Every negative load gives empty text, not only -1.
    return load < 0 ? QString() : QString::number(load) + QStringLiteral(" %");
}

QString FreeFileName(const QString &path, const QStringList &companionSuffixes)
{
    const QFileInfo info(path);
    const QString folder = info.path();
    const QString base = info.completeBaseName();
    // completeBaseName keeps inner dots: report.v2.pdf splits into report.v2 and .pdf.
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    auto isFree = [&](const QString &name) {
        if (QFileInfo::exists(QDir(folder).filePath(name + suffix)))
            return false;
        for (const QString &companion : companionSuffixes) {
            // Each companion is checked under the same candidate name with its own suffix, e.g.
            // name (2).png beside name (2).pdf.
            if (QFileInfo::exists(QDir(folder).filePath(name + QLatin1Char('.') + companion)))
                return false;
        }
        return true;
    };
    if (isFree(base))
        return path;
    // Counts up from 2 with no upper limit until a name and all its companions are free.
    for (int n = 2;; ++n) {
        const QString name = base + QStringLiteral(" (%1)").arg(n);
        if (isFree(name))
            return QDir(folder).filePath(name + suffix);
    }
}
