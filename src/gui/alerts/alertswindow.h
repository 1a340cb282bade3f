#pragma once

#include <QWidget>

class AlertListModel;
class Application;
class QAction;
class QSpinBox;
class QStandardItemModel;
class QTableView;

// The "Alerts" window: the devices with a standing alert or a maintenance
// window, and the recent alert history of the open database. Acknowledge,
// a maintenance window of some hours, its end, and a jump to the device in the
// grid act on the selected row. Both lists follow every alert event. The
// Export menu writes the whole history through the export engine.
class AlertsWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int HistoryRows = 200;

    explicit AlertsWindow(Application &application, QWidget *parent = nullptr);

    QTableView *activeView() const { return mActive; }
    QTableView *historyView() const { return mHistory; }
    // Reads both lists afresh.
    void reload();

Q_SIGNALS:
    // The user asked to see this device in the grid.
    void deviceChosen(qint32 deviceId);

private:
    qint32 selectedDevice() const;
    void updateActions();
    void reloadHistory();
    // The newest `rows` events of the history (-1: all) into `model`.
    void fillHistory(QStandardItemModel &model, int rows) const;

    Application &mApplication;
    AlertListModel *mModel;
    QStandardItemModel *mHistoryModel;
    QStandardItemModel *mExportModel; // the whole history, filled for an export
    QTableView *mActive;
    QTableView *mHistory;
    QSpinBox *mHours;
    QAction *mAcknowledge;
    QAction *mMaintenance;
    QAction *mEndMaintenance;
    QAction *mGoTo;
};
