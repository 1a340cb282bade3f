// mirelant-collector: the monitoring engine without a window. See the
// README's "Headless collector" for its options.
#include "core/app/application.h"
#include "core/app/collector.h"
#include "core/app/collectorenrolment.h"
#include "core/app/terminationsignals.h"
#include "core/common/intervalnames.h"
#include "core/settings/settings.h"
#include "core/storage/discoverydb.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

int fail(const QString &message)
{
    QTextStream err(stderr);
    err << QStringLiteral("mirelant-collector: ") << message << Qt::endl;
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication qtApplication(argc, argv);
    QCoreApplication::setApplicationName(Application::Name());
    QCoreApplication::setOrganizationName(Application::Name());
    QCoreApplication::setApplicationVersion(Application::Version());

    QString error;
    // Enrolment (--add, --add-list) is a mode of its own with its own options.
    std::optional<EnrolOptions> enrolment;
    if (EnrolOptions::wanted(QCoreApplication::arguments())) {
        enrolment = EnrolOptions::parse(QCoreApplication::arguments(), &error);
        if (!enrolment) {
            fail(error);
            return CollectorEnrolment::Refused;
        }
    }
    const std::optional<CollectorOptions> options =
        enrolment ? CollectorOptions() : parseCollectorOptions(QCoreApplication::arguments(), &error);
    if (!options)
        return fail(error);

    TerminationSignals signals_;
    if (!OpenDiscoveryDB(&error))
        return fail(QStringLiteral("Cannot open TessalyDiscovery.cfg.\n") + error);
    LoadIntervalNames();

    Settings settings;
    Application application(settings);
    if (enrolment)
        return CollectorEnrolment(application, *enrolment).run();
    Collector collector(application, *options);
    QObject::connect(&collector, &Collector::Finished, &qtApplication, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    QObject::connect(&signals_, &TerminationSignals::Received, &collector, &Collector::stop);
    if (!collector.start(&error))
        return fail(error);
    return qtApplication.exec();
}
