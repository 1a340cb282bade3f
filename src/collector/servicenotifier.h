#pragma once

#include <QObject>
#include <QString>

class QTimer;

// Tells systemd how the service is doing, through libsystemd's sd_notify
// (a unit with Type=notify): ready() once the devices are loaded and the
// first cycle is scheduled, status() with a one-line summary, reloading()
// and ready() around a reload, stopping() when it ends. When the unit sets
// WatchdogSec, a timer on the event loop sends WATCHDOG=1 at half the
// interval, so a loop that hangs is noticed and restarted. Without
// NOTIFY_SOCKET (not started by systemd) every call does nothing.
class ServiceNotifier : public QObject
{
    Q_OBJECT

public:
    explicit ServiceNotifier(QObject *parent = nullptr);

    void ready(const QString &status = QString());
    void status(const QString &text);
    void reloading();
    void stopping();

private:
    void send(const QString &state);

    QTimer *mWatchdog = nullptr;
};
