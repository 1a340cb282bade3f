/*
 * Drives one CPUGraph widget per test against a fixture database. The tests check the period range
 * and bucket count, the points and line series, the status label for empty, failing and detached
 * states, the table modes, mouse read-out, and each file output. newGraph must run first in every
 * test: it builds the fixture, gives the graph its device, database and recording interface, and
 * shows it so geometry and clicks are real. With the day's samples, Today spans 15 hours in 90
 * ten-minute buckets, and the indices below follow from that.
 */
#include "graphfixture.h"

#include "core/history/loadhistory.h"
#include "gui/graphs/cpugraph.h"

#include <QAbstractSeries>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTableView>
#include <QXYSeries>

// The chart control on its own: reading, the states it shows, its table and its outputs.
class TestCPUGraph : public QObject
{
    Q_OBJECT

    std::unique_ptr<GraphFixture> mFixture;
    // Declared after mFixture but reset before it in cleanup, since the graph is given the
    // fixture's device and database.
    std::unique_ptr<CPUGraph> mGraph;

    void newGraph(bool withToday = true)
    {
        mFixture = std::make_unique<GraphFixture>();
        QVERIFY(mFixture->open(withToday));
        mGraph = std::make_unique<CPUGraph>();
        mGraph->resize(800, 500);
        mGraph->setNetDevice(mFixture->device());
        mGraph->setDatabase(mFixture->mApplication->DB());
        mGraph->setUserInterface(&mFixture->mUi);
        mGraph->show();
        // Waits for exposure so later geometry checks and mouse clicks act on a laid-out window.
        QVERIFY(QTest::qWaitForWindowExposed(mGraph.get()));
    }

    QString readFile(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened reads as an empty string, which then fails the comparison.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private Q_SLOTS:
    void cleanup()
    {
        mGraph.reset();
        mFixture.reset();
    }

    void startsOnTodayWithItsTitles()
    {
        newGraph();
        QCOMPARE(mGraph->Period(), qint16(GraphPeriod::Today));
        QCOMPARE(mGraph->PeriodName(), QStringLiteral("Today"));
        QCOMPARE(mGraph->PlotBegin(), GraphFixture::today());
        // With the clock at 14:37, Today runs from midnight to 15:00; 15 h in 10-minute buckets
        // gives 90.
        QCOMPARE(mGraph->PlotEnd(), GraphFixture::today().addSecs(15 * 3600));
        QCOMPARE(mGraph->SampleCount(), 90);
        mGraph->Plot();
        QCOMPARE(mGraph->MainTitle(), QStringLiteral("core-router"));
        QCOMPARE(mGraph->SubTitle(), QStringLiteral("CPU Load Today"));
        QVERIFY(mGraph->ChartObject()->isVisible());
        // After a successful plot, the status label and the Status() widget are hidden and no
        // message is shown.
        QVERIFY(!mGraph->StatusLabel()->isVisible());
        QVERIFY(!mGraph->Status()->isVisible());
        QVERIFY(mFixture->mUi.texts().isEmpty());
    }

    void plotsTheBucketsWithGapsAsBreaks()
    {
        newGraph();
        mGraph->Plot();
        const QList<float> &points = mGraph->Points();
        QCOMPARE(points.size(), 90);
        // Bucket 0 is 00:00-00:10 in hour 0, so 10; bucket 53 starts at 08:50, so 10 + 8 = 18.
        QCOMPARE(points.at(0), 10.0f);
        QCOMPARE(points.at(53), 18.0f);
        QVERIFY(LoadHistory::isGap(points.at(54))); // 09:00, nothing logged
        QVERIFY(LoadHistory::isGap(points.at(66))); // 11:00, failed polls only
        QVERIFY(LoadHistory::isGap(points.at(67)));
        // Bucket 68 starts at 11:20, the first minute after the failed polls, and holds only 21s.
        QCOMPARE(points.at(68), 21.0f);
        QCOMPARE(points.at(87), 24.0f); // the single row at 14:30
        QVERIFY(LoadHistory::isGap(points.at(88)));
        // No drawn value leaves the 0-100 axis: a gap is a break, not a dive.
        int drawn = 0;
        const QList<QAbstractSeries *> series = mGraph->ChartObject()->chart()->series();
        QCOMPARE(series.size(), 3); // one line between each pair of gaps
        for (QAbstractSeries *each : series) {
            for (const QPointF &point : static_cast<QXYSeries *>(each)->points()) {
                QVERIFY(point.y() >= 0 && point.y() <= 100);
                ++drawn;
            }
        }
        // Gaps are buckets 54-59, 66-67 and 88-89, leaving the runs 0-53, 60-65 and 68-87. That is
        // 10 gaps, so 80 points are drawn.
        QCOMPARE(drawn, 90 - 2 - 6 - 2);
    }

    void refreshKeepsTheRangeAndPeriodMovesIt()
    {
        newGraph();
        mGraph->setPeriod(GraphPeriod::PastHour);
        const QDateTime begin = mGraph->PlotBegin();
        // Past hour is six 10-minute buckets.
        QCOMPARE(mGraph->SampleCount(), 6);
        mFixture->mEnvironment.installClock(GraphFixture::now().addSecs(3600));
        // Refresh rereads the range already set, so moving the clock an hour does not shift it;
        // only setPeriod recomputes the range from the clock.
        mGraph->Refresh();
        QCOMPARE(mGraph->PlotBegin(), begin);
        mGraph->setPeriod(GraphPeriod::PastHour);
        QCOMPARE(mGraph->PlotBegin(), begin.addSecs(3600));
    }

    void noDataShowsTheMessageAndNoChart()
    {
        newGraph(false);
        mGraph->Plot();
        QVERIFY(mGraph->StatusLabel()->isVisible());
        QCOMPARE(mGraph->StatusLabel()->text(), QStringLiteral("No Data available for that time period."));
        QVERIFY(!mGraph->ChartObject()->isVisible());
        QVERIFY(!mGraph->Status()->isVisible());
        QVERIFY(mFixture->mUi.texts().isEmpty());
    }

    void unreadableDatabaseIsReported()
    {
        newGraph();
        QSqlQuery drop(mFixture->mApplication->DB());
        // Dropping the table makes the next read fail inside the bucket query.
        QVERIFY(drop.exec(QStringLiteral("DROP TABLE CPULoad")));
        mGraph->Plot();
        QCOMPARE(mFixture->mUi.messages.size(), 1);
        const RecordingUserInterface::Message message = mFixture->mUi.messages.constFirst();
        QCOMPARE(message.icon, UserInterface::Icon::Exclamation);
        // The message is a fixed header, two CRLFs, the driver's error and finally the failing
        // statement; the status label shows the same text.
        QVERIFY(message.text.startsWith(QLatin1String("Error retrieving data from database.\r\n\r\n")));
        QVERIFY2(message.text.contains(QLatin1String("no such table")), qPrintable(message.text));
        QVERIFY(message.text.endsWith(LoadHistory::BucketStatement()));
        QCOMPARE(mGraph->StatusLabel()->text(), message.text);
        QVERIFY(!mGraph->ChartObject()->isVisible());
        QVERIFY(!mGraph->Status()->isVisible());
    }

    void detachedGraphKeepsSayingSo()
    {
        newGraph();
        mGraph->Plot();
        // After Detach the graph shows the given text. A later Refresh does not bring the chart
        // back and shows no message.
        mGraph->Detach(QStringLiteral("gone"));
        QVERIFY(!mGraph->ChartObject()->isVisible());
        mGraph->Refresh();
        QCOMPARE(mGraph->StatusLabel()->text(), QStringLiteral("gone"));
        QVERIFY(!mGraph->ChartObject()->isVisible());
        QVERIFY(mFixture->mUi.texts().isEmpty());
    }

    void tableModes()
    {
        newGraph();
        mGraph->Plot();
        QVERIFY(!mGraph->Table());
        QVERIFY(!mGraph->DataTable()->isVisible());
        mGraph->setTable(true);
        // setTable(true) gives mode 2, the table below the chart. Mode 1 puts it to the right,
        // where Table() is false but TableOnChart() is true. Mode 0 hides it.
        QCOMPARE(mGraph->TableMode(), 2);
        QVERIFY(mGraph->Table());
        QVERIFY(mGraph->TableOnChart());
        QVERIFY(mGraph->DataTable()->isVisible());
        // Below the chart.
        QVERIFY(mGraph->DataTable()->geometry().top() >= mGraph->ChartObject()->geometry().bottom());
        mGraph->setTableMode(1);
        QVERIFY(!mGraph->Table());
        QVERIFY(mGraph->TableOnChart());
        QVERIFY(mGraph->DataTable()->geometry().left() >= mGraph->ChartObject()->geometry().right());
        mGraph->setTableOnChart(false);
        QCOMPARE(mGraph->TableMode(), 0);
        QVERIFY(!mGraph->DataTable()->isVisible());

        mGraph->setTableOnChart(true);
        const QAbstractItemModel *model = mGraph->DataTable()->model();
        // The model has one row per bucket; column 2 shows the load with one decimal, or "no data"
        // for a gap.
        QCOMPARE(model->rowCount(), 90);
        QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("10.0"));
        QCOMPARE(model->index(54, 2).data().toString(), QStringLiteral("no data"));
        // Choosing a row of the table reads its point out.
        QSignalSpy points(mGraph.get(), &CPUGraph::SelDataPoint);
        QTest::mouseClick(mGraph->DataTable()->viewport(), Qt::LeftButton, {},
                          mGraph->DataTable()->visualRect(model->index(2, 0)).center());
        QCOMPARE(points.size(), 1);
        QCOMPARE(points.at(0).at(0).toDateTime(), GraphFixture::today().addSecs(20 * 60));
    }

    void clickOnThePlotReadsThePointOut()
    {
        newGraph();
        mGraph->Plot();
        QSignalSpy points(mGraph.get(), &CPUGraph::SelDataPoint);
        QWidget *viewport = mGraph->ChartObject()->viewport();
        // positionOf maps a bucket index to a viewport point. Bucket 30 is 05:00-05:10, with load
        // 10 + 5 = 15.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, mGraph->positionOf(30));
        QCOMPARE(points.size(), 1);
        QCOMPARE(points.at(0).at(0).toDateTime(), GraphFixture::today().addSecs(300 * 60));
        QCOMPARE(points.at(0).at(1).toDateTime(), GraphFixture::today().addSecs(310 * 60));
        QCOMPARE(points.at(0).at(2).toFloat(), 15.0f);
        // A gap has no line to click, but its place on the plot reads out as unknown.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, mGraph->positionOf(55));
        QCOMPARE(points.size(), 2);
        // A gap reads out as -1; bucket 55 lies in the 09:00 hour.
        QCOMPARE(points.at(1).at(2).toFloat(), -1.0f);
        // Outside the plot nothing is read.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(points.size(), 2);
    }

    void saveHTMLNamesItsImage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("image");
        QTest::newRow("htm") << QStringLiteral("chart.htm") << QStringLiteral("chart.jpg");
        QTest::newRow("HTM") << QStringLiteral("chart.HTM") << QStringLiteral("chart.jpg");
        QTest::newRow("html") << QStringLiteral("chart.html") << QStringLiteral("chart.html.jpg");
        // Only a .htm extension, in any case, is replaced by .jpg; any other name, .html included,
        // gets .jpg appended.
        QTest::newRow("other") << QStringLiteral("chart.page") << QStringLiteral("chart.page.jpg");
    }

    void saveHTMLNamesItsImage()
    {
        QFETCH(QString, page);
        QFETCH(QString, image);
        newGraph();
        mGraph->Plot();
        mGraph->setMainTitle(QStringLiteral("core <router>"));
        const QString path = mFixture->mEnvironment.path(page);
        int width = 400;
        int height = 0;
        // A width of 400 is kept; a height of 0 is replaced by the widget's height. Both are
        // written back through the references.
        QVERIFY(mGraph->SaveHTML(path, width, height));
        QCOMPARE(width, 400);
        QCOMPARE(height, mGraph->height());
        QCOMPARE(QImage(mFixture->mEnvironment.path(image)).size(), QSize(400, mGraph->height()));
        // The title is HTML-escaped, every line ends in CRLF, and the image is referenced by file
        // name only.
        QCOMPARE(readFile(path), QStringLiteral("<html>\r\n<head>\r\n<title>core &lt;router&gt;</title>\r\n</head>\r\n"
                                                "<body>\r\n<p><img border=0 src=\"")
                     + image + QStringLiteral("\"></p>\r\n</body>\r\n</html>\r\n"));
    }

    void exportTextWritesEveryPoint()
    {
        newGraph();
        mGraph->Plot();
        const QString path = mFixture->mEnvironment.path(QStringLiteral("points.csv"));
        QVERIFY(mGraph->ExportText(false, path));
        const QStringList lines = readFile(path).split(QStringLiteral("\r\n"));
        // A header, one line per bucket, and an empty string after the final CRLF.
        QCOMPARE(lines.size(), 1 + 90 + 1);
        QCOMPARE(lines.at(0), QStringLiteral("Begin,End,Load"));
        QCOMPARE(lines.at(1), QStringLiteral("2026-05-20 00:00:00,2026-05-20 00:10:00,10.00"));
        // Entry 55 is bucket 54 at 09:00, whose gap exports as an empty load field.
        QCOMPARE(lines.at(55), QStringLiteral("2026-05-20 09:00:00,2026-05-20 09:10:00,"));
        QVERIFY(lines.last().isEmpty());
        // A folder that does not exist makes the export return false.
        QVERIFY(!mGraph->ExportText(false, mFixture->mEnvironment.path(QStringLiteral("no/such/folder/x.csv"))));
    }

    void savedImagesTakeTheWidgetSizeOnWhite_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << QStringLiteral("chart.png") << QByteArray("png");
        QTest::newRow("bmp") << QStringLiteral("chart.bmp") << QByteArray("bmp");
        // The format follows the extension, and an unknown extension is written as PNG; the file
        // is read back in the expected format.
        QTest::newRow("other extension is png") << QStringLiteral("chart.img") << QByteArray("png");
    }

    void savedImagesTakeTheWidgetSizeOnWhite()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        newGraph();
        mGraph->resize(640, 400);
        mGraph->Plot();
        const QColor screen(20, 30, 90);
        mGraph->setBackColor(screen);
        const QString path = mFixture->mEnvironment.path(name);
        int width = 0;
        int height = 0;
        QVERIFY(mGraph->SaveBitmap(path, width, height));
        QCOMPARE(width, 640);
        QCOMPARE(height, 400);
        QImage image(path, format.constData());
        QCOMPARE(image.size(), QSize(640, 400));
        // The saved file has a white background even though the screen colour is dark, and the
        // widget and chart keep their own colour afterwards.
        QCOMPARE(image.pixelColor(3, 3), QColor(Qt::white));
        QCOMPARE(mGraph->BackColor(), screen);
        QCOMPARE(mGraph->ChartObject()->chart()->backgroundBrush().color(), screen);
    }

    void otherOutputs()
    {
        newGraph();
        mGraph->Plot();
        int width = 300;
        int height = 200;
        const QString svg = mFixture->mEnvironment.path(QStringLiteral("chart.svg"));
        // The same width and height are reused for the JPEG, which must come out 300 by 200.
        QVERIFY(mGraph->SaveMetafile(svg, width, height));
        QVERIFY(readFile(svg).contains(QLatin1String("<svg")));
        const QString jpeg = mFixture->mEnvironment.path(QStringLiteral("chart.jpg"));
        QVERIFY(mGraph->SaveJPEG(jpeg, width, height));
        QCOMPARE(QImage(jpeg).size(), QSize(300, 200));
        // SaveChart takes no size and writes the widget at its current size.
        QVERIFY(mGraph->SaveChart(mFixture->mEnvironment.path(QStringLiteral("whole.png"))));
        QCOMPARE(QImage(mFixture->mEnvironment.path(QStringLiteral("whole.png"))).size(), mGraph->size());
        QVERIFY(!mGraph->SaveBitmap(mFixture->mEnvironment.path(QStringLiteral("no/such/x.png")), width, height));
    }

    void printingWithoutPrinterSaysSo()
    {
        // The expected message only holds when no printer is installed, so otherwise the test is
        // skipped.
        if (!QPrinterInfo::availablePrinterNames().isEmpty())
            QSKIP("this machine has a printer");
        newGraph();
        mGraph->Plot();
        // With no printer, PrintChart reports a single message through the interface instead of
        // printing.
        mGraph->PrintChart();
        QCOMPARE(mFixture->mUi.texts(), QStringList{QStringLiteral("No printer is installed, so the chart cannot be printed.")});
    }
};

QTEST_MAIN(TestCPUGraph)
#include "tst_cpugraph.moc"
