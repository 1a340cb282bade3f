#pragma once

#include "gui/views/mibtablewindow.h"

// The running processes of a Cisco router with their processor use over the
// past minute and the past five minutes (CISCO-PROCESS-MIB), drawn as bars.
// The two utilisation columns are re-read every MIBTableRefreshRate seconds,
// the first time 30 seconds after opening; process names and priorities are
// re-read only by Refresh Entire List.
class CiscoProcsForm : public MibTableWindow
{
    Q_OBJECT

public:
    static const QString Columns;
    static const QString Util1MinHeading;
    static const QString Util5MinHeading;

    CiscoProcsForm(NetDevice &device, SnmpControl &snmp, Settings &settings, QWidget *parent = nullptr);

    // Shows the window and reads the process table.
    void ShowProcesses();

protected:
    void refreshEntireList() override { ShowProcesses(); }
    QString heading(const QString &object) const override;
    QString busyText() const override;
    void tableRead() override;

private:
    void postProcess();
    void onRefreshTimer();
};
