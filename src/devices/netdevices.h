#pragma once

#include <QObject>

class Application;

// The one collection of monitored devices. (Filled in by the device layer.)
class NetDevices : public QObject
{
    Q_OBJECT

public:
    explicit NetDevices(Application &application, QObject *parent = nullptr);

    int Count() const { return 0; }

    // Reloads the list from the open database.
    void Refresh();
    // Empties the list (raises RemoveDevice for each, then Refreshed).
    void Clear();
    // Writes every device's row.
    void Sync();

Q_SIGNALS:
    // The list was emptied by Clear (the collection's "Refresh" event).
    void Refreshed();

private:
    Application &mApplication;
};
