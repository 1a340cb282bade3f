#include "gui/alerts/alertnotifier.h"

#include "core/alerts/alertevaluator.h"
#include "gui/alerts/alertlistmodel.h"

#include <QSystemTrayIcon>

AlertNotifier::AlertNotifier(const NetDevices &devices, QSystemTrayIcon *tray, Fallback fallback, QObject *parent)
    : QObject(parent)
    , mDevices(devices)
    , mTray(tray)
    , mFallback(std::move(fallback))
{
}

void AlertNotifier::notify(const AlertEvent &event)
{
    if (!event.notify)
        return;
    const QString title = event.kind == AlertEventKind::Cleared ? QStringLiteral("Mirelant: recovery")
                                                                 : QStringLiteral("Mirelant alert");
    const QString text = AlertEvaluator::describe(event, AlertListModel::deviceName(mDevices, event.deviceId));
    if (mTray && mTray->isVisible() && QSystemTrayIcon::supportsMessages()) {
        const auto icon = event.kind == AlertEventKind::Cleared ? QSystemTrayIcon::Information
            : event.severity == AlertSeverity::Warning          ? QSystemTrayIcon::Warning
                                                                : QSystemTrayIcon::Critical;
        mTray->showMessage(title, text, icon);
    } else if (mFallback) {
        mFallback(title, text);
    }
    Q_EMIT Notified(title, text);
}
