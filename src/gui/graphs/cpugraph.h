#pragma once

#include "core/devices/netdevice.h"
#include "core/history/graphperiod.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QWidget>

#include <chrono>

class GraphChartView;
class GraphPointsModel;
class QCategoryAxis;
class QChart;
class QChartView;
class QImage;
class QLabel;
class QPainter;
class QProgressBar;
class QTableView;
class QValueAxis;
class UserInterface;

// The history chart of one device: reads the device's logged load for the
// plotted range from the statistics database, averaged into equal buckets
// (LoadHistory), and draws one point per bucket on a time axis against a fixed
// 0-100 "% Load" axis. A bucket without a known load is a gap: the line breaks
// there. While a refresh runs the chart is hidden and the progress bar shows how
// far the read got; afterwards either the chart or a message in StatusLabel is
// shown, never both.
//
// The chart can carry a table of its points (table mode 0: none, 1: beside the
// chart, 2: below it). Every image written, copied or printed has a white
// background; the screen colour comes back afterwards. A click on the plot (or
// the mouse resting on a point, or a row of the table) raises SelDataPoint for
// the point under it.
class CPUGraph : public QWidget
{
    Q_OBJECT

public:
    explicit CPUGraph(QWidget *parent = nullptr);
    ~CPUGraph() override;

    // The chart itself, for printing and exporting.
    QChartView *ChartObject() const;
    class NetDevice *NetDevice() const { return mDevice; }
    // The device to plot; its name becomes the main title.
    void setNetDevice(class NetDevice *device);
    QColor BackColor() const { return mBackColor; }
    void setBackColor(const QColor &color);
    QString MainTitle() const { return mMainTitle; }
    void setMainTitle(const QString &title);
    QString SubTitle() const { return mSubTitle; }
    void setSubTitle(const QString &title);
    // SetupCommon, then Refresh.
    void Plot();
    // A small dialog for the chart's font size, background and table.
    void Customize();
    void CopyBitmap();
    // A scalable copy: SVG, with a PNG beside it for programs that take no SVG.
    void CopyMetafile();
    QSqlDatabase Database() const { return mDatabase; }
    void setDatabase(const QSqlDatabase &db) { mDatabase = db; }
    // Writes the chart as the file's extension says (svg, jpg/jpeg, bmp, otherwise png).
    bool SaveChart(const QString &fileName);
    // Prints through the printer dialog; says so when there is no printer.
    void PrintChart();
    // The save members take width and height in pixels; 0 is replaced (in the
    // caller's variable too) by the widget's width or height. They return false
    // when the file could not be written.
    bool SaveBitmap(const QString &fileName, int &width, int &height); // PNG, or BMP by extension
    bool SaveMetafile(const QString &fileName, int &width, int &height); // SVG
    bool SaveJPEG(const QString &fileName, int &width, int &height);
    // A JPEG and an HTML page showing it: chart.htm gets chart.jpg, chart.html gets chart.html.jpg.
    bool SaveHTML(const QString &fileName, int &width, int &height);
    // The chart's data as text (LoadHistory::ChartText): comma-delimited when
    // `tabs` is false, tab-delimited when true.
    bool ExportText(bool tabs, const QString &fileName);
    int FontSize() const { return mFontSize; }
    void setFontSize(int pointSize);
    bool TableOnChart() const { return mTableMode != 0; }
    void setTableOnChart(bool on) { setTableMode(on ? 2 : 0); }
    QDateTime PlotBegin() const { return mRange.begin; }
    void setPlotBegin(const QDateTime &begin) { mRange.begin = begin; }
    QDateTime PlotEnd() const { return mRange.end; }
    void setPlotEnd(const QDateTime &end) { mRange.end = end; }
    std::chrono::minutes PeriodSize() const { return mRange.size; }
    void setPeriodSize(std::chrono::minutes size) { mRange.size = size; }
    QString PeriodName() const { return mPeriodName; }
    void setPeriodName(const QString &name) { mPeriodName = name; }
    QString ApplicationName() const { return mApplicationName; }
    void setApplicationName(const QString &name) { mApplicationName = name; }
    QString ApplicationVersion() const { return mApplicationVersion; }
    void setApplicationVersion(const QString &version) { mApplicationVersion = version; }
    // Settings that do not depend on the data: font, colour, the load axis.
    void SetupCommon();
    // Settings of one plot: titles, point count, the time axis.
    void SetupChart();
    qint16 Period() const { return mPeriod; }
    // Stores the period and computes its range from Clock::now() (GraphPeriod::RangeFor).
    void setPeriod(qint16 code);
    // Reads the rows of the stored range again and redraws.
    void Refresh();
    bool Table() const { return mTableMode == 2; }
    void setTable(bool on) { setTableMode(on ? 2 : 0); }

    int SampleCount() const { return mRange.sampleCount(); }
    PlotRange Range() const { return mRange; }
    int TableMode() const { return mTableMode; }
    void setTableMode(int mode);
    // The plotted values, one per bucket; LoadHistory::Unknown for a gap.
    const QList<float> &Points() const { return mPoints; }
    QLabel *StatusLabel() const { return mStatusLabel; }
    QProgressBar *Status() const { return mStatus; }
    QTableView *DataTable() const { return mTable; }
    // Messages (a failed read, no printer) go here; a plain message box without one.
    void setUserInterface(UserInterface *ui) { mUserInterface = ui; }
    // The device or the database is gone: forgets both, hides the chart and
    // shows `text`, now and on every later refresh.
    void Detach(const QString &text);

    // The point nearest to a position in the chart's viewport; -1 off the plot.
    int pointAt(const QPoint &viewportPosition) const;
    // Where point `index` is drawn in the chart's viewport (a gap: at 0 %).
    QPoint positionOf(int index) const;
    // The image of the chart at `size` on a white background.
    QImage renderImage(const QSize &size);

Q_SIGNALS:
    // Begin and end of the point's bucket and its value (-1 for a gap).
    void SelDataPoint(const QDateTime &begin, const QDateTime &end, float load);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class GraphChartView;

    void layoutChildren();
    void applyTitles();
    void showMessageText(const QString &text);
    void showChart();
    void fillSeries();
    void updateTimeAxis();
    void applyFonts();
    void reportPoint(int index);
    void tell(const QString &text);
    // Replaces a zero width or height by the widget's.
    void fillSize(int &width, int &height) const;
    // Renders the chart at `size` into `painter`'s `target`, on white.
    void renderTo(QPainter &painter, const QRectF &target, const QSize &size);
    qint64 pointMsecs(int index) const;

    QChart *mChart;
    GraphChartView *mChartView;
    QValueAxis *mLoadAxis;
    QCategoryAxis *mTimeAxis;
    QLabel *mStatusLabel;
    QProgressBar *mStatus;
    QTableView *mTable;
    GraphPointsModel *mModel;

    QSqlDatabase mDatabase;
    QPointer<class NetDevice> mDevice;
    qint64 mDeviceId = 0;
    UserInterface *mUserInterface = nullptr;
    qint16 mPeriod = GraphPeriod::Today;
    PlotRange mRange;
    // The range the points were read for (the stored range may have moved since).
    PlotRange mPlotted;
    QList<float> mPoints;
    QList<qint64> mPointMsecs;
    QString mPeriodName;
    QString mMainTitle;
    QString mSubTitle;
    QString mApplicationName;
    QString mApplicationVersion;
    QString mGoneText;
    QColor mBackColor;
    int mFontSize;
    int mTableMode = 0;
    bool mRefreshing = false;
};
