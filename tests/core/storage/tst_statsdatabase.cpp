/*
 * Tests how Application creates, opens, closes and trims statistics database files, using a manual
 * clock, fresh Settings and a user interface that records messages. init rebuilds Settings and
 * Application for every test and sets the clock to a fixed moment, so archive and retention times
 * can be checked against Clock::now(). cleanup destroys Application before Settings and restores
 * the default locale. Files come from the template through CreateDatabase, or are written by hand
 * as noise, bare SQLite files or an older-schema database. Tests check each open's result, its
 * signals, and any text and icon the recorder captured.
 */
#include "support/manualclock.h"
#include "core/app/application.h"
#include "core/settings/settings.h"
#include "core/storage/statsdatabase.h"
#include "core/common/apppaths.h"
#include "core/common/clock.h"
#include "core/common/commonfunctions.h"
#include "support/recordinguserinterface.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSettings>
#include <QSqlQuery>
#include <QTest>

#include <unistd.h>

namespace {

// Counts rows of one table on an open connection; the table name is pasted into the statement, so
// callers pass fixed names.
qint64 rowCount(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    q.next();
    return q.value(0).toLongLong();
}

// Stores the time as ToDaySerial(when), the same day-serial form the archive statement compares
// DateTime against. A failing QVERIFY here returns from this helper only, though the failure is
// still recorded for the test.
void insertSample(const QSqlDatabase &db, int id, int load, const QDateTime &when)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO CPULoad (NetDeviceID, Load, DateTime) VALUES (?, ?, ?)"));
    q.addBindValue(id);
    q.addBindValue(load);
    q.addBindValue(ToDaySerial(when));
    QVERIFY(q.exec());
}

} // namespace

class TestStatsDatabase : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    // Set by installClock in init; tests advance it to move Clock::now().
    ManualClock *mClock = nullptr;
    std::unique_ptr<Settings> mSettings;
    // mApp is built from *mSettings, so every reset drops mApp before replacing or dropping
    // mSettings.
    std::unique_ptr<Application> mApp;
    // Reassigned in init so texts and icons from earlier tests are gone.
    RecordingUserInterface mUi;

    // Overwrites any existing file with the template and returns the path without checking the
    // result; tests then open it.
    QString newDatabase(const QString &name)
    {
        const QString path = mEnv.path(name);
        mApp->CreateDatabase(path, true);
        return path;
    }

    // A file made before the graph index existed: the old template's tables and indexes.
    QString olderDatabase(const QString &name)
    {
        // Creates only the two older indexes, without CPULoad_Device_DateTime_Load, and one
        // CPULoad row for device 3 at day serial 46000.5. Opening the file must then add the newer
        // index and keep the row.
        const QString path = mEnv.path(name);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
            db.setDatabaseName(path);
            if (!db.open())
                return {};
            QSqlQuery q(db);
            for (const char *statement :
                 {"CREATE TABLE NetDevices (NetDeviceID INTEGER PRIMARY KEY AUTOINCREMENT, DeviceType INTEGER, IP TEXT,"
                  " Community TEXT, SysObjectID TEXT, SysName TEXT, SysDescr TEXT, SysContact TEXT, SysLocation TEXT,"
                  " LastBoot REAL, Processors INTEGER, Vendor TEXT)",
                  "CREATE TABLE CPULoad (NetDeviceID INTEGER NOT NULL, Load INTEGER, DateTime REAL NOT NULL)",
                  "CREATE INDEX CPULoad_Device_DateTime ON CPULoad (NetDeviceID, DateTime)",
                  "CREATE INDEX CPULoad_DateTime ON CPULoad (DateTime)",
                  "INSERT INTO CPULoad (NetDeviceID, Load, DateTime) VALUES (3, 40, 46000.5)"}) {
                // Any failing statement returns an empty path, which callers check with isEmpty.
                if (!q.exec(QLatin1String(statement)))
                    return {};
            }
            // Closed before removeDatabase so the "older" connection is not in use when removed.
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older"));
        return path;
    }

    // Sorted by name, so comparing against a fixed list does not depend on creation order.
    static QStringList indexNames(const QSqlDatabase &db)
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"));
        QStringList names;
        while (q.next())
            names << q.value(0).toString();
        return names;
    }

private Q_SLOTS:
    // Clears stored settings before a new Settings reads them, and fixes the clock at 1 June 2026
    // 10:00 for every test.
    void init()
    {
        mEnv.clearSettings();
        mClock = mEnv.installClock(QDateTime(QDate(2026, 6, 1), QTime(10, 0)));
        mSettings = std::make_unique<Settings>();
        mApp = std::make_unique<Application>(*mSettings);
        mUi = {};
        // Errors from Application go to mUi, which records each text and icon.
        mApp->setUserInterface(&mUi);
    }
    void cleanup()
    {
        mApp.reset();
        mSettings.reset();
        // statementsUseDaySerialsWithAPoint sets a German default locale; this puts C back for the
        // next test.
        QLocale::setDefault(QLocale::c());
    }

    void createMakesAnOwnerOnlyCopyOfTheTemplate()
    {
        const QString path = newDatabase(QStringLiteral("new.CPUDB"));
        QVERIFY(QFile::exists(path));
        // Masking out the current-user bits leaves exactly read and write for the owner, with
        // nothing for group or others and no execute bit.
        QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(mApp->OpenDatabase(path, true));
        QCOMPARE(rowCount(mApp->DB(), QStringLiteral("NetDevices")), 0);
        QCOMPARE(rowCount(mApp->DB(), QStringLiteral("CPULoad")), 0);
        // A create followed by an open that both succeed records no message.
        QVERIFY(mUi.texts().isEmpty());
    }

    // Without overwrite, the existing 4-byte file still reads "mine"; with overwrite it becomes
    // the template and opens with messages off.
    void createKeepsAnExistingFileUnlessOverwritten()
    {
        const QString path = mEnv.path(QStringLiteral("keep.CPUDB"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("mine");
        file.close();
        mApp->CreateDatabase(path, false);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("mine"));
        file.close();
        mApp->CreateDatabase(path, true);
        QVERIFY(mApp->OpenDatabase(path, false));
    }

    // The template path and the target folder each do not exist; both calls return false, and the
    // first must not leave a target file behind.
    void createWithoutTemplateOrWritableFolderLeavesNoFile()
    {
        const QString path = mEnv.path(QStringLiteral("none.CPUDB"));
        QVERIFY(!StatsDatabase::createFromTemplate(mEnv.path(QStringLiteral("missing.Template")), path, true));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!StatsDatabase::createFromTemplate(AppPaths::resourcePath(QStringLiteral("Mirelant.Template")),
                                                   mEnv.path(QStringLiteral("no/such/folder/x.CPUDB")), true));
    }

    // DatabaseClosed fires before DatabaseOpened even on the first open, when nothing was open, as
    // the expected four-entry order shows.
    void openRaisesEventsAndRemembersTheFile()
    {
        const QString path = newDatabase(QStringLiteral("events.CPUDB"));
        QStringList order;
        connect(mApp.get(), &Application::DatabaseClosed, this, [&] { order << QStringLiteral("closed"); });
        connect(mApp.get(), &Application::DatabaseOpened, this, [&](const QSqlDatabase &db) {
            QVERIFY(db.isOpen());
            order << QStringLiteral("opened");
        });
        QVERIFY(mApp->OpenDatabase(path, true));
        // A successful open stores both the full path and the bare file name.
        QCOMPARE(mSettings->DatabaseFilename(), path);
        QCOMPARE(mSettings->DatabaseName(), QStringLiteral("events.CPUDB"));
        // Opening the file that is already open closes and reopens it.
        QVERIFY(mApp->OpenDatabase(path, true));
        QCOMPARE(order, QStringList({QStringLiteral("closed"), QStringLiteral("opened"), QStringLiteral("closed"), QStringLiteral("opened")}));
        mApp->CloseDatabase();
        // After closing, DB() is an invalid connection rather than a closed one.
        QVERIFY(!mApp->DB().isValid());
        QCOMPARE(order.last(), QStringLiteral("closed"));
    }

    // Random bytes and a SQLite file without the expected tables are both "not a database"; a path
    // that does not exist, a folder and an unreadable file are all "cannot open".
    void badFilesFailWithTheirReason_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("errorNumber");
        QTest::newRow("random bytes") << "random" << StatsDatabase::ErrorNotADatabase;
        QTest::newRow("sqlite without tables") << "empty-sqlite" << StatsDatabase::ErrorNotADatabase;
        QTest::newRow("missing file") << "missing" << StatsDatabase::ErrorCantOpen;
        QTest::newRow("folder") << "folder" << StatsDatabase::ErrorCantOpen;
        QTest::newRow("no read permission") << "unreadable" << StatsDatabase::ErrorCantOpen;
    }
    void badFilesFailWithTheirReason()
    {
        QFETCH(QString, kind);
        QFETCH(int, errorNumber);
        // A good database is open first: a failed open keeps it open.
        const QString good = newDatabase(QStringLiteral("good.CPUDB"));
        QVERIFY(mApp->OpenDatabase(good, true));

        const QString path = mEnv.path(kind + QStringLiteral(".CPUDB"));
        if (kind == QLatin1String("random")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray noise(4096, '\0');
            for (int i = 0; i < noise.size(); ++i)
                noise[i] = char((i * 7919 + 13) % 251);
            f.write(noise);
        } else if (kind == QLatin1String("empty-sqlite")) {
            // Uses its own connection name so the application's connection is untouched.
            auto other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(path);
            QVERIFY(other.open());
            QSqlQuery(other).exec(QStringLiteral("CREATE TABLE Something (x INTEGER)"));
            other.close();
            // Dropping the last handle first keeps removeDatabase from finding the connection
            // still in use.
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("unreadable")) {
            if (geteuid() == 0)
                QSKIP("root reads every file; permission checks cannot fail here");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            // Write-only for the owner, so opening it for reading fails.
            QFile::setPermissions(path, QFileDevice::WriteOwner);
        }

        QSignalSpy opened(mApp.get(), &Application::DatabaseOpened);
        QSignalSpy closed(mApp.get(), &Application::DatabaseClosed);
        // A refused open emits neither signal, keeps the good database open, and records a single
        // exclamation message.
        QVERIFY(!mApp->OpenDatabase(path, true));
        QVERIFY(mApp->DB().isValid());
        QCOMPARE(QFileInfo(mApp->DB().databaseName()), QFileInfo(good));
        QCOMPARE(opened.count(), 0);
        QCOMPARE(closed.count(), 0);
        QCOMPARE(mUi.texts().size(), 1);
        QCOMPARE(mUi.icons().first(), UserInterface::Icon::Exclamation);
        // The message reads "Cannot open <path>", CRLF, "Error #<number>", CRLF, then reason text
        // that must not be empty.
        const QString prefix = QStringLiteral("Cannot open ") + path + QStringLiteral("\r\nError #")
            + QString::number(errorNumber) + QStringLiteral("\r\n");
        QVERIFY2(mUi.texts().first().startsWith(prefix), qPrintable(mUi.texts().first()));
        QVERIFY(mUi.texts().first().size() > prefix.size());
        // Opening a path that does not exist must not create the file.
        QVERIFY(kind == QLatin1String("missing") ? !QFile::exists(path) : true);
        // The settings keep pointing at the database that last opened.
        QVERIFY(mSettings->DatabaseFilename().endsWith(QStringLiteral("good.CPUDB")));
    }

    // With messages off, a failed open returns false and records nothing.
    void silentOpenShowsNothing()
    {
        QVERIFY(!mApp->OpenDatabase(mEnv.path(QStringLiteral("absent.CPUDB")), false));
        QVERIFY(mUi.texts().isEmpty());
    }

    // With 90 days kept, the samples are 90 days plus one minute old, 89 days old and one minute
    // old. Archiving deletes only the first, so two rows remain and the smallest load is 20.
    void archiveKeepsTheRetentionWindow()
    {
        QVERIFY(mApp->OpenDatabase(newDatabase(QStringLiteral("archive.CPUDB")), true));
        const QDateTime now = Clock::now();
        const QSqlDatabase db = mApp->DB();
        insertSample(db, 1, 10, now.addDays(-90).addSecs(-60)); // one minute past the window
        insertSample(db, 1, 20, now.addDays(-89));
        insertSample(db, 2, 30, now.addSecs(-60));
        QCOMPARE(mSettings->StatRetention(), qint16(90));

        // After five seconds, the next archive time must be one hour after the time ArchiveData
        // ran, not after the moment the samples were written.
        mClock->advanceSeconds(5);
        mApp->ArchiveData();
        QCOMPARE(rowCount(db, QStringLiteral("CPULoad")), 2);
        QCOMPARE(mSettings->NextArchive(), Clock::now().addSecs(3600));

        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT MIN(Load) FROM CPULoad")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 20);
    }

    // A stored retention that was refused (here -7 days) deletes nothing:
    // every sample stays until a valid retention is set.
    void archiveUnderARefusedRetentionDeletesNothing()
    {
        {
            // Writes the raw value into stored settings before a new Settings is built, so the
            // fresh Settings reads -7 and holds retention.
            QSettings store(QStringLiteral("Mirelant"), QStringLiteral("Mirelant"));
            store.setValue(QStringLiteral("Settings/Statistics Retention"), QStringLiteral("-7"));
        }
        mApp.reset();
        mSettings = std::make_unique<Settings>();
        mApp = std::make_unique<Application>(*mSettings);
        QVERIFY(mSettings->RetentionHeld());
        QVERIFY(mApp->OpenDatabase(newDatabase(QStringLiteral("held.CPUDB")), true));
        const QSqlDatabase db = mApp->DB();
        const QDateTime now = Clock::now();
        // Thirty samples, one per day from now back 29 days, with loads 0 to 29.
        for (int day = 0; day < 30; ++day)
            insertSample(db, 1, day, now.addDays(-day));
        mClock->advanceSeconds(3700);
        mApp->ArchiveData();
        QCOMPARE(rowCount(db, QStringLiteral("CPULoad")), 30);
        QCOMPARE(mSettings->NextArchive(), Clock::now().addSecs(3600));

        // Cutoff is now minus 7 days, and now is 3700 s past the first insert time. The day-7
        // sample is therefore older than the cutoff and deleted, while days 0 to 6 stay, which
        // makes 7 rows.
        mSettings->setStatRetention(7);
        mApp->ArchiveData();
        QCOMPARE(rowCount(db, QStringLiteral("CPULoad")), 7);
    }

    void archiveWithoutDatabaseStillMovesNextArchive()
    {
        // With no database open, ArchiveData still sets the next run one hour ahead.
        mApp->ArchiveData();
        QCOMPARE(mSettings->NextArchive(), Clock::now().addSecs(3600));
    }

    void statementsUseDaySerialsWithAPoint()
    {
        // The German locale writes decimals with a comma, yet the statement must use a point. 12
        // December 2026 18:00 is day serial 46368.75, where .75 is 18 of 24 hours.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QDateTime evening(QDate(2026, 12, 12), QTime(18, 0));
        QCOMPARE(StatsDatabase::archiveStatement(evening),
                 QStringLiteral("Delete From CPULoad Where DateTime < 46368.75"));
    }

    void newDatabasesCarryTheGraphIndex()
    {
        // A new file from the template has exactly the date index and the three-column graph
        // index.
        QVERIFY(mApp->OpenDatabase(newDatabase(QStringLiteral("indexed.CPUDB")), true));
        QCOMPARE(indexNames(mApp->DB()),
                 QStringList({QStringLiteral("CPULoad_DateTime"), QStringLiteral("CPULoad_Device_DateTime_Load")}));
    }

    void olderDatabaseGetsTheGraphIndexAndKeepsItsRows()
    {
        const QString path = olderDatabase(QStringLiteral("older.CPUDB"));
        QVERIFY(!path.isEmpty());
        QVERIFY(mApp->OpenDatabase(path, true));
        // Upgrading the indexes records no message.
        QVERIFY(mUi.texts().isEmpty());
        QCOMPARE(indexNames(mApp->DB()),
                 QStringList({QStringLiteral("CPULoad_DateTime"), QStringLiteral("CPULoad_Device_DateTime_Load")}));
        QCOMPARE(rowCount(mApp->DB(), QStringLiteral("CPULoad")), 1);
        // The range read goes through the index alone.
        QSqlQuery plan(mApp->DB());
        // Column 3 of EXPLAIN QUERY PLAN holds the plan text. The range average for device 3 must
        // be read from CPULoad_Device_DateTime_Load alone, so that index covers NetDeviceID,
        // DateTime and Load.
        QVERIFY(plan.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT AVG(Load) FROM CPULoad WHERE NetDeviceID = 3"
                                         " AND DateTime >= 46000 AND DateTime < 46001")));
        QString details;
        while (plan.next())
            details += plan.value(3).toString();
        QVERIFY2(details.contains(QLatin1String("COVERING INDEX CPULoad_Device_DateTime_Load")), qPrintable(details));
        // Opening it again finds the index in place.
        QVERIFY(mApp->OpenDatabase(path, true));
        // Still two indexes, as after the first open: the old CPULoad_Device_DateTime stays gone
        // and the new index is not added twice.
        QCOMPARE(indexNames(mApp->DB()).size(), 2);
    }

    // A read-only file cannot take the new index, yet it must open silently, keeping its old
    // CPULoad_Device_DateTime index and its row.
    void readOnlyOlderDatabaseStillOpens()
    {
        if (geteuid() == 0)
            QSKIP("root writes to read-only files");
        const QString path = olderDatabase(QStringLiteral("readonly.CPUDB"));
        QVERIFY(!path.isEmpty());
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        QVERIFY(mApp->OpenDatabase(path, true));
        QVERIFY(mUi.texts().isEmpty());
        QVERIFY(indexNames(mApp->DB()).contains(QStringLiteral("CPULoad_Device_DateTime")));
        QCOMPARE(rowCount(mApp->DB(), QStringLiteral("CPULoad")), 1);
        mApp->CloseDatabase();
        // Gives the owner write permission again once the file is closed.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
};

QTEST_GUILESS_MAIN(TestStatsDatabase)
#include "tst_statsdatabase.moc"
