/*
 * Builds the running-processes window on top of MibTableWindow. ShowProcesses sets up the table,
 * shows the window, schedules the first column refresh and starts the load through the table
 * control. tableRead sizes the index column, turns both utilisation columns into centred flood
 * bars, then starts the refresh timer. Each tick passes the two utilisation headings to
 * refreshWhenDue and shows the seconds it returns in the status line.
 */
#include "gui/views/ciscoprocsform.h"

#include "core/common/clock.h"
#include "core/settings/settings.h"
#include "gui/views/mibtablecontrol.h"

#include <QHash>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// The bar colour of the utilisation cells; FloodBarDelegate falls back to the same colour when a
// cell has none.
const QColor FloodColor(200, 200, 255);

} // namespace

// Read by LoadColumns; the grid adds the index as column 0 in front of these four objects.
const QString CiscoProcsForm::Columns = QStringLiteral(
    "CISCO-PROCESS-MIB:cpmProcessName,CISCO-PROCESS-MIB:cpmProcExtUtil1Min,CISCO-PROCESS-MIB:cpmProcExtUtil5Min,"
    "CISCO-PROCESS-MIB:cpmProcExtPriority");
// CR LF breaks the heading into two lines. headerData turns it into LF and Clip into a space.
// postProcess and onRefreshTimer find the column by this exact text, so heading() must return
// these constants unchanged.
const QString CiscoProcsForm::Util1MinHeading = QStringLiteral("CPU Usage\r\nPast 1 minute");
const QString CiscoProcsForm::Util5MinHeading = QStringLiteral("CPU Usage\r\nPast 5 minutes");

CiscoProcsForm::CiscoProcsForm(NetDevice &device, SnmpControl &snmp, Settings &settings, QWidget *parent)
    : MibTableWindow(device, snmp, settings, true, parent)
{
    setObjectName(QStringLiteral("CiscoProcsForm"));
    // mRefreshTimer belongs to the base window; every timeout updates the countdown and may start
    // a re-read.
    connect(mRefreshTimer, &QTimer::timeout, this, &CiscoProcsForm::onRefreshTimer);
}

QString CiscoProcsForm::heading(const QString &object) const
{
    // Built once on first call. Keys are object names without the module prefix, plus "Index" for
    // column 0.
    static const QHash<QString, QString> headings = {
        {QStringLiteral("Index"), QStringLiteral("Process ID")},
        {QStringLiteral("cpmProcessName"), QStringLiteral("Process")},
        {QStringLiteral("cpmProcExtMemAllocated"), QStringLiteral("Total Memory Allocated")},
        {QStringLiteral("cpmProcExtMemFreed"), QStringLiteral("Total Memory Freed")},
        {QStringLiteral("cpmProcExtInvoked"), QStringLiteral("Times Invoked")},
        {QStringLiteral("cpmProcExtRuntime"), QStringLiteral("Total Time Active")},
        {QStringLiteral("cpmProcExtUtil1Min"), Util1MinHeading},
        {QStringLiteral("cpmProcExtUtil5Min"), Util5MinHeading},
        {QStringLiteral("cpmProcExtPriority"), QStringLiteral("Prioriity")},
    };
    // An object missing from the table keeps its own name as heading.
    return headings.value(object, object);
}

void CiscoProcsForm::ShowProcesses()
{
    setUpTable(QStringLiteral("CISCO-PROCESS-MIB"));
    setWindowTitle(QStringLiteral("Running Processes on ") + mSysName);
    show();
    // The first column refresh comes 30 seconds after opening, whatever the rate.
    mNextRefresh = Clock::now().addSecs(30);
    // Started last, after the window is shown. Because Refresh Entire List calls ShowProcesses,
    // this also cancels any walk in progress and rebuilds the grid from scratch.
    mTable->LoadColumns(Columns);
}

QString CiscoProcsForm::busyText() const
{
    return QStringLiteral("Collecting statistics on Running Processes ...");
}

void CiscoProcsForm::tableRead()
{
    // Bars are set before the timer starts, so an early tick never re-reads an unformatted grid.
    postProcess();
    mRefreshTimer->start();
    onRefreshTimer(); // the countdown shows at once
}

void CiscoProcsForm::postProcess()
{
    // The index column is narrow, but never narrower than its heading.
    const int narrow = int(std::lround(2.5 * fontMetrics().horizontalAdvance(QLatin1Char('X'))));
    // The header's size hint for column 0 is the width its heading needs, so the larger of the two
    // wins.
    mTable->setColWidth(0, std::max(narrow, mTable->Grid()->horizontalHeader()->sectionSizeHint(0)));

    for (const QString &title : {Util1MinHeading, Util5MinHeading}) {
        // -1 when no column carries this heading; that column is then skipped.
        const int col = findColumn(title);
        if (col < 0)
            continue;
        mTable->setColAlignment(col, MibTableControl::AlignCenterCenter);
        // Starts at row 1 because row 0 holds the headings.
        for (int r = 1; r < mTable->Rows(); ++r) {
            mTable->setCell(MibTableControl::CellFloodColor, r, col, FloodColor);
            // The raw value becomes the bar's percent, clamped to 0..100 by the model. A raw 37
            // draws a bar 37 % wide; a value that is not a number gives 0, and the delegate then
            // paints the cell without a bar.
            mTable->setCell(MibTableControl::CellFloodPercent, r, col, mTable->CellData(r, col).toDouble());
        }
    }
}

void CiscoProcsForm::onRefreshTimer()
{
    const qint64 seconds = refreshWhenDue({Util1MinHeading, Util5MinHeading});
    setStatusText(QStringLiteral("CPU Statistics update in %1 seconds ...").arg(seconds));
}
