#pragma once

#include "core/alerts/alertcommand.h"
#include "core/app/collectorconfig.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

class Application;
class ClusterMember;
class FencedWriter;
class StatsStore;
class FileCredentials;
class Settings;
struct AlertEvent;

// Counts of one monitoring cycle: the requests a poll timer step (or the
// start) sent and every answer or time-out they brought.
struct CollectorCycle
{
    int number = 0;
    int devices = 0;
    int answered = 0; // devices whose every SNMP answer of the cycle was good
    int failed = 0;   // devices with at least one failed SNMP request
    qint64 milliseconds = 0;

    // "cycle 1: 3 devices, 2 answered, 1 failed, 0.412 s"
    QString summary() const;
};

// The headless monitoring run behind mirelant-collector: opens the
// statistics database, loads its devices and lets the application's Monitor
// poll, sample and archive them exactly as the main window does. start()
// either runs until stop() (continuous) or, with `once`, runs the first
// cycle of a fresh start, waits for every answer or time-out, writes every
// device row and one load sample per device, and raises Finished(0).
//
// A cycle ends when neither control has a request outstanding; CycleFinished
// then reports its counts (and, with `verbose`, the summary line goes to
// standard output, after a line for each device that failed for the first
// time, with the reason, or answers again).
//
// Database trouble goes to standard error, once each: a file that is
// read-only or damaged at start (nothing is stored; what to do), a file
// deleted or replaced while it runs (and when one is back), and at the end
// whatever could not be written. A --once run that could not store what it
// gathered ends with exit code 1.
//
// On a postgresql:// database the collector is one of possibly several: a
// ClusterMember on a second connection holds leases on shards of the devices
// of its group (--group), the collector polls only the devices of its shards,
// writes their samples fenced by the lease epochs (samples refused because
// the device passed to another collector are dropped and counted) and reports
// its figures with each cycle. Stopping gives the leases back.
//
// Alerts: every raise, easing and clearing of an alert goes to standard error
// as one line, verbose or not, since a headless run has no other way to tell
// anyone; a line whose event gave no notice (acknowledged, maintenance) says
// so. Repeated notices and acknowledgements are not logged. Every notice
// (raise, easing, recovery and repeat that gives a notice) also starts the
// notification command when one is configured; its lines go to standard
// error too.
class Collector : public QObject
{
    Q_OBJECT

public:
    Collector(Application &application, CollectorOptions options, QObject *parent = nullptr);
    ~Collector() override;

    // Reads the SNMPv3 credentials (the credentials file or systemd's
    // credentials directory), opens the database and starts monitoring.
    // False, with the reason in `error`, when the credentials file is refused
    // or the database cannot be opened; nothing runs then.
    bool start(QString *error);
    // Stops the poll timer, writes every pending sample and row, cancels what
    // is outstanding and raises Finished. When the database does not take
    // what waits (another program's lock, a full disk) it is tried again for
    // up to FinishWaitMs; what still could not be written is then named on
    // standard error and the exit code is 1. Safe to call more than once.
    void stop();

    static constexpr int FinishWaitMs = 10000;
    // A database file deleted under the collector is looked for at its path
    // every second and used again once a statistics database is back there;
    // after this long without one the collector stops with exit code 1.
    static constexpr int LostFileWaitMs = 5 * 60 * 1000;

    const CollectorOptions &options() const { return mOptions; }
    Application &application() const { return mApplication; }
    // Takes the options of a re-read configuration while running: settings,
    // SNMP port, alert command and the device list (NetDevices::Reload), with
    // nothing queued dropped. What only a restart changes (database,
    // credentials, metrics listener) stays, each with a line saying so.
    // Returns the lines for the log, the last one a summary.
    QStringList reload(const CollectorOptions &next);
    AlertCommand &alertCommand() const { return *mAlertCommand; }

    // "2026-05-04 09:00:00 alert: core1: critical, load 95 %" for the device named `name`.
    static QString alertLine(const AlertEvent &event, const QString &name);

Q_SIGNALS:
    void CycleFinished(const CollectorCycle &cycle);
    void Finished(int exitCode);
    // An alert line (or a line of the notification command) was written to standard error.
    void AlertLogged(const QString &line);

private:
    void onAlertEvent(const AlertEvent &event);
    void logAlert(const QString &line);
    void beginCycle();
    void checkCycleEnd();
    void onSnmpReply(const QString &tag, const QString &status);
    // With --verbose: a line for every device that failed for the first time
    // in this cycle (address, name, reason) and for every one that recovered.
    void tellFailures();
    void tellProtection();
    void watchDatabaseFile();
    void onDatabaseFileLost();
    // Tries once more to write what waits, and finishes when nothing does or
    // the wait is over.
    void tryFinish();
    static void tell(const QString &line);
    // The share among the collectors of a server database (collectorcluster.cpp).
    bool joinCluster(const QString &database, QString *error);
    void readGroupDevices();
    int devicesHeld() const;
    void reportToCluster(const CollectorCycle &cycle);
    void leaveCluster();

    Application &mApplication;
    CollectorOptions mOptions;
    AlertCommand *mAlertCommand = nullptr;
    std::unique_ptr<FileCredentials> mCredentials;
    bool mInCycle = false;
    bool mStopped = false;
    int mCycles = 0;
    QElapsedTimer mCycleTime;
    QSet<QString> mAnswered;
    QSet<QString> mFailed;
    QHash<QString, QString> mFailureReasons; // this cycle's last failure of a device
    QSet<QString> mFailing;                  // devices told as failing

    QTimer mFinishTimer;
    QElapsedTimer mFinishClock;
    QTimer mFileWatch;
    QElapsedTimer mLostClock;
    bool mFileLost = false;
    QString mDatabaseFile;
    QString mLastWriteError;
    int mExitCode = 0;

    std::unique_ptr<StatsStore> mClusterStore;
    std::unique_ptr<ClusterMember> mMember;
    std::unique_ptr<FencedWriter> mFencedWriter;
    QSet<qint32> mGroupDevices;
    qint64 mStaleSamples = 0;
    qint64 mToldStaleSamples = 0;
};
