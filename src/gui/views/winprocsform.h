#pragma once

#include "gui/views/mibtablewindow.h"

// The running processes of a host that serves the HOST-RESOURCES-MIB
// software-run table (Windows servers and Net-SNMP hosts), with each
// process's share of the memory in use (a bold totals row at the bottom) and,
// after a baseline, its share of the processor time used since then.
//
// The first load takes the baseline: a "Current CPU Usage" column beside
// "Total CPU Time" whose grey cells read "baselining ...". The CPU time and
// memory columns are re-read 120 seconds after opening and then every
// MIBTableRefreshRate seconds; each re-read shows every process's share of
// the CPU time used since the baseline (on a Net-SNMP host scaled to the
// device's current load). Refresh Entire List reloads and takes a new baseline.
class WinProcsForm : public MibTableWindow
{
    Q_OBJECT

public:
    static const QString Columns;
    static const QString TotalsCaption;

    WinProcsForm(NetDevice &device, SnmpControl &snmp, Settings &settings, QWidget *parent = nullptr);

    void ShowProcesses();
    bool BaselineComplete() const { return mBaselineComplete; }

protected:
    void refreshEntireList() override { ShowProcesses(); }
    QString heading(const QString &object) const override;
    QString busyText() const override;
    void tableRead() override;

private:
    void formatCell(int row, int col, QString &text) const;
    void sortOrder();
    void memory();
    void cpu();
    void onRefreshTimer();
    // The data rows without the totals row.
    QList<int> dataRows() const;
    // The device's current load, or the last one seen while it existed.
    int currentLoad();

    bool mBaselineComplete = false;
    int mTotalsRow = 0;
    int mLastLoad = 0;
};
