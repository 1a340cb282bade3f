#pragma once

#include "gui/alerts/desktopnotifications.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

struct AlertEvent;
class Monitor;
class NetDevices;
class QSystemTrayIcon;

// Turns the alert events that are notices into desktop notifications.
//
// With a notification service (`desktop` available) each device has one
// bubble, replaced in place by its next notice: its urgency follows the
// severity (a recovery is low), an alert's bubble offers "Acknowledge", which
// acknowledges the device's alert through the monitor, and an acknowledged
// alert's bubble is closed. Without a service (or when it refuses a notice)
// the notice goes to the tray icon balloon where the desktop has a system
// tray, else to the fallback the window gives (its status bar). Events that
// are only recorded (acknowledged, maintenance) show nothing.
class AlertNotifier : public QObject
{
    Q_OBJECT

public:
    using Fallback = std::function<void(const QString &title, const QString &text)>;

    static constexpr quint8 UrgencyLow = 0;
    static constexpr quint8 UrgencyNormal = 1;
    static constexpr quint8 UrgencyCritical = 2;

    // `desktop` and `tray` may be null or go away; `devices` names the devices.
    AlertNotifier(Monitor &monitor, const NetDevices &devices, DesktopNotifications *desktop, QSystemTrayIcon *tray,
                  Fallback fallback, QObject *parent = nullptr);

    void notify(const AlertEvent &event);

    // The notice an event gives as a bubble (replacing no other).
    static DesktopNotice desktopNotice(const AlertEvent &event, const QString &deviceName);

Q_SIGNALS:
    // A notice was given (title and text as shown).
    void Notified(const QString &title, const QString &text);

private:
    struct Bubble
    {
        quint32 id = 0;
        bool waiting = false;                // a notice is on its way to the service
        // The newest notice given meanwhile (when `hasQueued`). A plain
        // member rather than an optional: GCC 12 takes the optional inside
        // a hash slot for uninitialised.
        bool hasQueued = false;
        DesktopNotice queued;
    };

    void send(qint32 deviceId, DesktopNotice notice);
    void shown(qint32 deviceId, const DesktopNotice &notice, quint32 id);
    void fallBack(const DesktopNotice &notice);
    void onActionInvoked(quint32 id, const QString &actionKey);
    void onClosed(quint32 id);

    Monitor &mMonitor;
    const NetDevices &mDevices;
    QPointer<DesktopNotifications> mDesktop;
    QPointer<QSystemTrayIcon> mTray;
    Fallback mFallback;
    QHash<qint32, Bubble> mBubbles;   // by device
    QHash<quint32, qint32> mDeviceOf; // bubble id to device
};
