#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <functional>

class QTemporaryDir;

// What the benchmarks share: their figures of the process, settings kept in
// a scratch folder, and one snmpd that answers on every loopback address.

// CPU seconds (user and system) the process has used so far.
double cpuSeconds();
// Open file descriptors of the process.
qsizetype openFileDescriptors();
// A UDP port nobody uses at the moment.
quint16 freeUdpPort();
// Whether an SNMP agent on `port` of `address` answers a get of
// sysObjectID with community "public" within 300 ms.
bool snmpAgentAnswers(quint16 port, const QString &address = QStringLiteral("127.0.0.1"));
// Settings and standard paths of the program go into `scratch`.
void useScratchSettings(const QTemporaryDir &scratch);

// Writes `count` device rows into the statistics database at `path`, as an
// earlier run would have left them: row i of family typeOf(i) at addressOf(i).
void writeDeviceRows(const QString &path, int count, const std::function<qint32(int)> &typeOf,
                     const std::function<QString(int)> &addressOf);

// The longest the event loop kept a due timer waiting: a timer asks to run
// every few milliseconds, and the longest gap between two of its runs, less
// its interval, is the longest stretch in which nothing else could run. The
// same with every event dispatcher, and what a user of the window would feel.
class EventLoopStallWatch
{
public:
    EventLoopStallWatch();
    // The longest stall since the last call; the next one is measured from
    // the next run of the timer.
    double takeLongestMs();
    // The most processor time this thread spent between two runs of the
    // timer since the last call: the stall the program itself caused, which
    // other programs on a busy machine do not lengthen.
    double takeLongestCpuMs();

private:
    static constexpr int IntervalMs = 5;
    QTimer mTimer;
    QElapsedTimer mSince;
    double mCpuSinceMs = 0;
    double mLongestMs = 0;
    double mLongestCpuMs = 0;
};

// snmpd from the test agents, listening on every address on a free port.
class LoopbackSnmpd
{
public:
    LoopbackSnmpd() = default;
    ~LoopbackSnmpd();
    LoopbackSnmpd(const LoopbackSnmpd &) = delete;
    LoopbackSnmpd &operator=(const LoopbackSnmpd &) = delete;

    // Starts it with its files in `folder` and waits until `probeAddress`
    // answers; false (with a line on standard error) when it does not.
    // receiveBuffer: the agent's socket receive buffer in bytes (0: the system's default).
    bool start(const QString &folder, const QString &probeAddress, int receiveBuffer = 0);
    // Waits until the agent serves the load objects of every family it can
    // answer for (snmpd fills its processor table only about a minute after
    // it starts), so that every measured cycle does the same work; false
    // (with a line on standard error) when they do not come within limitMs.
    bool waitForLoadObjects(const QString &address, int limitMs = 180000);
    quint16 port() const { return mPort; }
    qint64 processId() const { return mProcess.processId(); }
    void stop();

private:
    QProcess mProcess;
    quint16 mPort = 0;
};
