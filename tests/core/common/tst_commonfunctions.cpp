/*
 * Data-driven Qt tests for the shared formatting, day-serial, file-name and address helpers, each
 * comparing a helper's output with a table of inputs and expected strings or numbers. Each _data
 * slot fills columns and rows that the following slot of the same name reads back with QFETCH, so
 * QtTest runs that body once per row. The default locale is forced to C before any test and after
 * each one, since several expectations depend on the decimal separator and two tests switch to
 * German on purpose. FreeFileName is the only helper checked against real files, created in a
 * folder per data row.
 */
#include "core/common/commonfunctions.h"
#include "core/common/intervalnames.h"
#include "core/common/ipfunctions.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTest>

class TestCommonFunctions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test and sets the C locale, so the '.' in expected strings such
    // as "9.4 Kbytes" holds whatever the machine's locale is.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    // Runs after each test and undoes the German locale set by the separator tests, so it can't
    // reach any test that follows.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // FormatDuration gets only seconds here, so the rows show how seconds are carried up. A unit
    // is only split off when the count is above it, so 60 stays "60 seconds" and 3600 stays "60
    // minutes". Parts that come to zero are left out, and zero or negative input gives an empty
    // string.
    void formatDuration_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0 << QString();
        QTest::newRow("negative") << -5 << QString();
        QTest::newRow("59") << 59 << "59 seconds";
        QTest::newRow("exactly a minute stays seconds") << 60 << "60 seconds";
        QTest::newRow("61") << 61 << "1 minutes, 1 seconds";
        QTest::newRow("exactly an hour stays minutes") << 3600 << "60 minutes";
        QTest::newRow("3601") << 3601 << "1 hours, 1 seconds";
        QTest::newRow("exactly a day stays hours") << 86400 << "24 hours";
        QTest::newRow("86401") << 86401 << "1 days, 1 seconds";
        // 90000 is one day plus exactly 3600 s, which is not above an hour and so stays 60
        // minutes.
        QTest::newRow("90000") << 90000 << "1 days, 60 minutes";
        QTest::newRow("90061") << 90061 << "1 days, 1 hours, 1 minutes, 1 seconds";
        // 2000000000 s is 23148 whole days (1999987200 s) with 12800 s left: 3 hours (10800 s), 33
        // minutes (1980 s) and 20 seconds.
        QTest::newRow("large uptime") << 2000000000 << "23148 days, 3 hours, 33 minutes, 20 seconds";
    }
    void formatDuration()
    {
        QFETCH(int, seconds);
        QFETCH(QString, expected);
        QCOMPARE(FormatDuration(0, 0, 0, seconds), expected);
    }

    // With every argument set, the parts are summed and laid out again, naming each unit once in
    // order from days to seconds.
    void formatDurationAddsAllParts()
    {
        QCOMPARE(FormatDuration(1, 1, 1, 1), QStringLiteral("1 days, 1 hours, 1 minutes, 1 seconds"));
    }

    // With base 1024, sizes stay in bytes up to 9600. 9601 / 1024 = 9.376 shows one decimal as 9.4
    // Kbytes; 50000 gives 48.8, but 50001 gives a whole 49. 1000000 / 1048576 = 0.954 shows two
    // decimals as 0.95 Mbytes until 9000001 gives a whole 9. With base 1000 the larger units show
    // one decimal, and the unit word follows the prefix K, M, G or T, or the spelled-out Peta.
    void formatByteSize_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("use1024");
        QTest::addColumn<QString>("expected");
        QTest::newRow("512") << 512.0 << true << "512 bytes";
        QTest::newRow("9600") << 9600.0 << true << "9600 bytes";
        QTest::newRow("9601") << 9601.0 << true << "9.4 Kbytes";
        QTest::newRow("50000") << 50000.0 << true << "48.8 Kbytes";
        QTest::newRow("50001") << 50001.0 << true << "49 Kbytes";
        QTest::newRow("1e6 with base 1024") << 1000000.0 << true << "0.95 Mbytes";
        QTest::newRow("9e6") << 9000000.0 << true << "8.58 Mbytes";
        QTest::newRow("9e6+1") << 9000001.0 << true << "9 Mbytes";
        // A negative value is not scaled and keeps its sign and digits.
        QTest::newRow("negative keeps sign") << -2048.0 << true << "-2048 bytes";
        QTest::newRow("1e9 base 1000") << 1e9 << false << "1.0 Gbytes";
        QTest::newRow("tera") << 2.5e12 << false << "2.5 Tbytes";
        QTest::newRow("peta") << 3e15 << false << "3.0 Petabytes";
    }
    void formatByteSize()
    {
        QFETCH(double, value);
        QFETCH(bool, use1024);
        QFETCH(QString, expected);
        QCOMPARE(FormatByteSize(value, QStringLiteral("bytes"), use1024), expected);
    }

    // The Kbytes figure follows the default locale, so with German set, 9.4 is written with a
    // comma.
    void formatByteSizeUsesTheUsersDecimalSeparator()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(FormatByteSize(9601, QStringLiteral("bytes"), true), QStringLiteral("9,4 Kbytes"));
    }

    // SQL text must use '.' in any locale. The first check proves the German locale really uses a
    // comma, so the test can't pass by accident.
    void formatSQLNumberIgnoresCommaLocale()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));
        QCOMPARE(FormatSQLNumber(2.5), QStringLiteral("2.5"));
        const QDateTime noon(QDate(2026, 12, 12), QTime(12, 0));
        // A date-time is written as its day serial: the test date is 46368 whole days, and noon
        // adds .5.
        QCOMPARE(FormatSQLNumber(noon), QStringLiteral("46368.5"));
    }

    // Day serials count days, with the time as a fraction of a day. The first row is serial 1, six
    // in the morning adds 6/24 = .25, and an invalid date-time maps to 0 and back.
    void daySerial_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<double>("serial");
        QTest::newRow("epoch + 1") << QDateTime(QDate(1899, 12, 31), QTime(0, 0)) << 1.0;
        QTest::newRow("2000-01-01") << QDateTime(QDate(2000, 1, 1), QTime(0, 0)) << 36526.0;
        QTest::newRow("quarter past six") << QDateTime(QDate(2000, 1, 1), QTime(6, 0)) << 36526.25;
        QTest::newRow("never") << QDateTime() << 0.0;
    }
    void daySerial()
    {
        QFETCH(QDateTime, when);
        QFETCH(double, serial);
        // Each row is checked both ways, so the two conversions must be exact inverses on these
        // values.
        QCOMPARE(ToDaySerial(when), serial);
        QCOMPARE(FromDaySerial(serial), when);
    }

    // A time one second before midnight must survive the trip through a fraction of a day without
    // being rounded to another second or to the next day.
    void daySerialRoundTripKeepsSeconds()
    {
        const QDateTime when(QDate(2026, 3, 29), QTime(23, 59, 59));
        QCOMPARE(FromDaySerial(ToDaySerial(when)), when);
    }

    // Each character other than ASCII letters, digits and - _ . @ becomes one underscore, so ": "
    // gives "__" and a non-ASCII letter or a backslash gives "_". Case is kept, and empty text
    // gives the default passed in.
    void safeFileName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("separators and blanks") << "Router 1: Core/Edge" << "Router_1__Core_Edge";
        QTest::newRow("empty gives default") << "" << "Device";
        QTest::newRow("asterisks") << "***" << "___";
        QTest::newRow("kept characters and case") << "a-B_c.d@E9" << "a-B_c.d@E9";
        QTest::newRow("letters outside A to Z") << QStringLiteral("caf\u00e9\\x") << "caf__x";
    }
    void safeFileName()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(SafeFileName(text, QStringLiteral("Device")), expected);
    }

    void escapeControlCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("core-1 (Rack 4)") << QStringLiteral("core-1 (Rack 4)");
        QTest::newRow("forged lines") << QStringLiteral("-x evil\nSubject: injected\r\nmore")
                                      << QStringLiteral("-x evil\\nSubject: injected\\r\\nmore");
        QTest::newRow("tab and escape sequence")
            << QStringLiteral("a\tb\x1b[31mred") << QStringLiteral("a\\tb\\x1b[31mred");
        QTest::newRow("delete and C1") << QStringLiteral("a\x7f\u0085b") << QStringLiteral("a\\x7f\\x85b");
        QTest::newRow("unicode separators") << QStringLiteral("a\u2028b\u2029") << QStringLiteral("a\\u2028b\\u2029");
        QTest::newRow("letters stay") << QStringLiteral("caf\u00e9 \u65e5\u672c")
                                      << QStringLiteral("caf\u00e9 \u65e5\u672c");
    }
    void escapeControlCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The leading :: calls the free function, which this slot of the same name would otherwise
        // hide.
        QCOMPARE(::escapeControlCharacters(text), expected);
    }

    // Backslash and slash both count as separators, and so does a drive colon. Stripping removes
    // only the last extension, so y.tar.gz gives y.tar, and a name without one is left whole.
    void fileNameFromPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<QString>("expected");
        QTest::newRow("backslashes, stripped") << "C:\\data\\graph.bmp" << true << "graph";
        QTest::newRow("backslashes") << "C:\\data\\graph.bmp" << false << "graph.bmp";
        QTest::newRow("drive relative") << "c:report.txt" << false << "report.txt";
        QTest::newRow("unix path") << "/home/me/stats.CPUDB" << true << "stats";
        QTest::newRow("mixed separators") << "/home/me\\x/y.tar.gz" << true << "y.tar";
        QTest::newRow("no extension") << "README" << true << "README";
    }
    void fileNameFromPath()
    {
        QFETCH(QString, path);
        QFETCH(bool, strip);
        QFETCH(QString, expected);
        QCOMPARE(FileNameFromPath(path, strip), expected);
    }

    // A name nobody chose takes the first free one beside the files there,
    // its companions (a page's picture) counted.
    void freeFileName_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QStringList>("companions");
        QTest::addColumn<QString>("free");
        QTest::newRow("free") << QStringList{} << "CPU-Load.html" << QStringList{} << "CPU-Load.html";
        // A taken name gets " (2)" before its extension, or else the next free number: with
        // CPU-Load.html and CPU-Load (2).html present, the result is CPU-Load (3).html.
        QTest::newRow("taken") << QStringList{QStringLiteral("CPU-Load.html")} << "CPU-Load.html" << QStringList{}
                               << "CPU-Load (2).html";
        QTest::newRow("two taken") << QStringList{QStringLiteral("CPU-Load.html"), QStringLiteral("CPU-Load (2).html")}
                                   << "CPU-Load.html" << QStringList{} << "CPU-Load (3).html";
        // Companions are extensions: Load.png makes Load.html taken when png is listed, while a
        // file with an unlisted extension (Load.csv) does not.
        QTest::newRow("picture taken") << QStringList{QStringLiteral("Load.png")} << "Load.html"
                                       << QStringList{QStringLiteral("png"), QStringLiteral("jpg")} << "Load (2).html";
        QTest::newRow("other extension") << QStringList{QStringLiteral("Load.csv")} << "Load.html"
                                         << QStringList{QStringLiteral("png")} << "Load.html";
        // Without an extension, the number goes at the end of the name.
        QTest::newRow("no extension") << QStringList{QStringLiteral("notes")} << "notes" << QStringList{}
                                      << "notes (2)";
    }

    void freeFileName()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, wanted);
        QFETCH(QStringList, companions);
        QFETCH(QString, free);
        TestEnvironment env;
        // Each row gets its own folder named after its data tag, so files created for one row
        // never make a name taken in another.
        const QString folder = env.path(QString::fromLatin1(QTest::currentDataTag()));
        QDir().mkpath(folder);
        for (const QString &name : existing) {
            // Opening for writing creates the file empty; it closes when the QFile leaves scope at
            // the end of each pass.
            QFile file(folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The result is the full path, with only the file name part changed.
        QCOMPARE(FreeFileName(folder + QLatin1Char('/') + wanted, companions), folder + QLatin1Char('/') + free);
    }

    // A valid address has exactly four dot-separated parts, each a number from 0 to 255. Leading
    // zeros are allowed, while empty, signed, non-numeric or oversized parts fail.
    void isValidIPAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "10.1.2.3" << true;
        QTest::newRow("leading zeros") << "010.001.002.003" << true;
        QTest::newRow("limits") << "255.0.255.0" << true;
        QTest::newRow("three parts") << "10.1.2" << false;
        QTest::newRow("five parts") << "10.1.2.3.4" << false;
        QTest::newRow("256") << "256.1.1.1" << false;
        QTest::newRow("empty part") << "10..2.3" << false;
        QTest::newRow("negative") << "-1.2.3.4" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("name") << "router.example.net" << false;
        QTest::newRow("huge part") << "99999.1.1.1" << false;
    }
    void isValidIPAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(IsValidIPAddress(text), valid);
    }

    void ipSortKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("key");
        QTest::newRow("192.168.0.1") << "192.168.0.1" << 192168000001.0;
        QTest::newRow("10.1.2.3") << "10.1.2.3" << 10001002003.0;
        QTest::newRow("host name") << "router" << 0.0;
        QTest::newRow("three parts") << "10.1.2" << 0.0;
        QTest::newRow("empty field skipped") << "10..2.3" << 10002003.0;
        QTest::newRow("noise dropped") << " 10.1.2.3 (core)" << 10001002003.0;
    }
    void ipSortKey()
    {
        QFETCH(QString, text);
        QFETCH(double, key);
        QCOMPARE(IPSortKey(text), key);
    }

    void ipSortKeyOrdersNumerically()
    {
        QVERIFY(IPSortKey(QStringLiteral("10.1.2.3")) < IPSortKey(QStringLiteral("10.1.10.3")));
    }

    void intervalNames()
    {
        LoadIntervalNames();
        // The list still holds exactly 11 names afterwards, so a repeated load must not append
        // entries.
        LoadIntervalNames(); // a second call changes nothing
        const auto &names = IntervalNames();
        QCOMPARE(names.size(), 11);
        QCOMPARE(names.first().Name, QStringLiteral("Every Minute"));
        QCOMPARE(names.at(9).Name, QStringLiteral("One a Day"));
        QCOMPARE(names.at(9).Minutes, qint16(1439));
        QCOMPARE(names.last().Minutes, qint16(4319));
    }
};

// Creates a QCoreApplication without a GUI and runs every private slot as a test. The .moc include
// is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCommonFunctions)
#include "tst_commonfunctions.moc"
