/*
 * Tests how ToolsLauncher finds and starts external tools, without ever starting them for real.
 * init gives each test an empty private bin folder as the only search path. It also installs a
 * starter that records each program and argument list in mStarted and returns mStartSucceeds.
 * Tests then decide which tools exist by creating executable stub scripts with addProgram. Each
 * test checks the message that LaunchTelnet or LaunchSecureShell returns (empty means the tool was
 * started), the recorded command line, the check on host arguments, and the command builders for
 * trace route, ping and SNMP walk. cleanupTestCase resets both static hooks afterwards.
 */
#include "core/common/toolslauncher.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QTest>

// Program look-up and start of the device tools, with a private search path
// and a recording starter so that nothing is really started.
class TestToolsLauncher : public QObject
{
    Q_OBJECT

private:
    TestEnvironment mEnvironment;
    // The starter appends every start it is asked for. Tests count the entries to tell whether a
    // launch got as far as starting.
    QList<ToolsLauncher::Command> mStarted;
    // The starter's return value: false makes a start fail. init resets it to true.
    bool mStartSucceeds = true;

    // An executable stub named `name` in the private bin folder.
    void addProgram(const QString &name)
    {
        // The stub has to be a real file with the owner's execute bit, so that search-path lookup
        // treats it as a program.
        const QString path = mEnvironment.path(QStringLiteral("bin/") + name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    QString bin() const { return mEnvironment.path(QStringLiteral("bin")); }

private Q_SLOTS:
    void init()
    {
        // Removing and recreating the folder drops the previous test's stubs. The search path is
        // static, so tools left over would otherwise be found.
        QDir(bin()).removeRecursively();
        QDir().mkpath(bin());
        // Only this folder is searched, so the system's own tools never affect the results.
        ToolsLauncher::setSearchPaths({bin()});
        mStarted.clear();
        mStartSucceeds = true;
        // The lambda captures this, so it must not outlive the test object; cleanupTestCase clears
        // it.
        ToolsLauncher::setStarter([this](const QString &program, const QStringList &arguments) {
            mStarted.append({program, arguments});
            return mStartSucceeds;
        });
    }

    void cleanupTestCase()
    {
        ToolsLauncher::setStarter({});
        ToolsLauncher::setSearchPaths({});
    }

    // The Windows texts stay as they are, for the system they speak of.
    void telnetFailureTextOfWindows()
    {
        // This message is expected word for word on every platform, because the test is outside
        // the non-Windows block.
        QCOMPARE(ToolsLauncher::TelnetFailureMessage(),
                 QStringLiteral("The Telnet application (telnet.exe) could not be started.  If it is "
                                "installed, ensure you have added telnet.exe to the path system variable. "
                                "For more information about installing and supporting Telnet on your "
                                "computer, see your operating system documentation."));
    }

#ifndef Q_OS_WIN
    // Elsewhere the message names what is missing and the package that brings it.
    void telnetFailuresNameWhatIsMissing_data()
    {
        QTest::addColumn<QStringList>("programs");
        QTest::addColumn<bool>("startSucceeds");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("mentions");
        // Only a terminal exists, so the telnet client is reported missing, together with the
        // package that provides it.
        QTest::newRow("no telnet client")
            << QStringList{QStringLiteral("xterm")} << true << ToolsLauncher::TelnetMissingMessage()
            << QStringList{QStringLiteral("telnet client"), QStringLiteral("package \"telnet\"")};
        // The client exists but no terminal does, so the message names the missing terminal
        // emulator.
        QTest::newRow("telnet without a terminal")
            << QStringList{QStringLiteral("telnet")} << true << ToolsLauncher::NoTerminalMessage(QStringLiteral("Telnet"))
            << QStringList{QStringLiteral("terminal emulator"), QStringLiteral("package \"xterm\"")};
        // A client found under the name telnet.netkit counts as telnet, so only the terminal is
        // reported missing.
        QTest::newRow("Debian's netkit client without a terminal")
            << QStringList{QStringLiteral("telnet.netkit")} << true
            << ToolsLauncher::NoTerminalMessage(QStringLiteral("Telnet")) << QStringList{QStringLiteral("terminal")};
        // Both programs exist but the starter returns false. The message names the terminal's full
        // path in the bin folder.
        QTest::newRow("start fails")
            << QStringList{QStringLiteral("telnet"), QStringLiteral("xterm")} << false
            << ToolsLauncher::StartFailedMessage(QStringLiteral("Telnet"), bin() + QStringLiteral("/xterm"))
            << QStringList{QStringLiteral("xterm")};
    }

    void telnetFailuresNameWhatIsMissing()
    {
        QFETCH(QStringList, programs);
        QFETCH(bool, startSucceeds);
        QFETCH(QString, message);
        QFETCH(QStringList, mentions);
        for (const QString &program : programs)
            addProgram(program);
        mStartSucceeds = startSucceeds;
        const QString shown = ToolsLauncher::LaunchTelnet(QStringLiteral("127.0.0.1"));
        QCOMPARE(shown, message);
        // Messages outside Windows must not carry the Windows advice about telnet.exe or the path
        // variable.
        QVERIFY2(!shown.contains(QLatin1String("telnet.exe")) && !shown.contains(QLatin1String("path system")),
                 qPrintable(shown));
        for (const QString &mention : mentions)
            QVERIFY2(shown.contains(mention), qPrintable(mention));
        // Only the failed-start row reaches the starter. A missing program stops the launch before
        // anything is started.
        QCOMPARE(mStarted.size(), startSucceeds ? 0 : 1);
    }
#endif

    void telnetRunsInATerminalWithAnArgumentList_data()
    {
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QStringList>("option");
        // Each terminal has its own option that must come before the command it runs: "-e", "--"
        // or "-x".
        QTest::newRow("x-terminal-emulator") << "x-terminal-emulator" << QStringList{QStringLiteral("-e")};
        QTest::newRow("gnome-terminal") << "gnome-terminal" << QStringList{QStringLiteral("--")};
        QTest::newRow("konsole") << "konsole" << QStringList{QStringLiteral("-e")};
        QTest::newRow("xfce4-terminal") << "xfce4-terminal" << QStringList{QStringLiteral("-x")};
        QTest::newRow("xterm") << "xterm" << QStringList{QStringLiteral("-e")};
    }

    void telnetRunsInATerminalWithAnArgumentList()
    {
        QFETCH(QString, terminal);
        QFETCH(QStringList, option);
        addProgram(QStringLiteral("telnet"));
        addProgram(terminal);
        // An empty result means the launch went through.
        QCOMPARE(ToolsLauncher::LaunchTelnet(QStringLiteral("192.0.2.7")), QString());
        QCOMPARE(mStarted.size(), 1);
        QCOMPARE(mStarted.first().program, bin() + QLatin1Char('/') + terminal);
        // The terminal receives its option, the client's full path and the host as separate
        // arguments, not one shell command string.
        QCOMPARE(mStarted.first().arguments,
                 QStringList(option) << bin() + QStringLiteral("/telnet") << QStringLiteral("192.0.2.7"));
    }

    void hostsThatCouldBeTakenForOptionsAreRefused_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("safe");
        // Plain addresses and host names are accepted.
        QTest::newRow("address") << "10.0.0.1" << true;
        QTest::newRow("name") << "core-router.example.net" << true;
        // Anything starting with a dash could be taken as an option. Blanks, shell characters and
        // an empty host are refused too.
        QTest::newRow("option") << "-oProxyCommand=touch x" << false;
        QTest::newRow("leading dash") << "-l" << false;
        QTest::newRow("blank") << "a b" << false;
        QTest::newRow("shell") << "host;reboot" << false;
        QTest::newRow("empty") << "" << false;
    }

    void hostsThatCouldBeTakenForOptionsAreRefused()
    {
        QFETCH(QString, host);
        QFETCH(bool, safe);
        QCOMPARE(ToolsLauncher::IsSafeHostArgument(host), safe);
        addProgram(QStringLiteral("telnet"));
        addProgram(QStringLiteral("ssh"));
        addProgram(QStringLiteral("xterm"));
        // All three stubs exist, so only the host check decides the outcome: a safe host gives two
        // starts (telnet and ssh), a refused one gives none.
        ToolsLauncher::LaunchTelnet(host);
        ToolsLauncher::LaunchSecureShell(host);
        QCOMPARE(mStarted.size(), safe ? 2 : 0);
    }

#ifndef Q_OS_WIN
    // A terminal that cannot open its window ends at once: the session is
    // reported with what the terminal said, as a missing program is.
    void terminalThatEndsAtOnceIsReported_data()
    {
        // Both telnet and ssh sessions go through the same terminal, so both must report the early
        // end the same way.
        QTest::addColumn<QString>("tool");
        QTest::newRow("SSH") << "SSH";
        QTest::newRow("Telnet") << "Telnet";
    }

    void terminalThatEndsAtOnceIsReported()
    {
        QFETCH(QString, tool);
        // An empty starter is installed here, and the stub terminal is expected to really run so
        // that its exit and error output can be reported.
        ToolsLauncher::setStarter({});
        addProgram(QStringLiteral("ssh"));
        addProgram(QStringLiteral("telnet"));
        QFile terminal(bin() + QStringLiteral("/x-terminal-emulator"));
        QVERIFY(terminal.open(QIODevice::WriteOnly));
        // The stub terminal prints an error on stderr and exits with code 1 straight away, the way
        // a terminal that cannot open its window would.
        terminal.write("#!/bin/sh\necho 'x-terminal-emulator: cannot open display :9' >&2\nexit 1\n");
        terminal.close();
        QVERIFY(terminal.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QString said;
        // The callback receives the message describing how the session ended.
        const auto ended = [&said](const QString &message) { said = message; };
        const QString shown = tool == u"SSH" ? ToolsLauncher::LaunchSecureShell(QStringLiteral("192.0.2.7"), ended)
                                             : ToolsLauncher::LaunchTelnet(QStringLiteral("192.0.2.7"), ended);
        // The launch itself reports no problem; the failure arrives later through the callback.
        QCOMPARE(shown, QString());
        // QTRY_VERIFY keeps the event loop running until the process has ended and the callback
        // has fired.
        QTRY_VERIFY(!said.isEmpty());
        // The expected message starts with the tool name, then the terminal's exit code, and also
        // carries the terminal's stderr text.
        QVERIFY2(said.startsWith(tool + QStringLiteral(" ended at once: x-terminal-emulator ended with exit code 1")),
                 qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("cannot open display :9")), qPrintable(said));
    }
#endif

    void missingProgramsAreNamed()
    {
        // With the bin folder empty, each command builder returns an empty optional instead of a
        // command.
        QVERIFY(!ToolsLauncher::traceRouteCommand(QStringLiteral("10.0.0.1")));
        QVERIFY(!ToolsLauncher::pingCommand(QStringLiteral("10.0.0.1")));
        QVERIFY(!ToolsLauncher::snmpWalkCommand(QStringLiteral("10.0.0.1"), 161));
        const QString ssh = ToolsLauncher::LaunchSecureShell(QStringLiteral("10.0.0.1"));
        QVERIFY2(ssh.contains(QLatin1String("ssh")), qPrintable(ssh));
        addProgram(QStringLiteral("ssh"));
        // Once ssh exists, the missing terminal becomes the reported problem.
        QVERIFY(ToolsLauncher::LaunchSecureShell(QStringLiteral("10.0.0.1")).contains(QLatin1String("terminal")));
    }

    void traceRouteFallsBackToTracepath()
    {
        // Only tracepath exists, so the trace-route command is expected to use it, with the host
        // as its only argument.
        addProgram(QStringLiteral("tracepath"));
        const auto command = ToolsLauncher::traceRouteCommand(QStringLiteral("10.0.0.1"));
        QVERIFY(command);
        QCOMPARE(command->program, bin() + QStringLiteral("/tracepath"));
        QCOMPARE(command->arguments, QStringList{QStringLiteral("10.0.0.1")});
    }

    void snmpWalkKeepsTheCommunityOutOfTheArguments()
    {
        addProgram(QStringLiteral("snmpwalk"));
        const auto command = ToolsLauncher::snmpWalkCommand(QStringLiteral("127.0.0.1"), 16161);
        QVERIFY(command);
        // The target is given as one transport argument, "udp:<host>:<port>".
        QVERIFY(command->arguments.contains(QStringLiteral("udp:127.0.0.1:16161")));
        // The community must not appear in any argument; it goes through the configuration text
        // instead.
        for (const QString &argument : command->arguments)
            QVERIFY(!argument.contains(QLatin1String("secret")));
        // A line break in the community is removed, so "secret\nrwcommunity x" becomes one
        // defCommunity line and cannot start a second directive.
        QCOMPARE(ToolsLauncher::snmpWalkConfiguration(QStringLiteral("secret\nrwcommunity x"), QStringLiteral("2c")),
                 QStringLiteral("defVersion 2c\ndefCommunity secretrwcommunity x\n"));
        QCOMPARE(ToolsLauncher::snmpWalkConfiguration(QStringLiteral("public"), QStringLiteral("1")),
                 QStringLiteral("defVersion 1\ndefCommunity public\n"));
    }
};

QTEST_GUILESS_MAIN(TestToolsLauncher)
#include "tst_toolslauncher.moc"
