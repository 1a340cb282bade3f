#pragma once

#include <QMainWindow>
#include <QPointer>

class NetDevice;
class QTableWidget;

// The load of each processor of a device that reads its load from processor
// rows (a device profile's table, a Cisco stack's rows): one row per
// processor, named by the device's label for it, with its last load. The
// window shows what the device's polls read, so it asks the agent nothing
// itself: it follows every change of the device, and Refresh polls the
// device now. It closes when the device goes, and deletes itself when closed.
class ProcessorRowsForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit ProcessorRowsForm(NetDevice &device, QWidget *parent = nullptr);

    QTableWidget *table() const { return mTable; }

private:
    void buildMenus();
    void fill();
    void copyAll() const;

    QPointer<NetDevice> mDevice;
    QTableWidget *mTable = nullptr;
};
