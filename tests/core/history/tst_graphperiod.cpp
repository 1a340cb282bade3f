/*
 * Checks how GraphPeriod turns a period code and a fixed current time into a PlotRange of begin,
 * end and stored size, and how PlotRange derives its bucket size, first bucket, point bounds and
 * point count from those three fields. Each data-driven slot pairs a _data method that builds rows
 * with a test method that fetches them by column name, so the two column lists must agree in name
 * and type. It also covers the half-to-even rounding of RoundedSampleCount, the case-insensitive
 * caption lookup and UserDateTime's locale formatting and parsing of typed dates. All times are
 * built by at in local time.
 */
#include "core/history/graphperiod.h"
#include "core/history/userdatetime.h"

#include <QTest>

using std::chrono::minutes;

// Registers PlotRange with Qt's meta-type system so QTest::addColumn<PlotRange> and QFETCH can
// carry whole ranges as row data.
Q_DECLARE_METATYPE(PlotRange)

// The graph's periods: the range and point count of each from a fixed "now",
// the half-to-even point count, the caption table and the user's date entry.
class TestGraphPeriod : public QObject
{
    Q_OBJECT

    static QDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
    {
        // Without a time spec the QDateTime is local time; hour, minute and second default to
        // zero, so at(y, m, d) is that day's midnight.
        return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
    }

private Q_SLOTS:
    // Each row gives the expected begin, end, stored size in minutes and point count, where the
    // count is span over size. For today at 14:37 the end is the next whole hour, 15:00, so 900
    // minutes in 10-minute buckets give 90 points.
    void periodRanges_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("code");
        QTest::addColumn<QDateTime>("begin");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("points");

        // Wednesday 20 May 2026, 14:37:15.
        const QDateTime now = at(2026, 5, 20, 14, 37, 15);
        // 65 minutes of 10: 6.5 rounds to the even 6, so the last bucket ends at now - 5 minutes.
        QTest::newRow("past hour") << now << int(GraphPeriod::PastHour) << at(2026, 5, 20, 13, 37, 15)
                                   << at(2026, 5, 20, 14, 42, 15) << 10 << 6;
        QTest::newRow("today") << now << int(GraphPeriod::Today) << at(2026, 5, 20) << at(2026, 5, 20, 15) << 10
                               << 90;
        // Because the end rounds up to the next whole hour, one second before midnight ends at the
        // next midnight with 144 points, and one second after midnight ends at 01:00 with 6.
        QTest::newRow("today at 23:xx") << at(2026, 5, 20, 23, 59, 59) << int(GraphPeriod::Today) << at(2026, 5, 20)
                                        << at(2026, 5, 21) << 10 << 144;
        QTest::newRow("today just after midnight")
            << at(2026, 5, 20, 0, 0, 1) << int(GraphPeriod::Today) << at(2026, 5, 20) << at(2026, 5, 20, 1) << 10 << 6;
        QTest::newRow("yesterday") << now << int(GraphPeriod::Yesterday) << at(2026, 5, 19) << at(2026, 5, 20) << 10
                                   << 144;
        // This week runs from a week before today's midnight to tomorrow's midnight: 8 days, 192
        // hours in 60-minute buckets, 192 points.
        QTest::newRow("this week") << now << int(GraphPeriod::ThisWeek) << at(2026, 5, 13) << at(2026, 5, 21) << 60
                                   << 192;
        // This month spans 20 days up to tomorrow's midnight, 480 hours in 360-minute buckets, so
        // 80 points; the last 30 days span 31 days, 744 hours, 124 points.
        QTest::newRow("this month") << now << int(GraphPeriod::ThisMonth) << at(2026, 5, 1) << at(2026, 5, 21) << 360
                                    << 80;
        QTest::newRow("last 30 days") << now << int(GraphPeriod::Last30Days) << at(2026, 4, 20) << at(2026, 5, 21)
                                      << 360 << 124;
        // Three months back keeps the day of the month: 90 days up to tomorrow, 2160 hours, 360
        // six-hour points. From the 31st the begin falls on the 28th of February, giving 93 days
        // and 372 points.
        QTest::newRow("last 3 months") << now << int(GraphPeriod::Last3Months) << at(2026, 2, 20) << at(2026, 5, 21)
                                       << 360 << 360;
        QTest::newRow("last 3 months from the 31st")
            << at(2026, 5, 31, 8) << int(GraphPeriod::Last3Months) << at(2026, 2, 28) << at(2026, 6, 1) << 360 << 372;
        // Twelve months back span 366 days because the end is tomorrow's midnight, so 1464
        // six-hour points.
        QTest::newRow("last 12 months") << now << int(GraphPeriod::Last12Months) << at(2025, 5, 20) << at(2026, 5, 21)
                                        << 360 << 1464;
        // "One a Day": 140 whole days from midnight.
        QTest::newRow("this year") << now << int(GraphPeriod::ThisYear) << at(2026, 1, 1) << at(2026, 5, 21) << 1439
                                   << 140;
        // On the year's last day the range ends at the next year's midnight and holds all 365
        // days, though the stored size stays 1439.
        QTest::newRow("this year on 31 December")
            << at(2026, 12, 31, 12) << int(GraphPeriod::ThisYear) << at(2026, 1, 1) << at(2027, 1, 1) << 1439 << 365;
    }

    // RangeFor gets an empty PlotRange as the current range, so the result of a fixed period
    // depends only on the code and now. range.size is the stored field, 1439 for This Year, not
    // the 1440-minute bucket.
    void periodRanges()
    {
        QFETCH(QDateTime, now);
        QFETCH(int, code);
        QFETCH(QDateTime, begin);
        QFETCH(QDateTime, end);
        QFETCH(int, size);
        QFETCH(int, points);
        const PlotRange range = GraphPeriod::RangeFor(qint16(code), now, PlotRange{});
        QCOMPARE(range.begin, begin);
        QCOMPARE(range.end, end);
        QCOMPARE(range.size, minutes(size));
        QCOMPARE(range.sampleCount(), points);
    }

    void customKeepsTheCurrentRange()
    {
        const PlotRange current{at(2026, 1, 2, 3, 4), at(2026, 1, 3), minutes(15)};
        // Custom hands back the current range unchanged, whatever now is.
        QCOMPARE(GraphPeriod::RangeFor(GraphPeriod::Custom, at(2026, 5, 20, 14), current), current);
    }

    void pointsFollowTheBuckets()
    {
        const PlotRange range = GraphPeriod::RangeFor(GraphPeriod::ThisYear, at(2026, 5, 20, 14), PlotRange{});
        // Point 72 of This Year begins on the 14th of March: 31 days of January plus 28 of
        // February plus 13. Each point spans exactly one day, midnight to midnight.
        QCOMPARE(range.pointBegin(0), at(2026, 1, 1));
        QCOMPARE(range.pointEnd(0), at(2026, 1, 2));
        QCOMPARE(range.pointBegin(72), at(2026, 3, 14));
        QCOMPARE(range.pointEnd(72), at(2026, 3, 15));
    }

    // Every bucket of a day or more begins and ends at midnight; shorter ones
    // keep their steps from the range's begin.
    void bucketsOfADayOrMoreStartAtMidnight_data()
    {
        QTest::addColumn<PlotRange>("range");
        QTest::addColumn<int>("bucketMinutes");
        QTest::addColumn<QDateTime>("firstBegin");
        QTest::addColumn<int>("points");

        const QDateTime now = at(2026, 5, 20, 14, 37, 15);
        // fixed builds every period from the same now, so the expected first begins match the rows
        // of periodRanges.
        const auto fixed = [&now](GraphPeriod::Code code) { return GraphPeriod::RangeFor(code, now, PlotRange{}); };
        QTest::newRow("past hour") << fixed(GraphPeriod::PastHour) << 10 << at(2026, 5, 20, 13, 37, 15) << 6;
        QTest::newRow("today") << fixed(GraphPeriod::Today) << 10 << at(2026, 5, 20) << 90;
        QTest::newRow("this week") << fixed(GraphPeriod::ThisWeek) << 60 << at(2026, 5, 13) << 192;
        QTest::newRow("this month") << fixed(GraphPeriod::ThisMonth) << 360 << at(2026, 5, 1) << 80;
        // This Year stores 1439 minutes but its bucket is 1440 minutes long and starts at
        // midnight.
        QTest::newRow("this year") << fixed(GraphPeriod::ThisYear) << 1440 << at(2026, 1, 1) << 140;
        // Custom periods chosen in the dialog from the interval table.
        const QDateTime start = at(2026, 3, 14, 22, 47);
        const QDateTime end = at(2026, 3, 24, 22, 47);
        // A custom range from 22:47 to 22:47 ten days later: the stored 1439 and 4319 become 1440-
        // and 4320-minute buckets from the begin day's midnight, so reaching 22:47 on the last day
        // takes 11 daily buckets or 4 of three days. A stored 1440 gives the same 11 daily
        // buckets.
        QTest::newRow("custom, one a day") << PlotRange{start, end, minutes(1439)} << 1440 << at(2026, 3, 14) << 11;
        QTest::newRow("custom, every 3 days") << PlotRange{start, end, minutes(4319)} << 4320 << at(2026, 3, 14) << 4;
        QTest::newRow("custom, whole days") << PlotRange{start, end, minutes(1440)} << 1440 << at(2026, 3, 14) << 11;
        // 720 minutes is under a day, so buckets keep the range's own begin: 240 hours in 12-hour
        // steps give 20.
        QTest::newRow("custom, every 12 hours") << PlotRange{start, end, minutes(720)} << 720 << start << 20;
    }

    void bucketsOfADayOrMoreStartAtMidnight()
    {
        QFETCH(PlotRange, range);
        QFETCH(int, bucketMinutes);
        QFETCH(QDateTime, firstBegin);
        QFETCH(int, points);
        QCOMPARE(range.bucketSize(), minutes(bucketMinutes));
        QCOMPARE(range.firstBegin(), firstBegin);
        QCOMPARE(range.sampleCount(), points);
        // Each point must start exactly one bucket after the one before it, and for buckets of a
        // day or more both bounds of every point must fall on midnight.
        for (int i = 0; i < points; ++i) {
            const QDateTime begin = range.pointBegin(i);
            QCOMPARE(begin, firstBegin.addSecs(qint64(i) * bucketMinutes * 60));
            if (bucketMinutes >= 1440) {
                QCOMPARE(begin.time(), QTime(0, 0));
                QCOMPARE(range.pointEnd(i).time(), QTime(0, 0));
            }
        }
    }

    // Counts are span over size rounded half to even: 65/10 = 6.5 goes down to 6, 75/10 = 7.5 up
    // to 8, while 2.4 and 2.6 round normally. A reversed span gives a negative count and a zero
    // size gives 0 rather than a division.
    void sampleCountRoundsHalvesToEven_data()
    {
        QTest::addColumn<int>("spanMinutes");
        QTest::addColumn<int>("size");
        QTest::addColumn<qint64>("count");
        QTest::newRow("6.5 to 6") << 65 << 10 << qint64(6);
        QTest::newRow("7.5 to 8") << 75 << 10 << qint64(8);
        QTest::newRow("2.5 to 2") << 25 << 10 << qint64(2);
        QTest::newRow("2.4 to 2") << 24 << 10 << qint64(2);
        QTest::newRow("2.6 to 3") << 26 << 10 << qint64(3);
        QTest::newRow("reversed range") << -30 << 10 << qint64(-3);
        QTest::newRow("no size") << 30 << 0 << qint64(0);
    }

    void sampleCountRoundsHalvesToEven()
    {
        QFETCH(int, spanMinutes);
        QFETCH(int, size);
        QFETCH(qint64, count);
        const QDateTime begin = at(2026, 3, 1, 12);
        QCOMPARE(GraphPeriod::RoundedSampleCount(begin, begin.addSecs(spanMinutes * 60), minutes(size)), count);
        const PlotRange range{begin, begin.addSecs(spanMinutes * 60), minutes(size)};
        // PlotRange::sampleCount gives the same count clamped at zero, so the reversed range has
        // no points.
        QCOMPARE(range.sampleCount(), int(std::max<qint64>(count, 0)));
    }

    // FromCaption matches the whole caption without regard to case and returns the period's
    // canonical name. A leading blank is not trimmed, so " Today" is not found; Custom is found
    // but carries an empty name. A code of -1 marks rows expecting no match.
    void captionsMatchWithoutCase_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("tab caption") << QStringLiteral("Last 30 days") << int(GraphPeriod::Last30Days)
                                     << QStringLiteral("Last 30 Days");
        QTest::newRow("upper case") << QStringLiteral("THIS YEAR") << int(GraphPeriod::ThisYear)
                                    << QStringLiteral("This Year");
        QTest::newRow("lower case") << QStringLiteral("past hour") << int(GraphPeriod::PastHour)
                                    << QStringLiteral("Past Hour");
        QTest::newRow("today") << QStringLiteral("Today") << int(GraphPeriod::Today) << QStringLiteral("Today");
        QTest::newRow("yesterday") << QStringLiteral("Yesterday") << int(GraphPeriod::Yesterday)
                                   << QStringLiteral("Yesterday");
        QTest::newRow("last 12 months") << QStringLiteral("Last 12 months") << int(GraphPeriod::Last12Months)
                                        << QStringLiteral("Last 12 Months");
        QTest::newRow("custom") << QStringLiteral("Custom Period") << int(GraphPeriod::Custom) << QString();
        QTest::newRow("unknown") << QStringLiteral("Last Decade") << -1 << QString();
        QTest::newRow("blank around") << QStringLiteral(" Today") << -1 << QString();
    }

    void captionsMatchWithoutCase()
    {
        QFETCH(QString, caption);
        QFETCH(int, code);
        QFETCH(QString, name);
        const auto choice = GraphPeriod::FromCaption(caption);
        // has_value must agree with whether the row expects a code.
        QCOMPARE(choice.has_value(), code >= 0);
        if (choice) {
            QCOMPARE(int(choice->code), code);
            QCOMPARE(choice->name, name);
        }
    }

    // The locales differ in date order and in short-year width, and the C locale gives the plain
    // fallback.
    void userDatesSurviveTheRoundTrip_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("C") << QLocale::c();
        QTest::newRow("en_US, two-digit short year") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany);
        QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom);
    }

    void userDatesSurviveTheRoundTrip()
    {
        QFETCH(QLocale, locale);
        const QDateTime when = at(2026, 11, 23, 14, 5);
        const QString text = UserDateTime::FormatShort(when, locale);
        // Even where the locale's short date shows two-digit years, the text must hold all four
        // digits, and parsing it with an unrelated reference date must give back the exact date
        // and time.
        QVERIFY2(text.contains(QLatin1String("2026")), qPrintable(text));
        QCOMPARE(UserDateTime::Parse(text, locale, QDate(2020, 1, 1)), std::optional<QDateTime>(when));
    }

    // Parse takes its reference date as today, so a bare time lands on it. ISO dates with T or a
    // blank are read, a bare date means midnight, and words, empty text or an hour of 25 give no
    // value, shown here as an invalid QDateTime.
    void userDateEntries_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDateTime>("parsed");
        const QDate today(2026, 5, 20);
        QTest::newRow("time only takes today") << QStringLiteral("14:00") << QDateTime(today, QTime(14, 0));
        QTest::newRow("time with seconds") << QStringLiteral("14:00:30") << QDateTime(today, QTime(14, 0, 30));
        QTest::newRow("date only") << QStringLiteral("2026-04-01") << at(2026, 4, 1);
        QTest::newRow("ISO date and time") << QStringLiteral("2026-04-01T06:30:00") << at(2026, 4, 1, 6, 30);
        QTest::newRow("ISO with a blank") << QStringLiteral("2026-04-01 06:30") << at(2026, 4, 1, 6, 30);
        QTest::newRow("words") << QStringLiteral("yesterday noon") << QDateTime();
        QTest::newRow("empty") << QString() << QDateTime();
        QTest::newRow("no such time") << QStringLiteral("25:00") << QDateTime();
    }

    void userDateEntries()
    {
        QFETCH(QString, typed);
        QFETCH(QDateTime, parsed);
        // The C locale and a fixed today keep the expectations independent of the machine's
        // settings and clock.
        const auto result = UserDateTime::Parse(typed, QLocale::c(), QDate(2026, 5, 20));
        QCOMPARE(result.has_value(), parsed.isValid());
        if (result)
            QCOMPARE(*result, parsed);
    }
};

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestGraphPeriod)
#include "tst_graphperiod.moc"
