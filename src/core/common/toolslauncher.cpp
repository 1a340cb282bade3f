/*
 * Starts outside programs from argument lists. findProgram resolves names on a search path that
 * setSearchPaths may replace, and terminalCommand wraps a program in the first terminal emulator
 * found. startDetached or startWatched then launch the result, through the replaceable starter
 * when one is set. The telnet and SSH launchers chain these steps and turn each failure into a
 * message, while the traceroute, ping and SNMP walk helpers only build a Command for the caller to
 * run. Both overrides are process-wide statics shared by all these functions.
 */
#include "core/common/toolslauncher.h"

#include "core/common/clock.h"
#include "core/common/commonfunctions.h"
#include "core/common/ipfunctions.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <memory>
#include <QRegularExpression>
#include <QStandardPaths>

namespace ToolsLauncher {

namespace {

// Empty by default. QStandardPaths::findExecutable searches the system PATH when given no folders,
// which is why an empty list means PATH.
QStringList &searchPathOverride()
{
    static QStringList folders;
    return folders;
}

// Default-constructed, so it is empty and tests false until setStarter stores a callable; storing
// an empty one brings back real starts.
Starter &starterOverride()
{
    static Starter starter;
    return starter;
}

// How each terminal emulator is told to run a program with its arguments.
QStringList executeOptionFor(const QString &terminal)
{
    // Names must match terminalNames() exactly; any emulator not named here gets "-e".
    if (terminal == QLatin1String("gnome-terminal") || terminal == QLatin1String("mate-terminal")
        || terminal == QLatin1String("tilix"))
        return {QStringLiteral("--")};
    if (terminal == QLatin1String("xfce4-terminal") || terminal == QLatin1String("terminator"))
        return {QStringLiteral("-x")};
    // x-terminal-emulator (Debian's alternative requires "-e program args..."),
    // xterm, konsole, lxterminal, qterminal, urxvt, alacritty, kitty (-e is accepted).
    return {QStringLiteral("-e")};
}

} // namespace

void setSearchPaths(const QStringList &folders)
{
    searchPathOverride() = folders;
}

QStringList searchPaths()
{
    return searchPathOverride();
}

// Names are tried in order and the first hit wins, so callers list the preferred program first; an
// empty list returns empty.
QString findProgram(const QStringList &names)
{
    for (const QString &name : names) {
        const QString path = QStandardPaths::findExecutable(name, searchPathOverride());
        if (!path.isEmpty())
            return path;
    }
    return {};
}

QStringList terminalNames()
{
    return {QStringLiteral("x-terminal-emulator"), QStringLiteral("gnome-terminal"), QStringLiteral("konsole"),
            QStringLiteral("xfce4-terminal"),      QStringLiteral("mate-terminal"),  QStringLiteral("qterminal"),
            QStringLiteral("lxterminal"),          QStringLiteral("tilix"),          QStringLiteral("terminator"),
            QStringLiteral("alacritty"),           QStringLiteral("kitty"),          QStringLiteral("urxvt"),
            QStringLiteral("xterm")};
}

std::optional<Command> terminalCommand(const Command &command)
{
    for (const QString &name : terminalNames()) {
        const QString path = QStandardPaths::findExecutable(name, searchPathOverride());
        if (path.isEmpty())
            continue;
        Command wrapped{path, executeOptionFor(name)};
        wrapped.arguments << command.program << command.arguments;
        return wrapped;
    }
    return std::nullopt;
}

void setStarter(Starter starter)
{
    starterOverride() = std::move(starter);
}

bool startDetached(const Command &command)
{
    if (command.program.isEmpty())
        return false;
    // With a starter set, its answer is returned as it is and no process is started here.
    if (starterOverride())
        return starterOverride()(command.program, command.arguments);
    return QProcess::startDetached(command.program, command.arguments);
}

bool startWatched(const Command &command, const QString &tool, const EarlyEnd &ended)
{
    if (command.program.isEmpty())
        return false;
    // Without a callback, or under a test starter, there is nothing to watch, so this falls back
    // to a plain detached start.
    if (starterOverride() || !ended)
        return startDetached(command);
    // The terminal's error output goes to a file, not a pipe: a terminal still
    // open when the program ends must not die writing to it. The process has
    // no parent and is not deleted while it runs, so ending the program does
    // not close the session's window.
    auto errors = std::make_shared<QTemporaryFile>();
    // If no temporary file can be opened for the error output, the command still starts, only
    // unwatched.
    if (!errors->open())
        return startDetached(command);
    auto *process = new QProcess;
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(errors->fileName());
    const QDateTime started = Clock::now();
    // Only a failed start is handled here, because finished does not follow it, so this is where
    // the process is released. Other errors, such as a crash, end in finished instead. deleteLater
    // keeps program() readable for the message.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tool, ended](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        ended(StartFailedMessage(tool, process->program()));
    });
    // The lambda holds a share of the temporary file, so the file and its name stay until the
    // process object and this connection are deleted.
    QObject::connect(process, &QProcess::finished, process,
                     [process, tool, ended, errors, started](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         const bool failed = status != QProcess::NormalExit || code != 0;
                         // Success, or a failure after SessionPatienceSeconds, stays silent.
                         // Example: a terminal exiting with code 1 after 2 seconds is reported,
                         // and one exiting after 6 seconds is not. secsTo counts whole seconds.
                         if (!failed || started.secsTo(Clock::now()) >= SessionPatienceSeconds)
                             return;
                         QFile said(errors->fileName());
                         QString text;
                         if (said.open(QIODevice::ReadOnly))
                             text = QString::fromLocal8Bit(said.read(2000)).trimmed();
                         // Example: tool "Telnet", program /usr/bin/xterm, exit code 1 and empty
                         // error output give "Telnet ended at once: xterm ended with exit code
                         // 1.".
                         QString message =
                             tool + QStringLiteral(" ended at once: ") + QFileInfo(process->program()).fileName()
                             + (status == QProcess::NormalExit ? QStringLiteral(" ended with exit code %1").arg(code)
                                                               : QStringLiteral(" crashed"));
                         message += text.isEmpty() ? QStringLiteral(".") : QStringLiteral(":\r\n") + text;
                         ended(message);
                     });
    // The start is asynchronous: true means only that it was requested, and a start failure
    // arrives later through errorOccurred.
    process->start();
    return true;
}

// A name must begin with a letter, digit or underscore and have at most 253 characters, so a text
// such as "-oX" is refused. Whatever IsValidIPAddress accepts passes before the pattern is tried.
bool IsSafeHostArgument(const QString &host)
{
    if (IsValidIPAddress(host))
        return true;
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,252}$"));
    return hostName.match(host).hasMatch();
}

QString TelnetFailureMessage()
{
    if (IsWindowsVista()) {
        return QStringLiteral("The Telnet (telnet.exe) application could not be started.  ")
            + QStringLiteral("Telnet is an optional component on Windows Vista and is not part ")
            + QStringLiteral("of the default installation.  If you have installed Telnet, ensure ")
            + QStringLiteral("you have added telnet.exe to the path system variable. For more ")
            + QStringLiteral("information about installing or supporting Telnet, see your operating ")
            + QStringLiteral("system documentation.");
    }
    return QStringLiteral("The Telnet application (telnet.exe) could not be started.  If ")
        + QStringLiteral("it is installed, ensure you have added telnet.exe to the path system ")
        + QStringLiteral("variable. For more information about installing and supporting Telnet ")
        + QStringLiteral("on your computer, see your operating system documentation.");
}

QString MissingProgramMessage(const QString &tool, const QStringList &programs)
{
    // Example: tool "SSH" with {"ssh"} gives "SSH could not be started: none of these programs was
    // found on the path: ssh. Install one of them and try again."
    return tool + QStringLiteral(" could not be started: none of these programs was found on the path: ")
        + programs.join(QStringLiteral(", ")) + QStringLiteral(". Install one of them and try again.");
}

QStringList telnetPrograms()
{
    return {QStringLiteral("telnet"), QStringLiteral("telnet.netkit"), QStringLiteral("inetutils-telnet")};
}

QString TelnetMissingMessage()
{
    return QStringLiteral("The Telnet application could not be started: no telnet client is installed (looked for ")
        + telnetPrograms().join(QStringLiteral(", "))
        + QStringLiteral("). Install the package \"telnet\" (on Debian and Ubuntu: sudo apt-get install telnet) "
                         "and try again.");
}

QString NoTerminalMessage(const QString &tool)
{
    return tool
        + QStringLiteral(" runs in a terminal window, and no terminal emulator was found on the path (tried "
                         "x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal, xterm and others). Install "
                         "one, for example the package \"xterm\" (on Debian and Ubuntu: sudo apt-get install "
                         "xterm), and try again.");
}

QString StartFailedMessage(const QString &tool, const QString &program)
{
    return tool + QStringLiteral(" could not be started (") + program + QStringLiteral(").");
}

namespace {

// Starts the first of `programs` found, with `host` as its argument, in a
// terminal window; empty text on success, else what is missing.
QString startSessionInTerminal(const QString &tool, const QStringList &programs, const QString &host,
                               const QString &missingMessage, const EarlyEnd &ended)
{
    // Checks run in the order host, client program, terminal, start, and the first one that fails
    // decides the message; only a completed start returns empty.
    if (!IsSafeHostArgument(host))
        return host + QStringLiteral(" is not a valid IP address.");
    const QString program = findProgram(programs);
    if (program.isEmpty())
        return missingMessage;
    const std::optional<Command> command = terminalCommand(Command{program, {host}});
    if (!command)
        return NoTerminalMessage(tool);
    if (!startWatched(*command, tool, ended))
        return StartFailedMessage(tool, command->program);
    return {};
}

} // namespace

// On Windows telnet.exe is started directly, without a terminal and without using `ended`. Every
// failure there, a refused host included, yields the same system text.
QString LaunchTelnet(const QString &host, const EarlyEnd &ended)
{
#ifdef Q_OS_WIN
    // Windows knows telnet.exe as an optional system component: its own texts say what to do.
    if (!IsSafeHostArgument(host))
        return TelnetFailureMessage();
    const QString program = findProgram({QStringLiteral("telnet")});
    if (program.isEmpty() || !startDetached(Command{program, {host}}))
        return TelnetFailureMessage();
    return {};
#else
    return startSessionInTerminal(QStringLiteral("Telnet"), telnetPrograms(), host, TelnetMissingMessage(), ended);
#endif
}

QString LaunchSecureShell(const QString &host, const EarlyEnd &ended)
{
    const QStringList programs{QStringLiteral("ssh")};
    return startSessionInTerminal(QStringLiteral("SSH"), programs, host,
                                  MissingProgramMessage(QStringLiteral("SSH"), programs), ended);
}

QStringList traceRoutePrograms()
{
    return {QStringLiteral("traceroute"), QStringLiteral("tracepath"), QStringLiteral("mtr")};
}

QStringList pingPrograms()
{
    return {QStringLiteral("ping")};
}

QStringList snmpWalkPrograms()
{
    return {QStringLiteral("snmpwalk")};
}

std::optional<Command> traceRouteCommand(const QString &host)
{
    if (!IsSafeHostArgument(host))
        return std::nullopt;
    // Each name is looked up on its own so the loop knows which program it found and can give mtr
    // its report options. The list order decides which is preferred.
    for (const QString &name : traceRoutePrograms()) {
        const QString program = findProgram({name});
        if (program.isEmpty())
            continue;
        if (name == QLatin1String("mtr")) // a report, since the window is not a terminal
            return Command{program, {QStringLiteral("--report"), QStringLiteral("--report-cycles"),
                                     QStringLiteral("5"), host}};
        return Command{program, {host}};
    }
    return std::nullopt;
}

std::optional<Command> pingCommand(const QString &host)
{
    if (!IsSafeHostArgument(host))
        return std::nullopt;
    const QString program = findProgram(pingPrograms());
    if (program.isEmpty())
        return std::nullopt;
    // Runs until the window is closed.
    return Command{program, {host}};
}

std::optional<Command> snmpWalkCommand(const QString &host, quint16 port)
{
    if (!IsSafeHostArgument(host))
        return std::nullopt;
    const QString program = findProgram(snmpWalkPrograms());
    if (program.isEmpty())
        return std::nullopt;
    // Numeric names keep the output the same whether or not MIB files are installed;
    // the agent is named with its transport so a host text can never be read as an option.
    return Command{program,
                   {QStringLiteral("-On"), QStringLiteral("-Cc"),
                    QStringLiteral("udp:") + host + QLatin1Char(':') + QString::number(port),
                    QStringLiteral(".1.3.6.1.2.1")}};
}

// Example: community "pub\nlic" with version "3" gives "defVersion 2c\ndefCommunity public\n",
// since any version other than "1" becomes 2c.
QString snmpWalkConfiguration(const QString &community, const QString &version)
{
    // snmp.conf takes the rest of the line as the community; line breaks would
    // start a new directive, so they are dropped.
    QString safeCommunity = community;
    safeCommunity.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    return QStringLiteral("defVersion ") + (version == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("2c"))
        + QStringLiteral("\ndefCommunity ") + safeCommunity + QStringLiteral("\n");
}

} // namespace ToolsLauncher
