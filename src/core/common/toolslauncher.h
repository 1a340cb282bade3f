#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Starts outside programs for a device: telnet, SSH, traceroute, ping and the
// SNMP walk. Every program is started from an argument list, never through a
// shell, so nothing a user types or a device sends can become a command.
//
// Program look-up goes through one search path that tests may replace, and the
// actual start goes through a starter that tests may replace, so both can be
// exercised without starting anything.
namespace ToolsLauncher {

// One program and its arguments.
struct Command
{
    QString program;
    QStringList arguments;
};

// Told, with the message to show, when a session's terminal ended at once
// (within SessionPatienceSeconds on the program's clock) with a failure: a
// terminal emulator that cannot open its window, or one that ends with the
// session it runs. What the terminal wrote to its error output is in the
// message.
using EarlyEnd = std::function<void(const QString &message)>;
constexpr qint64 SessionPatienceSeconds = 5;

// Folders searched for programs; empty means the system's PATH.
void setSearchPaths(const QStringList &folders);
QStringList searchPaths();

// Full path of the first of `names` found on the search path; empty when none is.
QString findProgram(const QStringList &names);

// The terminal emulators tried, best first.
QStringList terminalNames();
// A command that runs `command` in a new terminal window; nothing when no
// terminal emulator is installed.
std::optional<Command> terminalCommand(const Command &command);

// Starts a command without waiting for it. Returns false when it could not be started.
using Starter = std::function<bool(const QString &program, const QStringList &arguments)>;
void setStarter(Starter starter);
bool startDetached(const Command &command);
// Starts a command that may outlive the program (a terminal window) and
// calls `ended` when it fails to start or ends at once with a failure. The
// replaced starter of tests, when set, starts it instead (no watch then).
bool startWatched(const Command &command, const QString &tool, const EarlyEnd &ended);

// True when `host` may be handed to a program as its target: a dotted address or
// a host name made of letters, digits, "-", "_" and ".", not starting with "-"
// (so it cannot be taken for an option).
bool IsSafeHostArgument(const QString &host);

// Starts a telnet session to `host` in a terminal window. Returns an empty text
// on success, else the message to show the user: on Windows the system's own
// telnet texts; elsewhere a message that names what is missing (the telnet
// client or a terminal emulator) and the package that brings it. With
// `ended`, a terminal that ends at once is reported through it.
QString LaunchTelnet(const QString &host, const EarlyEnd &ended = {});
// The message shown on Windows when telnet.exe cannot be started.
QString TelnetFailureMessage();
// Telnet client programs looked for, best first.
QStringList telnetPrograms();
// Messages where telnet is not a Windows component: no telnet client; no
// terminal emulator for `tool` to run in; the start itself failed.
QString TelnetMissingMessage();
QString NoTerminalMessage(const QString &tool);
QString StartFailedMessage(const QString &tool, const QString &program);

// Starts an SSH session to `host` in a terminal window; empty text on success,
// else the message to show. `ended` as for LaunchTelnet.
QString LaunchSecureShell(const QString &host, const EarlyEnd &ended = {});

// Commands whose output is shown in a window of the program. Each returns
// nothing when its program is missing.
std::optional<Command> traceRouteCommand(const QString &host);
std::optional<Command> pingCommand(const QString &host);
// Walks MIB-II of the agent at `host`:`port`. The community is not an
// argument (other users could read it in the process list): it travels in a
// private configuration file, see snmpWalkConfiguration.
std::optional<Command> snmpWalkCommand(const QString &host, quint16 port);
// Contents of the snmp.conf the walk reads: version ("1" or "2c") and community.
QString snmpWalkConfiguration(const QString &community, const QString &version);
// Programs each command looks for, for the missing-program message.
QStringList traceRoutePrograms();
QStringList pingPrograms();
QStringList snmpWalkPrograms();

// Message for a program that is missing: names the tool and the programs tried.
QString MissingProgramMessage(const QString &tool, const QStringList &programs);

} // namespace ToolsLauncher
