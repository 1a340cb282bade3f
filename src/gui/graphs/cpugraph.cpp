/*
 * Draws a device's CPU-load history as a chart, optionally with a data table, and exports or
 * prints it. Refresh reads bucketed loads for mRange with LoadHistory::ReadBuckets, stores them as
 * mPoints over mPlotted, and then rebuilds the series, the time axis and the table model.
 * GraphChartView maps mouse positions to point indices through pointAt and positionOf, and
 * reportPoint emits SelDataPoint; selecting a table row emits it too. Every export goes through
 * renderTo, which lays the chart out at the requested size on white and restores it afterwards.
 * After Detach, every refresh shows a fixed text until setNetDevice is called again.
 */
#include "gui/graphs/cpugraph.h"

#include "core/app/userinterface.h"
#include "core/common/clock.h"
#include "core/common/commonfunctions.h"
#include "core/devices/netdevice.h"
#include "core/history/loadhistory.h"
#include "core/history/timeticks.h"
#include "gui/graphs/graphpointsmodel.h"

#include <QApplication>
#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFormLayout>
#include <QGraphicsLayout>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QScatterSeries>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QTableView>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

const QColor kLoadColour(255, 128, 128);
// Line markers are shown only when the whole plot has at most this many points.
constexpr int kShowMarkersUpTo = 100;
// Width of one time-axis label, to decide how many fit.
constexpr int kLabelWidth = 80;
// The mouse must come this close to a point to read it out while hovering.
constexpr int kHoverDistance = 8;

QString buildingText()
{
    return QStringLiteral("Building Chart ...");
}

QString noDataText()
{
    return QStringLiteral("No Data available for that time period.");
}

// Puts a white background on the chart for as long as it lives.
class WhiteBackground
{
public:
    // Saves the current brush and restores it on destruction, so any way out of the scope puts the
    // chart's background back. Copying is deleted so the brush is restored only once.
    explicit WhiteBackground(QChart &chart)
        : mChart(chart)
        , mBrush(chart.backgroundBrush())
    {
        mChart.setBackgroundBrush(Qt::white);
    }
    ~WhiteBackground() { mChart.setBackgroundBrush(mBrush); }
    WhiteBackground(const WhiteBackground &) = delete;
    WhiteBackground &operator=(const WhiteBackground &) = delete;

private:
    QChart &mChart;
    QBrush mBrush;
};

} // namespace

// The chart's view: a click on the plot, or the mouse resting on a point, reads
// the point out through the graph.
class GraphChartView : public QChartView
{
public:
    GraphChartView(QChart *chart, CPUGraph &graph)
        : QChartView(chart, &graph)
        , mGraph(graph)
    {
        // Mouse tracking delivers move events without a pressed button, which hovering needs.
        setMouseTracking(true);
        setRenderHint(QPainter::Antialiasing);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // A left click reports the point nearest in time, gaps included. The event is then passed
        // on so the view's own handling still runs.
        if (event->button() == Qt::LeftButton) {
            const int index = mGraph.pointAt(event->position().toPoint());
            if (index >= 0)
                mGraph.reportPoint(index);
        }
        QChartView::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QPoint position = event->position().toPoint();
        const int index = mGraph.pointAt(position);
        // A point is reported on hover only when it is a different index, not a gap, and within 8
        // pixels (Manhattan distance) of the cursor. Resting on the same point does not report it
        // again.
        if (index >= 0 && index != mHovered && !LoadHistory::isGap(mGraph.mPoints.at(index))
            && (mGraph.positionOf(index) - position).manhattanLength() <= kHoverDistance) {
            mHovered = index;
            mGraph.reportPoint(index);
        } else if (index != mHovered) {
            mHovered = -1;
        }
        QChartView::mouseMoveEvent(event);
    }

private:
    CPUGraph &mGraph;
    int mHovered = -1;
};

CPUGraph::CPUGraph(QWidget *parent)
    : QWidget(parent)
    , mChart(new QChart)
    , mLoadAxis(new QValueAxis(mChart))
    , mTimeAxis(new QCategoryAxis(mChart))
    , mStatusLabel(new QLabel(this))
    , mStatus(new QProgressBar(this))
    , mTable(new QTableView(this))
    , mModel(new GraphPointsModel(this))
    , mFontSize(font().pointSize() > 0 ? font().pointSize() : 9)
{
    mChartView = new GraphChartView(mChart, *this);
    mChartView->setObjectName(QStringLiteral("Chart"));
    mChart->legend()->hide();
    mChart->addAxis(mTimeAxis, Qt::AlignBottom);
    mChart->addAxis(mLoadAxis, Qt::AlignLeft);
    // Labels sit on their values rather than centred between category bounds, so each label marks
    // a moment in time.
    mTimeAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);

    mStatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    mStatusLabel->setAlignment(Qt::AlignCenter);
    mStatusLabel->setWordWrap(true);
    mStatus->setObjectName(QStringLiteral("Status"));
    // The range matches the percentage computed in Refresh's progress callback.
    mStatus->setRange(0, 100);
    mStatus->hide();

    mTable->setObjectName(QStringLiteral("DataTable"));
    mTable->setModel(mModel);
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setSelectionMode(QAbstractItemView::SingleSelection);
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    mTable->verticalHeader()->setDefaultSectionSize(mTable->fontMetrics().height() + 6);
    mTable->hide();
    // The row number is used as the point index.
    connect(mTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    reportPoint(current.row());
            });

    mBackColor = palette().color(QPalette::Window);
    mChart->setBackgroundBrush(mBackColor);
    mChartView->setBackgroundBrush(mBackColor);
    // The graph starts with the Today period. The chart stays hidden until a refresh finds data.
    setPeriod(GraphPeriod::Today);
    mPeriodName = QStringLiteral("Today");
    SetupCommon();
    mChartView->hide();
}

CPUGraph::~CPUGraph() = default;

QChartView *CPUGraph::ChartObject() const
{
    return mChartView;
}

void CPUGraph::setNetDevice(class NetDevice *device)
{
    mDevice = device;
    // A null device gives id 0 and keeps the old title. Clearing mGoneText lets Refresh read from
    // the database again after a Detach.
    mDeviceId = device ? device->ID() : 0;
    if (device)
        mMainTitle = device->Name();
    mGoneText.clear();
    applyTitles();
}

void CPUGraph::setBackColor(const QColor &color)
{
    mBackColor = color;
    mChart->setBackgroundBrush(color);
    mChartView->setBackgroundBrush(color);
}

void CPUGraph::setMainTitle(const QString &title)
{
    mMainTitle = title;
    applyTitles();
}

void CPUGraph::setSubTitle(const QString &title)
{
    mSubTitle = title;
    applyTitles();
}

void CPUGraph::applyTitles()
{
    // The title is rich text, so both parts are escaped. A device named "A<B" shows literally
    // instead of starting a tag.
    mChart->setTitle(QStringLiteral("<b>%1</b><br>%2").arg(mMainTitle.toHtmlEscaped(), mSubTitle.toHtmlEscaped()));
}

void CPUGraph::setFontSize(int pointSize)
{
    // 4 to 72 points, the same range the Customize spin box offers.
    mFontSize = std::clamp(pointSize, 4, 72);
    applyFonts();
}

void CPUGraph::setPeriod(qint16 code)
{
    mPeriod = code;
    // The range is computed from the current time and the previous range when the period is set,
    // not at each refresh.
    mRange = GraphPeriod::RangeFor(code, Clock::now(), mRange);
}

void CPUGraph::setTableMode(int mode)
{
    // 0 is graph only, 1 puts the table beside the chart, and 2 puts it below.
    mTableMode = std::clamp(mode, 0, 2);
    layoutChildren();
}

void CPUGraph::Plot()
{
    SetupCommon();
    Refresh();
}

void CPUGraph::SetupCommon()
{
    applyFonts();
    mLoadAxis->setTitleText(QStringLiteral("% Load"));
    mLoadAxis->setRange(0, 100);
    mLoadAxis->setTickCount(6);
    mLoadAxis->setMinorTickCount(1);
    mLoadAxis->setLabelFormat(QStringLiteral("%d"));
    mTimeAxis->setTitleText(QString());
    mChart->setMargins(QMargins(6, 6, 12, 6));
}

void CPUGraph::SetupChart()
{
    mSubTitle = QStringLiteral("CPU Load ") + mPeriodName;
    applyTitles();
    updateTimeAxis();
}

void CPUGraph::applyFonts()
{
    QFont labels(QStringLiteral("Arial"));
    labels.setPointSize(mFontSize);
    mLoadAxis->setLabelsFont(labels);
    mTimeAxis->setLabelsFont(labels);
    mLoadAxis->setTitleFont(labels);
    QFont title = labels;
    title.setPointSize(mFontSize + 2);
    mChart->setTitleFont(title);
    mTable->setFont(labels);
}

qint64 CPUGraph::pointMsecs(int index) const
{
    return mPlotted.pointBegin(index).toMSecsSinceEpoch();
}

void CPUGraph::Refresh()
{
    // A refresh already running (re-entered through processEvents) is not started again.
    if (mRefreshing)
        return;
    mRefreshing = true;
    QPointer<CPUGraph> guard(this);
    // The guard clears the flag on every return, but only if the widget still exists, because
    // processing events may have deleted it.
    const auto done = qScopeGuard([guard] {
        if (guard)
            guard->mRefreshing = false;
    });

    mChartView->hide();
    mStatus->setValue(0);
    mStatus->show();
    showMessageText(buildingText());
    // Events are processed so that "Building Chart ..." paints before the read blocks. User input
    // is excluded, so clicks cannot start other work.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!guard)
        return;
    if (!mGoneText.isEmpty()) {
        mStatus->hide();
        showMessageText(mGoneText);
        return;
    }

    QElapsedTimer sinceUpdate;
    sinceUpdate.start();
    // Example: 30 of 120 buckets read gives 25%; a total of 0 is treated as 1. Events are
    // processed at most every 50 ms. The callback returns whether the widget still exists.
    const auto progress = [guard, &sinceUpdate](int read, int total) {
        if (!guard)
            return false;
        guard->mStatus->setValue(read * 100 / std::max(total, 1));
        // Let the window repaint now and then, not on every step of the read.
        if (sinceUpdate.elapsed() >= 50) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            sinceUpdate.restart();
        }
        return bool(guard);
    };
    // The range is copied, so the range stored as plotted is the one that was read, even if the
    // period changes during the read.
    const PlotRange range = mRange;
    const LoadHistory::Result result = LoadHistory::ReadBuckets(mDatabase, mDeviceId, range, progress);
    if (!guard)
        return;
    if (!mGoneText.isEmpty()) { // the data went away while the read ran
        mStatus->hide();
        showMessageText(mGoneText);
        return;
    }
    if (!result.ok) {
        const QString text = QStringLiteral("Error retrieving data from database.\r\n\r\n") + result.error
            + QStringLiteral("\r\n\r\n") + result.statement;
        mStatus->hide();
        showMessageText(text);
        tell(text);
        return;
    }

    SetupCommon();
    // mPlotted must be set before SetupChart, because updateTimeAxis uses it once points exist.
    // fillSeries then reads mPoints.
    mPlotted = range;
    mPoints = result.points;
    SetupChart();
    fillSeries();
    mModel->setPoints(mPlotted, mPoints);
    mStatus->hide();
    // A result with no filled buckets shows the no-data text, although its gap points are still
    // stored and given to the table.
    if (result.filled > 0)
        showChart();
    else
        showMessageText(noDataText());
}

void CPUGraph::fillSeries()
{
    mChart->removeAllSeries();
    // Each point's begin time is cached in milliseconds. pointAt binary-searches this list, so it
    // relies on the times rising with the index.
    mPointMsecs.clear();
    mPointMsecs.reserve(mPoints.size());
    for (int i = 0; i < mPoints.size(); ++i)
        mPointMsecs.append(pointMsecs(i));

    QPen pen(kLoadColour);
    pen.setWidthF(2.0);
    auto *single = new QScatterSeries;
    single->setColor(kLoadColour);
    single->setBorderColor(kLoadColour.darker(120));
    single->setMarkerSize(7);
    const auto attach = [this](QXYSeries *series) {
        mChart->addSeries(series);
        series->attachAxis(mTimeAxis);
        series->attachAxis(mLoadAxis);
    };
    // Each run of known points is one line, so a gap breaks the line instead of
    // diving to -1; a point alone between gaps is drawn as a dot.
    int runStart = -1;
    // The loop runs one step past the end so that a run reaching the last point is closed.
    // Example: loads 10, gap, 20, 30, gap. At i=1 the one-point run becomes a dot; at i=4 the
    // points 20 and 30 become a two-point line.
    for (int i = 0; i <= mPoints.size(); ++i) {
        const bool known = i < mPoints.size() && !LoadHistory::isGap(mPoints.at(i));
        if (known && runStart < 0)
            runStart = i;
        if (known || runStart < 0)
            continue;
        if (i - runStart == 1) {
            single->append(double(mPointMsecs.at(runStart)), double(mPoints.at(runStart)));
        } else {
            auto *line = new QLineSeries;
            line->setName(QStringLiteral("CPU Load"));
            line->setPen(pen);
            line->setPointsVisible(mPoints.size() <= kShowMarkersUpTo);
            line->setMarkerSize(6);
            QList<QPointF> values;
            values.reserve(i - runStart);
            for (int j = runStart; j < i; ++j)
                values.append(QPointF(double(mPointMsecs.at(j)), double(mPoints.at(j))));
            line->replace(values);
            attach(line);
        }
        runStart = -1;
    }
    // The dot series is only added when it has dots; an empty one was never given to the chart, so
    // it is deleted here.
    if (single->count() > 0)
        attach(single);
    else
        delete single;
}

void CPUGraph::updateTimeAxis()
{
    // All old categories are removed first, because append needs distinct labels.
    const QStringList old = mTimeAxis->categoriesLabels();
    for (const QString &label : old)
        mTimeAxis->remove(label);
    // Before any data is plotted, the axis spans the selected range.
    const PlotRange &range = mPoints.isEmpty() ? mRange : mPlotted;
    const int count = range.sampleCount();
    const QDateTime begin = range.firstBegin();
    // The end is the start of the bucket after the last one, so the last bucket gets its full
    // width.
    const QDateTime end = count > 0 ? range.pointBegin(count) : range.end;
    if (!begin.isValid() || !end.isValid() || end <= begin)
        return;
    const qint64 from = begin.toMSecsSinceEpoch();
    const qint64 to = end.toMSecsSinceEpoch();
    mTimeAxis->setRange(double(from), double(to));
    mTimeAxis->setStartValue(double(from));
    const int plotWidth = mChart->plotArea().width() > 0 ? int(mChart->plotArea().width()) : width() - 80;
    // One label per 80 pixels, and at least 2. A 640-pixel plot gets up to 8. Before the chart is
    // laid out, the widget's width minus 80 is used.
    const int maxLabels = std::max(2, plotWidth / kLabelWidth);
    // The axis wants distinct labels; a repeated one (the same hour on two days)
    // gets an invisible mark.
    QSet<QString> used;
    for (const TimeTicks::Tick &tick : TimeTicks::For(begin, end, maxLabels, QLocale())) {
        QString label = tick.label;
        // A zero-width space is added until the label is unique, so a third "10:00" gets two of
        // them.
        while (used.contains(label))
            label += QChar(0x200B);
        used.insert(label);
        mTimeAxis->append(label, double(tick.when.toMSecsSinceEpoch()));
    }
}

void CPUGraph::showMessageText(const QString &text)
{
    mStatusLabel->setText(text);
    mStatusLabel->show();
    mChartView->hide();
    mTable->hide();
    // Showing a text hides the chart and with it the table, because layoutChildren shows the table
    // only beside a visible chart.
    layoutChildren();
}

void CPUGraph::showChart()
{
    mStatusLabel->hide();
    mChartView->show();
    layoutChildren();
    // The axis is rebuilt after showing, when the plot area has a real width for counting labels.
    updateTimeAxis();
}

void CPUGraph::Detach(const QString &text)
{
    mGoneText = text;
    // The database and device are dropped. Refresh shows this text instead of reading until
    // setNetDevice clears it.
    mDatabase = QSqlDatabase();
    mDevice = nullptr;
    mDeviceId = 0;
    mStatus->hide();
    showMessageText(text);
}

void CPUGraph::layoutChildren()
{
    const QRect area = rect();
    QRect chartArea = area;
    const bool tableShown = mTableMode != 0 && mChartView->isVisible();
    if (tableShown && mTableMode == 2) {
        // Below the chart the table takes 30% of the height, at least 80 pixels. For a 600-pixel
        // widget that is 180 for the table and 420 for the chart.
        const int tableHeight = std::max(area.height() * 3 / 10, 80);
        chartArea.setHeight(area.height() - tableHeight);
        mTable->setGeometry(area.left(), chartArea.bottom() + 1, area.width(), tableHeight);
    } else if (tableShown) {
        // Beside the chart the table takes 30% of the width, at least 220 but at most half. At 500
        // pixels it gets 220; at 300 pixels the half caps it at 150.
        const int tableWidth = std::min(std::max(area.width() * 3 / 10, 220), area.width() / 2);
        chartArea.setWidth(area.width() - tableWidth);
        mTable->setGeometry(chartArea.right() + 1, area.top(), tableWidth, area.height());
    }
    mTable->setVisible(tableShown);
    mChartView->setGeometry(chartArea);

    const int labelWidth = std::min(area.width() - 20, 520);
    // The status text is centred and wrapped to at most 520 pixels, and it is at least one line
    // high. The progress bar sits 8 pixels below it, at most 300 pixels wide.
    const int labelHeight = mStatusLabel->heightForWidth(labelWidth);
    const QPoint centre = area.center();
    mStatusLabel->setGeometry(centre.x() - labelWidth / 2, centre.y() - labelHeight / 2, labelWidth,
                              std::max(labelHeight, mStatusLabel->fontMetrics().height()));
    const int barWidth = std::min(area.width() - 20, 300);
    mStatus->setGeometry(centre.x() - barWidth / 2, mStatusLabel->geometry().bottom() + 8, barWidth,
                         mStatus->sizeHint().height());
}

void CPUGraph::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
    // The axis is rebuilt on resize so the number of labels follows the width.
    updateTimeAxis();
}

void CPUGraph::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        mTable->verticalHeader()->setDefaultSectionSize(mTable->fontMetrics().height() + 6);
}

int CPUGraph::pointAt(const QPoint &viewportPosition) const
{
    if (mPointMsecs.isEmpty() || !mChartView->isVisible())
        return -1;
    const QPointF inChart = mChart->mapFromScene(mChartView->mapToScene(viewportPosition));
    // The plot area is widened by the hover distance on both sides, so points at the edges can
    // still be hit.
    if (!mChart->plotArea().adjusted(-kHoverDistance, 0, kHoverDistance, 0).contains(inChart))
        return -1;
    const QList<QAbstractSeries *> series = mChart->series();
    if (series.isEmpty())
        return -1;
    // The x position is turned into a time through the first series; all series share the same
    // axes.
    const double msecs = mChart->mapToValue(inChart, series.first()).x();
    const auto after = std::lower_bound(mPointMsecs.cbegin(), mPointMsecs.cend(), qint64(std::llround(msecs)));
    int index = int(after - mPointMsecs.cbegin());
    // lower_bound gives the first point at or after the cursor, and the one before is taken if it
    // is closer. Example: times 0, 1000 and 2000 ms with the cursor at 1400 give index 2; 400 is
    // less than 600, so index 1. Past the last point, the last point is taken.
    if (index == mPointMsecs.size()
        || (index > 0 && msecs - double(mPointMsecs.at(index - 1)) < double(mPointMsecs.at(index)) - msecs))
        --index;
    return index;
}

QPoint CPUGraph::positionOf(int index) const
{
    const QList<QAbstractSeries *> series = mChart->series();
    if (index < 0 || index >= mPointMsecs.size() || series.isEmpty())
        return {};
    // A gap is placed at load 0. The result is in viewport coordinates, the same as the mouse
    // positions it is compared with.
    const double load = LoadHistory::isGap(mPoints.at(index)) ? 0.0 : double(mPoints.at(index));
    const QPointF inChart = mChart->mapToPosition(QPointF(double(mPointMsecs.at(index)), load), series.first());
    return mChartView->mapFromScene(mChart->mapToScene(inChart));
}

void CPUGraph::reportPoint(int index)
{
    if (index < 0 || index >= mPoints.size())
        return;
    // The bucket's begin and end times are sent with its stored value, which may be the gap value.
    Q_EMIT SelDataPoint(mPlotted.pointBegin(index), mPlotted.pointEnd(index), mPoints.at(index));
}

void CPUGraph::tell(const QString &text)
{
    // The program's user interface is used when it is set, and a plain warning box otherwise. An
    // empty stored application name falls back to the Qt application name.
    const QString title = mApplicationName.isEmpty() ? QApplication::applicationName() : mApplicationName;
    if (mUserInterface) {
        mUserInterface->ShowMessage(UserInterface::Icon::Exclamation, text, title);
        return;
    }
    QMessageBox::warning(this, title, text);
}

void CPUGraph::fillSize(int &width, int &height) const
{
    // A width or height of 0 means the widget's current size. The size used is written back
    // through the references.
    if (width == 0)
        width = this->width();
    if (height == 0)
        height = this->height();
}

void CPUGraph::renderTo(QPainter &painter, const QRectF &target, const QSize &size)
{
    const WhiteBackground white(*mChart);
    const QRectF screen = mChart->geometry();
    const bool wasHidden = mChartView->isHidden();
    // The chart is laid out at the requested size so that axis labels and fonts fit it. The scene
    // is then rendered into the target, and geometry and labels are restored for the screen.
    // Visibility is put back as it was, and the white background ends with the function.
    mChart->setGeometry(QRectF(screen.topLeft(), QSizeF(size)));
    if (mChart->layout())
        mChart->layout()->activate();
    updateTimeAxis();
    mChart->scene()->render(&painter, target, QRectF(screen.topLeft(), QSizeF(size)));
    mChart->setGeometry(screen);
    if (mChart->layout())
        mChart->layout()->activate();
    updateTimeAxis();
    mChartView->setHidden(wasHidden);
}

QImage CPUGraph::renderImage(const QSize &size)
{
    // The size is at least 1 by 1 so the image is never null. It is filled white first.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderTo(painter, QRectF(QPointF(0, 0), QSizeF(image.size())), image.size());
    painter.end();
    return image;
}

void CPUGraph::CopyBitmap()
{
    QGuiApplication::clipboard()->setImage(renderImage(size()));
}

void CPUGraph::CopyMetafile()
{
    QBuffer svg;
    svg.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&svg);
    generator.setSize(size());
    generator.setViewBox(QRect(QPoint(0, 0), size()));
    generator.setTitle(mMainTitle);
    {
        QPainter painter(&generator);
        renderTo(painter, QRectF(QPointF(0, 0), QSizeF(size())), size());
    }
    auto *data = new QMimeData;
    data->setData(QStringLiteral("image/svg+xml"), svg.data());
    // The clipboard gets both the SVG and a bitmap, so a program that takes only one of them can
    // still paste.
    data->setImageData(renderImage(size()));
    QGuiApplication::clipboard()->setMimeData(data);
}

bool CPUGraph::SaveBitmap(const QString &fileName, int &width, int &height)
{
    fillSize(width, height);
    // The suffix is compared without case; any other name gets PNG data, so "chart.gif" is saved
    // as a PNG.
    const bool bmp = fileName.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive);
    return renderImage(QSize(width, height)).save(fileName, bmp ? "BMP" : "PNG");
}

bool CPUGraph::SaveMetafile(const QString &fileName, int &width, int &height)
{
    fillSize(width, height);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // leaves any old file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QSvgGenerator generator;
    generator.setOutputDevice(&file);
    generator.setSize(QSize(width, height));
    generator.setViewBox(QRect(0, 0, width, height));
    generator.setTitle(mMainTitle);
    generator.setDescription(mSubTitle);
    {
        QPainter painter(&generator);
        renderTo(painter, QRectF(0, 0, width, height), QSize(width, height));
    }
    return file.commit();
}

bool CPUGraph::SaveJPEG(const QString &fileName, int &width, int &height)
{
    fillSize(width, height);
    return renderImage(QSize(width, height)).save(fileName, "JPG", 90);
}

bool CPUGraph::SaveHTML(const QString &fileName, int &width, int &height)
{
    fillSize(width, height);
    // "report.htm" gives "report.jpg", while "report.html" (ending "TML") gives "report.html.jpg".
    const QString imageName = fileName.right(3).toUpper() == QLatin1String("HTM")
        ? fileName.left(fileName.size() - 3) + QStringLiteral("jpg")
        : fileName + QStringLiteral(".jpg");
    // The page is not written when the image fails.
    if (!SaveJPEG(imageName, width, height))
        return false;
    QSaveFile page(fileName);
    if (!page.open(QIODevice::WriteOnly))
        return false;
    // The title and the image name are escaped: a device name may hold "<" or a quote.
    const QStringList lines = {
        QStringLiteral("<html>"),
        QStringLiteral("<head>"),
        QStringLiteral("<title>") + mMainTitle.toHtmlEscaped() + QStringLiteral("</title>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body>"),
        QStringLiteral("<p><img border=0 src=\"") + FileNameFromPath(imageName, false).toHtmlEscaped()
            + QStringLiteral("\"></p>"),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    };
    page.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    return page.commit();
}

bool CPUGraph::SaveChart(const QString &fileName)
{
    int width = 0;
    int height = 0;
    // The text after the last dot decides. A name without a dot is compared whole, so it is saved
    // as a bitmap, in PNG.
    const QString suffix = fileName.section(QLatin1Char('.'), -1).toLower();
    if (suffix == QLatin1String("svg"))
        return SaveMetafile(fileName, width, height);
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return SaveJPEG(fileName, width, height);
    return SaveBitmap(fileName, width, height);
}

bool CPUGraph::ExportText(bool tabs, const QString &fileName)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The text is encoded as UTF-8. tabs chooses the separator LoadHistory uses.
    file.write(LoadHistory::ChartText(mPlotted, mPoints, tabs).toUtf8());
    return file.commit();
}

void CPUGraph::PrintChart()
{
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        tell(QStringLiteral("No printer is installed, so the chart cannot be printed."));
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(mMainTitle);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QPainter painter;
    if (!painter.begin(&printer)) {
        tell(QStringLiteral("The printer could not be started."));
        return;
    }
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    // Lay the chart out at screen size and scale it onto the page.
    QSize size = this->size();
    // The chart is laid out at the widget's size scaled to fit both the page and 1600x1200, then
    // stretched onto the page. Example: an 800x600 widget on a 6000x4500 page is laid out at
    // 1600x1200 and drawn 6000x4500.
    size.scale(QSize(int(page.width()), int(page.height())).boundedTo(QSize(1600, 1200)), Qt::KeepAspectRatio);
    QSizeF target = QSizeF(size);
    target.scale(QSizeF(page.width(), page.height()), Qt::KeepAspectRatio);
    renderTo(painter, QRectF(QPointF(0, 0), target), size);
    painter.end();
}

void CPUGraph::Customize()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Customize Chart"));
    auto *layout = new QFormLayout(&dialog);
    auto *fontSize = new QSpinBox(&dialog);
    fontSize->setObjectName(QStringLiteral("FontSize"));
    fontSize->setRange(4, 72);
    fontSize->setValue(mFontSize);
    layout->addRow(QStringLiteral("&Font size:"), fontSize);
    auto *table = new QComboBox(&dialog);
    table->setObjectName(QStringLiteral("TableMode"));
    table->addItems({QStringLiteral("Graph only"), QStringLiteral("Graph with the table beside it"),
                     QStringLiteral("Graph with the table below it")});
    table->setCurrentIndex(mTableMode);
    layout->addRow(QStringLiteral("&Data table:"), table);
    QColor background = mBackColor;
    auto *colour = new QPushButton(QStringLiteral("&Background ..."), &dialog);
    colour->setObjectName(QStringLiteral("BackColor"));
    // The chosen colour is held in a local and applied only if the dialog is accepted. Cancelling
    // the colour dialog keeps the previous choice.
    connect(colour, &QPushButton::clicked, &dialog, [&background, &dialog] {
        const QColor chosen = QColorDialog::getColor(background, &dialog);
        if (chosen.isValid())
            background = chosen;
    });
    layout->addRow(QStringLiteral("Background:"), colour);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The values go through the same clamps as the setters and are applied only on OK.
    setFontSize(fontSize->value());
    setTableMode(table->currentIndex());
    setBackColor(background);
}
