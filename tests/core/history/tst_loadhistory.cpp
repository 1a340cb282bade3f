/*
 * Checks LoadHistory::ReadBuckets, which averages one device's CPULoad rows into the buckets of a
 * PlotRange, and ChartText, which writes those averages as delimited text. init gives each test a
 * fresh Settings, Application and database file, so rows logged in one test never reach another,
 * and log inserts rows through that database with times stored by ToDaySerial. A Result holds one
 * float per bucket, Unknown (-1 in the expectations) where no valid load fell, the number of
 * filled buckets, and on failure an error text and the statement that ran.
 */
#include "core/app/application.h"
#include "core/common/commonfunctions.h"
#include "core/history/loadhistory.h"
#include "core/settings/settings.h"
#include "support/recordinguserinterface.h"
#include "support/testenvironment.h"

#include <QSqlQuery>
#include <QTest>

using std::chrono::minutes;

// The bucket averages of the history graph, read from a real statistics database.
class TestLoadHistory : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    std::unique_ptr<Settings> mSettings;
    std::unique_ptr<Application> mApp;
    RecordingUserInterface mUi;
    // Numbers the database files so each test opens a new, empty one.
    int mDatabases = 0;

    // Monday 4 May 2026 08:00: a past-hour-like range of 6 ten-minute buckets.
    const QDateTime mStart{QDate(2026, 5, 4), QTime(8, 0)};

    QSqlDatabase db() const { return mApp->DB(); }

    // The DateTime column gets the day serial of when, the form ReadBuckets compares against the
    // range.
    void log(int device, int load, const QDateTime &when)
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("INSERT INTO CPULoad (NetDeviceID, Load, DateTime) VALUES (?, ?, ?)"));
        q.addBindValue(device);
        q.addBindValue(load);
        q.addBindValue(ToDaySerial(when));
        QVERIFY(q.exec());
    }

    // Offsets from mStart in minutes and seconds; negative minutes fall before the range.
    QDateTime minute(int m, int second = 0) const { return mStart.addSecs(m * 60 + second); }

    // One hour in 10-minute buckets: [0,10), [10,20) up to [50,60) minutes after mStart.
    PlotRange sixBuckets() const { return {mStart, mStart.addSecs(60 * 60), minutes(10)}; }

private Q_SLOTS:
    void init()
    {
        mEnv.clearSettings();
        mSettings = std::make_unique<Settings>();
        mApp = std::make_unique<Application>(*mSettings);
        mApp->setUserInterface(&mUi);
        const QString path = mEnv.path(QStringLiteral("history%1.CPUDB").arg(++mDatabases));
        // The file is created, then opened; the open is verified because every test reads through
        // mApp->DB().
        mApp->CreateDatabase(path, true);
        QVERIFY(mApp->OpenDatabase(path, true));
    }

    void cleanup()
    {
        // The Application was built from *mSettings, so it is released before the Settings.
        mApp.reset();
        mSettings.reset();
    }

    // Bucket 0 gets 10 and 30 from minutes 1 and 9:59, average 20; bucket 2 gets 50; bucket 5 gets
    // 100 and 0, average 50. Three buckets are filled and the rest stay -1.
    void bucketsAverageTheirRows()
    {
        log(3, 10, minute(1));
        log(3, 30, minute(9, 59));
        log(3, 50, minute(25));
        log(3, 100, minute(59));
        log(3, 0, minute(59, 30));
        const LoadHistory::Result result = LoadHistory::ReadBuckets(db(), 3, sixBuckets());
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.points, (QList<float>{20, -1, 50, -1, -1, 50}));
        QCOMPARE(result.filled, 3);
    }

    // Only rows of device 3 with begin <= time < the last bucket's end count, leaving 40 and 20 in
    // bucket 0, average 30.
    void rowsBelongToTheirDeviceAndRange()
    {
        log(3, 40, minute(1));
        log(3, 99, minute(-1));       // before the range
        log(4, 77, minute(2));        // another device
        log(3, 60, minute(60));       // exactly the end: in the range, but after the last bucket
        log(3, 20, minute(6));
        const LoadHistory::Result result = LoadHistory::ReadBuckets(db(), 3, sixBuckets());
        QVERIFY(result.ok);
        QCOMPARE(result.points, (QList<float>{30, -1, -1, -1, -1, -1}));
    }

    // A row at minute 10 opens bucket 1 rather than closing bucket 0, which averages 90 and 70 to
    // 80.
    void rowOnABoundaryStartsTheNextBucket()
    {
        log(3, 10, minute(10));
        log(3, 90, minute(9, 59));
        log(3, 30, minute(20));
        log(3, 70, minute(0)); // the range's begin belongs to the first bucket
        const LoadHistory::Result result = LoadHistory::ReadBuckets(db(), 3, sixBuckets());
        QCOMPARE(result.points, (QList<float>{80, 10, 30, -1, -1, -1}));
    }

    void rowOnABoundaryOfLongBuckets()
    {
        // Every bucket boundary of a year in 1439-minute steps holds one row; each
        // must open its own bucket, not close the previous one.
        const PlotRange year{QDateTime(QDate(2026, 1, 1), QTime(0, 0)), QDateTime(QDate(2027, 1, 1), QTime(0, 0)),
                             minutes(1439)};
        // The 365 inserts are committed together in one transaction.
        QVERIFY(db().transaction());
        // In 1439-minute steps the year has 365 points; each gets one row on its own begin, with
        // load i % 100.
        for (int i = 0; i < year.sampleCount(); ++i)
            log(5, i % 100, year.pointBegin(i));
        QVERIFY(db().commit());
        const LoadHistory::Result result = LoadHistory::ReadBuckets(db(), 5, year);
        QCOMPARE(result.points.size(), 365);
        QCOMPARE(result.filled, 365);
        for (int i = 0; i < 365; ++i)
            QCOMPARE(result.points.at(i), float(i % 100));
    }

    void dayBucketsHoldTheirCalendarDay()
    {
        // This Year's buckets are calendar days: a load logged late on 14 March
        // and one just after midnight fall into the buckets of their own days,
        // and a custom "One a Day" range begun at 22:47 still cuts at midnight.
        log(6, 40, QDateTime(QDate(2026, 3, 14), QTime(22, 50)));
        log(6, 60, QDateTime(QDate(2026, 3, 14), QTime(23, 58)));
        log(6, 10, QDateTime(QDate(2026, 3, 15), QTime(0, 10)));
        // Point 72 is the 14th of March, so the 22:50 and 23:58 loads average to 50 there and the
        // 00:10 load fills point 73 alone.
        const PlotRange year =
            GraphPeriod::RangeFor(GraphPeriod::ThisYear, QDateTime(QDate(2026, 5, 20), QTime(14, 0)), PlotRange{});
        const LoadHistory::Result result = LoadHistory::ReadBuckets(db(), 6, year);
        QCOMPARE(result.filled, 2);
        QCOMPARE(year.pointBegin(72), QDateTime(QDate(2026, 3, 14), QTime(0, 0)));
        QCOMPARE(result.points.at(72), 50.0f);
        QCOMPARE(result.points.at(73), 10.0f);

        // Though it begins at 22:47, this range cuts at midnight into three days, giving 50, 10
        // and a gap.
        const PlotRange custom{QDateTime(QDate(2026, 3, 14), QTime(22, 47)),
                               QDateTime(QDate(2026, 3, 16), QTime(22, 47)), minutes(1439)};
        const LoadHistory::Result days = LoadHistory::ReadBuckets(db(), 6, custom);
        QCOMPARE(days.points, (QList<float>{50, 10, -1}));
    }

    // Only loads from 0 to 100 count: -1 and 101 are skipped, so bucket 0 keeps 50, bucket 1 of
    // failed polls only stays a gap, and isGap recognises its value.
    void unknownLoadsAreLeftOut()
    {
        log(3, 50, minute(1));
        log(3, -1, minute(2));  // a failed poll: a plain mean would give 24.5
        log(3, -1, minute(12)); // a bucket of failed polls only is a gap
        log(3, -1, minute(13));
        log(3, 101, minute(22)); // no load is above 100 either
        const LoadHistory::Result result = LoadHistory::ReadBuckets(db(), 3, sixBuckets());
        QCOMPARE(result.points, (QList<float>{50, -1, -1, -1, -1, -1}));
        QCOMPARE(result.filled, 1);
        QVERIFY(LoadHistory::isGap(result.points.at(1)));
    }

    void deviceWithoutRowsIsAllGaps()
    {
        log(4, 50, minute(1));
        const LoadHistory::Result result = LoadHistory::ReadBuckets(db(), 3, sixBuckets());
        QVERIFY(result.ok);
        QCOMPARE(result.filled, 0);
        // A device without rows still gets one Unknown per bucket, not an empty list.
        QCOMPARE(result.points, QList<float>(6, LoadHistory::Unknown));
    }

    void emptyRangeReadsNothing()
    {
        log(3, 50, minute(1));
        // With begin equal to end there are no buckets: the read succeeds and returns no points.
        const LoadHistory::Result result = LoadHistory::ReadBuckets(db(), 3, {mStart, mStart, minutes(10)});
        QVERIFY(result.ok);
        QVERIFY(result.points.isEmpty());
    }

    // With the table dropped the query fails; the error names the table, and the result reports
    // the statement that ran, which equals BucketStatement().
    void unreadableDatabaseFails()
    {
        QSqlQuery drop(db());
        QVERIFY(drop.exec(QStringLiteral("DROP TABLE CPULoad")));
        const LoadHistory::Result result = LoadHistory::ReadBuckets(db(), 3, sixBuckets());
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(QLatin1String("CPULoad")), qPrintable(result.error));
        QCOMPARE(result.statement, LoadHistory::BucketStatement());
    }

    void closedDatabaseFails()
    {
        // A closed database gives a failure with a non-empty error, not an empty success.
        mApp->CloseDatabase();
        const LoadHistory::Result result = LoadHistory::ReadBuckets(mApp->DB(), 3, sixBuckets());
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
    }

    // With 35 one-minute buckets the callback sees done 10, 20 and 30 with total 35, and is not
    // called after the last bucket. Returning false at the first call stops the read after the
    // tenth bucket, so filled is 10.
    void progressEveryTenthBucketAndStop()
    {
        const PlotRange range{mStart, mStart.addSecs(35 * 60), minutes(1)};
        for (int m = 0; m < 35; ++m)
            log(3, 10, minute(m));
        QList<int> seen;
        LoadHistory::Result result = LoadHistory::ReadBuckets(db(), 3, range, [&](int done, int total) {
            seen << done << total;
            return true;
        });
        QCOMPARE(seen, (QList<int>{10, 35, 20, 35, 30, 35}));
        QCOMPARE(result.filled, 35);

        result = LoadHistory::ReadBuckets(db(), 3, range, [](int, int) { return false; });
        QCOMPARE(result.filled, 10);
    }

    // ChartText writes a header and one CRLF-ended line per bucket: begin, end and the load to two
    // decimals, with an empty field for Unknown. The last argument switches commas to tabs.
    void chartTextHasOneLinePerBucket()
    {
        const PlotRange range{mStart, mStart.addSecs(30 * 60), minutes(10)};
        QCOMPARE(LoadHistory::ChartText(range, {12.5f, LoadHistory::Unknown, 100}, false),
                 QStringLiteral("Begin,End,Load\r\n"
                                "2026-05-04 08:00:00,2026-05-04 08:10:00,12.50\r\n"
                                "2026-05-04 08:10:00,2026-05-04 08:20:00,\r\n"
                                "2026-05-04 08:20:00,2026-05-04 08:30:00,100.00\r\n"));
        QCOMPARE(LoadHistory::ChartText(range, {1}, true),
                 QStringLiteral("Begin\tEnd\tLoad\r\n2026-05-04 08:00:00\t2026-05-04 08:10:00\t1.00\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestLoadHistory)
#include "tst_loadhistory.moc"
