#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Formatting helpers shared by the windows, the devices and the SQL statements.

// Duration in words ("1 days, 1 hours, 1 minutes, 1 seconds"); empty for zero or less.
QString FormatDuration(qint32 days, qint32 hours, qint32 minutes, qint32 seconds);

// A moment as the windows show it: the locale's short date, one blank and the
// time on a 12-hour clock ("h:mm AM"); empty for the zero date.
QString FormatShortDateTime(const QDateTime &when);

// A processor load as the windows show it: "37 %", and nothing at all while
// the load is unknown (-1).
QString FormatLoad(qint16 load);

// Short size text with a step letter: 9601 with "bytes" and base 1024 gives "9.4 Kbytes".
QString FormatByteSize(double value, const QString &unit, bool use1024);

// Decimal text with "." as separator whatever the locale; a date is written as
// its day serial.
QString FormatSQLNumber(double value);
QString FormatSQLNumber(const QDateTime &when);

// Day serial of a local date-time: days since 1899-12-30, the fraction being the
// time of day. The zero date (an invalid QDateTime, "never") is 0 and back.
double ToDaySerial(const QDateTime &when);
QDateTime FromDaySerial(double serial);

// Replaces every character that may not stand in a file name by "_"; returns
// `defaultText` when the result is empty.
QString SafeFileName(const QString &text, const QString &defaultText);

// `text` fit for one log line: control characters (line breaks, tabs,
// escape sequences, and the Unicode line and paragraph separators) written as
// "\n", "\r", "\t", "\x1b", "\u2028", so that a device's own texts can
// neither break a line in two nor forge one.
QString escapeControlCharacters(const QString &text);

// Last component of a path ("\" and "/" both separate), optionally without extension.
QString FileNameFromPath(const QString &path, bool stripExtension);

// `path` when no file of that name exists, else the first free name of the
// form "name (2).ext", "name (3).ext"... in the same folder. A file that goes
// with it under the same base name (a page's picture: `companionSuffixes`
// such as "png") must be free as well.
QString FreeFileName(const QString &path, const QStringList &companionSuffixes = {});

// True when the operating system is Windows with major version 6.
bool IsWindowsVista();
