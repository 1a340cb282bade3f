/*
 * Routes alert events to one desktop bubble per device, or else to the tray or the fallback.
 * notify() builds a notice and hands it to send(). send() allows only one request per device in
 * flight and keeps the newest notice until shown() learns the bubble id. mBubbles and mDeviceOf
 * map devices to bubble ids and back, so the service's action and close signals find their device.
 */
#include "gui/alerts/alertnotifier.h"

#include "core/alerts/alertevaluator.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"

#include <QSystemTrayIcon>

namespace {

const QString &acknowledgeKey()
{
    // The same key is offered in notices and matched in onActionInvoked.
    static const QString key = QStringLiteral("acknowledge");
    return key;
}

QString noticeTitle(const AlertEvent &event)
{
    return event.kind == AlertEventKind::Cleared ? QStringLiteral("Mirelant: recovery")
                                                 : QStringLiteral("Mirelant alert");
}

} // namespace

AlertNotifier::AlertNotifier(Monitor &monitor, const NetDevices &devices, DesktopNotifications *desktop,
                             QSystemTrayIcon *tray, Fallback fallback, QObject *parent)
    : QObject(parent)
    , mMonitor(monitor)
    , mDevices(devices)
    , mDesktop(desktop)
    , mTray(tray)
    , mFallback(std::move(fallback))
{
    if (desktop) {
        connect(desktop, &DesktopNotifications::ActionInvoked, this, &AlertNotifier::onActionInvoked);
        connect(desktop, &DesktopNotifications::Closed, this, &AlertNotifier::onClosed);
    }
}

DesktopNotice AlertNotifier::desktopNotice(const AlertEvent &event, const QString &deviceName)
{
    DesktopNotice notice;
    notice.summary = noticeTitle(event);
    notice.body = AlertEvaluator::describe(event, deviceName);
    if (event.kind == AlertEventKind::Cleared) {
        notice.urgency = UrgencyLow;
    } else {
        // Warnings are normal urgency and every other alert is critical; only alerts, not
        // recoveries, offer Acknowledge.
        notice.urgency = event.severity == AlertSeverity::Warning ? UrgencyNormal : UrgencyCritical;
        notice.actions = {acknowledgeKey(), QStringLiteral("Acknowledge")};
    }
    return notice;
}

void AlertNotifier::notify(const AlertEvent &event)
{
    if (event.kind == AlertEventKind::Acknowledged) {
        // Acknowledged, here or elsewhere: its bubble has nothing more to ask.
        const quint32 id = mBubbles.value(event.deviceId).id;
        if (id != 0 && mDesktop)
            mDesktop->close(id);
        return;
    }
    if (!event.notify)
        return;
    const DesktopNotice notice = desktopNotice(event, mDevices.nameOf(event.deviceId));
    if (mDesktop && mDesktop->available())
        send(event.deviceId, notice);
    else
        fallBack(notice);
    Q_EMIT Notified(notice.summary, notice.body);
}

void AlertNotifier::send(qint32 deviceId, DesktopNotice notice)
{
    // operator[] creates the device's entry on its first notice.
    Bubble &bubble = mBubbles[deviceId];
    if (bubble.waiting) {
        // Its bubble's id is not known yet: the newest notice follows once it is.
        bubble.queued = std::move(notice);
        bubble.hasQueued = true;
        return;
    }
    bubble.waiting = true;
    // An id of 0 asks the service for a new bubble instead of replacing one.
    notice.replacesId = bubble.id;
    QPointer<AlertNotifier> self(this);
    // The notice is captured so a refusal can still fall back; the QPointer drops replies that
    // arrive after this object is gone.
    mDesktop->notify(notice, [self, deviceId, notice](quint32 id) {
        if (self)
            self->shown(deviceId, notice, id);
    });
}

void AlertNotifier::shown(qint32 deviceId, const DesktopNotice &notice, quint32 id)
{
    Bubble &bubble = mBubbles[deviceId];
    bubble.waiting = false;
    // Id 0 means the service refused the notice.
    if (id == 0) {
        fallBack(notice);
    } else {
        // A new id replaces the old one in mDeviceOf, so the old bubble's signals no longer map to
        // this device.
        if (bubble.id != id)
            mDeviceOf.remove(bubble.id);
        bubble.id = id;
        mDeviceOf.insert(id, deviceId);
    }
    if (bubble.hasQueued && mDesktop) {
        DesktopNotice next = std::exchange(bubble.queued, DesktopNotice());
        bubble.hasQueued = false;
        send(deviceId, std::move(next));
    }
}

void AlertNotifier::fallBack(const DesktopNotice &notice)
{
    if (mTray && mTray->isVisible() && QSystemTrayIcon::supportsMessages()) {
        const auto icon = notice.urgency == UrgencyLow      ? QSystemTrayIcon::Information
                          : notice.urgency == UrgencyNormal ? QSystemTrayIcon::Warning
                                                            : QSystemTrayIcon::Critical;
        mTray->showMessage(notice.summary, notice.body, icon);
    } else if (mFallback) {
        mFallback(notice.summary, notice.body);
    }
}

void AlertNotifier::onActionInvoked(quint32 id, const QString &actionKey)
{
    // Unknown ids, such as other programs' notices, give device 0 and are ignored.
    const qint32 deviceId = mDeviceOf.value(id);
    if (deviceId != 0 && actionKey == acknowledgeKey())
        mMonitor.acknowledgeAlert(deviceId);
}

void AlertNotifier::onClosed(quint32 id)
{
    const auto found = mDeviceOf.constFind(id);
    if (found == mDeviceOf.constEnd())
        return;
    // Its next notice makes a new bubble.
    mBubbles[*found].id = 0;
    mDeviceOf.erase(found);
}
