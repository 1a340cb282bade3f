#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The one place that says which values an option takes. Every reader of
// options -- the per-user settings store, the collector's command line and
// its configuration file -- checks a value here, so a value is refused the
// same way wherever it was written.
//
// - A number is a whole decimal number, blanks around it allowed, inside the
//   rule's range. Anything else (text, a fraction, a number too large for any
//   integer type, a number outside the range) is refused; nothing is clamped
//   or cut to fit, and text is never silently read as the default.
// - A choice is one of a fixed list of texts (compared after trimming).
// - A refusal is one line that names where the value came from, the value as
//   written and what was expected:
//     SNMP Timeout "2147483647" refused: it must be a whole number of
//     milliseconds from 100 to 5000.
//   The caller adds what it does instead (keeps the default, refuses to
//   start, keeps the stored retention).
struct NumberRule
{
    qint64 low = 0;
    qint64 high = 0;
    const char *unit = ""; // plural noun ("seconds"), or "" for a bare count

    // "a whole number of seconds from 30 to 7200"
    QString expectation() const;
    qint64 clamp(qint64 value) const;
};

namespace SettingRules {

// The ranges of the numeric options (the setters clamp into the same ranges).
inline constexpr NumberRule PollInterval{30, 7200, "seconds"};
// The upper bound is what the 16-bit field holds (about nine hours).
inline constexpr NumberRule ReDiscoveryInterval{60, 32767, "seconds"};
inline constexpr NumberRule StatSyncInterval{1, 30, "minutes"};
inline constexpr NumberRule MIBTableRefreshRate{30, 7200, "seconds"};
inline constexpr NumberRule StatRetention{1, 1825, "days"};
inline constexpr NumberRule SNMPTimeout{100, 5000, "milliseconds"};
inline constexpr NumberRule SNMPRetries{1, 5, ""};
inline constexpr NumberRule SNMPPort{1, 65535, ""};
// A day at most, so that the time-out in milliseconds always fits a timer.
inline constexpr NumberRule AlertCommandTimeout{1, 86400, "seconds"};
inline constexpr NumberRule AlertCommandRate{1, 1000, "runs a minute"};

// The SNMP versions an agent can be spoken to in ("2c" first: the default).
QStringList snmpVersions();

// The refusal line for `text` given as `name` (see above).
QString refusal(const QString &name, const QString &text, const QString &expectation);

// `text` as a number in `rule`, or none with the refusal line in `error`.
std::optional<qint64> readNumber(const QString &name, const QString &text, const NumberRule &rule, QString *error);
// `text` trimmed when it is one of `choices`, or none with the refusal line in `error`.
std::optional<QString> readChoice(const QString &name, const QString &text, const QStringList &choices, QString *error);
// "true"/"yes"/"on"/"1" or "false"/"no"/"off"/"0", or none with the refusal line in `error`.
std::optional<bool> readFlag(const QString &name, const QString &text, QString *error);

} // namespace SettingRules
