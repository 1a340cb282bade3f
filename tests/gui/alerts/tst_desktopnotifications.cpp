// Desktop notifications of alerts over D-Bus: a notification service stand-in
// on a private bus of its own receives the bubbles, and its action
// acknowledges the alert through the monitor; without a service on the bus
// the notices fall back to the window's own.
#include "core/alerts/alertevaluator.h"
#include "core/app/application.h"
#include "core/monitor/monitor.h"
#include "core/settings/settings.h"
#include "gui/alerts/alertnotifier.h"
#include "gui/alerts/desktopnotifications.h"
#include "support/manualclock.h"
#include "support/testenvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

// A bus daemon of the test's own, so no desktop's service answers.
class PrivateBus
{
public:
    // Runs dbus-daemon in the foreground with a session configuration and takes the first line it
    // prints as the bus address. If the process does not start within ten seconds, or prints
    // nothing within another ten, the address stays empty, and init() refuses to go on.
    PrivateBus()
    {
        mDaemon.setProgram(QStringLiteral("dbus-daemon"));
        mDaemon.setArguments(
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        mDaemon.start();
        if (mDaemon.waitForStarted(10000) && mDaemon.waitForReadyRead(10000))
            mAddress = QString::fromUtf8(mDaemon.readLine()).trimmed();
    }
    // Asks the daemon to stop and kills it only if it has not exited within five seconds, so a
    // daemon that hangs cannot outlast the test function.
    ~PrivateBus()
    {
        mDaemon.terminate();
        if (!mDaemon.waitForFinished(5000))
            mDaemon.kill();
    }
    // Empty when the daemon did not start.
    const QString &address() const { return mAddress; }

private:
    // Owned by the object, so the daemon lives exactly as long as its PrivateBus, which init()
    // makes anew for each test function.
    QProcess mDaemon;
    QString mAddress;
};

} // namespace

// The notification service as a desktop has it: ids from 1, a replaced bubble
// keeps its id.
class StandInNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One recorded Notify call together with the id handed back, so a test can check both what the
    // client asked to replace and which bubble it became.
    struct Notice
    {
        QString application;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint id = 0;
    };
    QList<Notice> notices;
    QList<uint> closed;

public Q_SLOTS:
    uint Notify(const QString &application, uint replacesId, const QString & /*icon*/, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int /*timeout*/)
    {
        // A non-zero replacesId is returned unchanged; otherwise ids count up from 1. For example,
        // three fresh notices get 1, 2 and 3, and a replacement of 2 returns 2 without moving the
        // counter, so the next fresh notice gets 4.
        const uint id = replacesId != 0 ? replacesId : ++mLastId;
        notices.append({application, replacesId, summary, body, actions, hints, id});
        return id;
    }
    void CloseNotification(uint id)
    {
        // The id is recorded before the signal goes out, so a test that sees the client react can
        // also read the list.
        closed.append(id);
        Q_EMIT NotificationClosed(id, 3);
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    // The non-const reference parameters become further reply values after the returned name, so
    // over the bus this answers with four strings.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("Mirelant tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("stand-in");
    }

Q_SIGNALS:
    // The service never emits this itself; the tests emit it directly to play a user clicking an
    // action in a bubble.
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    // Zero means no id has been issued yet, so the first fresh notice gets 1.
    uint mLastId = 0;
};

// init() builds a new private bus, application and notifier for each test function. The
// notification service name is taken only by tests that call registerService() or register the
// name themselves, so in the other tests the client finds no service.
class TestDesktopNotifications : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    std::unique_ptr<PrivateBus> mBus;
    std::unique_ptr<Settings> mSettings;
    std::unique_ptr<Application> mApplication;
    std::unique_ptr<StandInNotifications> mService;
    std::unique_ptr<DBusNotifications> mDesktop;
    std::unique_ptr<AlertNotifier> mNotifier;
    // Collects each "title | text" line the notifier hands to its fallback callback, so a test can
    // assert what would have been shown in the window.
    QStringList mFallback;

    AlertEvaluator &alerts() const { return mApplication->monitor().alerts(); }

    // connectToBus reuses an open connection of the same name, so every call returns the one
    // connection that cleanup() closes by that name. It is kept apart from the client's
    // connection, so calls between the two pass through the daemon.
    QDBusConnection serviceBus() const
    {
        return QDBusConnection::connectToBus(mBus->address(), QStringLiteral("stand-in service"));
    }

    void registerService()
    {
        // The object is exported before the well-known name is taken, so it can already be reached
        // when the name shows up on the bus.
        mService = std::make_unique<StandInNotifications>();
        QDBusConnection bus = serviceBus();
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), mService.get(),
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    static quint8 urgencyOf(const StandInNotifications::Notice &notice)
    {
        const QVariant urgency = notice.hints.value(QStringLiteral("urgency"));
        // The hint is a byte on the bus.
        return urgency.metaType() == QMetaType::fromType<uchar>() ? quint8(urgency.value<uchar>()) : 0xff;
    }

private Q_SLOTS:
    void init()
    {
        mEnv.clearSettings();
        mEnv.installClock(QDateTime(QDate(2026, 6, 1), QTime(9, 0)));
        // A fresh daemon per test function keeps service names and pending calls of one test out
        // of the next.
        mBus = std::make_unique<PrivateBus>();
        QVERIFY2(!mBus->address().isEmpty(), "dbus-daemon did not start (package dbus-daemon)");
        mSettings = std::make_unique<Settings>();
        mApplication = std::make_unique<Application>(*mSettings);
        AlertRule rule;
        // With one sample per change a single addSample is enough to move a device to a new level,
        // and two failed answers are needed before device 3 is reported as not responding below.
        rule.durationSamples = 1;
        rule.unreachableCount = 2;
        alerts().setDefaultRule(rule);
        const QDBusConnection client =
            QDBusConnection::connectToBus(mBus->address(), QStringLiteral("notifying client"));
        QVERIFY(client.isConnected());
        mDesktop = std::make_unique<DBusNotifications>(client);
        mFallback.clear();
        mNotifier = std::make_unique<AlertNotifier>(
            mApplication->monitor(), mApplication->NetDevices(), mDesktop.get(), nullptr,
            [this](const QString &title, const QString &text) { mFallback << title + QStringLiteral(" | ") + text; });
        // The notifier hears of alerts only through this connection, so every addSample and
        // addAnswer in the tests reaches it as an AlertEventRaised.
        connect(&alerts(), &AlertEvaluator::AlertEventRaised, mNotifier.get(), &AlertNotifier::notify);
    }

    // Tears down in dependency order: notifier and client before the connections they use, the
    // service name released before its object is destroyed, the connections closed before the
    // daemon stops, and the clock removed last.
    void cleanup()
    {
        mNotifier.reset();
        mDesktop.reset();
        if (mService) {
            // Only tests that called registerService() set mService; aRefusedNoticeFallsBack gives
            // up its name itself.
            serviceBus().unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            mService.reset();
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notifying client"));
        mApplication.reset();
        mSettings.reset();
        mBus.reset();
        Clock::install(nullptr);
    }

    void oneBubblePerDeviceReplacedInPlace()
    {
        registerService();
        QVERIFY(mDesktop->available());
        const QList<StandInNotifications::Notice> &notices = mService->notices;

        // Two transitions before the service has answered the first: the
        // second still replaces the first bubble.
        alerts().addSample(2, 85);
        alerts().addSample(2, 95);
        // Spins the event loop until both calls have reached the service; the second must already
        // carry the first bubble's id even though it was sent before the first reply could arrive.
        QTRY_COMPARE(notices.size(), 2);
        QCOMPARE(notices[0].application, QStringLiteral("Mirelant"));
        QCOMPARE(notices[0].replacesId, 0u);
        QCOMPARE(notices[0].summary, QStringLiteral("Mirelant alert"));
        QCOMPARE(notices[0].body, QStringLiteral("device 2: warning, load 85 %"));
        // Urgency is 1 for a warning and 2 for a critical or unresponsive device, and a recovery
        // further down gets 0.
        QCOMPARE(urgencyOf(notices[0]), quint8(1));
        QCOMPARE(notices[0].actions, (QStringList{QStringLiteral("acknowledge"), QStringLiteral("Acknowledge")}));
        // The id the service gave device 2's first notice; every later notice for device 2 must
        // name it in replacesId until the bubble is closed.
        const uint bubble = notices[0].id;
        QCOMPARE(notices[1].replacesId, bubble);
        QCOMPARE(notices[1].body, QStringLiteral("device 2: critical, load 95 %"));
        QCOMPARE(urgencyOf(notices[1]), quint8(2));

        // Another device has a bubble of its own.
        alerts().addAnswer(3, false);
        alerts().addAnswer(3, false);
        QTRY_COMPARE(notices.size(), 3);
        QCOMPARE(notices[2].replacesId, 0u);
        QVERIFY(notices[2].id != bubble);
        QCOMPARE(notices[2].body, QStringLiteral("device 3: not responding"));
        QCOMPARE(urgencyOf(notices[2]), quint8(2));

        // Easing and recovery update the same bubble; a recovery is low and asks nothing.
        alerts().addSample(2, 84);
        QTRY_COMPARE(notices.size(), 4);
        QCOMPARE(notices[3].replacesId, bubble);
        QCOMPARE(notices[3].body, QStringLiteral("device 2: eased to warning, load 84 %"));
        QCOMPARE(urgencyOf(notices[3]), quint8(1));
        alerts().addSample(2, 10);
        QTRY_COMPARE(notices.size(), 5);
        QCOMPARE(notices[4].replacesId, bubble);
        QCOMPARE(notices[4].summary, QStringLiteral("Mirelant: recovery"));
        QCOMPARE(notices[4].body, QStringLiteral("device 2: recovered from warning, load 10 %"));
        QCOMPARE(urgencyOf(notices[4]), quint8(0));
        QVERIFY(notices[4].actions.isEmpty());

        // Once the user has dismissed the bubble the next alert opens a new one.
        QSignalSpy closed(mDesktop.get(), &DesktopNotifications::Closed);
        // Emitting the signal from the service plays the user dismissing the bubble. Waiting for
        // the client's Closed signal makes sure the closure has been handled before the next alert
        // is raised, so the new notice cannot cross it.
        Q_EMIT mService->NotificationClosed(bubble, 2);
        QTRY_COMPARE(closed.size(), 1);
        alerts().addSample(2, 90);
        QTRY_COMPARE(notices.size(), 6);
        QCOMPARE(notices[5].replacesId, 0u);
        // Every notice in this test went over the bus, so the fallback was never called.
        QVERIFY(mFallback.isEmpty());
    }

    void acknowledgeActionAcknowledgesTheAlert()
    {
        registerService();
        alerts().addSample(4, 95);
        alerts().addSample(5, 95);
        alerts().addSample(6, 95);
        QTRY_COMPARE(mService->notices.size(), 3);
        // The three devices each got a bubble of their own in the order they were raised, so
        // notices[1] belongs to device 5.
        const uint bubble = mService->notices[1].id;

        Q_EMIT mService->ActionInvoked(bubble, QStringLiteral("acknowledge"));
        QTRY_VERIFY(alerts().state(5).acknowledged);
        QVERIFY(!alerts().state(4).acknowledged);
        // Its bubble is closed; no more notices until it clears.
        QTRY_COMPARE(mService->closed, QList<uint>{bubble});
        // Acknowledging closes the bubble without sending another Notify, so the count stays at
        // three.
        QCOMPARE(mService->notices.size(), 3);

        // Any other action key, or a bubble that is not ours, does nothing;
        // device 6's acknowledgement, sent after them, shows they were read.
        Q_EMIT mService->ActionInvoked(mService->notices[0].id, QStringLiteral("default"));
        Q_EMIT mService->ActionInvoked(999, QStringLiteral("acknowledge"));
        Q_EMIT mService->ActionInvoked(mService->notices[2].id, QStringLiteral("acknowledge"));
        QTRY_VERIFY(alerts().state(6).acknowledged);
        QVERIFY(!alerts().state(4).acknowledged);
    }

    void withoutServiceTheWindowsNoticesAreUsed()
    {
        // Nothing has taken the service name in this test, so the client finds no service.
        QVERIFY(!mDesktop->available());
        alerts().addSample(2, 95);
        alerts().addSample(2, 10);
        // Compared without waiting: with no service, the fallback runs while the alert event is
        // being handled.
        QCOMPARE(mFallback, (QStringList{QStringLiteral("Mirelant alert | device 2: critical, load 95 %"),
                                         QStringLiteral("Mirelant: recovery | device 2: recovered from critical, "
                                                        "load 10 %")}));
    }

    void aRefusedNoticeFallsBack()
    {
        // A service that is on the bus but does not serve the interface.
        QDBusConnection bus = serviceBus();
        // Only the name is taken and no object is exported, so the client sees a service, but its
        // Notify call gets an error reply, which must lead to the fallback.
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        QVERIFY(mDesktop->available());
        alerts().addSample(2, 95);
        QTRY_COMPARE(mFallback, QStringList{QStringLiteral("Mirelant alert | device 2: critical, load 95 %")});
        // mService stays null in this test, so cleanup() would not give up the name, and it is
        // released here.
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }
};

QTEST_MAIN(TestDesktopNotifications)
#include "tst_desktopnotifications.moc"
