/*
 * Runs a Collector as a service. The constructor asks for SIGHUP to be caught and routes every
 * caught signal to onSignal. After each collection cycle it keeps the cycle's summary, passes it
 * to the notifier and, when metrics run, gives the exporter the cycle's length. startMetrics
 * leaves mMetrics empty when no listen address is set. SIGHUP re-parses the original arguments and
 * hands them to Collector::reload; any other signal reports stopping and stops the collector.
 */
#include "collectorservice.h"

#include "metricsexporter.h"
#include "servicenotifier.h"

#include "core/app/collector.h"
#include "core/app/servicelog.h"
#include "core/app/terminationsignals.h"

#include <csignal>

CollectorService::CollectorService(Collector &collector, QStringList arguments, QObject *parent)
    : QObject(parent)
    , mCollector(collector)
    , mArguments(std::move(arguments))
    , mNotifier(std::make_unique<ServiceNotifier>())
    , mSignals(std::make_unique<TerminationSignals>())
{
    mSignals->catchHangUp();
    connect(mSignals.get(), &TerminationSignals::Received, this, &CollectorService::onSignal);
    connect(&collector, &Collector::CycleFinished, this, [this](const CollectorCycle &cycle) {
        // The summary is kept so that a later reload can send it as its READY status.
        mLastStatus = cycle.summary();
        mNotifier->status(mLastStatus);
        if (mMetrics)
            mMetrics->cycleFinished(cycle.milliseconds);
    });
}

CollectorService::~CollectorService() = default;

bool CollectorService::startMetrics(QString *error)
{
    const QString listen = mCollector.options().metricsListen;
    // An empty listen setting means no endpoint is wanted, and that counts as success.
    if (listen.isEmpty())
        return true;
    const std::optional<ListenAddress> address = ListenAddress::parse(listen);
    if (!address) {
        *error = QStringLiteral("metrics-listen \"%1\" is not ADDRESS:PORT.").arg(listen);
        return false;
    }
    mMetrics = std::make_unique<MetricsExporter>(mCollector.application(), address->host, address->port);
    // An exporter that could not listen is dropped, so the cycle handler above skips it from then
    // on.
    if (!mMetrics->isListening()) {
        *error = mMetrics->error();
        mMetrics.reset();
        return false;
    }
    ServiceLog::info(QStringLiteral("metrics served at http://%1:%2/metrics").arg(address->host).arg(mMetrics->port()));
    return true;
}

void CollectorService::started()
{
    mNotifier->ready(QStringLiteral("monitoring"));
}

void CollectorService::onSignal(int number)
{
    if (number == SIGHUP) {
        reload();
        return;
    }
    mNotifier->stopping();
    mCollector.stop();
}

void CollectorService::reload()
{
    mNotifier->reloading();
    QString error;
    const std::optional<CollectorOptions> next = parseCollectorOptions(mArguments, &error);
    if (!next) {
        ServiceLog::error(QStringLiteral("Reload refused; the configuration stays as it was: ") + error);
    } else {
        const QStringList lines = mCollector.reload(*next);
        // Every line but the last is logged as a warning and the last as info: three lines give
        // two warnings and one info line, and an empty list logs nothing.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            ServiceLog::warning(lines.at(i));
        if (!lines.isEmpty())
            ServiceLog::info(lines.constLast());
    }
    // READY is sent whether the reload was accepted or refused, carrying the last cycle's summary,
    // or monitoring before the first cycle ends.
    mNotifier->ready(mLastStatus.isEmpty() ? QStringLiteral("monitoring") : mLastStatus);
}
