#include "core/storage/discoverydb.h"

#include "core/common/apppaths.h"
#include "core/storage/vendorimagelist.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

const QString kConnectionName = QStringLiteral("DiscoveryDB");
const QString kFileName = QStringLiteral("TessalyDiscovery.cfg");
const QString kEnterprisePrefix = QStringLiteral("1.3.6.1.4.1.");

quint64 gQueryCount = 0;

QString unknown()
{
    return QStringLiteral("Unknown");
}

QSqlDatabase discoveryDB()
{
    return QSqlDatabase::database(kConnectionName, false);
}

// Runs a prepared statement and counts it.
bool execCounted(QSqlQuery &query)
{
    ++gQueryCount;
    return query.exec();
}

// The parent of a dotted prefix ending in ".": everything up to and including
// the last "." before the final character ("1.3.6.1.4.1.9.1." gives
// "1.3.6.1.4.1.9."), or empty when there is none.
QString parentPrefix(const QString &prefix)
{
    if (prefix.size() < 2)
        return {};
    const qsizetype dot = prefix.lastIndexOf(QLatin1Char('.'), prefix.size() - 2);
    return dot < 0 ? QString() : prefix.left(dot + 1);
}

// The database's own words for an error, without Qt's generic driver text.
QString describe(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

bool fail(QString *errorDescription, const QString &text)
{
    if (errorDescription)
        *errorDescription = text;
    return false;
}

} // namespace

bool IsDiscoveryDBOpen()
{
    return QSqlDatabase::contains(kConnectionName) && discoveryDB().isOpen();
}

void CloseDiscoveryDB()
{
    if (!QSqlDatabase::contains(kConnectionName))
        return;
    {
        QSqlDatabase db = discoveryDB();
        db.close();
    }
    QSqlDatabase::removeDatabase(kConnectionName);
}

bool OpenDiscoveryDB(QString *errorDescription)
{
    if (IsDiscoveryDBOpen())
        return true;
    return OpenDiscoveryDBFile(AppPaths::resourcePath(kFileName), errorDescription);
}

bool OpenDiscoveryDBFile(const QString &path, QString *errorDescription)
{
    CloseDiscoveryDB();

    const QFileInfo info(path);
    if (!info.exists())
        return fail(errorDescription, QStringLiteral("The file %1 does not exist.").arg(path));
    if (info.isDir())
        return fail(errorDescription, QStringLiteral("%1 is a folder, not a vendors file.").arg(path));
    if (!info.isReadable())
        return fail(errorDescription, QStringLiteral("The file %1 cannot be read: permission denied.").arg(path));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return fail(errorDescription, QStringLiteral("The SQLite driver of Qt SQL is not installed."));

    QString problem;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnectionName);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
        if (!db.open()) {
            problem = QStringLiteral("%1: %2").arg(path, describe(db.lastError()));
        } else {
            // SQLite reads the file only on the first statement: make sure it is
            // a database with the vendors table and the columns the lookups read.
            // Brackets, not double quotes: SQLite takes a double-quoted name of a
            // missing column for a text literal.
            QSqlQuery probe(db);
            if (!probe.exec(QStringLiteral("SELECT ObjectID, Vendor, [Small Icon] FROM Vendors LIMIT 1")))
                problem = QStringLiteral("%1 is not a vendors file (%2).").arg(path, describe(probe.lastError()));
        }
    }
    if (!problem.isEmpty()) {
        // Drop the connection so that a later call tries again.
        CloseDiscoveryDB();
        return fail(errorDescription, problem);
    }
    return true;
}

QString LookupVendor(const QString &sysObjectID)
{
    QString result = unknown();
    if (sysObjectID.isEmpty())
        return result;
    QString prefix = sysObjectID;
    if (!prefix.endsWith(QLatin1Char('.')))
        prefix += QLatin1Char('.');
    if (!OpenDiscoveryDB())
        return result;

    // The identifier comes from the network: it only ever travels as a bound value.
    QSqlQuery query(discoveryDB());
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT Vendor FROM Vendors WHERE ObjectID = ?")))
        return result;
    while (!prefix.isEmpty()) {
        query.bindValue(0, prefix);
        if (!execCounted(query))
            return result;
        if (query.next())
            return query.value(0).toString();
        query.finish();
        prefix = parentPrefix(prefix);
    }
    return result;
}

QString LookupVendorIcon(const QString &sysObjectID, VendorImageList &images)
{
    const QString id = sysObjectID.trimmed();
    if (!id.startsWith(kEnterprisePrefix))
        return unknown();
    const qsizetype end = id.indexOf(QLatin1Char('.'), kEnterprisePrefix.size());
    const QString enterprisePrefix = end < 0 ? id : id.left(end);
    const QString number = enterprisePrefix.mid(kEnterprisePrefix.size());
    const bool isNumber = !number.isEmpty()
                          && std::all_of(number.cbegin(), number.cend(),
                                         [](QChar ch) { return ch >= QLatin1Char('0') && ch <= QLatin1Char('9'); });
    if (!isNumber)
        return unknown();

    const QString key = QStringLiteral("V:") + number;
    if (images.contains(key))
        return key;
    if (!OpenDiscoveryDB())
        return unknown();

    QString result;
    QSqlQuery query(discoveryDB());
    query.setForwardOnly(true);
    if (query.prepare(QStringLiteral("SELECT [Small Icon] FROM Vendors WHERE ObjectID = ?"))) {
        query.bindValue(0, QString(enterprisePrefix + QLatin1Char('.')));
        if (execCounted(query) && query.next())
            result = LoadIconFromDatabase(query.value(0), key, images);
    }
    return result.isEmpty() ? unknown() : result;
}

QString LoadIconFromDatabase(const QVariant &iconField, const QString &key, VendorImageList &images)
{
    if (key.isEmpty())
        return unknown();
    if (images.contains(key))
        return key;
    if (iconField.isNull())
        return unknown();
    // The field holds the bytes of an icon file; they are decoded in memory.
    return images.add(key, iconField.toByteArray()) ? key : unknown();
}

quint64 DiscoveryDBQueryCount()
{
    return gQueryCount;
}
