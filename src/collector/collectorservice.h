#pragma once

#include "core/app/collectorconfig.h"

#include <QObject>
#include <QStringList>

#include <memory>

class Collector;
class MetricsExporter;
class ServiceNotifier;
class TerminationSignals;

// The collector as a system service, around a started Collector: tells
// systemd its state (ServiceNotifier: READY once started, STATUS after every
// cycle, RELOADING/READY around a reload, STOPPING at the end), serves the
// metrics endpoint when metrics-listen is set, and turns signals into
// commands: SIGTERM and SIGINT stop the collector, SIGHUP re-reads the
// command line's configuration (the same arguments, so the same --config
// file) and hands it to Collector::reload. A configuration refused on reload
// changes nothing and says why.
class CollectorService : public QObject
{
    Q_OBJECT

public:
    CollectorService(Collector &collector, QStringList arguments, QObject *parent = nullptr);
    ~CollectorService() override;

    // Opens the metrics endpoint when the options ask for one; false with the reason in `error`.
    bool startMetrics(QString *error);
    // The collector has started: READY.
    void started();

private:
    void onSignal(int number);
    void reload();

    Collector &mCollector;
    QStringList mArguments;
    std::unique_ptr<ServiceNotifier> mNotifier;
    std::unique_ptr<TerminationSignals> mSignals;
    std::unique_ptr<MetricsExporter> mMetrics;
    QString mLastStatus;
};
