#pragma once

#include "gui/views/mibtablewindow.h"

// One window class with four modes that lists, for one host, its client
// sessions, its services or its installed software (LanMgr-Mib-II and
// HOST-RESOURCES-MIB of a Windows server), or the load of each of its
// processors (also on Net-SNMP hosts). The table is read once and again only
// on request; services and packages are sorted by name without their index.
class WinGenericForm : public MibTableWindow
{
    Q_OBJECT

public:
    enum class Mode { Sessions, Services, Procs, Packages };

    WinGenericForm(NetDevice &device, SnmpControl &snmp, Settings &settings, QWidget *parent = nullptr);

    void ShowSessions();
    void ShowServices();
    void ShowProcessors();
    void ShowPackages();

    Mode mode() const { return mMode; }
    // The mode's name: "Sessions", "Services", "Procs" or "Packages".
    QString modeName() const;

protected:
    void refreshEntireList() override;
    QString heading(const QString &object) const override;
    void tableRead() override;

private:
    void showMode(Mode mode);
    void formatCell(int row, int col, const QVariant &raw, QString &text) const;
    void postProcess();

    Mode mMode = Mode::Services;
};
