/*
 * Runs the statistics database's reads and writes for network devices: NetDevices rows and CPULoad
 * samples, on SQLite or PostgreSQL as SqlDialect tells. A DeviceStore keeps its prepared
 * statements for its lifetime, cached by statement shape, and prepare skips re-preparing a query
 * that already holds the same text, so a batch reuses them. Callers open a transaction with begin
 * and may wrap each write in guarded, whose savepoint helpers mark the batch lost when the engine
 * drops it. The batch ends with commit or rollback. Every failure passes through fail, which keeps
 * a readable message and whether it was a SQLite lock.
 */
#include "core/storage/devicestore.h"

#include "core/common/commonfunctions.h"
#include "core/storage/netdevicerow.h"
#include "core/storage/statsdatabase.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

#include <cstdlib>
#include <limits>

namespace {

// Text columns keep one trailing blank so they are never empty; loading trims it.
QString padded(const QString &text)
{
    // Example: a SysName of sw1 is stored as "sw1 ", and readRows trims it back to sw1.
    return text + QLatin1Char(' ');
}

// The order here must match the order of values that rowValues builds, with Processors between
// LastBoot and Vendor in both.
const QStringList kRowColumns = {
    QStringLiteral("DeviceType"), QStringLiteral("IP"),         QStringLiteral("Community"),
    QStringLiteral("SysObjectID"), QStringLiteral("SysName"),   QStringLiteral("SysDescr"),
    QStringLiteral("SysContact"), QStringLiteral("SysLocation"), QStringLiteral("LastBoot"),
    QStringLiteral("Processors"), QStringLiteral("Vendor"),
};

// Processors is left out when the row has no value for it, so an update keeps the stored count
// instead of writing NULL; the three access columns are added only when the table has them.
QStringList rowColumns(bool withProcessors, bool withAccess)
{
    QStringList columns = kRowColumns;
    if (!withProcessors)
        columns.removeAll(QStringLiteral("Processors"));
    if (withAccess)
        columns << QStringLiteral("SnmpVersion") << QStringLiteral("CredentialProfile") << QStringLiteral("Profile");
    return columns;
}

// An empty text as NULL: the rows of older databases hold NULL there and
// stay as they are while the device keeps the program's version.
QVariant textOrNull(const QString &text)
{
    // A null QVariant typed as QString, so the driver binds a NULL text rather than an empty one.
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

// The stored form of a restart time: on SQLite a day serial, 0 for none,
// as the files have always held it.
QVariant bootValue(const SqlDialect &dialect, const QDateTime &lastBoot)
{
    return dialect.isPostgres() ? dialect.time(lastBoot) : QVariant(ToDaySerial(lastBoot));
}

// The values of `row` in the order of rowColumns(row.processors.has_value(), withAccess).
QVariantList rowValues(const NetDeviceRow &row, bool withAccess, const SqlDialect &dialect)
{
    QVariantList values = {
        row.deviceType,
        row.ip,
        row.community,
        padded(row.sysObjectID),
        padded(row.sysName),
        padded(row.sysDescr),
        padded(row.sysContact),
        padded(row.sysLocation),
        bootValue(dialect, row.lastBoot),
    };
    // Appended only when present, so the value list is one shorter exactly when rowColumns left
    // Processors out.
    if (row.processors)
        values << *row.processors;
    values << padded(row.vendor);
    if (withAccess)
        values << textOrNull(row.snmpVersion) << textOrNull(row.credentialProfile) << textOrNull(row.deviceProfile);
    return values;
}

void bindValues(QSqlQuery &query, const QVariantList &values)
{
    for (const QVariant &value : values)
        query.addBindValue(value);
}

// True when the stored record already holds `values` in `columns`.
bool holds(const QSqlRecord &stored, const QStringList &columns, const QVariantList &values)
{
    // Columns and values are matched by position, so both lists must have the same length and
    // order, as rowColumns and rowValues give them.
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QVariant have = stored.value(columns.at(i));
        const QVariant &want = values.at(i);
        // A NULL on one side only is a difference: a stored NULL SnmpVersion against "v2c" fails
        // here, while NULL against an empty text (bound as NULL) passes.
        if (have.isNull() != want.isNull())
            return false;
        // Date-times are compared as QDateTime; other values by their text, so a stored integer 5
        // and a bound 5 match whatever types the driver returns.
        if (want.metaType().id() == QMetaType::QDateTime) {
            if (!want.isNull() && have.toDateTime() != want.toDateTime())
                return false;
        } else if (have.toString() != want.toString()) {
            return false;
        }
    }
    return true;
}

bool isLockError(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // SQLITE_BUSY and SQLITE_LOCKED with any of their extended codes.
    return ok && ((code & 0xff) == 5 || (code & 0xff) == 6);
}

} // namespace

DeviceStore::DeviceStore(const QSqlDatabase &db)
    : mDb(db)
    , mDialect(SqlDialect::of(db))
    , mSelectRow(db)
    , mSavepoint(db)
    , mRollbackTo(db)
    , mRelease(db)
{
    // Read once, so every row this store writes uses the same set of columns.
    mWithAccess = StatsDatabase::hasAccessColumns(db);
}

bool DeviceStore::fail(const QSqlQuery &query)
{
    return fail(query.lastError());
}

bool DeviceStore::fail(const QSqlError &error)
{
    // Overwritten by each failure, so lastFailureWasLock reports only the latest one.
    mLocked = isLockError(error);
    mError = mLocked ? QStringLiteral("database is locked by another program") : error.text();
    // A fixed message keeps error() from being blank after a failure whose driver text is empty.
    if (mError.trimmed().isEmpty())
        mError = QStringLiteral("The statistics database refused the statement.");
    return false;
}

bool DeviceStore::enterSavepoint()
{
    // After a lost batch no savepoint is opened, so each later guarded write fails at once without
    // touching the database.
    if (mBatchLost)
        return false;
    return execSavepointStatement(mSavepoint, QStringLiteral("SAVEPOINT guarded_write")) || fail(mSavepoint);
}

bool DeviceStore::execSavepointStatement(QSqlQuery &query, const QString &statement)
{
    // A failure is the caller's to report (or not): nothing is recorded here.
    // PostgreSQL cannot prepare a savepoint statement: it is sent as text.
    if (mDialect.isPostgres())
        return query.exec(statement);
    // On SQLite the statement is prepared only when the query holds a different one, so the two
    // statements run per write reuse their prepared form.
    if (query.lastQuery() != statement && !query.prepare(statement))
        return false;
    return query.exec();
}

void DeviceStore::leaveSavepoint(bool keep)
{
    // A failed rollback to the savepoint returns before the release, since the savepoint went with
    // the transaction.
    if (!keep && !execSavepointStatement(mRollbackTo, QStringLiteral("ROLLBACK TO guarded_write"))) {
        // The engine rolled the whole transaction back on its own.
        mBatchLost = true;
        return;
    }
    // Behind another program's lock every further write would wait in turn;
    // the batch stops here and is tried again later.
    if (!keep && mLocked)
        mBatchLost = true;
    // ROLLBACK TO keeps the savepoint, so it is released after a kept write and after an undone
    // one alike; a failed release also ends the batch.
    if (!execSavepointStatement(mRelease, QStringLiteral("RELEASE guarded_write")))
        mBatchLost = true;
}

bool DeviceStore::prepare(QSqlQuery &query, const QString &statement)
{
    // Comparing the text lets one QSqlQuery keep its prepared form across calls; a different text
    // prepares it again.
    if (query.lastQuery() == statement)
        return true;
    return query.prepare(statement) || fail(query);
}

bool DeviceStore::writeRow(const NetDeviceRow &row, qint32 &id)
{
    if (!prepare(mSelectRow, QStringLiteral("Select * From NetDevices Where NetDeviceID = ?")))
        return false;
    mSelectRow.addBindValue(row.id);
    if (!mSelectRow.exec())
        return fail(mSelectRow);
    const bool exists = mSelectRow.next();
    const QSqlRecord stored = exists ? mSelectRow.record() : QSqlRecord();
    // Releases the result set before the update or insert runs on the same connection.
    mSelectRow.finish();

    const bool withProcessors = row.processors.has_value();
    const QStringList columns = rowColumns(withProcessors, mWithAccess);
    const QVariantList values = rowValues(row, mWithAccess, mDialect);
    if (exists) {
        id = row.id;
        // A row that already holds these values is left alone: rewriting it
        // would store nothing new.
        if (holds(stored, columns, values))
            return true;
        // One cached update per column set, keyed by whether Processors is written. Example of its
        // text: Update NetDevices Set DeviceType = ?, IP = ?, ..., Vendor = ? Where NetDeviceID =
        // ?.
        auto [it, created] = mUpdateRow.try_emplace(withProcessors, mDb);
        QSqlQuery &update = it->second;
        if (!prepare(update, QStringLiteral("Update NetDevices Set ") + columns.join(QStringLiteral(" = ?, "))
                                 + QStringLiteral(" = ? Where NetDeviceID = ?")))
            return false;
        bindValues(update, values);
        // The id is bound after the column values, for the trailing Where placeholder.
        update.addBindValue(row.id);
        if (!update.exec())
            return fail(update);
        ++mChanges;
        return true;
    }

    auto [it, created] = mInsertRow.try_emplace(withProcessors, mDb);
    QSqlQuery &insert = it->second;
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    // The dialect shapes how the new NetDeviceID comes back; insertedId below reads it from the
    // same query.
    if (!prepare(insert,
                 mDialect.insertReturningId(QStringLiteral("Insert Into NetDevices (")
                                                + columns.join(QStringLiteral(", ")) + QStringLiteral(") Values (")
                                                + marks.join(QStringLiteral(", ")) + QStringLiteral(")"),
                                            QStringLiteral("NetDeviceID"))))
        return false;
    bindValues(insert, values);
    if (!insert.exec())
        return fail(insert);
    ++mChanges;
    const qint64 newId = mDialect.insertedId(insert);
    insert.finish();
    // The id must fit `id`, from 1 to the qint32 maximum; no SQL error exists then, so mError is
    // set directly, and the insert has already been counted.
    if (newId <= 0 || newId > std::numeric_limits<qint32>::max()) {
        mError = QStringLiteral("The statistics database gave the new device no NetDeviceID.");
        return false;
    }
    id = qint32(newId);
    return true;
}

bool DeviceStore::addRowKeepingId(const NetDeviceRow &row)
{
    const QStringList columns = rowColumns(row.processors.has_value(), mWithAccess);
    // One mark more than columns, for NetDeviceID written first: a row with Processors and no
    // access columns has 11 columns and 12 marks.
    QStringList marks(columns.size() + 1, QStringLiteral("?"));
    QSqlQuery insert(mDb);
    // DO NOTHING skips a row whose id is already there. This statement is prepared afresh on each
    // call, not cached.
    if (!insert.prepare(QStringLiteral("INSERT INTO NetDevices (NetDeviceID, ") + columns.join(QStringLiteral(", "))
                        + QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", "))
                        + QStringLiteral(") ON CONFLICT (NetDeviceID) DO NOTHING")))
        return fail(insert);
    insert.addBindValue(row.id);
    bindValues(insert, rowValues(row, mWithAccess, mDialect));
    if (!insert.exec())
        return fail(insert);
    // A skipped conflict affects no row and is not counted.
    if (insert.numRowsAffected() > 0)
        ++mChanges;
    return true;
}

bool DeviceStore::readRows(QList<NetDeviceRow> &rows)
{
    QSqlQuery query(mDb);
    // Rows are read once in order, so the driver need not keep them for scrolling back.
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT * FROM NetDevices ORDER BY NetDeviceID")))
        return fail(query);
    const QSqlRecord record = query.record();
    // Columns are found by name, so the table's column order does not matter; an absent optional
    // column gives -1 and is skipped below.
    const auto column = [&](const QString &name) { return record.indexOf(name); };
    const int processors = column(QStringLiteral("Processors"));
    const int version = column(QStringLiteral("SnmpVersion"));
    const int profile = column(QStringLiteral("CredentialProfile"));
    const int deviceProfile = column(QStringLiteral("Profile"));
    while (query.next()) {
        NetDeviceRow row;
        const auto text = [&](const char *name) {
            // Trimming removes the blank that padded() added on writing.
            return query.value(column(QLatin1String(name))).toString().trimmed();
        };
        row.id = query.value(column(QStringLiteral("NetDeviceID"))).toInt();
        row.deviceType = query.value(column(QStringLiteral("DeviceType"))).toInt();
        row.ip = query.value(column(QStringLiteral("IP"))).toString();
        row.community = query.value(column(QStringLiteral("Community"))).toString();
        row.sysObjectID = text("SysObjectID");
        row.sysName = text("SysName");
        row.sysDescr = text("SysDescr");
        row.sysContact = text("SysContact");
        row.sysLocation = text("SysLocation");
        row.vendor = text("Vendor");
        row.lastBoot = mDialect.timeFrom(query.value(column(QStringLiteral("LastBoot"))));
        // A NULL Processors stays unset, so a later writeRow of this row leaves the column out.
        if (processors >= 0 && !query.value(processors).isNull())
            row.processors = qint16(query.value(processors).toInt());
        if (version >= 0)
            row.snmpVersion = query.value(version).toString();
        if (profile >= 0)
            row.credentialProfile = query.value(profile).toString();
        if (deviceProfile >= 0)
            row.deviceProfile = query.value(deviceProfile).toString();
        rows.append(row);
    }
    // next() also stops on an error; the query's last error tells an error from the end of the
    // rows.
    return !query.lastError().isValid() || fail(query);
}

bool DeviceStore::appendSample(const QString &recordsetStatement, qint32 id, qint16 load, const QDateTime &when)
{
    if (mDialect.isPostgres()) {
        // The server's table is Mirelant's own: its columns are known.
        auto [it, created] = mSampleInserts.try_emplace(QString(), SampleInsert{QSqlQuery(mDb), {}});
        QSqlQuery &insert = it->second.query;
        if (!prepare(insert, QStringLiteral("INSERT INTO CPULoad (NetDeviceID, Load, DateTime) VALUES (?, ?, ?)")))
            return false;
        insert.addBindValue(id);
        insert.addBindValue(load);
        insert.addBindValue(mDialect.time(when));
        if (!insert.exec())
            return fail(insert);
        ++mChanges;
        return true;
    }
    // On SQLite the insert is cached per recordset statement; only the first call inspects the
    // CPULoad columns.
    auto it = mSampleInserts.find(recordsetStatement);
    if (it == mSampleInserts.end()) {
        // The statement selects no row; it gives the record a new sample is built on.
        QSqlQuery recordset(mDb);
        recordset.setForwardOnly(true);
        if (!recordset.exec(recordsetStatement))
            return fail(recordset);
        QSqlRecord record = recordset.record();
        recordset.finish();
        QStringList fields;
        for (int i = 0; i < record.count(); ++i) {
            const QString name = record.fieldName(i);
            const bool ours = name.compare(QStringLiteral("NetDeviceID"), Qt::CaseInsensitive) == 0
                || name.compare(QStringLiteral("Load"), Qt::CaseInsensitive) == 0
                || name.compare(QStringLiteral("DateTime"), Qt::CaseInsensitive) == 0;
            // Only the three known fields are marked generated, so the insert the driver builds
            // names just them and leaves the table's other columns out.
            record.setGenerated(i, ours);
            if (ours)
                fields << name.toLower();
        }
        // A count other than three means at least one of the three columns was not found.
        if (fields.size() != 3) {
            mError = QStringLiteral("The CPULoad table lacks the NetDeviceID, Load or DateTime column.");
            return false;
        }
        SampleInsert insert{QSqlQuery(mDb), fields};
        const QString statement =
            mDb.driver()->sqlStatement(QSqlDriver::InsertStatement, QStringLiteral("CPULoad"), record, true);
        if (!insert.query.prepare(statement))
            return fail(insert.query);
        it = mSampleInserts.emplace(recordsetStatement, std::move(insert)).first;
    }
    SampleInsert &insert = it->second;
    // Values follow the table's own order: columns DateTime, NetDeviceID, Load get the time, then
    // id, then load.
    for (const QString &field : std::as_const(insert.fields)) {
        if (field == u"netdeviceid")
            insert.query.addBindValue(id);
        else if (field == u"load")
            insert.query.addBindValue(load);
        else
            insert.query.addBindValue(ToDaySerial(when));
    }
    if (!insert.query.exec())
        return fail(insert.query);
    ++mChanges;
    return true;
}

bool DeviceStore::deleteRow(qint32 id)
{
    QSqlQuery query(mDb);
    if (!query.prepare(QStringLiteral("Delete From NetDevices Where NetDeviceID = ?")))
        return fail(query);
    query.addBindValue(id);
    if (!query.exec())
        return fail(query);
    // Removing an id that has no row affects nothing and is not counted.
    if (query.numRowsAffected() > 0)
        ++mChanges;
    return true;
}

bool DeviceStore::begin()
{
    if (!mDb.transaction())
        return fail(mDb.lastError());
    // Set only when the engine accepted the transaction, so commit and rollback without a begin do
    // nothing.
    mInTransaction = true;
    return true;
}

bool DeviceStore::commit()
{
    if (!mInTransaction)
        return true;
    // Cleared before committing, so a later rollback call after a failed commit does nothing.
    mInTransaction = false;
    if (mDb.commit())
        return true;
    // The commit's error is recorded before the rollback, so error() reports the commit rather
    // than anything the rollback does.
    fail(mDb.lastError());
    mDb.rollback();
    return false;
}

void DeviceStore::rollback()
{
    if (!mInTransaction)
        return;
    mInTransaction = false;
    mDb.rollback();
}

bool insertSampleArrays(const QSqlDatabase &db, const QList<LoadSample> &samples, QSqlError &error)
{
    if (samples.isEmpty())
        return true;
    // Times as seconds since 1970 with their milliseconds: a number is
    // read faster than a date text, and to_timestamp keeps it to the
    // microsecond.
    QString ids, loads, times;
    ids.reserve(samples.size() * 8);
    loads.reserve(samples.size() * 4);
    times.reserve(samples.size() * 16);
    for (const LoadSample &sample : samples) {
        const qint64 msecs = sample.when.toMSecsSinceEpoch();
        // The first sample opens each array literal with '{' and later ones add ','; all three
        // strings take the same separator, so their items stay aligned.
        const QChar separator = ids.isEmpty() ? QLatin1Char('{') : QLatin1Char(',');
        ids += separator + QString::number(sample.deviceId);
        loads += separator + QString::number(sample.load);
        // Example: 1700000000123 ms gives 1700000000.123, and a remainder of 5 ms is padded to
        // .005.
        times += separator + QString::number(msecs / 1000) + QLatin1Char('.')
                 + QString::number(std::abs(msecs % 1000)).rightJustified(3, QLatin1Char('0'));
    }
    ids += QLatin1Char('}');
    loads += QLatin1Char('}');
    times += QLatin1Char('}');
    QSqlQuery insert(db);
    // The three texts are cast on the server to typed arrays and unnested side by side, so row i
    // takes the i-th id, load and time; TO_TIMESTAMP turns the seconds into a timestamp.
    if (!insert.prepare(
            QStringLiteral("INSERT INTO CPULoad (NetDeviceID, Load, DateTime) "
                           "SELECT Id, Load, TO_TIMESTAMP(Seconds) FROM UNNEST(CAST(? AS INTEGER[]), "
                           "CAST(? AS SMALLINT[]), CAST(? AS DOUBLE PRECISION[])) AS u(Id, Load, Seconds)"))) {
        error = insert.lastError();
        return false;
    }
    insert.addBindValue(ids);
    insert.addBindValue(loads);
    insert.addBindValue(times);
    if (insert.exec())
        return true;
    error = insert.lastError();
    return false;
}

bool DeviceStore::appendSamples(const QList<LoadSample> &samples)
{
    if (samples.isEmpty())
        return true;
    // The samples get a transaction of their own, opened here.
    if (!begin())
        return false;
    // Example: 45000 samples go in three statements of 20000, 20000 and 5000.
    for (qsizetype from = 0; from < samples.size(); from += SampleArrayChunk) {
        QSqlError error;
        if (!insertSampleArrays(mDb, samples.mid(from, SampleArrayChunk), error)) {
            // A failed chunk rolls back the chunks already sent, so no sample of the list is kept.
            rollback();
            return fail(error);
        }
    }
    if (!commit())
        return false;
    // Counted only after a successful commit, one change per sample.
    mChanges += int(samples.size());
    return true;
}
