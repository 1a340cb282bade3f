// mirelant-collector: the monitoring engine without a window. See the
// README's "Headless collector" and mirelant-collector(8) for its options.
#include "collectorservice.h"

#include "core/app/application.h"
#include "core/app/collector.h"
#include "core/app/collectorenrolment.h"
#include "core/app/databasecopy.h"
#include "core/app/servicelog.h"
#include "core/common/apppaths.h"
#include "core/common/intervalnames.h"
#include "core/settings/settings.h"
#include "core/storage/databasename.h"
#include "core/storage/discoverydb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

// Logs with the program's prefix and gives 1, so a caller can return its result directly.
int fail(const QString &message)
{
    ServiceLog::error(QStringLiteral("mirelant-collector: ") + message);
    return 1;
}

// The database of a service's first start, in systemd's state directory, is
// made from the template; anywhere else a missing database is an error (it
// may sit on a disk that is not mounted).
void createStateDatabase(Application &application, const QString &file)
{
    // Only the first directory in STATE_DIRECTORY counts. Nothing is made when the variable is
    // unset, when the name is a server database, or when the file already exists.
    const QString state = qEnvironmentVariable("STATE_DIRECTORY").section(u':', 0, 0);
    if (state.isEmpty() || DatabaseName::isServer(file) || QFileInfo::exists(file))
        return;
    // The file is created only when it sits directly in that state directory, not in a folder
    // under it.
    if (QFileInfo(file).absolutePath() == QDir(state).absolutePath())
        application.CreateDatabase(file, false);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication qtApplication(argc, argv);
    QCoreApplication::setApplicationName(Application::Name());
    QCoreApplication::setOrganizationName(Application::Name());
    QCoreApplication::setApplicationVersion(Application::Version() + QStringLiteral(" (build ")
                                            + QStringLiteral(MIRELANT_BUILD) + u')');
    ServiceLog::installServiceMessageHandler();

    QString error;
    const QStringList arguments = QCoreApplication::arguments();
    // Enrolment (--add, --add-list) is a mode of its own with its own options.
    std::optional<EnrolOptions> enrolment;
    // In enrolment mode the collector's options are not parsed; an empty CollectorOptions is used
    // instead, so the checks below still read a value.
    if (EnrolOptions::wanted(arguments)) {
        enrolment = EnrolOptions::parse(arguments, &error);
        if (!enrolment) {
            fail(error);
            // A refused enrolment exits with CollectorEnrolment::Refused rather than the 1 that
            // fail returns.
            return CollectorEnrolment::Refused;
        }
    }
    const std::optional<CollectorOptions> options =
        enrolment ? CollectorOptions() : parseCollectorOptions(arguments, &error);
    if (!options)
        return fail(error);

    // Import and export copy a database and end here, before the vendors file is opened or
    // anything starts. When both are given, import wins.
    if (!options->importFile.isEmpty() || !options->exportDatabase.isEmpty()) {
        QTextStream err(stderr);
        const QString templatePath = AppPaths::resourcePath(QStringLiteral("Mirelant.Template"));
        return options->importFile.isEmpty()
                   ? RunDatabaseCopy(options->exportDatabase, options->exportFile, templatePath, err)
                   : RunDatabaseCopy(options->importFile, options->database, templatePath, err);
    }

    // When a configuration file is named, the settings use the Detached store instead of the
    // per-user one. The options are then applied over whichever store is chosen.
    Settings settings(options->configFile.isEmpty() ? Settings::Store::PerUser : Settings::Store::Detached);
    options->applyTo(settings);
    // The check prints the resulting configuration, logs each refused setting and exits with 1 if
    // any was refused. It does this before the vendors file is needed.
    if (options->checkConfig) {
        QTextStream(stdout) << options->describe(settings);
        for (const QString &line : settings.Refusals())
            ServiceLog::error(line);
        return settings.Refusals().isEmpty() ? 0 : 1;
    }

    if (!OpenDiscoveryDB(&error))
        return fail(QStringLiteral("Cannot open TessalyDiscovery.cfg.\n") + error);
    LoadIntervalNames();

    Application application(settings);
    // Enrolment runs with the application built but with no state database, collector or service,
    // and its result becomes the exit code.
    if (enrolment)
        return CollectorEnrolment(application, *enrolment).run();
    // A database named in the options takes precedence over the one in the settings.
    createStateDatabase(application, options->database.isEmpty() ? settings.DatabaseFilename() : options->database);
    Collector collector(application, *options);
    CollectorService service(collector, arguments);
    // Queued, so that a Finished emitted before exec starts is delivered from inside the loop and
    // still ends it.
    QObject::connect(&collector, &Collector::Finished, &qtApplication, &QCoreApplication::exit, Qt::QueuedConnection);
    if (!collector.start(&error))
        return fail(error);
    if (!service.startMetrics(&error))
        return fail(error);
    // READY goes out only after both the collector and the metrics endpoint have started.
    service.started();
    return qtApplication.exec();
}
