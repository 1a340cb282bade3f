/*
 * Enrols devices from the command line into the statistics database opened for this run.
 * EnrolOptions::wanted spots the mode and parse checks the options. run opens the database and
 * attaches the monitor. It then takes its targets from --add or from readList and calls enrol on
 * each one. enrol resolves the address, refuses duplicates, pings through answersPing, detects the
 * device over SNMP, adds it and waits in waitForFirstLoad. After every target has been tried, run
 * syncs the devices and flushes the monitor.
 */
#include "core/app/collectorenrolment.h"

#include "core/app/application.h"
#include "core/common/ipfunctions.h"
#include "core/devices/devicedetector.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"
#include "core/settings/settings.h"

#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>
#include <QTimer>

namespace {

// Takes only text that converts to a number from 1 to 65535: "161" gives 161, while "0", "70000"
// and "abc" give nullopt.
std::optional<quint16> portFrom(const QString &text)
{
    bool ok = false;
    const uint number = text.toUInt(&ok);
    if (!ok || number < 1 || number > 65535)
        return std::nullopt;
    return quint16(number);
}

} // namespace

// Scans the raw arguments without a parser, so both the "--add ADDRESS" and the "--add=ADDRESS"
// forms (and the same for --add-list) are recognised before parse runs.
bool EnrolOptions::wanted(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument == u"--add" || argument.startsWith(QStringLiteral("--add=")) || argument == u"--add-list"
            || argument.startsWith(QStringLiteral("--add-list=")))
            return true;
    }
    return false;
}

std::optional<EnrolOptions> EnrolOptions::parse(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Enrols devices into a statistics database."));
    parser.addHelpOption();
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("Statistics database."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption add(QStringLiteral("add"), QStringLiteral("Address or host name of the device to add."),
                                 QStringLiteral("ADDRESS"));
    const QCommandLineOption community(QStringLiteral("community"), QStringLiteral("SNMP community of the device."),
                                       QStringLiteral("C"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("SNMP port."), QStringLiteral("N"));
    const QCommandLineOption profile(QStringLiteral("profile"),
                                     QStringLiteral("Device profile to read it through, without detection."),
                                     QStringLiteral("NAME"));
    const QCommandLineOption list(QStringLiteral("add-list"),
                                  QStringLiteral("CSV file of devices: address,community[,port][,profile]."),
                                  QStringLiteral("FILE.csv"));
    parser.addOptions({database, add, community, port, profile, list});
    // Uses parse rather than process, so an unknown option comes back as an error text instead of
    // ending the process; only --help exits, through showHelp.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    // QCommandLineParser skips the program name, so any remaining word is one that no option took.
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("Unexpected argument: ") + parser.positionalArguments().constFirst();
        return std::nullopt;
    }
    EnrolOptions options;
    options.database = parser.value(database);
    options.address = parser.value(add).trimmed();
    options.community = parser.value(community);
    options.profile = parser.value(profile).trimmed();
    options.listFile = parser.value(list);
    // The database check comes first, so a command missing both the database and the mode reports
    // the database.
    if (options.database.isEmpty()) {
        *error = QStringLiteral("--add and --add-list need --database.");
        return std::nullopt;
    }
    // Equal means both or neither were given, and both cases are refused.
    if (parser.isSet(add) == parser.isSet(list)) {
        *error = QStringLiteral("Give either --add or --add-list.");
        return std::nullopt;
    }
    // The address is trimmed, so "--add ' '" counts as empty; the list mode needs no community
    // here because each line carries its own.
    if (parser.isSet(add) && (options.address.isEmpty() || options.community.isEmpty())) {
        *error = QStringLiteral("--add needs an address and --community.");
        return std::nullopt;
    }
    // An unset --port leaves port as nullopt, which readList copies into lines without a port and
    // enrol passes on to setSnmpPortOverride.
    if (parser.isSet(port)) {
        options.port = portFrom(parser.value(port));
        if (!options.port) {
            *error = QStringLiteral("--port needs a number from 1 to 65535, not \"%1\".").arg(parser.value(port));
            return std::nullopt;
        }
    }
    return options;
}

CollectorEnrolment::CollectorEnrolment(Application &application, EnrolOptions options, QObject *parent)
    : QObject(parent)
    , mApplication(application)
    , mOptions(std::move(options))
{
}

int CollectorEnrolment::run()
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString message;
    Settings &settings = mApplication.Settings();
    // Read before OpenDatabase so the configured file can be put back if opening changed it.
    const QString configured = settings.DatabaseFilename();
    if (!mApplication.OpenDatabase(mOptions.database, false, &message)) {
        err << QStringLiteral("mirelant-collector: ") << message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            << Qt::endl;
        return Refused;
    }
    // The database named here is used for this run only.
    if (settings.DatabaseFilename() != configured)
        settings.setDatabaseFilename(configured);
    // Attached before enrolling, since enrol uses the monitor's ICMP and SNMP controls.
    mApplication.monitor().Attach();

    QList<Target> targets;
    if (mOptions.listFile.isEmpty()) {
        targets.append({mOptions.address, mOptions.community, mOptions.port, mOptions.profile});
    } else if (!readList(&targets, &message)) {
        err << QStringLiteral("mirelant-collector: ") << message << Qt::endl;
        return Refused;
    }
    int refused = 0;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        QString line;
        const bool added = enrol(targets.at(i), &line);
        if (!added)
            ++refused;
        if (!mOptions.listFile.isEmpty())
            line = QStringLiteral("[%1/%2] ").arg(i + 1).arg(targets.size()) + line;
        (added ? out : err) << line << Qt::endl;
    }
    // Runs even when every target was refused.
    mApplication.NetDevices().Sync();
    mApplication.monitor().flush();
    return refused == 0 ? 0 : Refused;
}

// Stops at the first bad line. run then enrols nothing, even though earlier lines were already
// appended.
bool CollectorEnrolment::readList(QList<Target> *targets, QString *error) const
{
    QFile file(mOptions.listFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = mOptions.listFile + QStringLiteral(": ") + file.errorString();
        return false;
    }
    // Counts every physical line, blank and comment lines included, so error messages point at the
    // real line in the file.
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        // trimmed drops line endings and surrounding blanks before the empty and comment checks.
        const QString text = QString::fromUtf8(file.readLine()).trimmed();
        if (text.isEmpty() || text.startsWith(u'#'))
            continue;
        const QStringList fields = text.split(u',');
        // A header is skipped only on the first line of the file; for example, "Address,Community"
        // there is ignored.
        if (number == 1 && fields.constFirst().trimmed().compare(QStringLiteral("address"), Qt::CaseInsensitive) == 0)
            continue;
        Target target;
        target.address = fields.value(0).trimmed();
        target.community = fields.value(1).trimmed();
        target.port = mOptions.port;
        if (!fields.value(2).trimmed().isEmpty()) {
            // The port is checked before the field count, so a bad port on a line that also has
            // too many fields reports the port.
            target.port = portFrom(fields.value(2).trimmed());
            if (!target.port) {
                *error = QStringLiteral("%1:%2: the port must be a number from 1 to 65535")
                             .arg(mOptions.listFile)
                             .arg(number);
                return false;
            }
        }
        target.profile = fields.value(3).trimmed();
        if (target.address.isEmpty() || target.community.isEmpty() || fields.size() > 4) {
            *error = QStringLiteral("%1:%2: a line is address,community[,port][,profile]")
                         .arg(mOptions.listFile)
                         .arg(number);
            return false;
        }
        targets->append(target);
    }
    return true;
}

// Blocks in a local event loop, which ends only when a Reply carrying this tag arrives. Replies to
// the monitor's other pings carry other tags and are ignored.
bool CollectorEnrolment::answersPing(const QString &address)
{
    IcmpControl &icmp = mApplication.monitor().ICMP();
    // Where this user may not send echoes at all, the SNMP answer has to do.
    if (!icmp.SocketError().isEmpty())
        return true;
    const QString tag = QStringLiteral("ENROL:PING");
    QEventLoop loop;
    bool answered = false;
    const QMetaObject::Connection connection =
        connect(&icmp, &IcmpControl::Reply, &loop, [&](const QString &, qint32, int failed, const QString &replyTag) {
            if (replyTag != tag)
                return;
            answered = failed == 0;
            loop.quit();
        });
    // Async mode and the tag are set before Ping, so the reply comes through the loop with the tag
    // the lambda waits for.
    icmp.setAsync(true);
    icmp.setRequestTag(tag);
    icmp.Ping(address);
    loop.exec();
    // Disconnected because the lambda refers to locals of this call.
    disconnect(connection);
    return answered;
}

// Checks run from cheap to costly: resolve, duplicate, ping, SNMP detection, and only then Add.
// Each refusal fills `line` and returns false.
bool CollectorEnrolment::enrol(const Target &target, QString *line)
{
    NetDevices &devices = mApplication.NetDevices();
    Monitor &monitor = mApplication.monitor();
    QString address = target.address;
    if (!IsValidIPAddress(address)) {
        const QString resolved = monitor.ICMP().ResolveAddress(address);
        if (!IsValidIPAddress(resolved)) {
            *line = QStringLiteral("Cannot lookup IP address of ") + target.address;
            return false;
        }
        address = resolved;
    }
    // Devices are numbered from 1. The resolved IP is compared, so a host name for an address that
    // is already monitored is caught.
    for (int i = 1; i <= devices.Count(); ++i) {
        if (devices.Item(i)->IP() == address) {
            *line = target.address + QStringLiteral(" is already being monitored.");
            return false;
        }
    }
    if (!answersPing(address)) {
        *line = target.address + QStringLiteral(" does not respond to PINGs");
        return false;
    }
    // The port override, community and security are set on the shared SNMP control for every
    // target, so one line's values never carry over to the next.
    monitor.setSnmpPortOverride(target.port);
    SnmpControl &snmp = monitor.SNMP();
    snmp.setCommunity(target.community);
    snmp.setSecurity({});
    DeviceDetector detector(snmp, devices.deviceProfiles());
    const DeviceDetector::Result found = detector.detect(address, target.profile);
    if (!found.answered) {
        *line = target.address + QStringLiteral(" does not respond to SNMP queries using ") + target.community;
        return false;
    }
    // A type of 0 means no match. When a profile was named, this is reported as an unknown profile
    // name.
    if (found.type == 0) {
        if (target.profile.isEmpty())
            *line = target.address
                    + QStringLiteral(" answers SNMP but matches no device profile (name one with --profile)");
        else
            *line = QStringLiteral("No device profile is named \"") + target.profile + u'"';
        return false;
    }
    NetDevice *device = devices.Add(address, target.community, found.type, SnmpAccess{}, found.profile);
    if (!device) {
        *line = target.address + QStringLiteral(" could not be stored in the database");
        return false;
    }
    waitForFirstLoad(device);
    // A negative load is printed as "load unknown"; otherwise the line reads, for example,
    // "core-sw<TAB>profile<TAB>37 %".
    const qint16 load = device->CurrentLoad();
    *line = device->Name() + QStringLiteral("\t") + found.profile + QStringLiteral("\t")
            + (load < 0 ? QStringLiteral("load unknown") : QString::number(load) + QStringLiteral(" %"));
    return true;
}

void CollectorEnrolment::waitForFirstLoad(NetDevice *device)
{
    // The rediscovery and the first poll started by Add, to their last answer.
    SnmpControl &snmp = mApplication.monitor().SNMP();
    // For example, a Timeout of 2000 and Retries of 1 give 2000 × 2 × 8 + 5000 = 37000 ms.
    const int limitMs = (snmp.Timeout() * (snmp.Retries() + 1)) * 8 + 5000;
    QDeadlineTimer deadline(limitMs);
    QEventLoop loop;
    QTimer check;
    // The condition is first checked 20 ms after start, and then every 20 ms until the requests
    // are done or the deadline passes.
    check.setInterval(20);
    connect(&check, &QTimer::timeout, &loop, [&] {
        if (device->OutstandingRequests() == 0 || deadline.hasExpired())
            loop.quit();
    });
    check.start();
    loop.exec();
}
