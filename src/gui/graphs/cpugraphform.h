#pragma once

#include "core/devices/netdevice.h"

#include <QMainWindow>
#include <QPointer>

class Application;
class ChartOutput;
class CPUGraph;
class QAction;
class QMenu;
class QTabBar;

// The history graph window of one device: "CPU Load on <name>", a toolbar, the
// period tabs, one CPUGraph and a status bar that reads out the point the user
// clicks. The period comes from the tabs or the Period menu (SetPeriod); the
// custom period from CustomPeriodForm. Several windows may be open at once,
// each for its own device. When the device is removed or the statistics
// database closes, the window stays open and says that its data is gone.
//
// Exporting, sending and printing go through a ChartOutput when one is given;
// without it those menus say that no methods are installed.
class CPUGraphForm : public QMainWindow
{
    Q_OBJECT

public:
    // `output` may be null; it must outlive the window otherwise.
    explicit CPUGraphForm(Application &application, ChartOutput *output = nullptr, QWidget *parent = nullptr);
    ~CPUGraphForm() override;

    // A new window for `device`, deleted when closed.
    static CPUGraphForm *Open(Application &application, NetDevice &device, QWidget *parent);

    // Plots today's load of `device` from the open statistics database and shows the window.
    void GraphCPULoad(NetDevice *device);
    // Selects a period by its caption (a tab's or a Period menu entry's; case
    // does not matter for the period, but the check mark and the tab follow the
    // exact caption) and redraws. "Custom Period" asks for the range first.
    void SetPeriod(const QString &name);

    CPUGraph *Graph() const { return mGraph; }
    QTabBar *PeriodButtons() const { return mPeriodButtons; }
    QMenu *PeriodMenu() const { return mPeriodMenu; }
    NetDevice *device() const { return mDevice; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildPeriods();
    // Fills the Export and Send To menus from the output engine, or with the
    // entries saying that none is installed.
    void loadOutputMenus();
    void exportChart(const QString &method);
    void sendChart(const QString &method);
    void printChart(bool preview);
    void exportRawData();
    void showPoint(const QDateTime &begin, const QDateTime &end, float load);
    void refresh();
    void dataGone(const QString &text);
    void tell(const QString &text);
    QAction *addCommand(QMenu *menu, const char *name, const QString &caption);

    Application &mApplication;
    ChartOutput *mOutput;
    QPointer<NetDevice> mDevice;
    CPUGraph *mGraph;
    QTabBar *mPeriodButtons;
    QMenu *mPeriodMenu = nullptr;
    QMenu *mExportMenu = nullptr;
    QMenu *mSendToMenu = nullptr;
    QAction *mTableAction = nullptr;
    bool mInSetPeriod = false;
};
