/*
 * Sends desktop notices to the freedesktop notification service over D-Bus and turns the service's
 * signals into the DesktopNotifications signals. The helpers build method calls to a fixed service
 * name and object path, with the service name also used as the interface. notify and close are
 * asynchronous calls with a CallTimeoutMs timeout; notify hands the id from the reply to its
 * callback through a watcher, while close ignores its reply. The constructor subscribes to
 * ActionInvoked and NotificationClosed, and the two private slots relay them.
 */
#include "gui/alerts/desktopnotifications.h"

#include "core/app/application.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QVariantMap>

namespace {

// Function-local statics build each string once, on first use.
const QString &service()
{
    static const QString name = QStringLiteral("org.freedesktop.Notifications");
    return name;
}

const QString &objectPath()
{
    static const QString path = QStringLiteral("/org/freedesktop/Notifications");
    return path;
}

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(service(), objectPath(), service(), method);
}

} // namespace

DBusNotifications::DBusNotifications(const QDBusConnection &connection, QObject *parent)
    : DesktopNotifications(parent)
    , mConnection(connection)
{
    // Subscribed by SLOT signature strings, so each slot's parameter types must match the D-Bus
    // signal's arguments.
    mConnection.connect(service(), objectPath(), service(), QStringLiteral("ActionInvoked"), this,
                        SLOT(onActionInvoked(uint, QString)));
    mConnection.connect(service(), objectPath(), service(), QStringLiteral("NotificationClosed"), this,
                        SLOT(onNotificationClosed(uint, uint)));
}

bool DBusNotifications::available() const
{
    if (!mConnection.isConnected())
        return false;
    QDBusConnectionInterface *bus = mConnection.interface();
    if (!bus)
        return false;
    if (bus->isServiceRegistered(service()).value())
        return true;
    // A desktop may start its notification daemon on the first call.
    const QDBusReply<QStringList> activatable = bus->call(QStringLiteral("ListActivatableNames"));
    // An invalid reply to ListActivatableNames counts as no service.
    return activatable.isValid() && activatable.value().contains(service());
}

void DBusNotifications::notify(const DesktopNotice &notice, Shown shown)
{
    QVariantMap hints;
    // Urgency is sent as a byte hint: 0 low, 1 normal, 2 critical.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.urgency)));
    QDBusMessage message = call(QStringLiteral("Notify"));
    // Notify's arguments in the interface's order: app name, replaces id, icon (empty), summary,
    // body, actions, hints and expire timeout, where -1 leaves the timeout to the server.
    message << Application::Name() << uint(notice.replacesId) << QString() << notice.summary << notice.body
            << notice.actions << hints << qint32(-1);
    // The watcher is parented to this object and deleted once it finishes, which also happens with
    // an error when no reply arrives within CallTimeoutMs.
    auto *watcher = new QDBusPendingCallWatcher(mConnection.asyncCall(message, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [shown = std::move(shown)](QDBusPendingCallWatcher *finished) {
                const QDBusPendingReply<uint> reply = *finished;
                finished->deleteLater();
                // An error or timeout reaches the callback as id 0.
                if (shown)
                    shown(reply.isError() ? 0 : quint32(reply.value()));
            });
}

void DBusNotifications::close(quint32 id)
{
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message << uint(id);
    // The reply of CloseNotification is not watched.
    mConnection.asyncCall(message, CallTimeoutMs);
}

void DBusNotifications::onActionInvoked(uint id, const QString &actionKey)
{
    Q_EMIT ActionInvoked(quint32(id), actionKey);
}

void DBusNotifications::onNotificationClosed(uint id, uint /*reason*/)
{
    // The close reason is dropped; listeners learn only which bubble went away.
    Q_EMIT Closed(quint32(id));
}
