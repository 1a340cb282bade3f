#pragma once

#include <QObject>
#include <QTimer>

#include <optional>

class IcmpControl;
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
    // Writes now the rows and samples that are waiting to be written together.
    void flush();

    // True while either control still waits for an answer.
    bool busy() const;

Q_SIGNALS:
    // Raised after every poll timer step (Tick and, when due, the archive).
    void Ticked();

private:
    void onSettingsChanged(const QString &key, const QVariant &value);

    Settings &mSettings;
    NetDevices &mDevices;
    const StatsConnection &mDatabase;
    SnmpControl *mSnmp = nullptr;
    IcmpControl *mIcmp = nullptr;
    QTimer mPollTimer;
    std::optional<quint16> mPortOverride;
};
