// Collector::reload: a re-read configuration taken while the collector runs.
#include "core/app/collector.h"

#include "core/app/application.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"
#include "core/settings/settings.h"

// Takes the re-read options, except the restart-only ones, and returns the lines to report.
QStringList Collector::reload(const CollectorOptions &next)
{
    QStringList lines;
    CollectorOptions taken = next;
    // For a restart-only field that changed, the old value is kept in `taken` and a line is added.
    // For example, a database changed from "a.db" to "b.db" gives `database changes only with a
    // restart; still "a.db".`
    const auto keep = [&](const char *name, QString CollectorOptions::*field) {
        if (next.*field == mOptions.*field)
            return;
        lines << QStringLiteral("%1 changes only with a restart; still \"%2\".")
                     .arg(QLatin1String(name), mOptions.*field);
        taken.*field = mOptions.*field;
    };
    keep("database", &CollectorOptions::database);
    keep("credentials", &CollectorOptions::credentialsFile);
    keep("metrics-listen", &CollectorOptions::metricsListen);
    keep("group", &CollectorOptions::group);
    // once is never taken from a reload.
    taken.once = mOptions.once;
    mOptions = std::move(taken);

    Settings &settings = mApplication.Settings();
    mOptions.applyTo(settings);
    // Time-out, retries, version and port of the SNMP control, from the settings just read.
    mApplication.monitor().setSnmpPortOverride(mOptions.port);
    mAlertCommand->setConfig(mOptions.alertCommandConfig(settings));

    NetDevices &devices = mApplication.NetDevices();
    for (NetDevice *device : devices)
        device->limitNextPoll();
    // An empty result leaves the device list untouched. Otherwise the counts are added and removed
    // devices, and Count is read after the reload.
    if (const auto counts = devices.Reload()) {
        lines << QStringLiteral("configuration reloaded: %1 devices, %2 added, %3 removed")
                     .arg(devices.Count())
                     .arg(counts->first)
                     .arg(counts->second);
    } else {
        lines << QStringLiteral("configuration reloaded; the device list could not be read and stays as it was");
    }
    return lines;
}
