#pragma once

#include <QDateTime>
#include <QList>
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
// The graph's range read for one device, in time order.
QString historyStatement(qint64 netDeviceId, const QDateTime &start, const QDateTime &end);

struct Sample
{
    QDateTime when;
    qint16 load = 0;
};

// Runs the range read; false when the statement failed.
bool readHistory(const QSqlDatabase &db, qint64 netDeviceId, const QDateTime &start, const QDateTime &end,
                 QList<Sample> &samples);

} // namespace StatsDatabase
