/*
 * Lists one host's sessions, services, processor loads or installed software in one window class,
 * chosen by the Show method that is called. infoOf maps each mode to its name, caption, MIB name
 * and column list. showMode stores the mode and loads the columns, and the stored mode then steers
 * heading, formatCell and postProcess. After each successful read, tableRead blanks the index for
 * services and packages, sorts and fits the columns; with no refresh timer, a new read happens
 * only through Refresh Entire List.
 */
#include "gui/views/wingenericform.h"

#include "core/common/clock.h"
#include "core/common/commonfunctions.h"
#include "gui/views/mibtablecontrol.h"

#include <QHash>

namespace {

// Per-mode constants: `name` is what modeName returns, `caption` precedes the system name in the
// title, `mibName` goes to setUpTable and `columns` to LoadColumns.
struct ModeInfo {
    const char *name;
    const char *caption;
    const char *mibName;
    const char *columns;
};

// The Packages entry is also what any value outside the switch gets.
ModeInfo infoOf(WinGenericForm::Mode mode)
{
    switch (mode) {
    case WinGenericForm::Mode::Sessions:
        return {"Sessions", "Server Sessions on ", "Sessions MIB",
                "LanMgr-Mib-II-MIB:svSesClientName,LanMgr-Mib-II-MIB:svSesUserName,LanMgr-Mib-II-MIB:svSesNumOpens,"
                "LanMgr-Mib-II-MIB:svSesTime,LanMgr-Mib-II-MIB:svSesIdleTime,LanMgr-Mib-II-MIB:svSesState"};
    case WinGenericForm::Mode::Services:
        return {"Services", "Services running on ", "Services MIB",
                "LanMgr-Mib-II-MIB:svSvcName,LanMgr-Mib-II-MIB:svSvcOperatingState"};
    case WinGenericForm::Mode::Procs:
        return {"Procs", "Load for each processor in ", "Host-Resources-MIB", "HOST-RESOURCES-MIB:hrProcessorLoad"};
    case WinGenericForm::Mode::Packages:
        break;
    }
    return {"Packages", "Software installed on ", "Host Resources MIB",
            "HOST-RESOURCES-MIB:hrSWInstalledName,HOST-RESOURCES-MIB:hrSWInstalledDate"};
}

} // namespace

// Passes false, so this window has no refresh timer. FormatCell is forwarded so that formatCell
// can rewrite session cells.
WinGenericForm::WinGenericForm(NetDevice &device, SnmpControl &snmp, Settings &settings, QWidget *parent)
    : MibTableWindow(device, snmp, settings, false, parent)
{
    setObjectName(QStringLiteral("WinGenericForm"));
    connect(mTable, &MibTableControl::FormatCell, this,
            [this](int row, int col, const QVariant &raw, QString &text) { formatCell(row, col, raw, text); });
}

QString WinGenericForm::modeName() const
{
    return QLatin1String(infoOf(mMode).name);
}

// The index column is headed "Processor" only in Procs mode and is left blank in the other modes.
// Objects not in the table keep the control's heading.
QString WinGenericForm::heading(const QString &object) const
{
    static const QHash<QString, QString> headings = {
        {QStringLiteral("svSvcName"), QStringLiteral("Service")},
        {QStringLiteral("svSvcOperatingState"), QStringLiteral("Status")},
        {QStringLiteral("hrSWInstalledName"), QStringLiteral("Package")},
        {QStringLiteral("hrSWInstalledDate"), QStringLiteral("Install Date")},
        {QStringLiteral("hrProcessorLoad"), QStringLiteral("Percent load")},
        {QStringLiteral("svSesClientName"), QStringLiteral("Client Machine")},
        {QStringLiteral("svSesUserName"), QStringLiteral("User Name")},
        {QStringLiteral("svSesNumOpens"), QStringLiteral("Files Open")},
        {QStringLiteral("svSesTime"), QStringLiteral("Connected")},
        {QStringLiteral("svSesIdleTime"), QStringLiteral("Idle Time")},
        {QStringLiteral("svSesState"), QStringLiteral("Session State")},
    };
    if (object == QLatin1String("Index"))
        return mMode == Mode::Procs ? QStringLiteral("Processor") : QString();
    return headings.value(object, object);
}

void WinGenericForm::ShowSessions()
{
    showMode(Mode::Sessions);
}

void WinGenericForm::ShowServices()
{
    showMode(Mode::Services);
}

void WinGenericForm::ShowProcessors()
{
    showMode(Mode::Procs);
}

void WinGenericForm::ShowPackages()
{
    showMode(Mode::Packages);
}

void WinGenericForm::refreshEntireList()
{
    showMode(mMode);
}

// mMode is set before the load because heading, formatCell and postProcess read it during and
// after the read. The status is cleared before the columns are requested.
void WinGenericForm::showMode(Mode mode)
{
    mMode = mode;
    const ModeInfo info = infoOf(mode);
    setUpTable(QLatin1String(info.mibName));
    setWindowTitle(QLatin1String(info.caption) + mSysName);
    QMainWindow::show();
    setStatusText(QString());
    mTable->LoadColumns(QLatin1String(info.columns));
}

// Only session cells are rewritten. Column 0, the index, is blanked. Columns 4 and 5 turn raw
// seconds into a start time and a duration. For example, at 10:30 a session time of 5400 shows
// 09:00 in short date-time form.
void WinGenericForm::formatCell(int row, int col, const QVariant &raw, QString &text) const
{
    Q_UNUSED(row)
    if (mMode != Mode::Sessions)
        return;
    switch (col) {
    case 0:
        text.clear();
        break;
    case 4: // seconds since the session started
        text = FormatShortDateTime(Clock::now().addSecs(-raw.toLongLong()));
        break;
    case 5: // idle seconds
        text = FormatDuration(0, 0, 0, qint32(raw.toLongLong()));
        break;
    default:
        break;
    }
}

// postProcess runs first, so its choice of sort column is in place before Sort.
void WinGenericForm::tableRead()
{
    postProcess();
    mTable->Sort();
    // Every column fits its contents; an index column left blank shrinks to
    // nothing instead of pushing the names out of sight.
    mTable->AutoSize(0);
}

// For each of these headings found in the table, that column sorts by name, ignoring case, and the
// index text below the heading row is blanked, so the rows show by name alone. In a given mode at
// most one of the two headings occurs; sessions and processors are left as read.
void WinGenericForm::postProcess()
{
    for (const QString &heading : {QStringLiteral("Service"), QStringLiteral("Package")}) {
        const int col = findColumn(heading);
        if (col < 0)
            continue;
        mTable->setColSort(col, MibTableControl::SortStringNoCaseAscending);
        for (int r = 1; r < mTable->Rows(); ++r)
            mTable->setTextMatrix(r, 0, QString());
    }
}
