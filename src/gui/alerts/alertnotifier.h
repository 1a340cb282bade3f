#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

struct AlertEvent;
class NetDevices;
class QSystemTrayIcon;

// Turns the alert events that are notices into desktop notifications: a tray
// icon balloon where the desktop has a system tray, else the fallback the
// window gives (its status bar). Events that are only recorded (acknowledged,
// maintenance) show nothing.
class AlertNotifier : public QObject
{
    Q_OBJECT

public:
    using Fallback = std::function<void(const QString &title, const QString &text)>;

    // `tray` may be null or go away; `devices` names the devices.
    AlertNotifier(const NetDevices &devices, QSystemTrayIcon *tray, Fallback fallback, QObject *parent = nullptr);

    void notify(const AlertEvent &event);

Q_SIGNALS:
    // A notice was given (title and text as shown).
    void Notified(const QString &title, const QString &text);

private:
    const NetDevices &mDevices;
    QPointer<QSystemTrayIcon> mTray;
    Fallback mFallback;
};
