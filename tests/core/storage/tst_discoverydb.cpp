/*
 * Checks vendor lookups against the vendors file in the application's resources, and runs the
 * vendors generator as a separate process to check what it writes and what it refuses.
 * initTestCase opens the default file once, and cleanup reopens it after any test that leaves it
 * closed, so each test starts with lookups ready. Query counts are compared as differences from a
 * reading taken inside the test, since DiscoveryDBQueryCount keeps growing across tests. Scratch
 * files live under the test environment's folder, and rowCount reads any vendors file through a
 * read-only connection of its own.
 */
#include "core/common/apppaths.h"
#include "core/storage/discoverydb.h"
#include "core/storage/vendorimagelist.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

// Vendor lookups against the vendors file the build generates, and the generator itself.
class TestDiscoveryDB : public QObject
{
    Q_OBJECT

private:
    // Gives paths for scratch files made by data functions and tests; path() with no name is the
    // folder itself, used as the folder row in openRejectsBadFiles_data.
    TestEnvironment mEnvironment;

    // Path of the vendors file in the application's resources; the read-only, shape and
    // registry-skip checks inspect this file directly.
    static QString vendorsFile() { return AppPaths::resourcePath(QStringLiteral("TessalyDiscovery.cfg")); }
    // Row count of a vendors file, read through a connection of its own.
    static int rowCount(const QString &path, const QString &where = QString());
    // Runs the generator; returns its exit code and fills `errors` with its error output.
    int runGenerator(const QStringList &arguments, QString *errors = nullptr) const;

private Q_SLOTS:
    // Qt Test calls initTestCase once before the first test and cleanup after every test function,
    // data rows included.
    void initTestCase();
    void cleanup();

    void lookupVendor_data();
    void lookupVendor();
    void lookupWalksUpThePrefixes();
    void emptyIdentifierDoesNotOpenTheFile();

    void lookupVendorIcon_data();
    void lookupVendorIcon();
    void iconIsReadOncePerVendor();
    void vendorWithoutIconIsQueriedAgain();
    void loadIconFromDatabase_data();
    void loadIconFromDatabase();

    void openRejectsBadFiles_data();
    void openRejectsBadFiles();
    void vendorsFileIsReadOnly();

    void generatedFileShape();
    void generatorWithoutRegistry();
    void generatorRejectsBadOverrides_data();
    void generatorRejectsBadOverrides();
};

// Builds "SELECT COUNT(*) FROM Vendors " followed by `where`, so the clause must begin with WHERE
// or be empty; any failure, such as a file without a Vendors table, gives -1.
int TestDiscoveryDB::rowCount(const QString &path, const QString &where)
{
    int count = -1;
    {
        // The inner block ends `db` before removeDatabase runs, so the connection is no longer in
        // use when it is removed; the fixed name "check" means only one call can be active at a
        // time.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        // Read-only, so a path that does not exist fails to open instead of becoming a new empty
        // database.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM Vendors ") + where) && query.next())
                count = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return count;
}

// Runs the program at MKVENDORS_PATH with the given arguments and waits up to 60 seconds; a
// timeout, crash or other abnormal exit returns -1, otherwise the exit code (0 or 1 in these
// tests).
int TestDiscoveryDB::runGenerator(const QStringList &arguments, QString *errors) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the generator start without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(MKVENDORS_PATH), arguments);
    // A timeout returns before standard error is read, so `errors` keeps whatever the caller put
    // in it.
    if (!process.waitForFinished(60000))
        return -1;
    if (errors)
        *errors = QString::fromLocal8Bit(process.readAllStandardError());
    // A crashed process still reports an exit code; checking the exit status first keeps a crash
    // from passing as 0.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Stops the whole run if the default vendors file does not open, printing the reason
// OpenDiscoveryDB gave.
void TestDiscoveryDB::initTestCase()
{
    QString error;
    QVERIFY2(OpenDiscoveryDB(&error), qPrintable(error));
    QVERIFY(IsDiscoveryDBOpen());
}

// Needed because several tests close the file or try another file that is refused, which leaves
// nothing open.
void TestDiscoveryDB::cleanup()
{
    // Every test starts with the shipped vendors file open.
    if (!IsDiscoveryDBOpen())
        QVERIFY(OpenDiscoveryDB());
}

// Covers full product identifiers, bare enterprise prefixes and trailing dots, which must answer
// the same as without the dot, and product entries more specific than their enterprise. Also
// covers inputs that must fall back to "Unknown": unlisted enterprises, identifiers outside the
// enterprises subtree, empty text, dots only, and quote or SQL text that must match nothing.
void TestDiscoveryDB::lookupVendor_data()
{
    QTest::addColumn<QString>("objectId");
    QTest::addColumn<QString>("vendor");

    QTest::newRow("Cisco switch") << "1.3.6.1.4.1.9.1.516" << "Cisco Systems";
    QTest::newRow("Cisco enterprise") << "1.3.6.1.4.1.9" << "Cisco Systems";
    QTest::newRow("trailing dot") << "1.3.6.1.4.1.9.1.516." << "Cisco Systems";
    QTest::newRow("NT workstation") << "1.3.6.1.4.1.311.1.1.3.1.1" << "Windows NT Workstation";
    QTest::newRow("NT server") << "1.3.6.1.4.1.311.1.1.3.1.2" << "Windows NT Server";
    QTest::newRow("NT server, trailing dot") << "1.3.6.1.4.1.311.1.1.3.1.2." << "Windows NT Server";
    QTest::newRow("NT domain controller") << "1.3.6.1.4.1.311.1.1.3.1.3" << "Windows NT Domain Controller";
    // Product 7 has no entry of its own, so the lookup falls back to a shorter listed prefix above
    // it.
    QTest::newRow("other NT product") << "1.3.6.1.4.1.311.1.1.3.1.7" << "Windows NT";
    QTest::newRow("other Microsoft") << "1.3.6.1.4.1.311.1.2" << "Microsoft";
    QTest::newRow("Net-SNMP Linux") << "1.3.6.1.4.1.8072.3.2.10" << "Linux";
    QTest::newRow("Net-SNMP FreeBSD") << "1.3.6.1.4.1.8072.3.2.8" << "FreeBSD";
    QTest::newRow("Net-SNMP Solaris") << "1.3.6.1.4.1.8072.3.2.3" << "Solaris";
    QTest::newRow("Net-SNMP macOS") << "1.3.6.1.4.1.8072.3.2.16" << "macOS";
    // Product 99 is not listed either; the answer comes from a shorter prefix, as in the row for
    // product 7.
    QTest::newRow("Net-SNMP other host") << "1.3.6.1.4.1.8072.3.2.99" << "Net-SNMP host";
    QTest::newRow("UCD-SNMP Linux") << "1.3.6.1.4.1.2021.250.10" << "Linux";
    QTest::newRow("Foundry") << "1.3.6.1.4.1.1991.1.3.51.2" << "Foundry Networks";
    QTest::newRow("RapidCity") << "1.3.6.1.4.1.2272.30" << "RapidCity / Nortel";
    QTest::newRow("Extreme") << "1.3.6.1.4.1.1916.2.40" << "Extreme Networks";
    QTest::newRow("Juniper") << "1.3.6.1.4.1.2636.1.1.1.2.21" << "Juniper Networks";
    QTest::newRow("HP") << "1.3.6.1.4.1.11.2.3.7.11.63" << "HP";
    QTest::newRow("Dell") << "1.3.6.1.4.1.674.10895.3000" << "Dell";
    QTest::newRow("unknown enterprise") << "1.3.6.1.4.1.4294967295.1" << "Unknown";
    QTest::newRow("outside enterprises") << "1.3.6.1.2.1.1" << "Unknown";
    QTest::newRow("empty") << "" << "Unknown";
    // Quotes and SQL keywords must be looked up as part of the identifier text, so both rows
    // answer "Unknown".
    QTest::newRow("quote in identifier") << "\" OR \"\"=\"" << "Unknown";
    QTest::newRow("SQL in identifier") << "x' OR 1=1 --" << "Unknown";
    QTest::newRow("lone dot") << "." << "Unknown";
    QTest::newRow("dots only") << "...." << "Unknown";
}

void TestDiscoveryDB::lookupVendor()
{
    QFETCH(QString, objectId);
    QFETCH(QString, vendor);
    QCOMPARE(LookupVendor(objectId), vendor);
}

void TestDiscoveryDB::lookupWalksUpThePrefixes()
{
    // Only 1.3.6.1.4.1.9. is listed for this product: three queries find it.
    const quint64 before = DiscoveryDBQueryCount();
    // Prefixes are tried longest first: 1.3.6.1.4.1.9.1.122., then 1.3.6.1.4.1.9.1., then
    // 1.3.6.1.4.1.9., which matches, so exactly three queries run.
    QCOMPARE(LookupVendor(QStringLiteral("1.3.6.1.4.1.9.1.122")), QStringLiteral("Cisco Systems"));
    QCOMPARE(DiscoveryDBQueryCount() - before, quint64(3));

    // A registry vendor without an override answers with the registry's name.
    if (rowCount(vendorsFile()) < 1000)
        QSKIP("the vendors file was built without the enterprise registry");
    // Enterprise 10 has no override, so its name comes from registry rows. This part runs only
    // when the file has at least 1000 rows; generatorWithoutRegistry expects an override-only file
    // to stay below that.
    QCOMPARE(LookupVendor(QStringLiteral("1.3.6.1.4.1.10.5")), QStringLiteral("NSC"));
}

// Closes the file first, then checks that an empty identifier answers "Unknown" without reopening
// the file or running a query.
void TestDiscoveryDB::emptyIdentifierDoesNotOpenTheFile()
{
    CloseDiscoveryDB();
    const quint64 before = DiscoveryDBQueryCount();
    QCOMPARE(LookupVendor(QString()), QStringLiteral("Unknown"));
    QVERIFY(!IsDiscoveryDBOpen());
    QCOMPARE(DiscoveryDBQueryCount(), before);

    // Any other lookup opens the file on demand.
    QCOMPARE(LookupVendor(QStringLiteral("1.3.6.1.4.1.9.1.516")), QStringLiteral("Cisco Systems"));
    // The real lookup reopens the file on demand, so cleanup finds it open again.
    QVERIFY(IsDiscoveryDBOpen());
}

// The key is "V:" plus the enterprise number, the field right after 1.3.6.1.4.1.; for example,
// 1.3.6.1.4.1.1991.1.3.51.2 gives "V:1991", and product rows share their enterprise's key. Rows
// expect "Unknown" when the number is absent or not numeric, when the enterprises prefix is not at
// the start, or when the vendor has no icon.
void TestDiscoveryDB::lookupVendorIcon_data()
{
    QTest::addColumn<QString>("objectId");
    QTest::addColumn<QString>("key");

    QTest::newRow("Cisco") << "1.3.6.1.4.1.9.1.516" << "V:9";
    QTest::newRow("enterprise only") << "1.3.6.1.4.1.9" << "V:9";
    QTest::newRow("trailing dot") << "1.3.6.1.4.1.9." << "V:9";
    // Leading and trailing blanks must not stop the match.
    QTest::newRow("blanks around") << "  1.3.6.1.4.1.9.1.516 " << "V:9";
    QTest::newRow("Windows server") << "1.3.6.1.4.1.311.1.1.3.1.2" << "V:311";
    QTest::newRow("Net-SNMP") << "1.3.6.1.4.1.8072.3.2.10" << "V:8072";
    QTest::newRow("Foundry") << "1.3.6.1.4.1.1991.1.3.51.2" << "V:1991";
    // Enterprise 10 can be named from the registry, but it has no icon, so no key is returned.
    QTest::newRow("registry vendor, no icon") << "1.3.6.1.4.1.10.5" << "Unknown";
    QTest::newRow("unknown enterprise") << "1.3.6.1.4.1.4294967295.1" << "Unknown";
    QTest::newRow("outside enterprises") << "1.3.6.1.2.1.1.1" << "Unknown";
    QTest::newRow("enterprise prefix inside") << "1.3.6.1.2.1.1.3.6.1.4.1.9.1" << "Unknown";
    QTest::newRow("no enterprise number") << "1.3.6.1.4.1." << "Unknown";
    QTest::newRow("enterprise not a number") << "1.3.6.1.4.1.x'--.1" << "Unknown";
    QTest::newRow("empty") << "" << "Unknown";
}

// On a hit, the list must hold the returned key and picture bytes under it; on unknownKey()
// nothing may be added.
void TestDiscoveryDB::lookupVendorIcon()
{
    QFETCH(QString, objectId);
    QFETCH(QString, key);
    VendorImageList images;
    QCOMPARE(LookupVendorIcon(objectId, images), key);
    if (key == VendorImageList::unknownKey()) {
        QCOMPARE(images.count(), 0);
    } else {
        QVERIFY(images.contains(key));
        QVERIFY(LooksLikePictureFile(images.iconData(key)));
    }
}

// The image list acts as a cache, since a key already present needs no query. The running totals
// are 1 after two lookups for enterprise 9, 2 after enterprise 2636, and 3 after clearing the list
// and asking for enterprise 9 again.
void TestDiscoveryDB::iconIsReadOncePerVendor()
{
    VendorImageList images;
    const quint64 before = DiscoveryDBQueryCount();
    QCOMPARE(LookupVendorIcon(QStringLiteral("1.3.6.1.4.1.9.1.516"), images), QStringLiteral("V:9"));
    QCOMPARE(DiscoveryDBQueryCount() - before, quint64(1));
    // A different product with the same key V:9 is found in the list, so the count stays at 1.
    QCOMPARE(LookupVendorIcon(QStringLiteral("1.3.6.1.4.1.9.1.122"), images), QStringLiteral("V:9"));
    QCOMPARE(DiscoveryDBQueryCount() - before, quint64(1));
    QCOMPARE(images.count(), 1);

    // Another vendor is read once as well; clearing the list reads again.
    QCOMPARE(LookupVendorIcon(QStringLiteral("1.3.6.1.4.1.2636.1.1.1.2.21"), images), QStringLiteral("V:2636"));
    QCOMPARE(DiscoveryDBQueryCount() - before, quint64(2));
    images.clear();
    QCOMPARE(LookupVendorIcon(QStringLiteral("1.3.6.1.4.1.9.1.516"), images), QStringLiteral("V:9"));
    QCOMPARE(DiscoveryDBQueryCount() - before, quint64(3));
}

// Misses are not cached: each lookup for enterprise 10 runs its own query and adds nothing, giving
// a difference of 2.
void TestDiscoveryDB::vendorWithoutIconIsQueriedAgain()
{
    VendorImageList images;
    const quint64 before = DiscoveryDBQueryCount();
    QCOMPARE(LookupVendorIcon(QStringLiteral("1.3.6.1.4.1.10.5"), images), QStringLiteral("Unknown"));
    QCOMPARE(LookupVendorIcon(QStringLiteral("1.3.6.1.4.1.10.6"), images), QStringLiteral("Unknown"));
    QCOMPARE(DiscoveryDBQueryCount() - before, quint64(2));
    QCOMPARE(images.count(), 0);
}

// Passes LoadIconFromDatabase field values the way a query result would hold them. Picture bytes
// with a usable key expect that key back. Null or invalid variants, empty bytes, non-picture text,
// the "icon without images" bytes, an empty key and the key "Unknown" all expect "Unknown".
void TestDiscoveryDB::loadIconFromDatabase_data()
{
    QTest::addColumn<QVariant>("field");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("result");

    const QByteArray png("\x89PNG\r\n\x1a\n" "rest of the file");
    // The explicit length is needed because the bytes begin with zeros; without it the char*
    // constructor would stop at the first zero byte. The same applies to the length 6 below.
    const QByteArray ico("\x00\x00\x01\x00\x01\x00" "rest", 10);
    QTest::newRow("PNG bytes") << QVariant(png) << "V:1" << "V:1";
    QTest::newRow("ICO bytes") << QVariant(ico) << "V:2" << "V:2";
    // A null value that is still typed as a byte array, unlike the invalid QVariant in the next
    // row.
    QTest::newRow("null field") << QVariant(QMetaType(QMetaType::QByteArray)) << "V:3" << "Unknown";
    QTest::newRow("no field") << QVariant() << "V:3" << "Unknown";
    QTest::newRow("empty bytes") << QVariant(QByteArray("")) << "V:3" << "Unknown";
    QTest::newRow("not a picture") << QVariant(QByteArray("just some text")) << "V:3" << "Unknown";
    QTest::newRow("icon without images") << QVariant(QByteArray("\x00\x00\x01\x00\x00\x00", 6)) << "V:3"
                                         << "Unknown";
    QTest::newRow("empty key") << QVariant(png) << "" << "Unknown";
    // Even real picture bytes are refused under the key "Unknown", so the list never holds that
    // key.
    QTest::newRow("the Unknown key") << QVariant(png) << "Unknown" << "Unknown";
}

// `added` is true only when the call returned the given key and that key is not the unknown key.
// The "PNG bytes" row returns V:1, so one entry is expected; the "empty key" row returns
// "Unknown", which differs from "", so the list stays empty.
void TestDiscoveryDB::loadIconFromDatabase()
{
    QFETCH(QVariant, field);
    QFETCH(QString, key);
    QFETCH(QString, result);
    VendorImageList images;
    QCOMPARE(LoadIconFromDatabase(field, key, images), result);
    const bool added = result == key && key != VendorImageList::unknownKey();
    QCOMPARE(images.contains(key), added);
    QCOMPARE(images.count(), added ? 1 : 0);
}

// Writes each bad file during the data step: a path that does not exist, the scratch folder
// itself, 4096 bytes of noise, a zero-length file, and two SQLite files. One of those has no
// Vendors table, and the other has a Vendors table with only ObjectID and Vendor columns.
void TestDiscoveryDB::openRejectsBadFiles_data()
{
    QTest::addColumn<QString>("path");

    const QString missing = mEnvironment.path(QStringLiteral("missing.cfg"));
    QTest::newRow("missing file") << missing;
    QTest::newRow("folder") << mEnvironment.path();

    const QString randomBytes = mEnvironment.path(QStringLiteral("random.cfg"));
    QFile random(randomBytes);
    QVERIFY(random.open(QIODevice::WriteOnly));
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    random.write(noise);
    random.close();
    QTest::newRow("random bytes") << randomBytes;

    const QString empty = mEnvironment.path(QStringLiteral("empty.cfg"));
    QFile emptyFile(empty);
    QVERIFY(emptyFile.open(QIODevice::WriteOnly));
    emptyFile.close();
    QTest::newRow("empty file") << empty;

    // Creates the SQLite file by opening it read-write and runs the one statement; as in rowCount,
    // the handle ends inside the block before the "make" connection is removed.
    auto makeDatabase = [this](const QString &name, const QString &sql) {
        const QString path = mEnvironment.path(name);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
            db.setDatabaseName(path);
            if (db.open())
                QSqlQuery(db).exec(sql);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("make"));
        return path;
    };
    QTest::newRow("database without Vendors")
        << makeDatabase(QStringLiteral("other.cfg"), QStringLiteral("CREATE TABLE Other (A TEXT)"));
    QTest::newRow("Vendors without icons")
        << makeDatabase(QStringLiteral("noicons.cfg"), QStringLiteral("CREATE TABLE Vendors (ObjectID TEXT, Vendor TEXT)"));
}

// A refused open must leave nothing open and name the path in its error text; qInfo prints that
// text so the reason appears in the test log.
void TestDiscoveryDB::openRejectsBadFiles()
{
    QFETCH(QString, path);
    QString error;
    QVERIFY(!OpenDiscoveryDBFile(path, &error));
    QVERIFY(!IsDiscoveryDBOpen());
    QVERIFY2(error.contains(path), qPrintable(error));
    qInfo().noquote() << error;

    // Lookups fail softly while nothing is open; a later call tries again.
    VendorImageList images;
    // V:9 can come back only if this lookup opened the default file by itself, since the refused
    // open left nothing open.
    QCOMPARE(LookupVendorIcon(QStringLiteral("1.3.6.1.4.1.9.1.516"), images), QStringLiteral("V:9"));
    QVERIFY(IsDiscoveryDBOpen());
}

// Checks two separate guards: the default file has no write bit for owner, group or others, and
// the lookup connection rejects an INSERT.
void TestDiscoveryDB::vendorsFileIsReadOnly()
{
    const QFileInfo info(vendorsFile());
    QCOMPARE(info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());

    // The connection itself refuses writes, even where the file mode would allow them.
    QSqlQuery insert(QSqlDatabase::database(QStringLiteral("DiscoveryDB"), false));
    // With false, database() hands back the lookups' "DiscoveryDB" connection without opening it;
    // it is already open because initTestCase or the previous cleanup opened it.
    QVERIFY(!insert.exec(QStringLiteral("INSERT INTO Vendors (ObjectID, Vendor) VALUES ('9.', 'x')")));
}

// Checks the built file with counting queries, each counting rows that break a rule and expecting
// zero, plus two exact totals.
void TestDiscoveryDB::generatedFileShape()
{
    const QString path = vendorsFile();
    QVERIFY(rowCount(path) > 0);
    // Every prefix is dotted and ends with ".".
    QCOMPARE(rowCount(path, QStringLiteral("WHERE ObjectID NOT LIKE '%.' OR ObjectID GLOB '*[^0-9.]*'")), 0);
    // Every Windows NT product text begins with "Windows NT".
    QCOMPARE(rowCount(path, QStringLiteral("WHERE ObjectID LIKE '1.3.6.1.4.1.311.1.1.3.1.%' "
                                           "AND Vendor NOT LIKE 'Windows NT%'")),
             0);
    // LIKE with a trailing % also matches the prefix 1.3.6.1.4.1.311.1.1.3.1. itself, so this
    // total counts that row if it exists along with every longer one.
    QCOMPARE(rowCount(path, QStringLiteral("WHERE ObjectID LIKE '1.3.6.1.4.1.311.1.1.3.1.%'")), 4);
    // Each badge listed in the override file made it into the vendors file.
    QFile overrides(QStringLiteral(VENDORS_TSV_PATH));
    QVERIFY(overrides.open(QIODevice::ReadOnly | QIODevice::Text));
    int badges = 0;
    // A badge line is any trimmed line not starting with # that splits into at least three
    // tab-separated fields (prefix, vendor text, badge, and in the list below a colour). Empty
    // lines split into one field and are not counted.
    while (!overrides.atEnd()) {
        const QString line = QString::fromUtf8(overrides.readLine()).trimmed();
        if (!line.startsWith(QLatin1Char('#')) && line.split(QLatin1Char('\t')).size() >= 3)
            ++badges;
    }
    // The equality below would also hold with zero badge lines and zero icons; this floor rules
    // that case out.
    QVERIFY(badges >= 30);
    // Each badge line must give exactly one non-null "Small Icon", so icons without a badge line
    // would fail this too.
    QCOMPARE(rowCount(path, QStringLiteral("WHERE \"Small Icon\" IS NOT NULL")), badges);
}

// Points --enterprises at a file that does not exist. The generator must still exit 0, say it used
// the override list only, leave no .partial file, and write a read-only file of 51 to 999 rows.
void TestDiscoveryDB::generatorWithoutRegistry()
{
    const QString output = mEnvironment.path(QStringLiteral("overrides-only.cfg"));
    QString errors;
    QCOMPARE(runGenerator({QStringLiteral("--output"), output, QStringLiteral("--overrides"),
                           QStringLiteral(VENDORS_TSV_PATH), QStringLiteral("--enterprises"),
                           mEnvironment.path(QStringLiteral("no-such-registry.tsv"))},
                          &errors),
             0);
    QVERIFY2(errors.contains(QStringLiteral("override list only")), qPrintable(errors));
    QVERIFY(!QFileInfo::exists(output + QStringLiteral(".partial")));
    QCOMPARE(QFileInfo(output).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    const int rows = rowCount(output);
    QVERIFY(rows > 50 && rows < 1000);

    QString error;
    // Opening this file replaces the default one for lookups; CloseDiscoveryDB below leaves
    // nothing open, so cleanup reopens the default file.
    QVERIFY2(OpenDiscoveryDBFile(output, &error), qPrintable(error));
    QCOMPARE(LookupVendor(QStringLiteral("1.3.6.1.4.1.311.1.1.3.1.1")), QStringLiteral("Windows NT Workstation"));
    // This file has no registry rows, so enterprise 10 answers "Unknown" here rather than its
    // registry name.
    QCOMPARE(LookupVendor(QStringLiteral("1.3.6.1.4.1.10.5")), QStringLiteral("Unknown"));
    CloseDiscoveryDB();

    // A second run replaces the read-only file.
    QCOMPARE(runGenerator({QStringLiteral("--output"), output, QStringLiteral("--overrides"),
                           QStringLiteral(VENDORS_TSV_PATH)}),
             0);
    // The second run, without --enterprises, must overwrite the output that now has no write bits
    // and produce the same row count.
    QCOMPARE(rowCount(output), rows);
}

void TestDiscoveryDB::generatorRejectsBadOverrides_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("message");

    QTest::newRow("no trailing dot") << QByteArray("1.3.6.1.4.1.9\tCisco") << "not an object identifier";
    QTest::newRow("not numeric") << QByteArray("1.3.six.1.\tCisco") << "not an object identifier";
    QTest::newRow("empty vendor") << QByteArray("1.3.6.1.4.1.9.\t") << "vendor text is empty";
    QTest::newRow("one field") << QByteArray("1.3.6.1.4.1.9.") << "separated by tabs";
    QTest::newRow("bad badge") << QByteArray("1.3.6.1.4.1.9.\tCisco\tcis\t#112233") << "badge";
    QTest::newRow("bad colour") << QByteArray("1.3.6.1.4.1.9.\tCisco\tCS\tblue") << "colour";
    QTest::newRow("duplicate") << QByteArray("1.3.6.1.4.1.43.\tAgain") << "already listed on line 2";
}

// Writes the list fresh for each row. The generator must exit 1, report the list path with ":3: ",
// include the row's message, and leave no output file.
void TestDiscoveryDB::generatorRejectsBadOverrides()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, message);
    const QString list = mEnvironment.path(QStringLiteral("bad.tsv"));
    QFile file(list);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("# a comment\n1.3.6.1.4.1.43.\t3Com\t3C\t#E4002B\n" + line + "\n");
    file.close();
    const QString output = mEnvironment.path(QStringLiteral("bad.cfg"));

    QString errors;
    QCOMPARE(runGenerator({QStringLiteral("--output"), output, QStringLiteral("--overrides"), list}, &errors), 1);
    QVERIFY2(errors.contains(list + QStringLiteral(":3: ")), qPrintable(errors));
    QVERIFY2(errors.contains(message), qPrintable(errors));
    QVERIFY(!QFileInfo::exists(output));
}

// Builds main with a QCoreApplication and runs the private slots in declaration order.
QTEST_GUILESS_MAIN(TestDiscoveryDB)
#include "tst_discoverydb.moc"
