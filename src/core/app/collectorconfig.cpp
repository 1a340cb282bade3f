/*
 * Turns the collector's command line and optional configuration file into a CollectorOptions. A
 * single static table of rows drives everything. parseCollectorOptions registers one parser option
 * per row, reads the --config file first through readConfigFile, then applies each command-line
 * value on top through the same apply(), so a value is checked the same way from either place, and
 * records where each value came from. describe() walks the table again to print the effective
 * value of each option with its origin. ListenAddress::parse checks the metrics address both when
 * it is applied and when it is split.
 */
#include "core/app/collectorconfig.h"

#include "core/settings/settingrules.h"
#include "core/settings/settings.h"

#include <QCommandLineParser>
#include <QFile>
#include <QHostAddress>

#include <functional>

namespace {

// What an option's value feeds.
enum class Target {
    Database,
    Port,
    Credentials,
    AlertCommand,
    AlertArgument,
    AlertTimeout,
    AlertRate,
    MetricsListen,
    Verbose,
    Group,
    Setting, // a Settings key, for this run only
};

// One option: its command-line name, which is also its key in the file, how it is shown in help,
// and where its checked value goes.
struct Row
{
    const char *name;      // option without "--", and the file's key
    // parseCollectorOptions treats any set row without a value name as the verbose flag and never
    // passes it to apply(), so only the verbose row may leave this null.
    const char *valueName; // nullptr: a flag on the command line
    const char *help;
    Target target;
    // apply() dereferences this for every target that reads a number, so those rows need one; a
    // Setting row without one is checked as an SNMP version choice instead.
    const NumberRule *rule = nullptr; // a number in this range
    // Only read for Target::Setting rows, both to store the value and to look it up again in
    // settingValue().
    const char *settingsKey = nullptr;
};

const QList<Row> &rows()
{
    // Built once on first use; findRow and parseCollectorOptions keep pointers into it, and its
    // order is the order of the help text and of describe().
    static const QList<Row> table{
        {"database", "DATABASE",
         "Statistics database to use instead of the configured one: a file or a postgresql:// address.",
         Target::Database},
        {"port", "N", "SNMP port to use instead of the configured one.", Target::Port, &SettingRules::SNMPPort},
        {"snmp-version", "VERSION", "SNMP version of community devices: 2c or 1.", Target::Setting, nullptr,
         "SNMP Version"},
        {"snmp-timeout", "MILLISECONDS", "Time an SNMP request waits for its answer.", Target::Setting,
         &SettingRules::SNMPTimeout, "SNMP Timeout"},
        {"snmp-retries", "N", "Times an unanswered SNMP request is sent again.", Target::Setting,
         &SettingRules::SNMPRetries, "SNMP Retries"},
        {"poll-interval", "SECONDS", "Time between two polls of a device.", Target::Setting,
         &SettingRules::PollInterval, "Poll Interval"},
        {"rediscovery-interval", "SECONDS", "Time between two rediscoveries of a device.", Target::Setting,
         &SettingRules::ReDiscoveryInterval, "ReDiscovery Interval"},
        {"stat-sync-interval", "MINUTES", "Time between two stored load samples of a device.", Target::Setting,
         &SettingRules::StatSyncInterval, "Stat Sync Interval"},
        {"retention", "DAYS", "Days load samples are kept.", Target::Setting, &SettingRules::StatRetention,
         "Statistics Retention"},
        {"credentials", "FILE",
         "SNMPv3 credentials file (private to its owner); without it the files of $CREDENTIALS_DIRECTORY are "
         "read when that is set.",
         Target::Credentials},
        {"alert-command", "PROGRAM",
         "Program to run for every alert notice, with the alert in MIRELANT_ALERT_* environment variables "
         "(\"\": none).",
         Target::AlertCommand},
        {"alert-argument", "ARG", "One argument of the alert command (repeat for more).", Target::AlertArgument},
        {"alert-timeout", "SECONDS", "Seconds after which the alert command is killed.", Target::AlertTimeout,
         &SettingRules::AlertCommandTimeout},
        {"alert-rate", "N", "Most runs of the alert command in a minute.", Target::AlertRate,
         &SettingRules::AlertCommandRate},
        {"metrics-listen", "ADDRESS:PORT",
         "Serve Prometheus metrics at http://ADDRESS:PORT/metrics (a port alone: on 127.0.0.1; \"\": off).",
         Target::MetricsListen},
        {"verbose", nullptr, "Print a one-line summary per cycle.", Target::Verbose},
        {"group", "NAME",
         "Collector group on a postgresql:// database: poll only the devices of this group (\"\": the devices "
         "of no group).",
         Target::Group},
    };
    return table;
}

const Row *findRow(const QString &name)
{
    // A case-sensitive exact match, so a file key must be spelt exactly like the option without
    // "--".
    for (const Row &row : rows())
        if (name == QLatin1String(row.name))
            return &row;
    return nullptr;
}

QString listenExpectation()
{
    return QStringLiteral("ADDRESS:PORT, [IPv6-ADDRESS]:PORT or a port alone");
}

// Checks `text` for `row` and puts it into `options`; `name` is how the
// message names it ("--poll-interval", "FILE:3: poll-interval").
bool apply(const Row &row, const QString &name, const QString &text, CollectorOptions &options, QString *error)
{
    // Reads through the row's rule and narrows to int; on a refusal readNumber has already written
    // `error` and none comes back.
    const auto number = [&]() -> std::optional<int> {
        const std::optional<qint64> value = SettingRules::readNumber(name, text, *row.rule, error);
        return value ? std::optional<int>(int(*value)) : std::nullopt;
    };
    // A blank or whitespace-only value is refused; otherwise the trimmed text is stored.
    const auto fileName = [&](QString &target) {
        if (text.trimmed().isEmpty()) {
            *error = name + QStringLiteral(" needs a file name.");
            return false;
        }
        target = text.trimmed();
        return true;
    };
    switch (row.target) {
    case Target::Database:
        return fileName(options.database);
    case Target::Credentials:
        return fileName(options.credentialsFile);
    case Target::Port: {
        const std::optional<int> port = number();
        if (port)
            options.port = quint16(*port);
        return port.has_value();
    }
    case Target::AlertTimeout:
        // The result is assigned before it is checked, so a refused value leaves the option at
        // none; the parse ends on that refusal anyway.
        options.alertTimeout = number();
        return options.alertTimeout.has_value();
    case Target::AlertRate:
        options.alertRate = number();
        return options.alertRate.has_value();
    case Target::AlertCommand:
        // Kept even when empty: an engaged but empty command means no command, whatever the
        // settings say, and it also satisfies the alert-argument check further down.
        options.alertCommand = text.trimmed();
        return true;
    case Target::AlertArgument:
        // Not trimmed, so an argument keeps its surrounding spaces; each file line or command-line
        // value adds one.
        options.alertArguments.append(text);
        return true;
    case Target::MetricsListen:
        // An empty value is accepted and means the listener is off; anything else has to split as
        // an address.
        if (!text.trimmed().isEmpty() && !ListenAddress::parse(text)) {
            *error = SettingRules::refusal(name, text, listenExpectation());
            return false;
        }
        options.metricsListen = text.trimmed();
        return true;
    case Target::Verbose: {
        // Only file values reach this branch, because a command-line flag is handled before
        // apply() is called.
        const std::optional<bool> flag = SettingRules::readFlag(name, text, error);
        if (flag)
            options.verbose = *flag;
        return flag.has_value();
    }
    case Target::Group:
        // Trimmed, so "group =" and a missing key both give the empty group, meaning the devices
        // that belong to no group.
        options.group = text.trimmed();
        return true;
    case Target::Setting: {
        const QString key = QLatin1String(row.settingsKey);
        // The value is only checked here; the trimmed text, not the parsed number, is what goes
        // into settingValues.
        if (row.rule) {
            if (!SettingRules::readNumber(name, text, *row.rule, error))
                return false;
        } else if (!SettingRules::readChoice(name, text, SettingRules::snmpVersions(), error)) {
            return false;
        }
        options.settingValues.insert(key, text.trimmed());
        return true;
    }
    }
    // Reached only for a Target value outside the switch.
    return false;
}

// Reads the configuration file at `path` into `options`.
bool readConfigFile(const QString &path, CollectorOptions &options, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the configuration file %1: %2").arg(path, file.errorString());
        return false;
    }
    // Line numbers are index + 1. A '\r' from CRLF files is removed by trimmed(), and the empty
    // piece after a final newline is skipped as blank.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        // For example "FILE:3", which prefixes every message about this line.
        const QString where = path + u':' + QString::number(index + 1);
        const QString line = QString::fromUtf8(lines.at(index)).trimmed();
        // A comment has to start the line: in "poll-interval = 60 # x" the "# x" stays part of the
        // value and fails the check.
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        // The first '=' splits the line, so a value may itself contain '='.
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            *error = where + QStringLiteral(": expected \"key = value\"");
            return false;
        }
        const QString key = line.left(equals).trimmed();
        const Row *row = findRow(key);
        // Only the key is named; the rest of the line is never put into the message.
        if (!row) {
            *error = where + QStringLiteral(": unknown key \"%1\"").arg(key);
            return false;
        }
        if (!apply(*row, where + QStringLiteral(": ") + key, line.mid(equals + 1).trimmed(), options, error))
            return false;
        // Recorded only after a value is accepted; a key given again overwrites the origin with
        // the later line, just as apply() overwrites the value.
        options.origins.insert(key, where);
    }
    return true;
}

QString settingValue(const Settings &settings, const QString &key)
{
    // Holds only the keys of the Setting rows; any other key gives an empty text.
    static const QMap<QString, std::function<QString(const Settings &)>> getters{
        {QStringLiteral("SNMP Version"), [](const Settings &s) { return s.SNMPVersion(); }},
        {QStringLiteral("SNMP Timeout"), [](const Settings &s) { return QString::number(s.SNMPTimeout()); }},
        {QStringLiteral("SNMP Retries"), [](const Settings &s) { return QString::number(s.SNMPRetries()); }},
        {QStringLiteral("Poll Interval"), [](const Settings &s) { return QString::number(s.PollInterval()); }},
        {QStringLiteral("ReDiscovery Interval"),
         [](const Settings &s) { return QString::number(s.ReDiscoveryInterval()); }},
        {QStringLiteral("Stat Sync Interval"), [](const Settings &s) { return QString::number(s.StatSyncInterval()); }},
        {QStringLiteral("Statistics Retention"), [](const Settings &s) { return QString::number(s.StatRetention()); }},
    };
    const auto getter = getters.constFind(key);
    return getter == getters.constEnd() ? QString() : (*getter)(settings);
}

} // namespace

std::optional<ListenAddress> ListenAddress::parse(const QString &text)
{
    const QString value = text.trimmed();
    const qsizetype colon = value.lastIndexOf(u':');
    QString host = colon < 0 ? QStringLiteral("127.0.0.1") : value.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        return std::nullopt; // an IPv6 address goes in brackets
    bool ok = false;
    const uint port = value.mid(colon + 1).toUInt(&ok);
    // Ports run from 1 to 65535, and QHostAddress is null for anything but a literal address, so a
    // host name such as "localhost" is refused.
    if (!ok || port < 1 || port > 65535 || QHostAddress(host).isNull())
        return std::nullopt;
    return ListenAddress{host, quint16(port)};
}

std::optional<CollectorOptions> parseCollectorOptions(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Monitors the devices of a statistics database without a window."));
    parser.addHelpOption();
    parser.addVersionOption();
    // The options from here to "to" stay outside the table, so they can only be given on the
    // command line and are not listed by describe().
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Configuration file (key = value lines; the command line "
                                                   "overrides it). The per-user settings are not read then."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption checkConfig(QStringLiteral("check-config"),
                                         QStringLiteral("Check the configuration, print it and exit (1 when it is "
                                                        "refused)."));
    const QCommandLineOption once(QStringLiteral("once"),
                                  QStringLiteral("Rediscover and poll every device once, write one sample per "
                                                 "device and exit."));
    const QCommandLineOption importFile(QStringLiteral("import"),
                                        QStringLiteral("Copy the statistics database file FILE into the database of "
                                                       "--database, then exit; run again to go on after an "
                                                       "interruption."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption exportDatabase(QStringLiteral("export"),
                                            QStringLiteral("Copy the statistics database DATABASE into the file of "
                                                           "--to, then exit."),
                                            QStringLiteral("DATABASE"));
    const QCommandLineOption exportFile(QStringLiteral("to"), QStringLiteral("The file --export writes."),
                                        QStringLiteral("FILE"));
    parser.addOptions({config, checkConfig, once, importFile, exportDatabase, exportFile});
    QList<std::pair<const Row *, QCommandLineOption>> tableOptions;
    // Each option is paired with its row so that, once the arguments are processed, its values can
    // be applied by the row's target.
    for (const Row &row : rows()) {
        QCommandLineOption option(QLatin1String(row.name), QLatin1String(row.help));
        if (row.valueName)
            option.setValueName(QLatin1String(row.valueName));
        parser.addOption(option);
        tableOptions.append({&row, option});
    }
    // process() prints and exits for --help, --version and any unknown option; only stray
    // positional arguments come back here.
    parser.process(arguments);
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("Unexpected argument: ") + parser.positionalArguments().constFirst();
        return std::nullopt;
    }

    CollectorOptions options;
    options.once = parser.isSet(once);
    options.checkConfig = parser.isSet(checkConfig);
    // The file is read before any command-line option is applied, which is what lets the command
    // line override it.
    if (parser.isSet(config)) {
        options.configFile = parser.value(config);
        if (!readConfigFile(options.configFile, options, error))
            return std::nullopt;
    }
    options.importFile = parser.value(importFile);
    options.exportDatabase = parser.value(exportDatabase);
    options.exportFile = parser.value(exportFile);
    for (const auto &[row, option] : std::as_const(tableOptions)) {
        if (!parser.isSet(option))
            continue;
        const QString name = QStringLiteral("--") + QLatin1String(row->name);
        options.origins.insert(QLatin1String(row->name), QStringLiteral("command line"));
        // The verbose flag can only switch verbosity on; turning it off is possible only through
        // "verbose = false" in the file.
        if (!row->valueName) {
            options.verbose = true;
            continue;
        }
        // Cleared once, before this option's values are applied, so repeated --alert-argument
        // options add up but replace the file's arguments.
        if (row->target == Target::AlertArgument)
            options.alertArguments.clear(); // the command line's list replaces the file's
        // values() returns every occurrence. For single-valued options each apply() overwrites the
        // last, so the last occurrence wins.
        for (const QString &value : parser.values(option))
            if (!apply(*row, name, value, options, error))
                return std::nullopt;
    }
    // Catches an empty --import "", and a missing database that neither the file nor the command
    // line supplied.
    if (parser.isSet(importFile) && (options.importFile.isEmpty() || options.database.isEmpty())) {
        *error = QStringLiteral("--import needs a file name and --database the database to copy it into.");
        return std::nullopt;
    }
    if ((parser.isSet(exportDatabase) || parser.isSet(exportFile))
        && (options.exportDatabase.isEmpty() || options.exportFile.isEmpty())) {
        *error = QStringLiteral("--export needs the database to copy and --to the file to write.");
        return std::nullopt;
    }
    if (parser.isSet(importFile) && parser.isSet(exportDatabase)) {
        *error = QStringLiteral("--import and --export cannot be used together.");
        return std::nullopt;
    }
    // The check is whether alert-command was given at all; an empty command counts as given.
    if (!options.alertArguments.isEmpty() && !options.alertCommand) {
        // The origin of the last place that set arguments, which decides whether the message names
        // the command line or a file line.
        const QString where = options.origins.value(QStringLiteral("alert-argument"));
        *error = where == QLatin1String("command line")
                     ? QStringLiteral("--alert-argument needs --alert-command.")
                     : where + QStringLiteral(": alert-argument needs alert-command.");
        return std::nullopt;
    }
    return options;
}

AlertCommandConfig CollectorOptions::alertCommandConfig(const Settings &settings) const
{
    // Starts from the settings. Program and arguments are replaced together, while timeout and
    // rate are each replaced only when given.
    AlertCommandConfig config = AlertCommandConfig::fromSettings(settings);
    if (alertCommand) {
        config.program = *alertCommand;
        config.arguments = alertArguments;
    }
    // Seconds become milliseconds: 30 gives 30000.
    if (alertTimeout)
        config.timeoutMs = *alertTimeout * 1000;
    if (alertRate)
        config.perMinute = *alertRate;
    return config;
}

void CollectorOptions::applyTo(Settings &settings) const
{
    // With a configuration file the per-user store is detached, so settings come only from
    // defaults and run values.
    if (!configFile.isEmpty())
        settings.detachStore();
    // Run values are set before Refresh() so the settings getters already return them when
    // describe() or the collector reads them.
    settings.setRunValues(settingValues);
    settings.Refresh();
}

QString CollectorOptions::describe(const Settings &settings) const
{
    const AlertCommandConfig alert = alertCommandConfig(settings);
    // The value this run would actually use: the option when given, otherwise what the settings
    // hold; alert arguments give one line each.
    const auto effective = [&](const Row &row) -> QStringList {
        switch (row.target) {
        case Target::Database:
            return {database.isEmpty() ? settings.DatabaseFilename() : database};
        case Target::Port:
            return {QString::number(port.value_or(settings.SNMPPort()))};
        case Target::Credentials:
            return {credentialsFile};
        case Target::AlertCommand:
            return {alert.program};
        case Target::AlertArgument:
            return alert.arguments;
        case Target::AlertTimeout:
            // Integer division truncates: 2500 ms is shown as "2".
            return {QString::number(alert.timeoutMs / 1000)};
        case Target::AlertRate:
            return {QString::number(alert.perMinute)};
        case Target::MetricsListen:
            return {metricsListen};
        case Target::Verbose:
            return {verbose ? QStringLiteral("true") : QStringLiteral("false")};
        case Target::Group:
            return {group};
        case Target::Setting:
            return {settingValue(settings, QLatin1String(row.settingsKey))};
        }
        return {};
    };
    QString text;
    text += QStringLiteral("# The collector's configuration");
    text += configFile.isEmpty() ? QStringLiteral(" (no configuration file; the per-user settings)\n")
                                 : QStringLiteral(" (") + configFile + QStringLiteral(")\n");
    for (const Row &row : rows()) {
        const QString name = QLatin1String(row.name);
        // An option not given is labelled "per-user settings" when there is no file and "default"
        // when there is one, since the store is detached then.
        const QString origin =
            origins.value(name, configFile.isEmpty() ? QStringLiteral("per-user settings") : QStringLiteral("default"));
        const QStringList values = effective(row);
        // Without arguments the row is left out instead of printing an empty "alert-argument = "
        // line.
        if (values.isEmpty() && row.target == Target::AlertArgument)
            continue;
        for (const QString &value : values)
            text += QStringLiteral("%1 = %2  # %3\n").arg(name, value, origin);
    }
    return text;
}
