/*
 * Serves the monitor's state as Prometheus metrics through an embedded HTTP server at /metrics.
 * The constructor registers every metric family and then starts the server. If that fails it
 * records the reason and returns before any device or signal is hooked up. Otherwise it makes a
 * set of labelled gauges for each device and keeps them current from NetDevices, SNMP reply and
 * alert signals. The per-device sets live in mDeviceGauges, keyed by device, and are rebuilt when
 * a device's name, address or vendor changes. The alert gauges count devices per severity, and
 * mSeverities records which count each device is in.
 */
#include "metricsexporter.h"

#include "core/alerts/alertevaluator.h"
#include "core/app/application.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"
#include "core/network/snmpcontrol.h"

#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <CivetServer.h>
#include <civetweb.h>

#include <QDateTime>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

using prometheus::Gauge;

namespace {

std::string text(const QString &value)
{
    // Label values and the listen address go to the library as UTF-8 std::string.
    return value.toStdString();
}

QString familyName(qint32 type)
{
    // A device type with no name here gives type followed by its number, so a type 12 would be
    // labelled type12.
    switch (type) {
    case DEVICETYPE_CISCO_ROUTER:
        return QStringLiteral("cisco");
    case DEVICETYPE_WINDOWS_SERVER:
        return QStringLiteral("windows");
    case DEVICETYPE_NETSNMP_SERVER:
        return QStringLiteral("netsnmp");
    case DEVICETYPE_FOUNDRY_ROUTER:
        return QStringLiteral("foundry");
    case DEVICETYPE_RAPID_CITY_ROUTER:
        return QStringLiteral("rapidcity");
    case DEVICETYPE_EXTREME_ROUTER:
        return QStringLiteral("extreme");
    default:
        return QStringLiteral("type%1").arg(type);
    }
}

// This one constant is used both to register the handler and to match requests in
// refuseOtherMethods, so the two cannot differ.
constexpr char metricsPath[] = "/metrics";

// Called by the server for every request before its own handling. The page
// handler answers GET only, and the server answers any other method as an
// unknown page (404): a request for the page with another method gets 405
// and the method it allows here; everything else goes on as usual.
int refuseOtherMethods(mg_connection *connection)
{
    const mg_request_info *request = mg_get_request_info(connection);
    // Returning 0 lets the server handle the request as usual. The path comparison is exact, so
    // any other path, even with a trailing slash, is left alone.
    if (!request || !request->local_uri || std::strcmp(request->local_uri, metricsPath) != 0)
        return 0;
    if (request->request_method && std::string_view(request->request_method) == "GET")
        return 0;
    // A request with no method counts as not GET. HEAD gets the same headers, including the
    // length, but no body.
    constexpr std::string_view body = "Only GET is allowed here.\n";
    mg_response_header_start(connection, 405);
    mg_response_header_add(connection, "Allow", "GET", -1);
    mg_response_header_add(connection, "Content-Type", "text/plain; charset=utf-8", -1);
    mg_response_header_add(connection, "Content-Length", std::to_string(body.size()).c_str(), -1);
    mg_response_header_send(connection);
    if (std::string_view(request->request_method ? request->request_method : "") != "HEAD")
        mg_write(connection, body.data(), body.size());
    // A non-zero return tells the server that this request has been answered and needs nothing
    // more.
    return 405;
}

// A load in percent as a ratio; NaN while it is unknown.
double ratio(qint16 load)
{
    // Values outside 0 to 100, such as -1, give NaN; 42 gives 0.42.
    return load >= 0 && load <= 100 ? double(load) / 100.0 : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

// The gauges of one device and the labels they were made with (a changed
// label, such as the vendor found by a rediscovery, makes new ones).
struct MetricsExporter::DeviceGauges
{
    // The labels as they were when the gauges were made; updateDevice compares them with the
    // device to tell whether they changed.
    QString name;
    QString address;
    QString vendor;
    // The gauges belong to their families in the registry. These pointers stay usable until the
    // series is removed from its family.
    Gauge *load = nullptr;
    Gauge *processors = nullptr;
    Gauge *up = nullptr;
    Gauge *lastSample = nullptr;
    // Processor n's load at [n - 1], for devices with more than one processor.
    std::vector<Gauge *> processorLoads;
};

MetricsExporter::MetricsExporter(Application &application, const QString &host, quint16 port, QObject *parent)
    : QObject(parent)
    , mApplication(application)
    , mRegistry(std::make_shared<prometheus::Registry>())
    , mCallbacks(std::make_unique<CivetCallbacks>())
{
    // Set before the server is created, so the method check applies from the very first request.
    mCallbacks->begin_request = refuseOtherMethods;
    using namespace prometheus;
    // Families that carry per-device labels are registered without any series; addDevice adds one
    // for each device.
    mLoad = &BuildGauge()
                 .Name("mirelant_device_cpu_load_ratio")
                 .Help("Processor load of the device (0-1).")
                 .Register(*mRegistry);
    mProcessors = &BuildGauge()
                       .Name("mirelant_device_processors")
                       .Help("Processors the device's load is averaged over.")
                       .Register(*mRegistry);
    mUp = &BuildGauge()
               .Name("mirelant_device_up")
               .Help("1 when the device's last SNMP answer was good, else 0.")
               .Register(*mRegistry);
    mLastSample = &BuildGauge()
                       .Name("mirelant_device_last_sample_timestamp_seconds")
                       .Help("When the device's last load sample was taken (Unix time).")
                       .Register(*mRegistry);
    mProcessorLoad = &BuildGauge()
                          .Name("mirelant_device_processor_load_ratio")
                          .Help("Load of each processor (from 1) of a device with more than one (0-1).")
                          .Register(*mRegistry);
    mAlerts = &BuildGauge().Name("mirelant_alerts_active").Help("Devices in alert, by severity.").Register(*mRegistry);
    // Families without labels get their single series at once through Add({}).
    mDevices = &BuildGauge().Name("mirelant_devices").Help("Devices monitored.").Register(*mRegistry).Add({});
    mCycleSeconds = &BuildGauge()
                         .Name("mirelant_poll_cycle_seconds")
                         .Help("Length of the last poll cycle.")
                         .Register(*mRegistry)
                         .Add({});
    mCycles =
        &BuildCounter().Name("mirelant_poll_cycles_total").Help("Poll cycles ended.").Register(*mRegistry).Add({});
    mRequests = &BuildCounter()
                     .Name("mirelant_snmp_requests_total")
                     .Help("SNMP requests ended (answered or timed out).")
                     .Register(*mRegistry)
                     .Add({});
    mTimeouts = &BuildCounter()
                     .Name("mirelant_snmp_timeouts_total")
                     .Help("SNMP requests that got no answer.")
                     .Register(*mRegistry)
                     .Add({});
    mDeferred = &BuildCounter()
                     .Name("mirelant_polls_deferred_total")
                     .Help("Polls put off to a later tick to keep the request backlog bounded.")
                     .Register(*mRegistry)
                     .Add({});
    mSamples = &BuildCounter()
                    .Name("mirelant_samples_taken_total")
                    .Help("Load samples taken for the database.")
                    .Register(*mRegistry)
                    .Add({});
    mDropped = &BuildCounter()
                    .Name("mirelant_samples_dropped_total")
                    .Help("Load samples dropped unwritten: the database took no writes and the backlog was full.")
                    .Register(*mRegistry)
                    .Add({});
    // Buckets run from 1 ms to 10 s; a 30 ms write is counted in the 0.05 bucket and every bucket
    // above it.
    mWriteSeconds = &BuildHistogram()
                         .Name("mirelant_database_write_seconds")
                         .Help("Length of the write transactions to the statistics database.")
                         .Register(*mRegistry)
                         .Add({}, Histogram::BucketBoundaries{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5,
                                                              1, 2.5, 5, 10});
    // All four severity series are created up front, so each reads 0 before any alert and
    // countAlert's Add finds them.
    for (const char *severity : {"warning", "critical", "not_responding", "snmp_not_responding"})
        mAlerts->Add({{"severity", severity}});

    const bool v6 = host.contains(u':');
    const std::string address = text((v6 ? u'[' + host + u']' : host) + u':' + QString::number(port));
    try {
        // Small thread pool, a bounded request time-out and no directory
        // listing or files: only the registered /metrics handler answers.
        mExposer = std::make_unique<Exposer>(std::vector<std::string>{"listening_ports", address, "num_threads", "4",
                                                                      "request_timeout_ms", "5000", "enable_keep_alive",
                                                                      "no", "max_request_size", "16384"},
                                             mCallbacks.get());
        mExposer->RegisterCollectable(mRegistry, metricsPath);
        const std::vector<int> ports = mExposer->GetListeningPorts();
        // The port is read back from the server, so the port that is logged is the one actually
        // bound; it is 0 when none is reported.
        mPort = ports.empty() ? 0 : quint16(ports.front());
    } catch (const std::exception &failure) {
        // The server is dropped and the reason kept for error(); no devices are added.
        mExposer.reset();
        mError = QStringLiteral("Cannot serve metrics on %1: %2")
                     .arg(QString::fromStdString(address), QString::fromLocal8Bit(failure.what()));
        return;
    }

    NetDevices &devices = application.NetDevices();
    // Devices already known are added before the signals are connected.
    for (NetDevice *device : devices)
        addDevice(device);
    connect(&devices, &NetDevices::NewDevice, this, &MetricsExporter::addDevice);
    connect(&devices, &NetDevices::RemoveDevice, this, &MetricsExporter::removeDevice);
    connect(&devices, &NetDevices::UpdateDevice, this, &MetricsExporter::updateDevice);
    // After a refresh every device is offered again, and addDevice skips those it already has.
    connect(&devices, &NetDevices::Refreshed, this, [this] {
        for (NetDevice *device : mApplication.NetDevices())
            addDevice(device);
    });
    connect(&devices, &NetDevices::SampleTaken, this, [this](NetDevice *device, qint16) {
        mSamples->Increment();
        // value() gives an empty pointer for a device with no gauges, so such a sample is only
        // counted.
        if (const auto gauges = mDeviceGauges.value(device))
            gauges->lastSample->Set(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    });
    connect(&devices, &NetDevices::PollsDeferred, this, [this](int count) { mDeferred->Increment(count); });
    connect(&devices, &NetDevices::BacklogTrimmed, this, [this](qint64 count) { mDropped->Increment(double(count)); });
    connect(&devices, &NetDevices::DatabaseWriteTimed, this,
            [this](double seconds) { mWriteSeconds->Observe(seconds); });
    Monitor &monitor = application.monitor();
    // Every reply counts as a request, and a time-out code also counts as a time-out. The reply's
    // tag is looked up as a device, and that device's up gauge becomes 1 only when the status is
    // OK.
    connect(&monitor.SNMP(), &SnmpControl::Reply, this,
            [this](const QString &, const QString &, int code, const SnmpValue &, const QString &tag,
                   const QString &status) {
                mRequests->Increment();
                if (code == SnmpControl::ReplyCodeTimeout)
                    mTimeouts->Increment();
                if (NetDevice *device = mApplication.NetDevices().Item(tag))
                    if (const auto gauges = mDeviceGauges.value(device))
                        gauges->up->Set(status == QLatin1String("OK") ? 1 : 0);
            });
    connect(&monitor.alerts(), &AlertEvaluator::AlertEventRaised, this,
            [this](const AlertEvent &event) { countAlert(event.deviceId); });
    // Devices already in alert at start are counted once, so the severity gauges start out right.
    for (NetDevice *device : devices)
        countAlert(device->ID());
}

MetricsExporter::~MetricsExporter()
{
    // The server's threads stop before the registry and gauges go.
    mExposer.reset();
}

void MetricsExporter::cycleFinished(qint64 milliseconds)
{
    // 2500 ms gives 2.5 s.
    mCycleSeconds->Set(double(milliseconds) / 1000.0);
    mCycles->Increment();
}

void MetricsExporter::addDevice(NetDevice *device)
{
    // A null device, or one that is already tracked, is ignored, so repeated calls add nothing.
    if (!device || mDeviceGauges.contains(device))
        return;
    auto gauges = std::make_shared<DeviceGauges>();
    gauges->name = device->Name();
    gauges->address = device->IP();
    gauges->vendor = device->Vendor();
    const std::string name = text(gauges->name);
    // Only the load series carries all four labels; the others are keyed by device name alone, and
    // up also by address.
    gauges->load = &mLoad->Add({{"device", name},
                                {"address", text(gauges->address)},
                                {"vendor", text(gauges->vendor)},
                                {"family", text(familyName(device->DeviceType()))}});
    gauges->processors = &mProcessors->Add({{"device", name}});
    gauges->up = &mUp->Add({{"device", name}, {"address", text(gauges->address)}});
    gauges->lastSample = &mLastSample->Add({{"device", name}});
    // Load reads NaN until updateDevice, called just below, sets the real value; the device count
    // follows the size of the map.
    gauges->load->Set(std::numeric_limits<double>::quiet_NaN());
    mDeviceGauges.insert(device, gauges);
    mDevices->Set(double(mDeviceGauges.size()));
    updateDevice(device);
}

void MetricsExporter::removeDevice(NetDevice *device)
{
    // take also removes the entry, so later updates for this device find nothing and return.
    const std::shared_ptr<DeviceGauges> gauges = mDeviceGauges.take(device);
    if (!gauges)
        return;
    mLoad->Remove(gauges->load);
    mProcessors->Remove(gauges->processors);
    mUp->Remove(gauges->up);
    mLastSample->Remove(gauges->lastSample);
    for (Gauge *load : gauges->processorLoads)
        mProcessorLoad->Remove(load);
    mDevices->Set(double(mDeviceGauges.size()));
}

void MetricsExporter::updateDevice(NetDevice *device)
{
    std::shared_ptr<DeviceGauges> gauges = mDeviceGauges.value(device);
    if (!gauges)
        return;
    if (gauges->name != device->Name() || gauges->address != device->IP() || gauges->vendor != device->Vendor()) {
        // New labels: the series under the old ones ends.
        const double up = gauges->up->Value();
        const double lastSample = gauges->lastSample->Value();
        removeDevice(device);
        addDevice(device);
        gauges = mDeviceGauges.value(device);
        gauges->up->Set(up);
        gauges->lastSample->Set(lastSample);
    }
    gauges->load->Set(ratio(device->CurrentLoad()));
    const qint16 processors = device->Processors();
    gauges->processors->Set(double(processors));
    // A device with one processor or none gets no per-processor series, and 0 is passed so any old
    // ones are removed. With 4 processors there are series 1 to 4.
    updateProcessors(device, *gauges, processors > 1 ? processors : 0);
}

void MetricsExporter::updateProcessors(NetDevice *device, DeviceGauges &gauges, qint16 processors)
{
    std::vector<Gauge *> &loads = gauges.processorLoads;
    // Extra series are trimmed from the end, then missing ones are added numbered from the current
    // size plus one. Going from 2 to 4 adds processors 3 and 4 and leaves 1 and 2 as they were.
    while (loads.size() > size_t(processors)) {
        mProcessorLoad->Remove(loads.back());
        loads.pop_back();
    }
    const std::string name = text(gauges.name);
    while (loads.size() < size_t(processors))
        loads.push_back(&mProcessorLoad->Add({{"device", name}, {"processor", std::to_string(loads.size() + 1)}}));
    for (qint16 n = 1; n <= processors; ++n) {
        qint16 processor = n;
        loads.at(size_t(n - 1))->Set(ratio(device->ProcessorLoad(processor)));
    }
}

void MetricsExporter::countAlert(qint32 deviceId)
{
    // The evaluator's present severity is compared with the one last counted for this device; when
    // they match, nothing moves.
    const AlertSeverity now = mApplication.monitor().alerts().state(deviceId).severity();
    const AlertSeverity before = mSeverities.value(deviceId, AlertSeverity::None);
    if (now == before)
        return;
    // A device back at None leaves the map, so mSeverities holds only devices in alert.
    if (now == AlertSeverity::None)
        mSeverities.remove(deviceId);
    else
        mSeverities.insert(deviceId, now);
    // Add with label values that already exist returns that same series, so this finds the gauge
    // made in the constructor.
    const auto gauge = [this](AlertSeverity severity) -> Gauge * {
        switch (severity) {
        case AlertSeverity::Warning:
            return &mAlerts->Add({{"severity", "warning"}});
        case AlertSeverity::Critical:
            return &mAlerts->Add({{"severity", "critical"}});
        case AlertSeverity::NotResponding:
            return &mAlerts->Add({{"severity", "not_responding"}});
        case AlertSeverity::SnmpNotResponding:
            return &mAlerts->Add({{"severity", "snmp_not_responding"}});
        case AlertSeverity::None:
            break;
        }
        return nullptr;
    };
    // Going from warning to critical lowers warning by one and raises critical by one. None has no
    // gauge, so entering or leaving an alert moves only one count.
    if (Gauge *old = gauge(before))
        old->Decrement();
    if (Gauge *current = gauge(now))
        current->Increment();
}
