#include "core/storage/statsdatabase.h"

#include "core/common/commonfunctions.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace StatsDatabase {

namespace {

const QStringList kNetDevicesColumns = {
    QStringLiteral("NetDeviceID"), QStringLiteral("DeviceType"), QStringLiteral("IP"),
    QStringLiteral("Community"),   QStringLiteral("SysObjectID"), QStringLiteral("SysName"),
    QStringLiteral("SysDescr"),    QStringLiteral("SysContact"),  QStringLiteral("SysLocation"),
    QStringLiteral("LastBoot"),    QStringLiteral("Processors"),  QStringLiteral("Vendor"),
};
const QStringList kCPULoadColumns = {
    QStringLiteral("NetDeviceID"), QStringLiteral("Load"), QStringLiteral("DateTime"),
};

// Lists the columns of `table`; an empty set when the table is missing or the
// file is no SQLite database at all (then `error` says why).
bool tableColumns(const QSqlDatabase &db, const QString &table, QSet<QString> &columns, Error &error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("PRAGMA table_info(") + table + QStringLiteral(")"))) {
        const QString native = query.lastError().nativeErrorCode();
        error.number = native.isEmpty() ? ErrorNotADatabase : native.toInt();
        error.description = query.lastError().databaseText();
        if (error.description.isEmpty())
            error.description = query.lastError().text();
        return false;
    }
    while (query.next())
        columns.insert(query.value(1).toString().toLower());
    return true;
}

} // namespace

bool checkFileBeforeOpen(const QString &path, Error &error)
{
    const QFileInfo info(path);
    error.number = ErrorCantOpen;
    if (!info.exists()) {
        error.description = QStringLiteral("The file does not exist.");
        return false;
    }
    if (info.isDir()) {
        error.description = QStringLiteral("The path names a folder, not a database file.");
        return false;
    }
    if (!info.isReadable()) {
        error.description = QStringLiteral("Permission denied: the file cannot be read.");
        return false;
    }
    error = {};
    return true;
}

bool checkSchema(const QSqlDatabase &db, Error &error)
{
    const std::pair<QString, const QStringList *> tables[] = {
        {QStringLiteral("NetDevices"), &kNetDevicesColumns},
        {QStringLiteral("CPULoad"), &kCPULoadColumns},
    };
    for (const auto &[table, required] : tables) {
        QSet<QString> columns;
        if (!tableColumns(db, table, columns, error))
            return false;
        for (const QString &column : *required) {
            if (!columns.contains(column.toLower())) {
                error.number = ErrorNotADatabase;
                error.description = columns.isEmpty()
                    ? QStringLiteral("The file is not a Mirelant statistics database (table %1 is missing).").arg(table)
                    : QStringLiteral("The file is not a Mirelant statistics database (column %1.%2 is missing).")
                          .arg(table, column);
                return false;
            }
        }
    }
    return true;
}

bool createFromTemplate(const QString &templatePath, const QString &path, bool overwrite)
{
    if (overwrite && QFileInfo::exists(path) && !QFile::remove(path))
        return false;
    if (QFileInfo::exists(path))
        return true;
    QFile source(templatePath);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = source.readAll();
    QFile target(path);
    // Created with owner-only permissions from the start: load history is nobody else's business.
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    const bool written = target.write(content) == content.size() && target.flush();
    target.close();
    if (!written) {
        target.remove();
        return false;
    }
    return true;
}

QString archiveStatement(const QDateTime &cutoff)
{
    return QStringLiteral("Delete From CPULoad Where DateTime < ") + FormatSQLNumber(cutoff);
}

QString historyStatement(qint64 netDeviceId, const QDateTime &start, const QDateTime &end)
{
    return QStringLiteral("Select * From CPULoad ") + QStringLiteral(" Where NetDeviceID = ")
        + QString::number(netDeviceId) + QStringLiteral(" AND DateTime >= ") + FormatSQLNumber(start)
        + QStringLiteral(" AND DateTime <= ") + FormatSQLNumber(end) + QStringLiteral(" Order By DateTime");
}

bool readHistory(const QSqlDatabase &db, qint64 netDeviceId, const QDateTime &start, const QDateTime &end,
                 QList<Sample> &samples)
{
    samples.clear();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(historyStatement(netDeviceId, start, end)))
        return false;
    const int dateColumn = query.record().indexOf(QStringLiteral("DateTime"));
    const int loadColumn = query.record().indexOf(QStringLiteral("Load"));
    while (query.next())
        samples.append({FromDaySerial(query.value(dateColumn).toDouble()), qint16(query.value(loadColumn).toInt())});
    return true;
}

} // namespace StatsDatabase
