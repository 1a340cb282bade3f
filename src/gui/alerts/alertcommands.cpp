/*
 * Builds the main window's alert actions and the notice path they share. The constructor wires the
 * monitor's alert evaluator to an AlertNotifier, which speaks to a session-bus notification
 * service, an optional tray icon and the window's fallback. The four actions each call one member.
 * The device commands ask the currentDevice callback which device is highlighted and show a
 * message when none is. The Alerts window is made on first use and reused while it lives.
 */
#include "gui/alerts/alertcommands.h"

#include "core/alerts/alertevaluator.h"
#include "core/app/application.h"
#include "core/common/clock.h"
#include "core/devices/netdevice.h"
#include "core/monitor/monitor.h"
#include "gui/alerts/alertnotifier.h"
#include "gui/alerts/desktopnotifications.h"
#include "gui/alerts/alertruledialog.h"
#include "gui/alerts/alertswindow.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>

AlertCommands::AlertCommands(Application &application, QWidget *window, CurrentDevice currentDevice,
                             Fallback fallback)
    : QObject(window)
    , mApplication(application)
    , mParentWindow(window)
    , mCurrentDevice(std::move(currentDevice))
{
    // Without a system tray mTray stays null, and the notifier then goes straight to the fallback
    // whenever the bus service is missing.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        mTray = new QSystemTrayIcon(QApplication::windowIcon(), this);
        mTray->setObjectName(QStringLiteral("AlertTrayIcon"));
        mTray->setToolTip(Application::Name());
        mTray->show();
    }
    auto *desktop = new DBusNotifications(QDBusConnection::sessionBus(), this);
    mNotifier =
        new AlertNotifier(application.monitor(), application.NetDevices(), desktop, mTray, std::move(fallback), this);
    // Every event the evaluator raises reaches the notifier, which decides what is shown.
    connect(&application.monitor().alerts(), &AlertEvaluator::AlertEventRaised, mNotifier, &AlertNotifier::notify);

    makeAction("ShowAlertsAction", QStringLiteral("&Alerts..."), &AlertCommands::showAlerts);
    makeAction("AlertLevelsAction", QStringLiteral("Alert le&vels..."), &AlertCommands::editGlobalLevels);
    makeAction("DeviceAlertLevelsAction", QStringLiteral("Device alert levels..."), &AlertCommands::editDeviceLevels);
    makeAction("DeviceMaintenanceAction", QStringLiteral("Device maintenance..."),
               &AlertCommands::editDeviceMaintenance);
}

AlertCommands::~AlertCommands() = default;

AlertsWindow *AlertCommands::alertsWindow() const
{
    return mWindow;
}

QAction *AlertCommands::makeAction(const char *name, const QString &text, void (AlertCommands::*slot)())
{
    auto *action = new QAction(text, mParentWindow);
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, slot);
    // Adding the action to the window keeps its shortcut working even when no menu shows it.
    mParentWindow->addAction(action);
    mActions.append(action);
    return action;
}

void AlertCommands::addTo(QMenu *menu) const
{
    menu->addSeparator();
    menu->addActions(mActions);
}

void AlertCommands::showAlerts()
{
    // mWindow is a QPointer, so a deleted window is recreated here; its deviceChosen is forwarded
    // as this object's own signal.
    if (!mWindow) {
        mWindow = new AlertsWindow(mApplication, mParentWindow);
        connect(mWindow, &AlertsWindow::deviceChosen, this, &AlertCommands::deviceChosen);
    }
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
}

void AlertCommands::editGlobalLevels()
{
    Monitor &monitor = mApplication.monitor();
    AlertRuleDialog dialog(QStringLiteral("Alert levels"), monitor.alerts().defaultRule(), false, true,
                           mParentWindow);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Device id 0 stands for the global rule.
    if (!monitor.saveAlertRule(0, dialog.rule()))
        QMessageBox::warning(mParentWindow, Application::Name(),
                             QStringLiteral("The alert levels could not be stored in the statistics database."));
}

void AlertCommands::editDeviceLevels()
{
    NetDevice *device = mCurrentDevice();
    if (!device) {
        mApplication.showMessage(UserInterface::Icon::Information, Application::noDeviceMessage());
        return;
    }
    const qint32 id = device->ID();
    Monitor &monitor = mApplication.monitor();
    const AlertEvaluator &alerts = monitor.alerts();
    AlertRuleDialog dialog(QStringLiteral("Alert levels of ") + device->Name(), alerts.rule(id), true,
                           alerts.hasDeviceRule(id), mParentWindow);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Unticking "Use the global levels" stores the device's own rule; leaving it ticked removes
    // the device rule instead.
    const bool stored = dialog.ownRule() ? monitor.saveAlertRule(id, dialog.rule()) : monitor.clearAlertRule(id);
    if (!stored)
        QMessageBox::warning(mParentWindow, Application::Name(),
                             QStringLiteral("The alert levels could not be stored in the statistics database."));
}

void AlertCommands::editDeviceMaintenance()
{
    NetDevice *device = mCurrentDevice();
    if (!device) {
        mApplication.showMessage(UserInterface::Icon::Information, Application::noDeviceMessage());
        return;
    }
    bool ok = false;
    // Hours run from 0 to 336 (two weeks), starting at 1; ok is false when the user cancels.
    const int hours = QInputDialog::getInt(mParentWindow, QStringLiteral("Device maintenance"),
                                           QStringLiteral("Keep the alerts of %1 silent for hours (0 ends it):")
                                               .arg(device->Name()),
                                           1, 0, 24 * 14, 1, &ok);
    if (!ok)
        return;
    const QDateTime now = Clock::now();
    // 0 ends maintenance with invalid times; otherwise the window runs from now, so 3 hours
    // entered at 10:00 ends at 13:00.
    if (hours == 0)
        mApplication.monitor().setMaintenance(device->ID(), QDateTime(), QDateTime());
    else
        mApplication.monitor().setMaintenance(device->ID(), now, now.addSecs(qint64(hours) * 3600));
    // A maintenance change adds or removes rows in the Alerts window, so an open one is reloaded.
    if (mWindow)
        mWindow->reload();
}
