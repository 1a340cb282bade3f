// The notification command: started from an argument list with the alert in
// its environment, killed after its time-out, held to its rate; a stand-in
// script records what it was given.
#include "core/alerts/alertcommand.h"
#include "core/alerts/alertevaluator.h"
#include "core/alerts/alertrule.h"
#include "core/settings/settings.h"
#include "support/manualclock.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

class TestAlertCommand : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    // Owned by the test environment; it is reinstalled before each test and removed again in
    // cleanup.
    ManualClock *mClock = nullptr;
    QString mScript;
    // The scripts write their records here, because it is their working directory; recorded reads
    // them back from the same place.
    QString mFolder;
    // Restored in cleanupTestCase so the process leaves the test with its original working
    // directory.
    QString mOldCurrent;

    // Each name is used twice: as the suffix of a MIRELANT_ALERT_ environment variable and as the
    // name of the file the script writes that variable into.
    static const QStringList &fields()
    {
        static const QStringList names = {
            QStringLiteral("DEVICE"), QStringLiteral("DEVICE_ID"), QStringLiteral("ADDRESS"),
            QStringLiteral("KIND"),   QStringLiteral("SEVERITY"),  QStringLiteral("LOAD"),
            QStringLiteral("LEVEL"),  QStringLiteral("TIME"),      QStringLiteral("MESSAGE"),
        };
        return names;
    }

    // A script that writes its arguments, one a line, to `args` and each alert
    // field to a file of its name in the folder it runs in; `body` follows.
    QString writeScript(const QString &name, const QString &body = QString()) const
    {
        // Using printf '%s' instead of echo writes each value byte for byte, with no escapes
        // interpreted and no trailing newline added to the field files.
        QString text = QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > args\n");
        for (const QString &field : fields())
            text += QStringLiteral("printf '%s' \"$MIRELANT_ALERT_%1\" > %1\n").arg(field);
        // The kinds file is appended to rather than overwritten, so it counts every run within one
        // test; cleanup deletes it between tests.
        text += QStringLiteral("printf '%s\\n' \"$MIRELANT_ALERT_KIND\" >> kinds\n") + body;
        const QString path = mEnv.path(name);
        QFile file(path);
        // An empty path tells the caller that the script could not be written.
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return QString();
        file.close();
        // Without the owner's execute bit the command could not start the script directly.
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    QString recorded(const QString &name) const
    {
        // "<missing>" cannot match any value a test expects, so a file the script never wrote
        // fails the comparison instead of passing as empty.
        QFile file(QDir(mFolder).filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
    }

    // Device id 7 and the current time of the installed clock are fixed; the DEVICE_ID and TIME
    // fields are checked against them.
    static AlertEvent event(AlertEventKind kind, AlertSeverity severity, qint16 load)
    {
        AlertEvent e;
        e.deviceId = 7;
        e.kind = kind;
        e.severity = severity;
        e.load = load;
        e.when = Clock::now();
        return e;
    }

    static AlertCommandConfig commandFor(const QString &program)
    {
        AlertCommandConfig config;
        config.program = program;
        return config;
    }

    static bool runOnce(AlertCommand &command, const AlertNotice &notice)
    {
        QSignalSpy finished(&command, &AlertCommand::Finished);
        // A program that cannot be started may be told at once.
        return command.run(notice) && (!finished.isEmpty() || finished.wait(20000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The script runs in the test's folder: a command a shell made of the
        // fields would touch files here.
        mFolder = mEnv.path(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(mFolder));
        mOldCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(mFolder));
        mScript = writeScript(QStringLiteral("record.sh"));
        QVERIFY(!mScript.isEmpty());
    }

    void cleanupTestCase() { QDir::setCurrent(mOldCurrent); }

    // With the clock at 09:00 at UTC+2, the TIME field is expected as "2026-06-01T09:00:00+02:00".
    void init() { mClock = mEnv.installClock(QDateTime(QDate(2026, 6, 1), QTime(9, 0), Qt::OffsetFromUTC, 2 * 3600)); }

    void cleanup()
    {
        Clock::install(nullptr);
        // Removing the clock makes Clock::now follow real time again outside these tests.
        QFile::remove(QDir(mFolder).filePath(QStringLiteral("kinds")));
    }

    void fieldsArriveAsDataNeverAsCommands()
    {
        QFile victim(QDir(mFolder).filePath(QStringLiteral("x")));
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.close();
        // The device name is full of shell syntax: a separator, command substitution in both
        // forms, both kinds of quotes and a non-ASCII letter. Every piece must reach the script
        // unchanged.
        const QString name = QStringLiteral("core; rm -rf x $(touch y) `touch y` \"quoted\" 'single' é");
        AlertCommandConfig config = commandFor(mScript);
        // The empty string at the end must still be passed on as its own argument, and it shows up
        // as the final empty line of args.
        config.arguments = {QStringLiteral("two words"), QStringLiteral("; rm -rf x"), QStringLiteral("$(touch y)"),
                            QString()};
        AlertCommand command(config);
        const AlertEvent raised = event(AlertEventKind::Raised, AlertSeverity::Critical, 95);
        AlertRule rule;
        // 87.5 is reported as LEVEL "87.5", so a fractional level keeps its fraction.
        rule.criticalLevel = 87.5;
        QVERIFY(runOnce(command, {name, QStringLiteral("10.0.0.7"), &raised, &rule}));

        // One line per argument, in order, shows that the arguments are passed as separate words
        // and are never re-split by a shell.
        QCOMPARE(recorded(QStringLiteral("args")), QStringLiteral("two words\n; rm -rf x\n$(touch y)\n\n"));
        QCOMPARE(recorded(QStringLiteral("DEVICE")), name);
        QCOMPARE(recorded(QStringLiteral("DEVICE_ID")), QStringLiteral("7"));
        QCOMPARE(recorded(QStringLiteral("ADDRESS")), QStringLiteral("10.0.0.7"));
        QCOMPARE(recorded(QStringLiteral("KIND")), QStringLiteral("raised"));
        QCOMPARE(recorded(QStringLiteral("SEVERITY")), QStringLiteral("critical"));
        QCOMPARE(recorded(QStringLiteral("LOAD")), QStringLiteral("95"));
        QCOMPARE(recorded(QStringLiteral("LEVEL")), QStringLiteral("87.5"));
        QCOMPARE(recorded(QStringLiteral("TIME")), QStringLiteral("2026-06-01T09:00:00+02:00"));
        // The message is the device name followed by the severity and the load with a percent
        // sign.
        QCOMPARE(recorded(QStringLiteral("MESSAGE")), name + QStringLiteral(": critical, load 95 %"));
        // Had any field been run as a command, x would be deleted or y created; both checks
        // together show that none was.
        QVERIFY(victim.exists());
        QVERIFY(!QFile::exists(QDir(mFolder).filePath(QStringLiteral("y"))));
    }

    void fieldsOfEachKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("severity");
        QTest::addColumn<int>("load");
        QTest::addColumn<QString>("kindText");
        QTest::addColumn<QString>("severityText");
        QTest::addColumn<QString>("loadText");
        QTest::addColumn<QString>("level");
        // The kind and severity enums are stored as ints so that they fit plain QTest columns, and
        // fieldsOfEachKind casts them back.
        const auto row = [](const char *name, AlertEventKind kind, AlertSeverity severity, int load,
                            const char *kindText, const char *severityText, const char *loadText, const char *level) {
            QTest::newRow(name) << int(kind) << int(severity) << load << QString::fromUtf8(kindText)
                                << QString::fromUtf8(severityText) << QString::fromUtf8(loadText)
                                << QString::fromUtf8(level);
        };
        row("warning", AlertEventKind::Raised, AlertSeverity::Warning, 82, "raised", "warning", "82", "80");
        // A Changed event is expected to show up as "eased".
        row("eased", AlertEventKind::Changed, AlertSeverity::Warning, 84, "eased", "warning", "84", "80");
        row("repeated", AlertEventKind::Repeated, AlertSeverity::Critical, 97, "repeated", "critical", "97", "90");
        row("recovered", AlertEventKind::Cleared, AlertSeverity::Critical, 12, "cleared", "critical", "12", "90");
        // A load of -1 means there is no reading, so both LOAD and LEVEL come out empty rather
        // than "-1".
        row("not responding", AlertEventKind::Raised, AlertSeverity::NotResponding, -1, "raised", "not responding", "",
            "");
        row("SNMP not responding", AlertEventKind::Raised, AlertSeverity::SnmpNotResponding, -1, "raised",
            "SNMP not responding", "", "");
        row("SNMP recovered", AlertEventKind::Cleared, AlertSeverity::SnmpNotResponding, -1, "cleared",
            "SNMP not responding", "", "");
    }

    void fieldsOfEachKind()
    {
        QFETCH(int, kind);
        QFETCH(int, severity);
        QFETCH(int, load);
        const AlertEvent e = event(AlertEventKind(kind), AlertSeverity(severity), qint16(load));
        const AlertRule rule;
        // environment is called without starting any process; the address is left empty here and
        // is not checked.
        const QProcessEnvironment env = AlertCommand::environment({QStringLiteral("core1"), QString(), &e, &rule});
        QTEST(env.value(QStringLiteral("MIRELANT_ALERT_KIND")), "kindText");
        QTEST(env.value(QStringLiteral("MIRELANT_ALERT_SEVERITY")), "severityText");
        QTEST(env.value(QStringLiteral("MIRELANT_ALERT_LOAD")), "loadText");
        QTEST(env.value(QStringLiteral("MIRELANT_ALERT_LEVEL")), "level");
        // The message must be word for word what the evaluator's describe would give, so the
        // command and the evaluator cannot drift apart.
        QCOMPARE(env.value(QStringLiteral("MIRELANT_ALERT_MESSAGE")),
                 AlertEvaluator::describe(e, QStringLiteral("core1")));
    }

    void aCommandPastItsTimeOutIsKilled()
    {
        const QString sleeper = writeScript(QStringLiteral("sleeper.sh"), QStringLiteral("exec sleep 60\n"));
        AlertCommandConfig config = commandFor(sleeper);
        // 300 ms is reported as "0.3 s" in the log line below.
        config.timeoutMs = 300;
        AlertCommand command(config);
        QSignalSpy lines(&command, &AlertCommand::Logged);
        QSignalSpy finished(&command, &AlertCommand::Finished);
        const AlertEvent raised = event(AlertEventKind::Raised, AlertSeverity::Warning, 85);
        // A null rule is accepted here, since this test only looks at the kill and its log line.
        QVERIFY(command.run({QStringLiteral("core1"), QString(), &raised, nullptr}));
        QVERIFY(finished.wait(20000));
        // The second argument of Finished is true for this killed run.
        QCOMPARE(finished.first().at(1).toBool(), true);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().first().toString(),
                 QStringLiteral("alert command: %1 did not finish within 0.3 s and was killed").arg(sleeper));
        // After the kill the command must no longer count the process as running.
        QCOMPARE(command.running(), 0);
    }

    void failuresAreTold()
    {
        const QString failing = writeScript(QStringLiteral("failing.sh"), QStringLiteral("exit 3\n"));
        const AlertEvent raised = event(AlertEventKind::Raised, AlertSeverity::Warning, 85);
        // Both a script that exits with status 3 and a path that does not exist must each produce
        // exactly one log line.
        for (const QString &program : {failing, mEnv.path(QStringLiteral("no-such-program"))}) {
            AlertCommand command(commandFor(program));
            QSignalSpy lines(&command, &AlertCommand::Logged);
            QVERIFY(runOnce(command, {QStringLiteral("core1"), QString(), &raised, nullptr}));
            QCOMPARE(lines.size(), 1);
            const QString line = lines.first().first().toString();
            // For the missing program only the start of the line is fixed, since the text after
            // the path depends on the error reported.
            QVERIFY2(program == failing ? line == QStringLiteral("alert command: %1 ended with status 3").arg(failing)
                                        : line.startsWith(QStringLiteral("alert command: cannot start ") + program),
                     qPrintable(line));
        }
    }

    void atMostSoManyRunsAMinute()
    {
        // A limit of 2 gives a sliding window: a run takes one of two places, and that place is
        // freed 60 s after the run.
        AlertCommandConfig config = commandFor(mScript);
        config.perMinute = 2;
        AlertCommand command(config);
        QSignalSpy lines(&command, &AlertCommand::Logged);
        QSignalSpy finished(&command, &AlertCommand::Finished);
        const AlertEvent raised = event(AlertEventKind::Raised, AlertSeverity::Warning, 85);
        const AlertNotice notice{QStringLiteral("core1"), QString(), &raised, nullptr};

        QVERIFY(command.run(notice));
        mClock->advanceSeconds(20);
        QVERIFY(command.run(notice));
        // At t=20 s both places are taken (runs at 0 and 20 s), so this third run is dropped and
        // logged as 1 drop.
        QVERIFY(!command.run(notice));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.last().first().toString(),
                 QStringLiteral("alert command: more than 2 runs a minute; 1 notice(s) dropped"));
        mClock->advanceSeconds(30);
        // At t=50 s it is still full; the drop is counted, but a new line is held back because the
        // last one was only 30 s ago.
        QVERIFY(!command.run(notice));
        QCOMPARE(lines.size(), 1); // one line a minute at most

        // A minute after a run its place is free again.
        mClock->advanceSeconds(10);
        // At t=60 s the run from 0 s has aged out, so this run goes ahead; the next one, still
        // inside the window, is dropped as the third uncounted drop.
        QVERIFY(command.run(notice));
        QVERIFY(!command.run(notice));
        QCOMPARE(lines.size(), 1);
        mClock->advanceSeconds(20);
        // At t=80 s the run from 20 s has aged out. The drop that follows is written 60 s after
        // the first line and reports the three drops since then: at 50, 60 and 80 s.
        QVERIFY(command.run(notice));
        QVERIFY(!command.run(notice));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.last().first().toString(),
                 QStringLiteral("alert command: more than 2 runs a minute; 3 notice(s) dropped"));
        QTRY_COMPARE(finished.size(), 4);
        // Four runs got through in all, and each appended one line to kinds.
        QCOMPARE(recorded(QStringLiteral("kinds")), QStringLiteral("raised\nraised\nraised\nraised\n"));
    }

    void mailScriptKeepsFieldsOutOfTheHeaders()
    {
        // A sendmail stand-in first on the PATH records its arguments and the mail.
        const QString bin = mEnv.path(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        QFile sendmail(bin + QStringLiteral("/sendmail"));
        QVERIFY(sendmail.open(QIODevice::WriteOnly));
        sendmail.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > sendmail-args\ncat > mail\n");
        sendmail.close();
        QVERIFY(sendmail.setPermissions(sendmail.permissions() | QFileDevice::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + path);

        AlertCommandConfig config = commandFor(QStringLiteral(MIRELANT_MAIL_SCRIPT));
        config.arguments = {QStringLiteral("noc@example.net")};
        AlertCommand command(config);
        QSignalSpy lines(&command, &AlertCommand::Logged);
        const AlertEvent raised = event(AlertEventKind::Raised, AlertSeverity::Critical, 95);
        const AlertRule rule;
        // The name carries a newline followed by a Bcc header line; if it reached the headers as
        // it stands, it would add a recipient.
        const QString name = QStringLiteral("core1\nBcc: everyone@example.com $(touch y)");
        const bool ran = runOnce(command, {name, QStringLiteral("10.0.0.7"), &raised, &rule});
        qputenv("PATH", path);
        QVERIFY(ran);
        QVERIFY2(lines.isEmpty(), qPrintable(lines.value(0).value(0).toString()));

        // Only -t and -oi are passed, so recipients come from the headers and the name never
        // becomes a sendmail argument.
        QCOMPARE(recorded(QStringLiteral("sendmail-args")), QStringLiteral("-t\n-oi\n"));
        const QString mail = recorded(QStringLiteral("mail"));
        // The headers are everything before the first blank line; each must appear exactly once,
        // in this order.
        const QStringList headers = mail.section(QStringLiteral("\n\n"), 0, 0).split(QLatin1Char('\n'));
        QCOMPARE(headers, (QStringList{QStringLiteral("To: noc@example.net"),
                                       QStringLiteral("Subject: Mirelant: core1Bcc: everyone@example.com $(touch y): "
                                                      "critical, load 95 %"),
                                       QStringLiteral("MIME-Version: 1.0"),
                                       QStringLiteral("Content-Type: text/plain; charset=UTF-8")}));
        // In the body the name is kept verbatim, newline included, since there it can no longer
        // start a header.
        QVERIFY(mail.contains(QStringLiteral("Device:   ") + name + QStringLiteral(" (10.0.0.7)\n")));
        // The default rule gives a critical level of 90 %.
        QVERIFY(mail.contains(QStringLiteral("Load:     95 % (level 90 %)\n")));
        QVERIFY(!QFile::exists(QDir(mFolder).filePath(QStringLiteral("y"))));
    }

    void settingsGiveTheCommand()
    {
        mEnv.clearSettings();
        Settings settings;
        // With nothing saved, there is no program, so no command is configured.
        QCOMPARE(AlertCommandConfig::fromSettings(settings).program, QString());
        settings.SaveOption(AlertCommandConfig::programKey(), QStringLiteral("/usr/local/bin/page"));
        settings.SaveList(AlertCommandConfig::argumentsKey(), {QStringLiteral("-t"), QStringLiteral("a, b")});
        // The timeout is saved in seconds: 5 is read back as 5000 ms.
        settings.SaveOption(AlertCommandConfig::timeoutKey(), 5);
        // A rate that does not parse falls back to DefaultPerMinute instead of failing.
        settings.SaveOption(AlertCommandConfig::rateKey(), QStringLiteral("nonsense"));
        // A fresh Settings object shows that the values went through the stored settings and were
        // not only cached in the first object.
        Settings reread;
        const AlertCommandConfig config = AlertCommandConfig::fromSettings(reread);
        QCOMPARE(config.program, QStringLiteral("/usr/local/bin/page"));
        QCOMPARE(config.arguments, (QStringList{QStringLiteral("-t"), QStringLiteral("a, b")}));
        QCOMPARE(config.timeoutMs, 5000);
        QCOMPARE(config.perMinute, AlertCommandConfig::DefaultPerMinute);
    }
};

QTEST_GUILESS_MAIN(TestAlertCommand)
#include "tst_alertcommand.moc"
