/*
 * Shows the processes in the host's software-run table, with memory and CPU shares added after
 * each read. ShowProcesses loads the six columns. Each successful read, whether the first load or
 * a later re-read of the CPU time and memory columns, ends in tableRead, which sets the name sort,
 * marks memory shares and a totals row, and then either takes the CPU baseline or shows each
 * process's share since it. The one-second timer then counts down to the next re-read, while
 * mTotalsRow and mBaselineComplete carry state from one read to the next.
 */
#include "gui/views/winprocsform.h"

#include "core/common/clock.h"
#include "core/common/commonfunctions.h"
#include "core/devices/netdevice.h"
#include "core/mibtables/processshares.h"
#include "core/settings/settings.h"
#include "gui/views/mibtablecontrol.h"

#include <QHash>
#include <QTimer>

namespace {

// Fill colour of the percentage floods in the memory and current CPU columns.
const QColor FloodColor(200, 200, 255);
// heading() and the findColumn look-ups share these strings, so a column is found by the heading
// it shows.
const QString CurrentCpuHeading = QStringLiteral("Current CPU Usage");
const QString TotalCpuHeading = QStringLiteral("Total CPU Time");
const QString MemoryHeading = QStringLiteral("Memory Usage");

} // namespace

// Every full load reads these in this order; the timer's re-reads fetch only the CPU time and
// memory columns, found by heading.
const QString WinProcsForm::Columns = QStringLiteral(
    "HOST-RESOURCES-MIB:hrSWRunName,HOST-RESOURCES-MIB:hrSWRunPerfMem,HOST-RESOURCES-MIB:hrSWRunType,"
    "HOST-RESOURCES-MIB:hrSWRunPerfCPU,HOST-RESOURCES-MIB:hrSWRunPath,HOST-RESOURCES-MIB:hrSWRunParameters");
// Text of the totals row's column 1; it starts with a space.
const QString WinProcsForm::TotalsCaption = QStringLiteral(" Total Memory Used");

// mLastLoad starts from the device's load, so currentLoad has a value even if the device is gone
// before the first re-read. The raw value from FormatCell is dropped because formatCell works on
// the text alone.
WinProcsForm::WinProcsForm(NetDevice &device, SnmpControl &snmp, Settings &settings, QWidget *parent)
    : MibTableWindow(device, snmp, settings, true, parent)
    , mLastLoad(device.CurrentLoad())
{
    setObjectName(QStringLiteral("WinProcsForm"));
    connect(mTable, &MibTableControl::FormatCell, this,
            [this](int row, int col, const QVariant &, QString &text) { formatCell(row, col, text); });
    connect(mRefreshTimer, &QTimer::timeout, this, &WinProcsForm::onRefreshTimer);
}

// Any object not listed keeps the control's own heading.
QString WinProcsForm::heading(const QString &object) const
{
    static const QHash<QString, QString> headings = {
        {QStringLiteral("Index"), QStringLiteral("Process ID")},
        {QStringLiteral("hrSWRunName"), QStringLiteral("Process")},
        {QStringLiteral("hrSWRunType"), QStringLiteral("Type")},
        {QStringLiteral("hrSWRunPerfCPU"), TotalCpuHeading},
        {QStringLiteral("hrSWRunPerfMem"), MemoryHeading},
        {QStringLiteral("hrSWRunPath"), QStringLiteral("Path")},
        {QStringLiteral("hrSWRunParameters"), QStringLiteral("Parameters")},
    };
    return headings.value(object, object);
}

// Refresh Entire List also comes here. It starts over: the first re-read is due 120 seconds from
// now, the CPU baseline is taken again and the totals row is looked for afresh.
void WinProcsForm::ShowProcesses()
{
    setUpTable(QStringLiteral("HOST-RESOURCES-MIB"));
    setWindowTitle(QStringLiteral("Running Processes on ") + mSysName);
    show();
    mNextRefresh = Clock::now().addSecs(120);
    mBaselineComplete = false;
    mTotalsRow = 0; // a reload starts a fresh grid
    mTable->LoadColumns(Columns);
}

// Runs for each cell the control formats through FormatCell, re-reads included. The totals row's
// cells are blanked because memory writes them itself after each read. Any text is cut at its
// first '(', so "application(4)" shows as "application".
void WinProcsForm::formatCell(int row, int col, QString &text) const
{
    Q_UNUSED(col)
    if (mTotalsRow > 0 && row == mTotalsRow)
        text.clear();
    const qsizetype paren = text.indexOf(QLatin1Char('('));
    if (paren >= 0)
        text.truncate(paren);
}

QString WinProcsForm::busyText() const
{
    return QStringLiteral("Collecting statistics on Running Processes ...");
}

// memory must run before cpu, because cpu's dataRows depends on the totals row that memory finds
// or adds.
void WinProcsForm::tableRead()
{
    sortOrder();
    memory();
    cpu();
    mRefreshTimer->start();
    onRefreshTimer(); // the countdown shows at once
}

// Sets the name column to sort ignoring case; cpu's first pass applies it by calling Sort.
void WinProcsForm::sortOrder()
{
    const int col = findColumn(QStringLiteral("Process"));
    if (col >= 0)
        mTable->setColSort(col, MibTableControl::SortStringNoCaseAscending);
}

// Row 0 is the heading row, so data starts at row 1.
QList<int> WinProcsForm::dataRows() const
{
    QList<int> rows;
    for (int r = 1; r < mTable->Rows(); ++r)
        if (r != mTotalsRow)
            rows << r;
    return rows;
}

// Shows each data row's memory as a share of the sum over all data rows, and puts that sum in the
// bold totals row: bytes in the text (kilobytes times 1024) and kilobytes as the cell data. For
// example, a sum of 2048 is written as FormatByteSize(2097152). When no shares come back, nothing
// is marked and no totals row is added.
void WinProcsForm::memory()
{
    // The totals row is the one without a process id; sorting may have moved it.
    mTotalsRow = 0;
    for (int r = 1; r < mTable->Rows() && mTotalsRow == 0; ++r)
        if (mTable->TextMatrix(r, 0).isEmpty())
            mTotalsRow = r;
    const int col = findColumn(MemoryHeading);
    if (col < 0)
        return;
    const QList<int> rows = dataRows();
    QList<double> kilobytes;
    for (int r : rows)
        kilobytes << mTable->CellData(r, col).toDouble();
    const ProcessShares::Memory shares = ProcessShares::memoryShares(kilobytes);
    if (shares.percents.isEmpty())
        return;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        mTable->setCell(MibTableControl::CellFloodColor, rows[i], col, FloodColor);
        mTable->setCell(MibTableControl::CellFloodPercent, rows[i], col, shares.percents[i]);
    }
    // The first load appends the totals row; later reads reuse the row found above.
    if (mTotalsRow == 0)
        mTotalsRow = mTable->AddRow();
    mTable->setTextMatrix(mTotalsRow, col, FormatByteSize(shares.total * 1024, QStringLiteral("bytes"), true));
    mTable->setCellData(mTotalsRow, col, shares.total);
    mTable->setCell(MibTableControl::CellFontBold, mTotalsRow, col, true);
    mTable->setTextMatrix(mTotalsRow, 1, TotalsCaption);
    mTable->setCell(MibTableControl::CellFontBold, mTotalsRow, 1, true);
}

int WinProcsForm::currentLoad()
{
    if (mDevice)
        mLastLoad = mDevice->CurrentLoad();
    return mLastLoad;
}

// The baseline lives in the cell data of the current column. Later passes change only its text and
// colours, and re-reads fetch only total CPU and memory, so every share is measured against the
// CPU times of the load that created the column.
void WinProcsForm::cpu()
{
    const int total = findColumn(TotalCpuHeading);
    int current = findColumn(CurrentCpuHeading);
    if (total < 0)
        return;
    if (current < 0) {
        // The first complete load: every process's CPU time so far is its baseline.
        current = mTable->AddColumn();
        mTable->setTextMatrix(0, current, CurrentCpuHeading);
        for (int r : dataRows()) {
            // The total CPU time read now becomes this process's baseline.
            mTable->setCellData(r, current, mTable->CellData(r, total));
            mTable->setCell(MibTableControl::CellAlignment, r, current, MibTableControl::AlignCenterCenter);
            mTable->setTextMatrix(r, current, QStringLiteral("baselining ..."));
            mTable->setCell(MibTableControl::CellForeColor, r, current, QColor(128, 128, 128));
        }
        // Moves the new column to the total column's position, so it sits beside Total CPU Time.
        mTable->setColPosition(current, total);
        mTable->Sort();
        mTable->AutoSize(0); // the bold totals and the new heading fit
        return;
    }
    const QList<int> rows = dataRows();
    QList<double> totals, baselines;
    for (int r : rows) {
        totals << mTable->CellData(r, total).toDouble();
        baselines << mTable->CellData(r, current).toDouble();
    }
    // loadFactor gets the device type and its current or last seen load, so the shares can be
    // scaled to the load for some device types.
    const auto shares = ProcessShares::cpuShares(totals, baselines, ProcessShares::loadFactor(mDeviceType, currentLoad()));
    if (!shares)
        return; // no CPU used since the baseline: still baselining
    // Stays set until ShowProcesses, so the status switches from the baseline countdown to the
    // update countdown.
    mBaselineComplete = true;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const double share = (*shares)[i];
        mTable->setCell(MibTableControl::CellForeColor, rows[i], current, QColor(Qt::black));
        mTable->setTextMatrix(rows[i], current, ProcessShares::shareText(share));
        mTable->setCell(MibTableControl::CellFloodPercent, rows[i], current, share);
        mTable->setCell(MibTableControl::CellFloodColor, rows[i], current, FloodColor);
    }
}

// Called every second by the timer and once from tableRead. refreshWhenDue re-reads only these two
// columns, and after a successful re-read tableRead runs again.
void WinProcsForm::onRefreshTimer()
{
    const qint64 seconds = refreshWhenDue({TotalCpuHeading, MemoryHeading});
    setStatusText(mBaselineComplete
                      ? QStringLiteral("Current CPU and Memory Usage update in %1 seconds ...").arg(seconds)
                      : QStringLiteral("Current CPU Usage baseline complete in %1 seconds ...").arg(seconds));
}
