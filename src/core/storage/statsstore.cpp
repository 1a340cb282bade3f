/*
 * Runs the statistics database behind StatsStore: the base class issues the statements both
 * engines share, hands device rows and transactions to a DeviceStore and alerts to an AlertStore,
 * and calls the virtual insertSamples, prepareSpan and followKeptIds that the SQLite and
 * PostgreSQL subclasses fill in. openStatsStore creates the named Qt connection, chooses the
 * engine from the name, then connects and checks it. It hands the connection to a store whose
 * destructor closes and removes it. mInTransaction records whether a begin() is open, which
 * decides whether appendSamples prepares days and opens a transaction itself.
 */
#include "core/storage/statsstore.h"

#include "core/common/commonfunctions.h"
#include "core/storage/databasename.h"
#include "core/storage/devicestore.h"
#include "core/storage/pgschema.h"
#include "core/storage/statsdatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>

namespace {

// The embedded engine: the design's file. Samples go through one prepared
// insert each, in the caller's transaction (an in-process engine has no
// round trip to save).
class SqliteStatsStore final : public StatsStore
{
public:
    explicit SqliteStatsStore(const QSqlDatabase &db)
        : StatsStore(db)
    {
    }

protected:
    // The statement is prepared once and rebound for each sample, with times stored as ToDaySerial
    // values. The first refused sample ends the loop with false, and whoever opened the
    // surrounding transaction rolls back the rows already inserted.
    bool insertSamples(const QList<LoadSample> &samples) override
    {
        QSqlQuery insert(mDb);
        if (!insert.prepare(QStringLiteral("INSERT INTO CPULoad (NetDeviceID, Load, DateTime) VALUES (?, ?, ?)")))
            return fail(insert.lastError());
        for (const LoadSample &sample : samples) {
            insert.bindValue(0, sample.deviceId);
            insert.bindValue(1, sample.load);
            insert.bindValue(2, ToDaySerial(sample.when));
            if (!insert.exec())
                return fail(insert.lastError());
        }
        return true;
    }
};

// A database on a PostgreSQL server. A batch of samples is one statement:
// three arrays unnested into rows, so a cycle's samples cost one round trip
// (before it, the day partitions its times need).
class PostgresStatsStore final : public StatsStore
{
public:
    explicit PostgresStatsStore(const QSqlDatabase &db)
        : StatsStore(db)
    {
    }

protected:
    bool insertSamples(const QList<LoadSample> &samples) override
    {
        QSqlError error;
        // On false, the QSqlError that insertSampleArrays filled becomes error().
        return insertSampleArrays(mDb, samples, error) || fail(error);
    }

    // A day without its partition would fill the default partition: the
    // partitions of the days are made first, each in a transaction of its own.
    bool prepareSpan(const QDateTime &from, const QDateTime &to) override
    {
        // Partitions are per UTC day, so the local times are converted first; a span from 23:30 to
        // 00:30 UTC needs two days.
        const QDate first = from.toUTC().date(), last = to.toUTC().date();
        // Days already covered make no server call: with 1–5 May covered, a batch for 3–4 May
        // returns at once.
        if (mCovered.first.isValid() && first >= mCovered.first && last <= mCovered.second)
            return true;
        QString error;
        if (!PgSchema::ensurePartitions(mDb, first, last, &error))
            return fail(error);
        // The range grows only when the new days overlap or touch it, so it stays one unbroken
        // run: 1–5 May plus 6–8 gives 1–8, while 10–12 replaces it, since the days between were
        // never made.
        if (!mCovered.first.isValid() || last < mCovered.first.addDays(-1) || first > mCovered.second.addDays(1))
            mCovered = {first, last};
        else
            mCovered = {std::min(first, mCovered.first), std::max(last, mCovered.second)};
        return true;
    }

    bool followKeptIds() override
    {
        QSqlQuery query(mDb);
        // After rows went in under explicit ids, the serial sequence is set to the highest id, or
        // to 1 on an empty table, so new rows draw ids past the kept ones.
        return query.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('netdevices', 'netdeviceid'), "
                                         "GREATEST((SELECT MAX(NetDeviceID) FROM NetDevices), 1))"))
               || fail(query.lastError());
    }

private:
    std::pair<QDate, QDate> mCovered; // days known to have their partition
};

// Sets *error only when the caller passed one; the constant false lets it end a return statement.
bool openFailure(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

StatsStore::StatsStore(const QSqlDatabase &db)
    : mDb(db)
    , mDialect(SqlDialect::of(db))
    , mRows(std::make_unique<DeviceStore>(db))
    , mAlerts(std::make_unique<AlertStore>(db))
{
}

// The child stores are released first, then this handle is closed and reset, because Qt's
// removeDatabase expects no QSqlDatabase handle to the connection to remain in use.
StatsStore::~StatsStore()
{
    mRows.reset();
    mAlerts.reset();
    const QString name = mDb.connectionName();
    mDb.close();
    mDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

bool StatsStore::fail(const QSqlError &error)
{
    // An empty driver text is replaced, so error() is never empty after a failure.
    return fail(error.text().trimmed().isEmpty() ? QStringLiteral("The statistics database refused the statement.")
                                                 : error.text());
}

bool StatsStore::fail(const QString &message)
{
    mError = message;
    return false;
}

bool StatsStore::readRows(QList<NetDeviceRow> &rows)
{
    return mRows->readRows(rows) || fail(mRows->error());
}

bool StatsStore::writeRow(const NetDeviceRow &row, qint32 &id)
{
    return mRows->writeRow(row, id) || fail(mRows->error());
}

// followKeptIds runs only after the insert succeeded; the SQLite engine inherits the version that
// just returns true.
bool StatsStore::addRowKeepingId(const NetDeviceRow &row)
{
    if (!mRows->addRowKeepingId(row))
        return fail(mRows->error());
    return followKeptIds();
}

bool StatsStore::deleteRow(qint32 id)
{
    return mRows->deleteRow(id) || fail(mRows->error());
}

bool StatsStore::countOf(const QString &statement, qint64 &count)
{
    QSqlQuery query(mDb);
    query.setForwardOnly(true);
    // An aggregate query returns one row, so a missing row means the statement failed.
    if (!query.exec(statement) || !query.next())
        return fail(query.lastError());
    count = query.value(0).toLongLong();
    return true;
}

qint64 StatsStore::rowCount()
{
    // The -1 stays as the result when the count fails, with the reason in error().
    qint64 count = -1;
    countOf(QStringLiteral("SELECT COUNT(*) FROM NetDevices"), count);
    return count;
}

qint64 StatsStore::sampleCount()
{
    qint64 count = -1;
    countOf(QStringLiteral("SELECT COUNT(*) FROM CPULoad"), count);
    return count;
}

// Inside an open transaction the work just runs and the caller decides. Otherwise failing work is
// rolled back, and successful work is committed, returning commit's result.
bool StatsStore::inOwnTransaction(const std::function<bool()> &work)
{
    if (mInTransaction)
        return work();
    if (!begin())
        return false;
    if (!work()) {
        rollback();
        return false;
    }
    return commit();
}

bool StatsStore::appendSamples(const QList<LoadSample> &samples)
{
    // Outside a transaction the span from the earliest to the latest sample is prepared here.
    // Inside one, the caller must have run prepareSpan beforehand, because partitions are made in
    // transactions of their own.
    if (!mInTransaction && !samples.isEmpty()) {
        const auto [first, last] = std::minmax_element(
            samples.cbegin(), samples.cend(), [](const LoadSample &a, const LoadSample &b) { return a.when < b.when; });
        if (!prepareSpan(first->when, last->when))
            return false;
    }
    return inOwnTransaction([&] { return insertSamples(samples); });
}

bool StatsStore::readSamples(const QDateTime &from, const QDateTime &to, QList<LoadSample> &samples)
{
    QSqlQuery query(mDb);
    query.setForwardOnly(true);
    // Rows are appended to what `samples` already holds; the half-open range lets consecutive
    // windows share a bound without reading a sample twice.
    query.prepare(QStringLiteral("SELECT NetDeviceID, Load, DateTime FROM CPULoad WHERE DateTime >= ? AND DateTime < ? "
                                 "ORDER BY DateTime, NetDeviceID"));
    query.addBindValue(mDialect.time(from));
    query.addBindValue(mDialect.time(to));
    if (!query.exec())
        return fail(query.lastError());
    while (query.next())
        samples.append({query.value(0).toInt(), qint16(query.value(1).toInt()), mDialect.timeFrom(query.value(2))});
    // A driver error during iteration also ends next(), so lastError tells it apart from reaching
    // the last row.
    return !query.lastError().isValid() || fail(query.lastError());
}

bool StatsStore::sampleSpan(QDateTime &first, QDateTime &last)
{
    QSqlQuery query(mDb);
    query.setForwardOnly(true);
    // An empty table still yields one row, of NULLs, so next() succeeds and both times come from
    // NULL values.
    if (!query.exec(QStringLiteral("SELECT MIN(DateTime), MAX(DateTime) FROM CPULoad")) || !query.next())
        return fail(query.lastError());
    first = mDialect.timeFrom(query.value(0));
    last = mDialect.timeFrom(query.value(1));
    return true;
}

LoadHistory::Result StatsStore::readBuckets(qint64 deviceId, const PlotRange &range,
                                            const LoadHistory::Progress &progress)
{
    return LoadHistory::ReadBuckets(mDb, deviceId, range, progress);
}

bool StatsStore::archive(const QDateTime &cutoff)
{
    StatsDatabase::Error error;
    return StatsDatabase::archive(mDb, cutoff, error) || fail(error.description);
}

// Transactions are the device writer's, which the rows go through anyway.
bool StatsStore::begin()
{
    // The flag is set only once DeviceStore opened its transaction, so a failed begin leaves the
    // store out of transaction mode.
    if (!mRows->begin())
        return fail(mRows->error());
    mInTransaction = true;
    return true;
}

bool StatsStore::commit()
{
    // The flag clears before the commit, so even a failed commit leaves the store out of
    // transaction mode.
    mInTransaction = false;
    return mRows->commit() || fail(mRows->error());
}

void StatsStore::rollback()
{
    mInTransaction = false;
    mRows->rollback();
}

bool startServerSession(QSqlDatabase &db, QString *error)
{
    QSqlQuery session(db);
    // The settings run in order, and the first refused one stops with its simplified message. UTC
    // keeps stored times independent of the server's own zone.
    for (const QString &setting :
         {QStringLiteral("SET TIME ZONE 'UTC'"), QStringLiteral("SET client_min_messages = warning")}) {
        if (!session.exec(setting)) {
            if (error)
                *error = session.lastError().text().simplified();
            return false;
        }
    }
    return true;
}

bool connectServerDatabase(QSqlDatabase &db, const QString &uri, QString *error)
{
    const auto failed = [&](const QString &message) {
        if (error)
            *error = message;
        db.close();
        return false;
    };
    QString why;
    // Each step needs the one before: settings from the URI, an open connection, the UTC session,
    // then the schema migration.
    if (!DatabaseName::configure(db, uri, &why))
        return failed(why);
    if (!db.open())
        return failed(QStringLiteral("Cannot connect to ") + uri + QStringLiteral(": ")
                      + db.lastError().text().simplified());
    if (!startServerSession(db, &why))
        return failed(uri + QStringLiteral(": ") + why);
    if (!PgSchema::migrate(db, &why))
        return failed(uri + QStringLiteral(": ") + why);
    // Partitions ahead; without them (a read-only role) samples would
    // land in the default partition until a writer makes them.
    const QDate today = QDateTime::currentDateTimeUtc().date();
    // The result is ignored, so a role that may not create partitions still connects; the range
    // runs from yesterday to DaysAhead days after today.
    PgSchema::ensurePartitions(db, today.addDays(-1), today.addDays(PgSchema::DaysAhead), &why);
    return true;
}

std::unique_ptr<StatsStore> openStatsStore(const QString &name, const QString &connectionName, QString *error)
{
    const bool server = DatabaseName::isServer(name);
    std::unique_ptr<StatsStore> store;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(server ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), connectionName);
        // Reports the message, closes and releases the local handle, then removes the named
        // connection, so a failed open leaves no connection behind.
        const auto drop = [&](const QString &message) {
            openFailure(error, message);
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName);
            return nullptr;
        };
        if (!db.isValid())
            return drop(server ? QStringLiteral("Qt's PostgreSQL driver (QPSQL) is not installed.")
                               : QStringLiteral("Qt's SQLite driver is not installed."));
        if (server) {
            QString why;
            if (!connectServerDatabase(db, name, &why))
                return drop(why);
            store = std::make_unique<PostgresStatsStore>(db);
        } else {
            StatsDatabase::Error fileError;
            db.setDatabaseName(name);
            // The file is checked before opening and its schema after; the message prefers the
            // check's description, else the driver's text.
            if (!StatsDatabase::checkFileBeforeOpen(name, fileError) || !db.open()
                || !StatsDatabase::checkSchema(db, fileError))
                return drop(QStringLiteral("Cannot open ") + name + QStringLiteral(": ")
                            + (fileError.description.isEmpty() ? db.lastError().text() : fileError.description));
            store = std::make_unique<SqliteStatsStore>(db);
            // A refused alert-table creation still returns the store with the reason in error, so
            // a read-only file stays readable.
            if (!store->alerts().ensureTables() && error)
                *error = store->alerts().error(); // a read-only file: readable all the same
        }
    }
    return store;
}
