#pragma once

#include "core/alerts/alertstore.h"
#include "core/history/loadhistory.h"
#include "core/storage/loadsample.h"
#include "core/storage/netdevicerow.h"
#include "core/storage/sqldialect.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

class DeviceStore;

// Everything that reads or writes the statistics database, behind one
// interface with two engines: an SQLite file (the embedded default) and a
// PostgreSQL database on a server (see databasename.h for how each is named).
// openStatsStore() picks the engine by the name.
//
// The statements both engines read alike run here once (device rows, alert
// tables, sample reads, counts); each engine supplies what it does its own
// way: its schema and the batched append of samples (one round trip per
// batch on a server); the graph's bucket read and the retention ask the
// dialect (LoadHistory, StatsDatabase::archive).
//
// Every value is a bound parameter. Times go in and come out as local
// date-times; the engine stores them in its own form (SqlDialect). Failures
// return false with the engine's description in error().
class StatsStore
{
public:
    virtual ~StatsStore();
    StatsStore(const StatsStore &) = delete;
    StatsStore &operator=(const StatsStore &) = delete;

    QSqlDatabase database() const { return mDb; }
    SqlDialect dialect() const { return mDialect; }
    QString error() const { return mError; }

    // Device rows.
    bool readRows(QList<NetDeviceRow> &rows);
    // Writes the row whose id is row.id or inserts a new one (`id` gets its id).
    bool writeRow(const NetDeviceRow &row, qint32 &id);
    // Inserts `row` under its own id unless a row with that id is there (copies).
    bool addRowKeepingId(const NetDeviceRow &row);
    bool deleteRow(qint32 id);
    qint64 rowCount();

    // Samples. appendSamples writes all of `samples` in one transaction (the
    // caller's when one is open, else its own).
    bool appendSamples(const QList<LoadSample> &samples);
    // The samples with from <= DateTime < to, in time order (then by device).
    bool readSamples(const QDateTime &from, const QDateTime &to, QList<LoadSample> &samples);
    // The times of the oldest and the newest sample; invalid when there is none.
    bool sampleSpan(QDateTime &first, QDateTime &last);
    qint64 sampleCount();
    // Makes ready what samples from `first` to `last` need (the day
    // partitions on a server); run it outside a transaction before writing
    // many samples inside one.
    virtual bool prepareSpan(const QDateTime &first, const QDateTime &last)
    {
        Q_UNUSED(first)
        Q_UNUSED(last)
        return true;
    }
    // Removes the samples older than `cutoff` (see StatsDatabase::archive).
    bool archive(const QDateTime &cutoff);
    // The history graph's buckets of one device (see LoadHistory).
    LoadHistory::Result readBuckets(qint64 deviceId, const PlotRange &range,
                                    const LoadHistory::Progress &progress = {});

    // Alert rules, state and history.
    AlertStore &alerts() { return *mAlerts; }

    // One transaction around several calls.
    bool begin();
    bool commit();
    void rollback();

protected:
    explicit StatsStore(const QSqlDatabase &db);
    // Appends `samples` inside the open transaction.
    virtual bool insertSamples(const QList<LoadSample> &samples) = 0;
    // After rows were added under their own ids: the next new id follows them.
    virtual bool followKeptIds() { return true; }

    bool fail(const class QSqlError &error);
    bool fail(const QString &message);
    QSqlDatabase mDb;
    SqlDialect mDialect;
    QString mError;

private:
    bool countOf(const QString &statement, qint64 &count);
    bool inOwnTransaction(const std::function<bool()> &work);

    std::unique_ptr<DeviceStore> mRows;
    std::unique_ptr<AlertStore> mAlerts;
    bool mInTransaction = false;
};

// Opens the statistics database `name` (a file path or a postgresql:// URI)
// on the Qt SQL connection `connectionName` (made here and removed with the
// store). A file must exist and be a statistics database; a server database
// gets its schema made or migrated and its partitions ahead. None, with the
// reason in `error`, when that fails.
std::unique_ptr<StatsStore> openStatsStore(const QString &name, const QString &connectionName, QString *error);

// Connects the Qt PostgreSQL connection `db` to the server database `uri`,
// sets its session up (times in UTC) and makes or migrates the schema and
// the day partitions ahead. False with the reason in `error` (the connection
// then closed) when the server cannot be reached or refuses the database.
bool connectServerDatabase(QSqlDatabase &db, const QString &uri, QString *error);
// Sets up the session of a freshly opened server connection (UTC times,
// warnings only). False with the reason in `error`.
bool startServerSession(QSqlDatabase &db, QString *error);
