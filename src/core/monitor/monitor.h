#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

#include <optional>

#include "core/alerts/alertevaluator.h"
#include "core/storage/writebacklog.h"
#include "core/storage/writepace.h"

struct AlertRule;
class IcmpControl;
class NetDevice;
class NetDevices;
class Settings;
class SnmpControl;
class StatsConnection;

// The monitoring engine, free of any window. It owns the SNMP and ICMP
// controls every device request goes through and the poll timer that paces
// all monitoring: every PollTimerInterval milliseconds it lets the collection
// run whatever rediscovery, poll or load sample has fallen due (Tick) and
// prunes old samples when the hourly archive time has passed.
//
// Lifecycle: constructed by the application with the collection; Attach()
// binds the controls to the collection (the main window and the headless
// collector do it when they take the monitor over); Start() applies the
// SNMP settings, rediscovers every device and starts the timer; Stop() stops
// the timer, writes every device row and pending sample and cancels what is
// still outstanding on both controls. Settings changes of the SNMP time-out
// and retries reach the SNMP control at once.
//
// The monitor also owns the alert evaluator and feeds it every load sample,
// ping answer and SNMP answer or silence of the collection, so the window and the headless collector
// judge alerts alike. Alert rules, states and events are kept in the alert
// tables of the open statistics database.
//
// Everything runs on the thread that owns the object; there are no locks.
class Monitor : public QObject
{
    Q_OBJECT

public:
    static constexpr int PollTimerInterval = 20000;

    // All three must outlive the monitor.
    Monitor(Settings &settings, NetDevices &devices, const StatsConnection &database, QObject *parent = nullptr);
    ~Monitor() override;

    SnmpControl &SNMP() const { return *mSnmp; }
    IcmpControl &ICMP() const { return *mIcmp; }
    AlertEvaluator &alerts() const { return *mAlerts; }
    QTimer *pollTimer() { return &mPollTimer; }
    bool isRunning() const { return mPollTimer.isActive(); }

    // Binds (or unbinds) this monitor's controls to the collection.
    void Attach();
    void Detach();

    // Applies the SNMP port, version, time-out and retries of the settings.
    void applySnmpSettings();
    // A port that replaces the settings' SNMP port from now on (none: the settings' port).
    void setSnmpPortOverride(std::optional<quint16> port);
    // applySnmpSettings, a rediscovery of every device, then the poll timer.
    void Start();
    // Stops the timer, writes what is pending and every device row, and
    // cancels the outstanding requests of both controls. Safe to call twice.
    void Stop();

    // One firing of the poll timer: the collection's scheduler step, then the
    // archive step when it is due.
    void PollTimerTick();
    // Deletes load samples older than the retention and moves the next
    // archive time on by an hour (also when no database is open).
    void ArchiveData();
    // Writes now the rows, samples and alert events that are waiting to be
    // written together, and adds the alert tables an older database lacks.
    void flush();
    // Writes the alert events (and the states of their devices) waiting to be
    // written; otherwise that happens when the pass of the event loop that
    // raised them ends (thousands at once over several passes).
    void flushAlerts();
    // Alert events raised together are written at least `minEvents` to a
    // transaction, then more until `budgetMs` has passed; the rest on the next
    // passes (defaults: 256 events, 8 ms).
    void setAlertWriteSlice(qsizetype minEvents, qint64 budgetMs) { mAlertPace.setSlice(minEvents, budgetMs); }
    // Alert events waiting for the database: while it refuses writes (a lock,
    // a full disk, a file that is read-only, damaged or gone) they stay
    // queued, the newest `limit` of them (default 100,000), and are tried
    // again every two seconds; older ones are dropped and told in the log.
    static constexpr qsizetype DefaultAlertBacklog = 100000;
    void setAlertBacklogLimit(qsizetype limit) { mAlertBacklog.setLimit(limit); }
    qsizetype pendingAlertEvents() const { return mPendingAlertEvents.size(); }
    // Rows, samples or alert events still waiting for the database.
    bool hasPendingWrites() const;

    // Reads the alert rules and states of the open database into the evaluator
    // (adding the alert tables to an older database first, or later when it
    // cannot take them now; a database that takes no writes gets none);
    // without a database the evaluator starts from the defaults.
    void loadAlerts();
    // Stores `rule` as the default (deviceId 0) or as the device's own rule and
    // puts it into effect. False when the database refused it.
    bool saveAlertRule(qint32 deviceId, const AlertRule &rule);
    // The device goes back to the default rule.
    bool clearAlertRule(qint32 deviceId);
    // Acknowledges the device's alert; false when there was none.
    bool acknowledgeAlert(qint32 deviceId);
    // Sets the device's maintenance window (empty `until`: none) and keeps it.
    void setMaintenance(qint32 deviceId, const QDateTime &from, const QDateTime &until);

    // True while the devices are still being gone through or either control
    // still waits for an answer.
    bool busy() const;

Q_SIGNALS:
    // Raised after every poll timer step (Tick and, when due, the archive).
    void Ticked();

private:
    void onAlertEvent(const AlertEvent &event);
    void onPingAnswered(NetDevice *device, bool answered);
    void saveAlertState(qint32 deviceId);
    // Writes the waiting alert events in one transaction: all of them, or
    // with a pace the share of this pass (the rest on the next passes).
    void writeAlerts(WritePace *pace);
    // Puts the events not written back at the front of the queue, within the
    // backlog's bound, and retries later.
    void keepAlertEvents(QList<AlertEvent> events, qsizetype written);
    void noteAlertWriteFailure(const QString &error);
    // The open database takes writes (it is not read-only, damaged or lost).
    bool writable() const;
    // Adds the alert tables when they are missing and the database takes writes.
    bool ensureAlertTables();
    void onSettingsChanged(const QString &key, const QVariant &value);

    Settings &mSettings;
    NetDevices &mDevices;
    const StatsConnection &mDatabase;
    SnmpControl *mSnmp = nullptr;
    IcmpControl *mIcmp = nullptr;
    AlertEvaluator *mAlerts = nullptr;
    QTimer mPollTimer;
    QTimer mAlertWriteTimer;
    QList<AlertEvent> mPendingAlertEvents;
    WritePace mAlertPace;
    static constexpr int AlertRetryMs = 2000;
    QTimer mAlertRetryTimer;
    WriteBacklog mAlertBacklog{DefaultAlertBacklog};
    bool mAlertWritesFailing = false;
    bool mAlertTablesReady = false;
    bool mIcmpUnavailableTold = false;
    std::optional<quint16> mPortOverride;
};
