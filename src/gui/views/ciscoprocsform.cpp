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

const QColor FloodColor(200, 200, 255);

} // namespace

const QString CiscoProcsForm::Columns = QStringLiteral(
    "CISCO-PROCESS-MIB:cpmProcessName,CISCO-PROCESS-MIB:cpmProcExtUtil1Min,CISCO-PROCESS-MIB:cpmProcExtUtil5Min,"
    "CISCO-PROCESS-MIB:cpmProcExtPriority");
const QString CiscoProcsForm::Util1MinHeading = QStringLiteral("CPU Usage\r\nPast 1 minute");
const QString CiscoProcsForm::Util5MinHeading = QStringLiteral("CPU Usage\r\nPast 5 minutes");

CiscoProcsForm::CiscoProcsForm(NetDevice &device, SnmpControl &snmp, Settings &settings, QWidget *parent)
    : MibTableWindow(device, snmp, settings, true, parent)
{
    setObjectName(QStringLiteral("CiscoProcsForm"));
    connect(mTable, &MibTableControl::Busy, this, &CiscoProcsForm::onBusy);
    connect(mTable, &MibTableControl::ColumnCaption, this, [](int, int, QString &caption) {
        const QString heading = Heading(caption);
        if (!heading.isEmpty())
            caption = heading;
    });
    connect(mRefreshTimer, &QTimer::timeout, this, &CiscoProcsForm::onRefreshTimer);
}

QString CiscoProcsForm::Heading(const QString &object)
{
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
    return headings.value(object);
}

void CiscoProcsForm::ShowProcesses()
{
    setUpTable(QStringLiteral("CISCO-PROCESS-MIB"));
    setWindowTitle(QStringLiteral("Running Processes on ") + mSysName);
    show();
    // The first column refresh comes 30 seconds after opening, whatever the rate.
    mNextRefresh = Clock::now().addSecs(30);
    mTable->LoadColumns(Columns);
}

void CiscoProcsForm::onBusy(bool busy)
{
    if (busy) {
        startAnimation();
        setStatusText(QStringLiteral("Collecting statistics on Running Processes ..."));
        return;
    }
    stopAnimation();
    if (mTable->Failed()) {
        // Say why rather than leave an empty status under an empty table.
        setStatusText(mTable->FailureText());
        return;
    }
    postProcess();
    mRefreshTimer->start();
    onRefreshTimer(); // the countdown shows at once
}

void CiscoProcsForm::postProcess()
{
    // The index column is narrow, but never narrower than its heading.
    const int narrow = int(std::lround(2.5 * fontMetrics().horizontalAdvance(QLatin1Char('X'))));
    mTable->setColWidth(0, std::max(narrow, mTable->Grid()->horizontalHeader()->sectionSizeHint(0)));

    for (const QString &heading : {Util1MinHeading, Util5MinHeading}) {
        const int col = findColumn(heading);
        if (col < 0)
            continue;
        mTable->setColAlignment(col, MibTableControl::AlignCenterCenter);
        for (int r = 1; r < mTable->Rows(); ++r) {
            mTable->setCell(MibTableControl::CellFloodColor, r, col, FloodColor);
            mTable->setCell(MibTableControl::CellFloodPercent, r, col, mTable->CellData(r, col).toDouble());
        }
    }
}

void CiscoProcsForm::onRefreshTimer()
{
    const QDateTime now = Clock::now();
    if (mNextRefresh < now) {
        mNextRefresh = now.addSecs(mSettings.MIBTableRefreshRate());
        for (const QString &heading : {Util1MinHeading, Util5MinHeading}) {
            const int col = findColumn(heading);
            if (col >= 0)
                mTable->RefreshColumn(col);
        }
    }
    setStatusText(QStringLiteral("CPU Statistics update in %1 seconds ...").arg(now.secsTo(mNextRefresh)));
}
