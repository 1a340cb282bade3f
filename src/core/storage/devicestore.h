#pragma once

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <map>

struct NetDeviceRow;

// The statements the devices run on the statistics database: their NetDevices
// row, their load samples and the removal of a row. Statements are prepared
// once per store, so one store serves a whole batch (one tick's samples, the
// rows written together). Every value is bound as a parameter.
class DeviceStore
{
public:
    explicit DeviceStore(const QSqlDatabase &db);

    // Writes the row whose id is row.id, or inserts a new one when there is
    // none (then `id` receives the new NetDeviceID). False on failure, see error().
    bool writeRow(const NetDeviceRow &row, qint32 &id);
    // Opens the empty record set of `recordsetStatement` on CPULoad and adds one
    // sample to it.
    bool appendSample(const QString &recordsetStatement, qint32 id, qint16 load, const QDateTime &when);
    bool deleteRow(qint32 id);

    bool begin();
    bool commit();
    void rollback();

    QString error() const { return mError; }

private:
    bool fail(const QSqlQuery &query);
    bool prepare(QSqlQuery &query, const QString &statement);

    QSqlDatabase mDb;
    QString mError;
    bool mInTransaction = false;
    QSqlQuery mSelectRow;
    std::map<bool, QSqlQuery> mUpdateRow; // by "writes Processors"
    std::map<bool, QSqlQuery> mInsertRow;
    struct SampleInsert
    {
        QSqlQuery query;
        QStringList fields;
    };
    std::map<QString, SampleInsert> mSampleInserts;
};
