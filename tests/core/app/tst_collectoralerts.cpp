// The collector's alert lines and notification command, in process: the
// evaluator the monitor feeds raises, the collector writes one line per raise
// and clear and starts the command for every notice.
#include "core/alerts/alertevaluator.h"
#include "core/app/application.h"
#include "core/app/collector.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/monitor/monitor.h"
#include "core/settings/settings.h"
#include "support/manualclock.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

// Qt Test fixture for the collector's alert lines and notification command; mEnv supplies the
// manual clock, files under a test directory and settings clearing for every test function.
class TestCollectorAlerts : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;

private Q_SLOTS:
    // Passes nullptr to Clock::install after each test function, so the clock one test installs
    // does not stay in place for the next.
    void cleanup() { Clock::install(nullptr); }

    // All three expected lines carry 09:00:00 because the installed clock is never advanced in
    // this test.
    void oneLinePerRaiseAndClear()
    {
        mEnv.installClock(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
        Settings settings;
        Application application(settings);
        Collector collector(application, CollectorOptions());
        QSignalSpy lines(&collector, &Collector::AlertLogged);
        AlertEvaluator &alerts = application.monitor().alerts();
        AlertRule rule;
        // With one sample enough, each addSample decides at once: 95 gives critical for device 41
        // and 85 gives warning for device 42, as the expected lines show.
        rule.durationSamples = 1;
        alerts.setDefaultRule(rule);

        alerts.addSample(41, 95);
        // Acknowledging writes no line of its own; the expected list holds only the raise, the
        // recovery and the maintenance warning.
        alerts.acknowledge(41);
        alerts.addSample(41, 20);
        // The window ends 60 seconds after the current time, so device 42's warning still gets a
        // line but is marked "(no notice)".
        alerts.setMaintenance(42, QDateTime(), Clock::now().addSecs(60));
        alerts.addSample(42, 85);

        QStringList written;
        // Each spy entry is the list of signal arguments; the first is the written line.
        for (const QList<QVariant> &line : lines)
            written.append(line.at(0).toString());
        QCOMPARE(written, (QStringList{
                              QStringLiteral("2026-05-04 09:00:00 alert: device 41: critical, load 95 %"),
                              QStringLiteral("2026-05-04 09:00:00 alert: device 41: recovered from critical, load 20 %"),
                              QStringLiteral("2026-05-04 09:00:00 alert: device 42: warning, load 85 % (no notice)"),
                          }));
    }

    // A device that names itself with line breaks cannot forge log lines.
    void hostileNameStaysOneLine()
    {
        mEnv.installClock(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
        // The database file is created under the test directory that mEnv.path points into.
        const QString database = mEnv.path(QStringLiteral("hostile.CPUDB"));
        Settings settings;
        Application application(settings);
        application.CreateDatabase(database, true);
        QVERIFY(application.OpenDatabase(database, false));
        NetDevice *device = application.NetDevices().Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"),
                                                         DEVICETYPE_CISCO_ROUTER);
        QVERIFY(device);
        // The reply to the standard SNMP sysName object carries embedded newlines and a fake log
        // line; the expected output shows each newline written as backslash-n and the name in
        // place of "device N".
        device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"),
                          QStringLiteral("-x evil\nSubject: injected\n2026-05-04 09:00:00 alert: core1: cleared"),
                          QStringLiteral("OK"));
        // The collector is built only after the device holds its hostile name.
        Collector collector(application, CollectorOptions());
        QSignalSpy lines(&collector, &Collector::AlertLogged);
        AlertRule rule;
        rule.durationSamples = 1;
        application.monitor().alerts().setDefaultRule(rule);
        application.monitor().alerts().addSample(device->ID(), 95);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().first().toString(),
                 QStringLiteral("2026-05-04 09:00:00 alert: -x evil\\nSubject: injected\\n2026-05-04 09:00:00 alert: "
                                "core1: cleared: critical, load 95 %"));
        application.CloseDatabase();
    }

    // The script appends kind, device label and first argument to the file named by its second
    // argument, so the log records one line per run in order.
    void everyNoticeStartsTheCommand()
    {
        ManualClock *clock = mEnv.installClock(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
        const QString log = mEnv.path(QStringLiteral("notices.log"));
        const QString script = mEnv.path(QStringLiteral("notify.sh"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$MIRELANT_ALERT_KIND\" \"$MIRELANT_ALERT_DEVICE\" \"$1\" >> \"$2\"\n");
        file.close();
        // Without the owner execute bit the script could not be started as the command.
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));

        Settings settings;
        Application application(settings);
        CollectorOptions options;
        options.alertCommand = script;
        // "first argument" contains a space yet arrives whole as $1, as the expected log shows.
        options.alertArguments = {QStringLiteral("first argument"), log};
        Collector collector(application, options);
        // Each wait blocks for up to 20 seconds until the next run of the command finishes.
        QSignalSpy finished(&collector.alertCommand(), &AlertCommand::Finished);
        AlertEvaluator &alerts = application.monitor().alerts();
        AlertRule rule;
        rule.durationSamples = 1;
        alerts.setDefaultRule(rule);

        // Raise, repeat, acknowledge (no notice), recovery; a device in maintenance gives none.
        alerts.addSample(41, 95);
        QVERIFY(finished.wait(20000));
        // Moving 31 minutes on makes the same critical load on device 41 produce a "repeated"
        // notice.
        clock->advanceSeconds(31 * 60);
        alerts.addSample(41, 95);
        QVERIFY(finished.wait(20000));
        alerts.acknowledge(41);
        alerts.setMaintenance(42, QDateTime(), Clock::now().addSecs(3600));
        alerts.addSample(42, 85);
        alerts.addSample(41, 20);
        // Acknowledge and the maintenance sample start nothing, so this wait is met by the
        // recovery run, which makes three finished runs in all.
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.size(), 3);
        QFile written(log);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(written.readAll()), QStringLiteral("raised|device 41|first argument\n"
                                                                      "repeated|device 41|first argument\n"
                                                                      "cleared|device 41|first argument\n"));
    }

    // Each row lists command-line arguments and the expected error; when the error is non-empty,
    // parsing fails and the zeroes in the other columns are never compared.
    void commandOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("programArguments");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("perMinute");
        // Puts the program name first, as argv[0] would be, ahead of the given options.
        const auto args = [](std::initializer_list<const char *> list) {
            QStringList result{QStringLiteral("mirelant-collector")};
            for (const char *item : list)
                result << QString::fromUtf8(item);
            return result;
        };
        // With no options the defaults appear: a timeout of 30000 ms and 10 runs a minute.
        QTest::newRow("none") << args({}) << QString() << QString() << QStringList() << 30000 << 10;
        // Timeout 5 seconds becomes 5000 ms, and "a b; c" passes through as one unchanged
        // argument.
        QTest::newRow("all") << args({"--alert-command", "/usr/bin/notify", "--alert-argument", "-t",
                                      "--alert-argument", "a b; c", "--alert-timeout", "5", "--alert-rate", "3"})
                             << QString() << QStringLiteral("/usr/bin/notify")
                             << QStringList{QStringLiteral("-t"), QStringLiteral("a b; c")} << 5000 << 3;
        QTest::newRow("argument without command")
            << args({"--alert-argument", "-t"}) << QStringLiteral("--alert-argument needs --alert-command.")
            << QString() << QStringList() << 0 << 0;
        QTest::newRow("zero rate") << args({"--alert-rate", "0"})
                                   << QStringLiteral("--alert-rate \"0\" refused: it must be a whole number from 1 "
                                                     "to 1000 (runs a minute).")
                                   << QString() << QStringList() << 0 << 0;
        QTest::newRow("timeout not a number")
            << args({"--alert-timeout", "soon"})
            << QStringLiteral("--alert-timeout \"soon\" refused: it must be a whole number of seconds from 1 to 86400.")
            << QString() << QStringList() << 0 << 0;
        // Seconds times 1000 would not fit a timer: refused, not wrapped round to a negative time-out.
        QTest::newRow("timeout beyond a day")
            << args({"--alert-timeout", "2147484"})
            << QStringLiteral("--alert-timeout \"2147484\" refused: it must be a whole number of seconds from 1 to "
                              "86400.")
            << QString() << QStringList() << 0 << 0;
        // 86400 seconds is the top of the range and becomes 86400000 ms; one more step out,
        // 2147484 seconds would be 2147484000 ms, above the int limit 2147483647.
        QTest::newRow("longest timeout") << args({"--alert-timeout", "86400"}) << QString() << QString()
                                         << QStringList() << 86400000 << 10;
    }

    void commandOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        // Clearing stored settings keeps the row's outcome down to the parsed arguments and
        // built-in defaults.
        mEnv.clearSettings();
        Settings settings;
        QString message;
        const std::optional<CollectorOptions> options = parseCollectorOptions(arguments, &message);
        QCOMPARE(message, error);
        // Options are returned exactly when no error message is expected.
        QCOMPARE(options.has_value(), error.isEmpty());
        if (!options)
            return;
        const AlertCommandConfig config = options->alertCommandConfig(settings);
        // QTEST compares each field with the named column of the current row.
        QTEST(config.program, "program");
        QTEST(config.arguments, "programArguments");
        QTEST(config.timeoutMs, "timeoutMs");
        QTEST(config.perMinute, "perMinute");
    }

    void commandLineReplacesTheConfiguredCommand()
    {
        mEnv.clearSettings();
        Settings settings;
        // Stores a program, arguments and rate as if configured earlier, to see which of them the
        // command line overrides.
        settings.SaveOption(AlertCommandConfig::programKey(), QStringLiteral("/usr/bin/configured"));
        settings.SaveList(AlertCommandConfig::argumentsKey(), {QStringLiteral("--configured")});
        settings.SaveOption(AlertCommandConfig::rateKey(), 4);
        QString message;
        const auto configured = parseCollectorOptions({QStringLiteral("mirelant-collector")}, &message);
        QVERIFY(configured);
        // With no alert options on the command line the configured arguments are used.
        QCOMPARE(configured->alertCommandConfig(settings).arguments, QStringList{QStringLiteral("--configured")});
        // An empty command turns the configured one off; the rate stays.
        const auto off = parseCollectorOptions(
            {QStringLiteral("mirelant-collector"), QStringLiteral("--alert-command"), QString()}, &message);
        QVERIFY(off);
        const AlertCommandConfig config = off->alertCommandConfig(settings);
        // An empty --alert-command clears both program and arguments, yet perMinute still comes
        // from the stored rate of 4.
        QCOMPARE(config.program, QString());
        QVERIFY(config.arguments.isEmpty());
        QCOMPARE(config.perMinute, 4);
    }
};

// Builds main with a QCoreApplication; the moc file included next is needed because this Q_OBJECT
// class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestCollectorAlerts)
#include "tst_collectoralerts.moc"
