#pragma once

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QString>

// The statistics database file: its checks, its creation from the template and
// the statements that touch CPULoad as a whole.
namespace StatsDatabase {

// SQLite result codes used for failures found before or after the engine opened the file.
constexpr int ErrorCantOpen = 14;
constexpr int ErrorNotADatabase = 26;

struct Error
{
    int number = 0;
    QString description;
};

// Checks that `path` names a readable file holding the NetDevices and CPULoad
// tables; SQLite opens files lazily, so this is what tells a database from
// anything else. Fills `error` and returns false otherwise.
bool checkFileBeforeOpen(const QString &path, Error &error);
bool checkSchema(const QSqlDatabase &db, Error &error);

// Copies `templatePath` to `path` (deleting `path` first when `overwrite`). The new
// file is readable and writable by its owner only. A file that exists and is not
// overwritten stays as it is; a failed copy leaves no file.
bool createFromTemplate(const QString &templatePath, const QString &path, bool overwrite);

// "Delete From CPULoad Where DateTime < <serial>".
QString archiveStatement(const QDateTime &cutoff);
// Removes the samples older than `cutoff` from `db`: the statement above on a
// file; on a server whole day partitions dropped (and the days ahead made).
bool archive(const QSqlDatabase &db, const QDateTime &cutoff, Error &error);

// The highest known load a device logged on one day, with the first and the
// last time it was logged.
struct DailyPeak
{
    qint16 load = -1;
    QDateTime first;
    QDateTime last;
};
// The peak of every device that logged a known load (0 and up) on `day`,
// local time, by NetDeviceID: one statement with bound day bounds, which
// reads that day's rows through the DateTime index. False, with the
// database's reason in `error`, when the read failed.
bool readDailyPeaks(const QSqlDatabase &db, const QDate &day, QHash<qint32, DailyPeak> &peaks, Error &error);
// Gives an older database the index that covers the history graph's read,
// CPULoad (NetDeviceID, DateTime, Load), in place of the narrower (NetDeviceID,
// DateTime) one it makes redundant. Nothing happens when the index is there. A
// database that cannot take it (a read-only file) keeps working without it:
// false then, with the reason in `error`.
bool ensureGraphIndex(const QSqlDatabase &db, Error &error);
QString graphIndexName();
// Gives an older NetDevices table the columns of the SNMP version and the
// SNMPv3 credential profile (both empty for its devices, which keep the
// program's community-based version). Nothing happens when they are there;
// false with the reason when the file cannot take them (read-only).
bool ensureAccessColumns(const QSqlDatabase &db, Error &error);
// Whether the NetDevices table has those columns.
bool hasAccessColumns(const QSqlDatabase &db);

} // namespace StatsDatabase
