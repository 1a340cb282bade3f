#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class AlertNotifier;
class AlertsWindow;
class Application;
class NetDevice;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

// The alert commands of the main window and its notices. The commands:
// "Alerts..." opens (or raises) the Alerts window, "Alert levels..." edits the
// global rule, "Device alert levels..." and "Device maintenance..." act on the
// device the window has highlighted. Notices go to the desktop's notification
// service on the session bus; without one to a tray icon when the desktop has
// a system tray, else to `fallback` (the status bar).
class AlertCommands : public QObject
{
    Q_OBJECT

public:
    using CurrentDevice = std::function<NetDevice *()>;
    using Fallback = std::function<void(const QString &title, const QString &text)>;

    AlertCommands(Application &application, QWidget *window, CurrentDevice currentDevice, Fallback fallback);
    ~AlertCommands() override;

    void addTo(QMenu *menu) const;
    AlertsWindow *alertsWindow() const;
    AlertNotifier *notifier() const { return mNotifier; }

    void showAlerts();
    void editGlobalLevels();
    void editDeviceLevels();
    void editDeviceMaintenance();

Q_SIGNALS:
    void deviceChosen(qint32 deviceId);

private:
    QAction *makeAction(const char *name, const QString &text, void (AlertCommands::*slot)());

    Application &mApplication;
    QWidget *mParentWindow;
    CurrentDevice mCurrentDevice;
    QList<QAction *> mActions;
    QSystemTrayIcon *mTray = nullptr;
    AlertNotifier *mNotifier = nullptr;
    QPointer<AlertsWindow> mWindow;
};
