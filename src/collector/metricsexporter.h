#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class Application;
struct CivetCallbacks;
enum class AlertSeverity;
class NetDevice;

namespace prometheus {
class Counter;
class Exposer;
class Gauge;
class Histogram;
template <typename T>
class Family;
class Registry;
} // namespace prometheus

// The collector's figures for Prometheus, served at http://ADDRESS:PORT/metrics
// in the Prometheus text format by prometheus-cpp (its embedded civetweb
// server, on threads of its own): a scrape never runs on the event loop and a
// slow or stuck client holds only one of the server's threads, which drops it
// after the request time-out. A request for another page gets 404, one for
// /metrics with another method than GET 405; a malformed request 400; a
// request head larger than the server's limit is refused.
//
// The event loop only sets gauges and counters (atomic values) as devices
// answer, so serving a page takes no lock the loop waits for, except briefly
// while a device is added or removed.
//
// Metrics (base units, loads as ratios 0-1):
//   mirelant_device_cpu_load_ratio{device,address,vendor,family}
//   mirelant_device_processors{device}                       processors the load is averaged over
//   mirelant_device_processor_load_ratio{device,processor}   each processor's load (more than one)
//   mirelant_device_up{device,address}                       1 when the last SNMP answer was good
//   mirelant_device_last_sample_timestamp_seconds{device}    when its last load sample was taken
//   mirelant_alerts_active{severity}                         devices in alert, by severity
//       (warning, critical, not_responding, snmp_not_responding)
//   mirelant_devices                                         devices monitored
//   mirelant_poll_cycle_seconds                              length of the last poll cycle
//   mirelant_poll_cycles_total, mirelant_snmp_requests_total (answers and time-outs),
//   mirelant_snmp_timeouts_total, mirelant_polls_deferred_total, mirelant_samples_taken_total,
//   mirelant_samples_dropped_total (the database took no writes and the backlog was full)
//   mirelant_database_write_seconds                          histogram of write transactions
class MetricsExporter : public QObject
{
    Q_OBJECT

public:
    // Listens on `host`:`port` (0: a free port, see port()). Refuses (isListening false,
    // reason in `error`) when the address cannot be bound.
    MetricsExporter(Application &application, const QString &host, quint16 port, QObject *parent = nullptr);
    ~MetricsExporter() override;

    bool isListening() const { return mExposer != nullptr; }
    QString error() const { return mError; }
    quint16 port() const { return mPort; }

    // The poll cycle that just ended lasted `milliseconds`.
    void cycleFinished(qint64 milliseconds);

private:
    struct DeviceGauges;
    void addDevice(NetDevice *device);
    void removeDevice(NetDevice *device);
    void updateDevice(NetDevice *device);
    // Keeps a load gauge for each of the device's `processors` (none: 0).
    void updateProcessors(NetDevice *device, DeviceGauges &gauges, qint16 processors);
    // Moves the device from its old severity count to its current one.
    void countAlert(qint32 deviceId);

    Application &mApplication;
    std::shared_ptr<prometheus::Registry> mRegistry;
    // The server's hooks; they outlive it.
    std::unique_ptr<CivetCallbacks> mCallbacks;
    std::unique_ptr<prometheus::Exposer> mExposer;
    QString mError;
    quint16 mPort = 0;
    prometheus::Family<prometheus::Gauge> *mLoad = nullptr;
    prometheus::Family<prometheus::Gauge> *mProcessors = nullptr;
    prometheus::Family<prometheus::Gauge> *mUp = nullptr;
    prometheus::Family<prometheus::Gauge> *mLastSample = nullptr;
    prometheus::Family<prometheus::Gauge> *mProcessorLoad = nullptr;
    prometheus::Family<prometheus::Gauge> *mAlerts = nullptr;
    prometheus::Gauge *mDevices = nullptr;
    prometheus::Gauge *mCycleSeconds = nullptr;
    prometheus::Counter *mCycles = nullptr;
    prometheus::Counter *mRequests = nullptr;
    prometheus::Counter *mTimeouts = nullptr;
    prometheus::Counter *mDeferred = nullptr;
    prometheus::Counter *mSamples = nullptr;
    prometheus::Counter *mDropped = nullptr;
    prometheus::Histogram *mWriteSeconds = nullptr;
    QHash<NetDevice *, std::shared_ptr<DeviceGauges>> mDeviceGauges;
    QHash<qint32, AlertSeverity> mSeverities;
};
