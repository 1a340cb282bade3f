/*
 * Turns option text into checked values and builds the one-line refusal when the text does not
 * fit. Each reader trims the text before checking it but quotes it as written in the refusal, and
 * it writes the error line only when a pointer is given.
 */
#include "core/settings/settingrules.h"

#include <algorithm>

QString NumberRule::expectation() const
{
    const QString range = QStringLiteral("from %1 to %2").arg(low).arg(high);
    // An empty unit gives "a whole number from 1 to 5".
    if (*unit == '\0')
        return QStringLiteral("a whole number ") + range;
    // A unit with a blank, such as "runs a minute", goes in parentheses: "a whole number from 1 to
    // 1000 (runs a minute)".
    if (QLatin1String(unit).contains(QLatin1Char(' ')))
        return QStringLiteral("a whole number ") + range + QStringLiteral(" (") + QLatin1String(unit)
               + QLatin1Char(')');
    return QStringLiteral("a whole number of ") + QLatin1String(unit) + QLatin1Char(' ') + range;
}

qint64 NumberRule::clamp(qint64 value) const
{
    // std::clamp needs low <= high; every rule declared with it has that.
    return std::clamp(value, low, high);
}

namespace SettingRules {

QStringList snmpVersions()
{
    // The first entry is the default that SNMPVersion falls back to.
    return {QStringLiteral("2c"), QStringLiteral("1")};
}

QString refusal(const QString &name, const QString &text, const QString &expectation)
{
    return QStringLiteral("%1 \"%2\" refused: it must be %3.").arg(name, text, expectation);
}

std::optional<qint64> readNumber(const QString &name, const QString &text, const NumberRule &rule, QString *error)
{
    bool ok = false;
    // toLongLong refuses fractions, trailing text and numbers beyond 64 bits.
    const qint64 value = text.trimmed().toLongLong(&ok);
    // " 7 " for SNMPRetries gives 7; "6" is refused, not clamped to 5.
    if (ok && value >= rule.low && value <= rule.high)
        return value;
    if (error)
        *error = refusal(name, text, rule.expectation());
    return std::nullopt;
}

std::optional<QString> readChoice(const QString &name, const QString &text, const QStringList &choices, QString *error)
{
    const QString value = text.trimmed();
    if (choices.contains(value))
        return value;
    if (error) {
        QStringList quoted;
        for (const QString &choice : choices)
            quoted.append(QLatin1Char('"') + choice + QLatin1Char('"'));
        *error = refusal(name, text, QStringLiteral("one of ") + quoted.join(QStringLiteral(", ")));
    }
    return std::nullopt;
}

std::optional<bool> readFlag(const QString &name, const QString &text, QString *error)
{
    // Lowered before comparing, so "YES" and "Off" are accepted.
    const QString value = text.trimmed().toLower();
    for (const char *yes : {"true", "yes", "on", "1"})
        if (value == QLatin1String(yes))
            return true;
    for (const char *no : {"false", "no", "off", "0"})
        if (value == QLatin1String(no))
            return false;
    if (error)
        *error = refusal(name, text, QStringLiteral("true or false"));
    return std::nullopt;
}

} // namespace SettingRules
