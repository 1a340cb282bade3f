#include "core/storage/devicestore.h"

#include "core/common/commonfunctions.h"
#include "core/devices/netdevice.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

namespace {

// Text columns keep one trailing blank so they are never empty; loading trims it.
QString padded(const QString &text)
{
    return text + QLatin1Char(' ');
}

const QStringList kRowColumns = {
    QStringLiteral("DeviceType"), QStringLiteral("IP"),         QStringLiteral("Community"),
    QStringLiteral("SysObjectID"), QStringLiteral("SysName"),   QStringLiteral("SysDescr"),
    QStringLiteral("SysContact"), QStringLiteral("SysLocation"), QStringLiteral("LastBoot"),
    QStringLiteral("Processors"), QStringLiteral("Vendor"),
};

QStringList rowColumns(bool withProcessors)
{
    QStringList columns = kRowColumns;
    if (!withProcessors)
        columns.removeAll(QStringLiteral("Processors"));
    return columns;
}

void bindRow(QSqlQuery &query, const NetDeviceRow &row)
{
    query.addBindValue(row.deviceType);
    query.addBindValue(row.ip);
    query.addBindValue(row.community);
    query.addBindValue(padded(row.sysObjectID));
    query.addBindValue(padded(row.sysName));
    query.addBindValue(padded(row.sysDescr));
    query.addBindValue(padded(row.sysContact));
    query.addBindValue(padded(row.sysLocation));
    query.addBindValue(ToDaySerial(row.lastBoot));
    if (row.processors)
        query.addBindValue(*row.processors);
    query.addBindValue(padded(row.vendor));
}

} // namespace

DeviceStore::DeviceStore(const QSqlDatabase &db)
    : mDb(db)
    , mSelectRow(db)
{
}

bool DeviceStore::fail(const QSqlQuery &query)
{
    mError = query.lastError().text();
    if (mError.trimmed().isEmpty())
        mError = QStringLiteral("The statistics database refused the statement.");
    return false;
}

bool DeviceStore::prepare(QSqlQuery &query, const QString &statement)
{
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
    mSelectRow.finish();

    const bool withProcessors = row.processors.has_value();
    const QStringList columns = rowColumns(withProcessors);
    if (exists) {
        auto [it, created] = mUpdateRow.try_emplace(withProcessors, mDb);
        QSqlQuery &update = it->second;
        if (!prepare(update, QStringLiteral("Update NetDevices Set ") + columns.join(QStringLiteral(" = ?, "))
                                 + QStringLiteral(" = ? Where NetDeviceID = ?")))
            return false;
        bindRow(update, row);
        update.addBindValue(row.id);
        if (!update.exec())
            return fail(update);
        id = row.id;
        return true;
    }

    auto [it, created] = mInsertRow.try_emplace(withProcessors, mDb);
    QSqlQuery &insert = it->second;
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    if (!prepare(insert, QStringLiteral("Insert Into NetDevices (") + columns.join(QStringLiteral(", "))
                             + QStringLiteral(") Values (") + marks.join(QStringLiteral(", ")) + QStringLiteral(")")))
        return false;
    bindRow(insert, row);
    if (!insert.exec())
        return fail(insert);
    bool ok = false;
    const qint32 newId = insert.lastInsertId().toInt(&ok);
    if (!ok || newId <= 0) {
        mError = QStringLiteral("The statistics database gave the new device no NetDeviceID.");
        return false;
    }
    id = newId;
    return true;
}

bool DeviceStore::appendSample(const QString &recordsetStatement, qint32 id, qint16 load, const QDateTime &when)
{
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
            record.setGenerated(i, ours);
            if (ours)
                fields << name.toLower();
        }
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
    return true;
}

bool DeviceStore::deleteRow(qint32 id)
{
    QSqlQuery query(mDb);
    if (!query.prepare(QStringLiteral("Delete From NetDevices Where NetDeviceID = ?")))
        return fail(query);
    query.addBindValue(id);
    return query.exec() || fail(query);
}

bool DeviceStore::begin()
{
    if (!mDb.transaction()) {
        mError = mDb.lastError().text();
        return false;
    }
    mInTransaction = true;
    return true;
}

bool DeviceStore::commit()
{
    if (!mInTransaction)
        return true;
    mInTransaction = false;
    if (mDb.commit())
        return true;
    mError = mDb.lastError().text();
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
