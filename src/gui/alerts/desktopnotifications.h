#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// One bubble as the desktop's notification service shows it.
struct DesktopNotice
{
    // The bubble this one replaces in place; 0 for a new bubble.
    quint32 replacesId = 0;
    QString summary;
    QString body;
    // 0 low, 1 normal, 2 critical.
    quint8 urgency = 1;
    // Pairs of action key and caption.
    QStringList actions;
};

// Where desktop notifications go. The alert notices talk to this interface
// only, so they can be tested against any service; DBusNotifications is the
// one the program uses.
class DesktopNotifications : public QObject
{
    Q_OBJECT

public:
    using Shown = std::function<void(quint32 id)>;

    using QObject::QObject;

    // True when a notification service is there to take notices.
    virtual bool available() const = 0;
    // Shows (or replaces) a bubble; `shown` gets its id once the service has
    // answered, or 0 when it refused or did not answer.
    virtual void notify(const DesktopNotice &notice, Shown shown) = 0;
    virtual void close(quint32 id) = 0;

Q_SIGNALS:
    // The user chose an action of a bubble.
    void ActionInvoked(quint32 id, const QString &actionKey);
    // A bubble went away (expired, dismissed, closed).
    void Closed(quint32 id);
};

// The desktop's org.freedesktop.Notifications service on a D-Bus connection
// (the session bus unless told otherwise). Calls are asynchronous, so a slow
// or hung service never blocks the window.
class DBusNotifications : public DesktopNotifications
{
    Q_OBJECT

public:
    static constexpr int CallTimeoutMs = 5000;

    explicit DBusNotifications(const QDBusConnection &connection = QDBusConnection::sessionBus(),
                               QObject *parent = nullptr);

    bool available() const override;
    void notify(const DesktopNotice &notice, Shown shown) override;
    void close(quint32 id) override;

private Q_SLOTS:
    // Connected by signature through QtDBus.
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    QDBusConnection mConnection;
};
