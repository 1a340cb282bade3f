#pragma once

#include "core/storage/loadsample.h"
#include "core/storage/sqldialect.h"

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <map>

struct NetDeviceRow;
class QSqlError;

// The statements the devices run on the statistics database: their NetDevices
// row, their load samples and the removal of a row. Statements are prepared
// once per store, so one store serves a whole batch (one tick's samples, the
// rows written together). Every value is bound as a parameter.
//
// Inside a batch each write can be guarded by a savepoint of its own, so that
// one refused row is undone alone and the rest of the batch still commits.
// The same statements run on both engines (see SqlDialect for what differs).
// The store counts the writes that stored something new: a row rewritten with
// the values it already holds is not written at all.
class DeviceStore
{
public:
    explicit DeviceStore(const QSqlDatabase &db);

    // Writes the row whose id is row.id, or inserts a new one when there is
    // none (then `id` receives the new NetDeviceID). False on failure, see error().
    bool writeRow(const NetDeviceRow &row, qint32 &id);
    // Opens the empty record set of `recordsetStatement` on CPULoad and adds one
    // sample to it (on a server, whose table is Mirelant's own, a plain insert).
    bool appendSample(const QString &recordsetStatement, qint32 id, qint16 load, const QDateTime &when);
    bool deleteRow(qint32 id);
    // On a server: writes `samples` in its own transaction, one statement
    // per SampleArrayChunk of them (see insertSampleArrays). All or none.
    bool appendSamples(const QList<LoadSample> &samples);
    static constexpr qsizetype SampleArrayChunk = 20000;
    // Inserts `row` under its own id (row.id) unless a row with that id is
    // there; a copy of a database run twice adds nothing the second time.
    bool addRowKeepingId(const NetDeviceRow &row);
    // Every row, read the way the device loaders read them (texts trimmed).
    bool readRows(QList<NetDeviceRow> &rows);

    bool begin();
    bool commit();
    void rollback();

    // Runs `write` inside a savepoint of the open transaction; when it fails the
    // savepoint is rolled back, so only that write is undone. False when `write`
    // failed (see error()). If the engine dropped the whole transaction (a full
    // disk, an I/O error) batchLost() turns true and every later guarded write fails.
    template<typename Write>
    bool guarded(Write &&write)
    {
        if (!enterSavepoint())
            return false;
        const bool ok = write();
        leaveSavepoint(ok);
        return ok;
    }
    bool batchLost() const { return mBatchLost; }

    // Writes that stored something new (an inserted or changed row, a sample, a
    // removed row) since the store was made; committed or not.
    int changes() const { return mChanges; }
    // True when the last failure was another program's lock on the file.
    bool lastFailureWasLock() const { return mLocked; }

    QString error() const { return mError; }

private:
    bool fail(const QSqlQuery &query);
    bool fail(const QSqlError &error);
    bool enterSavepoint();
    void leaveSavepoint(bool keep);
    bool prepare(QSqlQuery &query, const QString &statement);
    // Runs one of the savepoint statements, prepared once per store: a batch
    // runs two of them for every write.
    bool execSavepointStatement(QSqlQuery &query, const QString &statement);

    QSqlDatabase mDb;
    SqlDialect mDialect;
    QString mError;
    bool mInTransaction = false;
    bool mBatchLost = false;
    bool mLocked = false;
    int mChanges = 0;
    // The table has the SnmpVersion and CredentialProfile columns (a database
    // older than them that could not take them is written without).
    bool mWithAccess = false;
    QSqlQuery mSelectRow;
    QSqlQuery mSavepoint;
    QSqlQuery mRollbackTo;
    QSqlQuery mRelease;
    std::map<bool, QSqlQuery> mUpdateRow; // by "writes Processors"
    std::map<bool, QSqlQuery> mInsertRow;
    struct SampleInsert
    {
        QSqlQuery query;
        QStringList fields;
    };
    // By recordset statement; on a server one plain insert under "".
    std::map<QString, SampleInsert> mSampleInserts;
};

// Appends `samples` to CPULoad on a PostgreSQL server in one statement (three
// arrays unnested into rows: one round trip however many there are), in the
// caller's transaction. False with the server's error in `error`.
bool insertSampleArrays(const QSqlDatabase &db, const QList<LoadSample> &samples, QSqlError &error);
