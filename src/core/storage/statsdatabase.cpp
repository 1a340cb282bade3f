#include "core/storage/statsdatabase.h"

#include "core/common/commonfunctions.h"
#include "core/storage/pgschema.h"
#include "core/storage/sqldialect.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace StatsDatabase {

namespace {

// These are the columns a file must have to count as a statistics database, compared lower-cased;
// the access columns are absent because ensureAccessColumns() adds them to older files.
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
        // A failure with no native code is reported as 26 (not a database); otherwise the engine's
        // own code is kept.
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
    // Every failure here reports 14 (cannot open); success clears both code and description.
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
                // An empty set means the whole table is absent, for example NetDevices in an
                // unrelated SQLite file, so the message names the table rather than its first
                // column.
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
    // With overwrite, a file that cannot be removed is a failure; without overwrite, an existing
    // file is kept and counts as success.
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
    // A short write or a failed flush removes the partial target, so no truncated database is left
    // behind.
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
    // Used only on the SQLite branch of archive(), where DateTime holds numbers compared against
    // the formatted cut-off.
    return QStringLiteral("Delete From CPULoad Where DateTime < ") + FormatSQLNumber(cutoff);
}

bool archive(const QSqlDatabase &db, const QDateTime &cutoff, Error &error)
{
    if (SqlDialect::of(db).isPostgres()) {
        const QDate today = QDateTime::currentDateTimeUtc().date();
        // On a server, partitions for today and the next DaysAhead UTC days are made first (day D
        // gives D to D+3). Retention runs only if that succeeded, and either failure is reported
        // with code 14.
        if (PgSchema::ensurePartitions(db, today, today.addDays(PgSchema::DaysAhead), &error.description)
            && PgSchema::applyRetention(db, cutoff, &error.description))
            return true;
        error.number = ErrorCantOpen;
        return false;
    }
    QSqlQuery query(db);
    if (query.exec(archiveStatement(cutoff)))
        return true;
    // The native code is converted to a number; a code that is not numeric becomes 0.
    error.number = query.lastError().nativeErrorCode().toInt();
    error.description = query.lastError().text();
    return false;
}

bool readDailyPeaks(const QSqlDatabase &db, const QDate &day, QHash<qint32, DailyPeak> &peaks, Error &error)
{
    // The peak of each device first, then the rows that reached it for
    // their first and last time.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Negative loads are left out of the peak. Joining back on Load = Peak and grouping gives the
    // earliest and latest time of the peak: loads 40 at 09:00, 70 at 10:00 and 70 at 15:00 give
    // peak 70, first 10:00, last 15:00.
    query.prepare(QStringLiteral("SELECT p.NetDeviceID, p.Peak, MIN(c.DateTime), MAX(c.DateTime) "
                                 "FROM (SELECT NetDeviceID, MAX(Load) AS Peak FROM CPULoad "
                                 "WHERE DateTime >= ? AND DateTime < ? AND Load >= 0 GROUP BY NetDeviceID) p "
                                 "JOIN CPULoad c ON c.NetDeviceID = p.NetDeviceID AND c.Load = p.Peak "
                                 "AND c.DateTime >= ? AND c.DateTime < ? "
                                 "GROUP BY p.NetDeviceID, p.Peak"));
    const SqlDialect dialect = SqlDialect::of(db);
    // The bounds are local midnights of `day` and the next day, converted to each engine's stored
    // form.
    const QVariant from = dialect.time(QDateTime(day, QTime(0, 0)));
    const QVariant to = dialect.time(QDateTime(day.addDays(1), QTime(0, 0)));
    // Positional parameters cannot be reused, so the pair is bound twice: once for the inner peak
    // query and once for the join.
    for (const QVariant &bound : {from, to, from, to})
        query.addBindValue(bound);
    if (!query.exec()) {
        error = {query.lastError().nativeErrorCode().toInt(), query.lastError().text()};
        return false;
    }
    while (query.next()) {
        DailyPeak peak;
        peak.load = qint16(query.value(1).toInt());
        peak.first = dialect.timeFrom(query.value(2));
        peak.last = dialect.timeFrom(query.value(3));
        // Each device id appears once in the result; `peaks` is not cleared first, so entries
        // already in it for other ids stay.
        peaks.insert(query.value(0).toInt(), peak);
    }
    return true;
}

bool ensureGraphIndex(const QSqlDatabase &db, Error &error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // sqlite_master is SQLite's catalogue, so this lookup assumes a file database.
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?"));
    query.addBindValue(graphIndexName());
    // A failed lookup falls through to the create, which IF NOT EXISTS keeps harmless when the
    // index does exist.
    if (query.exec() && query.next() && query.value(0).toInt() > 0)
        return true;
    // finish() releases the lookup statement before the transaction begins.
    query.finish();

    QSqlDatabase connection = db;
    // If no transaction can be started, the steps still run, each on its own.
    const bool transaction = connection.transaction();
    const auto fail = [&](const QSqlQuery &failed) {
        error.number = failed.lastError().nativeErrorCode().toInt();
        error.description = failed.lastError().text();
        if (transaction)
            connection.rollback();
        return false;
    };
    QSqlQuery create(db);
    // The wide index is made before the narrow one is dropped. If the create fails, the old index
    // remains, so the graph's read never loses its index.
    if (!create.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS ") + graphIndexName()
                     + QStringLiteral(" ON CPULoad (NetDeviceID, DateTime, Load)")))
        return fail(create);
    QSqlQuery drop(db);
    if (!drop.exec(QStringLiteral("DROP INDEX IF EXISTS CPULoad_Device_DateTime")))
        return fail(drop);
    if (transaction && !connection.commit()) {
        error.description = connection.lastError().text();
        connection.rollback();
        return false;
    }
    return true;
}

namespace {
const QString kSnmpVersionColumn = QStringLiteral("SnmpVersion");
const QString kCredentialProfileColumn = QStringLiteral("CredentialProfile");
const QString kDeviceProfileColumn = QStringLiteral("Profile");

// The columns of the device table. A server folds unquoted names to lower
// case, and Qt's PostgreSQL driver looks a table up by the name as given.
QSqlRecord deviceTableRecord(const QSqlDatabase &db)
{
    const QSqlRecord record = db.record(QStringLiteral("NetDevices"));
    return record.isEmpty() ? db.record(QStringLiteral("netdevices")) : record;
}
} // namespace

bool hasAccessColumns(const QSqlDatabase &db)
{
    const QSqlRecord record = deviceTableRecord(db);
    return record.contains(kSnmpVersionColumn) && record.contains(kCredentialProfileColumn)
           && record.contains(kDeviceProfileColumn);
}

bool ensureAccessColumns(const QSqlDatabase &db, Error &error)
{
    const QSqlRecord record = deviceTableRecord(db);
    // Each missing column is added by its own statement without a transaction. Columns added
    // before a failure stay, and a later call adds only the rest.
    for (const QString &column : {kSnmpVersionColumn, kCredentialProfileColumn, kDeviceProfileColumn}) {
        if (record.contains(column))
            continue;
        QSqlQuery alter(db);
        // The column names are the fixed constants above, never outside text.
        if (!alter.exec(QStringLiteral("ALTER TABLE NetDevices ADD COLUMN ") + column + QStringLiteral(" TEXT"))) {
            error.number = alter.lastError().nativeErrorCode().toInt();
            error.description = alter.lastError().text();
            return false;
        }
    }
    return true;
}

QString graphIndexName()
{
    // ensureGraphIndex() looks up and creates this name but drops only the older fixed name, so a
    // different name here would leave an earlier wide index in place beside the new one.
    return QStringLiteral("CPULoad_Device_DateTime_Load");
}

} // namespace StatsDatabase
