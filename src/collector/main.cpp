// mirelant-collector: the monitoring engine without a window. See the
// README's "Headless collector" for its options.
#include "core/app/application.h"
#include "core/app/collector.h"
#include "core/app/databasecopy.h"
#include "core/common/apppaths.h"
#include "core/app/terminationsignals.h"
#include "core/common/intervalnames.h"
#include "core/settings/settings.h"
#include "core/storage/databasename.h"
#include "core/storage/discoverydb.h"
#include "core/storage/statsstore.h"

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
    const std::optional<CollectorOptions> options = parseCollectorOptions(QCoreApplication::arguments(), &error);
    if (!options)
        return fail(error);

    if (!options->importFile.isEmpty() || !options->exportDatabase.isEmpty()) {
        QTextStream err(stderr);
        const QString templatePath = AppPaths::resourcePath(QStringLiteral("Mirelant.Template"));
        return options->importFile.isEmpty()
                   ? RunDatabaseCopy(options->exportDatabase, options->exportFile, templatePath, err)
                   : RunDatabaseCopy(options->importFile, options->database, templatePath, err);
    }

    TerminationSignals signals_;
    if (!OpenDiscoveryDB(&error))
        return fail(QStringLiteral("Cannot open TessalyDiscovery.cfg.\n") + error);
    LoadIntervalNames();

    Settings settings;
    // A server database: one clear line when it cannot be reached. Polling
    // into it is not wired in yet (the copies above are).
    const QString database = options->database.isEmpty() ? settings.DatabaseFilename() : options->database;
    if (DatabaseName::isServer(database)) {
        if (!openStatsStore(database, QStringLiteral("probe"), &error))
            return fail(error);
        return fail(database + QStringLiteral(": monitoring into a database server is not available yet; "
                                              "--import and --export are."));
    }
    Application application(settings);
    Collector collector(application, *options);
    QObject::connect(&collector, &Collector::Finished, &qtApplication, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    QObject::connect(&signals_, &TerminationSignals::Received, &collector, &Collector::stop);
    if (!collector.start(&error))
        return fail(error);
    return qtApplication.exec();
}
