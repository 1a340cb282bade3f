// The collector as a service, run as the real program: its configuration
// file, systemd notifications through a stand-in NOTIFY_SOCKET, a reload on
// SIGHUP and the metrics endpoint.
#include "core/app/application.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/settings/settings.h"
#include "support/testagents.h"
#include "support/testenvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QFile>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A datagram socket standing in for systemd's notification socket.
class NotifySocket
{
public:
    explicit NotifySocket(const QString &path)
        : mPath(path)
    {
        mFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(std::min<qsizetype>(name.size(), 100)));
        ::bind(mFd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    ~NotifySocket() { ::close(mFd); }

    // Every message received so far.
    QStringList read()
    {
        char buffer[4096];
        ssize_t size = 0;
        while ((size = ::recv(mFd, buffer, sizeof buffer, 0)) > 0)
            mMessages.append(QString::fromUtf8(buffer, int(size)));
        return mMessages;
    }
    // Waits (running the event loop) until a message starting with `prefix` came.
    bool waitFor(const QString &prefix, int milliseconds = 30000)
    {
        const QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired()) {
            for (const QString &message : read())
                if (message.startsWith(prefix))
                    return true;
            QTest::qWait(50);
        }
        return false;
    }
    int count(const QString &prefix)
    {
        int n = 0;
        for (const QString &message : read())
            n += message.startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    QString mPath;
    int mFd = -1;
    QStringList mMessages;
};

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class TestCollectorService : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;
    int mRun = 0;
    // The collector serving the metrics endpoint's requests, and its port.
    std::unique_ptr<QProcess> mMetricsCollector;
    quint16 mMetricsPort = 0;

    // Sends `request` as it is and reads the answer until the server closes
    // the connection (it keeps none alive): the answer's status (0 when it
    // came without one) and the whole answer.
    static std::pair<int, QByteArray> exchange(quint16 port, const QByteArray &request)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(10000))
            return {-1, {}};
        socket.write(request);
        QByteArray answer;
        const QDeadlineTimer deadline(20000);
        while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            socket.waitForReadyRead(200);
            answer += socket.readAll();
        }
        answer += socket.readAll();
        static const QRegularExpression statusLine(QStringLiteral("^HTTP/1\\.[01] (\\d{3}) "));
        const QRegularExpressionMatch match = statusLine.match(QString::fromLatin1(answer.left(32)));
        return {match.hasMatch() ? match.captured(1).toInt() : 0, answer};
    }

    static qint32 typeOf(TestAgents::Family family)
    {
        // The Linux recording read as a Windows server: its two processors'
        // loads (13 and 9) through HOST-RESOURCES-MIB.
        return family == TestAgents::Windows || family == TestAgents::LinuxRecording ? DEVICETYPE_WINDOWS_SERVER
                                                                                     : DEVICETYPE_FOUNDRY_ROUTER;
    }
    // The simulated agents share one port.
    static quint16 agentPort() { return TestAgents::agent(TestAgents::Foundry).port; }

    QString database(const QList<TestAgents::Family> &families)
    {
        const QString path = mEnv.path(QStringLiteral("service-%1.CPUDB").arg(++mRun));
        Settings settings;
        Application application(settings);
        application.CreateDatabase(path, true);
        if (!application.OpenDatabase(path, false))
            return {};
        for (TestAgents::Family family : families) {
            const TestAgents::Agent agent = TestAgents::agent(family);
            application.NetDevices().Add(agent.address, agent.community, typeOf(family));
        }
        application.CloseDatabase();
        return path;
    }

    // Adds a device row the way another program would while the collector
    // runs: the collector holds the file's writer lock, so not through an
    // Application, but with a connection of its own.
    static void addDevice(const QString &path, TestAgents::Family family)
    {
        const TestAgents::Agent agent = TestAgents::agent(family);
        const QString connection = QStringLiteral("collectorservice-add");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.prepare(QStringLiteral("INSERT INTO NetDevices (DeviceType, IP, Community) VALUES (?, ?, ?)")));
            query.addBindValue(typeOf(family));
            query.addBindValue(agent.address);
            query.addBindValue(agent.community);
            QVERIFY(query.exec());
        }
        QSqlDatabase::removeDatabase(connection);
    }

    QString writeConfig(const QString &text)
    {
        const QString path = mEnv.path(QStringLiteral("collector-%1.conf").arg(mRun));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text.toUtf8());
        return path;
    }

    void prepare(QProcess &process, const QString &notifySocket = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), mEnv.path(QStringLiteral("no-settings")));
        if (!notifySocket.isEmpty())
            env.insert(QStringLiteral("NOTIFY_SOCKET"), notifySocket);
        env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("400000"));
        env.remove(QStringLiteral("WATCHDOG_PID")); // meant for whichever process reads it
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(MIRELANT_COLLECTOR));
    }

private Q_SLOTS:
    void checkConfig_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output"); // expected in standard output or error

        QTest::newRow("empty file") << QString() << QStringList() << 0 << "poll-interval = 120  # default";
        QTest::newRow("values and comments")
            << "# comment\n; another\n\npoll-interval = 60\nsnmp-timeout = 1000\nmetrics-listen = [::1]:9100\n"
            << QStringList() << 0 << "poll-interval = 60  # CONFIG:4";
        QTest::newRow("command line overrides the file")
            << "poll-interval = 60\n"
            << QStringList{QStringLiteral("--poll-interval"), QStringLiteral("300")} << 0
            << "poll-interval = 300  # command line";
        QTest::newRow("interval out of range")
            << "poll-interval = 60\nretention = -7\n"
            << QStringList() << 1
            << "CONFIG:2: retention \"-7\" refused: it must be a whole number of days from 1 to 1825.";
        QTest::newRow("text for a number")
            << "snmp-timeout = soon\n"
            << QStringList() << 1
            << "CONFIG:1: snmp-timeout \"soon\" refused: it must be a whole number of milliseconds from 100 to 5000.";
        QTest::newRow("timer overflow")
            << "alert-timeout = 2147484\n"
            << QStringList() << 1
            << "CONFIG:1: alert-timeout \"2147484\" refused: it must be a whole number of seconds from 1 to 86400.";
        QTest::newRow("unknown key, value not repeated") << "community = s3cret\n"
                                                         << QStringList() << 1 << "CONFIG:1: unknown key \"community\"";
        QTest::newRow("line without equals") << "poll-interval 60\n"
                                             << QStringList() << 1 << "CONFIG:1: expected \"key = value\"";
        QTest::newRow("bad listener")
            << "metrics-listen = somewhere\n"
            << QStringList() << 1
            << "CONFIG:1: metrics-listen \"somewhere\" refused: it must be ADDRESS:PORT, [IPv6-ADDRESS]:PORT or a "
               "port alone.";
        QTest::newRow("argument without command")
            << "alert-argument = -x\n"
            << QStringList() << 1 << "CONFIG:1: alert-argument needs alert-command.";
        QTest::newRow("bad version") << "snmp-version = 3\n"
                                     << QStringList() << 1
                                     << "CONFIG:1: snmp-version \"3\" refused: it must be one of \"2c\", \"1\".";
    }
    void checkConfig()
    {
        QFETCH(QString, config);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        ++mRun;
        const QString file = writeConfig(config);
        QProcess collector;
        prepare(collector);
        collector.setArguments(QStringList{QStringLiteral("--config"), file, QStringLiteral("--check-config")}
                               + options);
        collector.start();
        QVERIFY(collector.waitForFinished(20000));
        const QString text = QString::fromUtf8(collector.readAllStandardOutput() + collector.readAllStandardError());
        QVERIFY2(collector.exitCode() == exitCode, qPrintable(text));
        QVERIFY2(text.contains(QString(output).replace(QStringLiteral("CONFIG"), file)), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("s3cret")));
        // The per-user settings are neither read nor written.
        QVERIFY(!QFile::exists(mEnv.path(QStringLiteral("no-settings/Mirelant/Mirelant.conf"))));
    }

    // READY once started, STATUS after the cycle, WATCHDOG from the loop,
    // RELOADING and READY around SIGHUP (a device added to the database and a
    // new interval picked up, no sample lost), STOPPING at SIGTERM.
    void notifiesAndReloads()
    {
        MIRELANT_REQUIRE_AGENTS();
        const QString path = database({TestAgents::Foundry});
        QVERIFY(!path.isEmpty());
        const QString config =
            writeConfig(QStringLiteral("database = %1\nport = %2\npoll-interval = 7200\n").arg(path).arg(agentPort()));
        const QString socketPath = mEnv.path(QStringLiteral("notify-%1").arg(mRun));
        NotifySocket notify(socketPath);
        QProcess collector;
        prepare(collector, socketPath);
        collector.setArguments({QStringLiteral("--config"), config, QStringLiteral("--verbose")});
        collector.start();
        QVERIFY(notify.waitFor(QStringLiteral("READY=1")));
        QVERIFY2(notify.waitFor(QStringLiteral("STATUS=cycle 1: 1 devices, 1 answered")),
                 qPrintable(notify.read().join(u'|')));
        QVERIFY(notify.waitFor(QStringLiteral("WATCHDOG=1")));

        addDevice(path, TestAgents::Windows);
        writeConfig(QStringLiteral("database = %1\nport = %2\npoll-interval = 30\n").arg(path).arg(agentPort()));
        ::kill(pid_t(collector.processId()), SIGHUP);
        QVERIFY(notify.waitFor(QStringLiteral("RELOADING=1")));
        QVERIFY(QTest::qWaitFor([&] { return notify.count(QStringLiteral("READY=1")) == 2; }, 20000));
        // The new device and the shorter interval: both devices polled in one
        // cycle within one new interval and a poll-timer step (20 s).
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QStringList messages = notify.read();
                         return std::any_of(messages.cbegin(), messages.cend(), [](const QString &message) {
                             return message.startsWith(QStringLiteral("STATUS=cycle"))
                                    && message.contains(QStringLiteral(": 2 devices, 2 answered"));
                         });
                     },
                     60000),
                 qPrintable(notify.read().join(u'|')));

        ::kill(pid_t(collector.processId()), SIGTERM);
        QVERIFY(collector.waitForFinished(30000));
        QVERIFY(notify.waitFor(QStringLiteral("STOPPING=1")));
        const QString errors = QString::fromUtf8(collector.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("configuration reloaded: 2 devices, 1 added, 0 removed")),
                 qPrintable(errors));
        QCOMPARE(collector.exitCode(), 0);
        // Notifications in order.
        QStringList order;
        for (const QString &message : notify.read())
            for (const char *state : {"READY=1", "RELOADING=1", "STOPPING=1"})
                if (message.startsWith(QLatin1String(state)))
                    order.append(QLatin1String(state));
        QCOMPARE(order, (QStringList{QStringLiteral("READY=1"), QStringLiteral("RELOADING=1"),
                                     QStringLiteral("READY=1"), QStringLiteral("STOPPING=1")}));
    }

    void reloadChangingTheDatabaseSaysItNeedsARestart()
    {
        const QString path = database({});
        const QString config = writeConfig(QStringLiteral("database = %1\n").arg(path));
        QProcess collector;
        prepare(collector);
        collector.setArguments({QStringLiteral("--config"), config});
        collector.start();
        QVERIFY(collector.waitForStarted());
        QTest::qWait(500);
        writeConfig(QStringLiteral("database = /elsewhere.CPUDB\npoll-interval = 5\n"));
        ::kill(pid_t(collector.processId()), SIGHUP);
        QTest::qWait(1000);
        // A refused file changes nothing; a good one tells what waits for a restart.
        writeConfig(QStringLiteral("database = /elsewhere.CPUDB\npoll-interval = 60\n"));
        ::kill(pid_t(collector.processId()), SIGHUP);
        QTest::qWait(1000);
        ::kill(pid_t(collector.processId()), SIGTERM);
        QVERIFY(collector.waitForFinished(30000));
        const QString errors = QString::fromUtf8(collector.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("Reload refused; the configuration stays as it was: ")),
                 qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("database changes only with a restart; still \"%1\".").arg(path)),
                 qPrintable(errors));
        QCOMPARE(collector.exitCode(), 0);
    }

    // The journal's stream gets each line with its priority.
    void journalPriorities()
    {
        const QString path = database({});
        QProcess collector;
        prepare(collector);
        collector.setArguments({QStringLiteral("--database"), path, QStringLiteral("--once"),
                                QStringLiteral("--alert-rate"), QStringLiteral("x")});
        // JOURNAL_STREAM naming the stream itself cannot be set up from here
        // (the pipe exists only once started); a wrong one leaves lines plain.
        QProcessEnvironment env = collector.processEnvironment();
        env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("1:1"));
        collector.setProcessEnvironment(env);
        collector.start();
        QVERIFY(collector.waitForFinished(20000));
        const QString errors = QString::fromUtf8(collector.readAllStandardError());
        QVERIFY2(errors.startsWith(QStringLiteral("mirelant-collector: --alert-rate")), qPrintable(errors));
    }

    // Requests to the metrics endpoint as they go on the wire, and what the
    // collector's server answers. One collector polling a real agent serves
    // them all; after each, the page is still served.
    void metricsEndpoint_data()
    {
        QTest::addColumn<QByteArray>("request");
        // The answer's status (0: the connection is cut without an answer)
        // and what the answer holds.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArrayList>("answer");
        const QByteArray host = "Host: 127.0.0.1\r\n";
        QTest::newRow("page") << QByteArray("GET /metrics HTTP/1.1\r\n" + host + "\r\n") << 200
                              << QByteArrayList{"mirelant_device_cpu_load_ratio{", "family=\"foundry\"",
                                                "mirelant_poll_cycle_seconds"};
        QTest::newRow("page, HTTP/1.0") << QByteArray("GET /metrics HTTP/1.0\r\n\r\n") << 200
                                        << QByteArrayList{"mirelant_devices 2"};
        QTest::newRow("processors' loads")
            << QByteArray("GET /metrics HTTP/1.1\r\n" + host + "\r\n") << 200
            << QByteArrayList{"mirelant_device_processor_load_ratio{device=\"tt\",processor=\"1\"} 0.13\n",
                              "mirelant_device_processor_load_ratio{device=\"tt\",processor=\"2\"} 0.09\n",
                              "mirelant_device_processors{device=\"tt\"} 2\n"};
        // The database's figures: its writes timed, no sample dropped.
        QTest::newRow("database") << QByteArray("GET /metrics HTTP/1.1\r\n" + host + "\r\n") << 200
                                  << QByteArrayList{"mirelant_database_write_seconds_bucket{le=\"+Inf\"} ",
                                                    "mirelant_database_write_seconds_sum ",
                                                    "mirelant_samples_dropped_total 0\n"};
        QTest::newRow("another page") << QByteArray("GET /elsewhere HTTP/1.1\r\n" + host + "\r\n") << 404
                                      << QByteArrayList{};
        QTest::newRow("POST elsewhere") << QByteArray("POST /elsewhere HTTP/1.1\r\n" + host
                                                      + "Content-Length: 0\r\n\r\n")
                                        << 404 << QByteArrayList{};
        for (const QByteArray method : {"POST", "PUT", "DELETE", "PATCH"}) {
            QTest::addRow("%s to the page", method.constData())
                << QByteArray(method + " /metrics HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nx=1") << 405
                << QByteArrayList{"Allow: GET\r\n", "Only GET is allowed here."};
        }
        QTest::newRow("HEAD of the page")
            << QByteArray("HEAD /metrics HTTP/1.1\r\n" + host + "\r\n") << 405 << QByteArrayList{"Allow: GET\r\n"};
        QTest::newRow("malformed") << QByteArray("NONSENSE\r\n\r\n") << 400 << QByteArrayList{};
        QTest::newRow("head beyond the limit")
            << QByteArray("GET /metrics HTTP/1.1\r\n" + host + "X-Filler: " + QByteArray(20000, 'a') + "\r\n\r\n")
            << 400 << QByteArrayList{};
        // Held only until the server's request time-out.
        QTest::newRow("silent client") << QByteArray() << 0 << QByteArrayList{};
    }

    void metricsEndpoint()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArrayList, answer);
        MIRELANT_REQUIRE_AGENTS();
        if (!mMetricsCollector) {
            const QString path = database({TestAgents::Foundry, TestAgents::LinuxRecording});
            mMetricsPort = freePort();
            mMetricsCollector = std::make_unique<QProcess>();
            prepare(*mMetricsCollector);
            mMetricsCollector->setArguments({QStringLiteral("--database"), path, QStringLiteral("--port"),
                                             QString::number(agentPort()), QStringLiteral("--metrics-listen"),
                                             QString::number(mMetricsPort), QStringLiteral("--verbose")});
            mMetricsCollector->start();
            // Its first cycle summary, then both devices' loads on the page.
            QVERIFY(QTest::qWaitFor([&] { return mMetricsCollector->canReadLine(); }, 30000));
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const QByteArray page =
                        exchange(mMetricsPort, QByteArrayLiteral("GET /metrics HTTP/1.0\r\n\r\n")).second;
                    return page.count("mirelant_device_cpu_load_ratio{") == 2 && !page.contains("} NaN\n");
                },
                30000));
        }
        const auto [got, text] = exchange(mMetricsPort, request);
        QVERIFY2(got == status, text.left(400).constData());
        for (const QByteArray &part : answer)
            QVERIFY2(text.contains(part), text.left(400).constData());
        // The server and the poll go on.
        QCOMPARE(exchange(mMetricsPort, QByteArrayLiteral("GET /metrics HTTP/1.0\r\n\r\n")).first, 200);
        QCOMPARE(mMetricsCollector->state(), QProcess::Running);
    }

    void cleanupTestCase()
    {
        if (!mMetricsCollector)
            return;
        ::kill(pid_t(mMetricsCollector->processId()), SIGTERM);
        QVERIFY(mMetricsCollector->waitForFinished(30000));
        QCOMPARE(mMetricsCollector->exitCode(), 0);
    }

    // A real Prometheus server scrapes the collector polling real agents: its
    // API gives each device's load as the collector stored it, and promtool
    // accepts the page.
    void prometheusScrapesTheCollector()
    {
        MIRELANT_REQUIRE_AGENTS();
        if (QStandardPaths::findExecutable(QStringLiteral("prometheus")).isEmpty())
            QSKIP("prometheus is not installed (Debian package prometheus)");
        const QString path = database({TestAgents::Foundry, TestAgents::Windows});
        // The agents' loads, as one cycle of the collector stores them.
        const QString reference = path + QStringLiteral(".once");
        QVERIFY(QFile::copy(path, reference));
        QProcess once;
        prepare(once);
        once.setArguments({QStringLiteral("--database"), reference, QStringLiteral("--port"),
                           QString::number(agentPort()), QStringLiteral("--once")});
        once.start();
        QVERIFY(once.waitForFinished(60000));
        QCOMPARE(once.exitCode(), 0);
        const quint16 metricsPort = freePort();
        QProcess collector;
        prepare(collector);
        collector.setArguments({QStringLiteral("--database"), path, QStringLiteral("--port"),
                                QString::number(agentPort()), QStringLiteral("--metrics-listen"),
                                QStringLiteral("127.0.0.1:%1").arg(metricsPort), QStringLiteral("--verbose")});
        collector.start();
        QVERIFY(QTest::qWaitFor([&] { return collector.canReadLine(); }, 30000));

        const QString folder = mEnv.path(QStringLiteral("prometheus-%1").arg(++mRun));
        QDir().mkpath(folder);
        QFile config(folder + QStringLiteral("/prometheus.yml"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: mirelant\n"
                                    "    static_configs:\n      - targets: ['127.0.0.1:%1']\n")
                         .arg(metricsPort)
                         .toUtf8());
        config.close();
        const quint16 webPort = freePort();
        QProcess prometheus;
        prometheus.setProcessChannelMode(QProcess::MergedChannels);
        prometheus.start(QStringLiteral("prometheus"),
                         {QStringLiteral("--config.file=") + config.fileName(),
                          QStringLiteral("--storage.tsdb.path=") + folder + QStringLiteral("/data"),
                          QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(webPort)});
        QVERIFY(prometheus.waitForStarted());

        QNetworkAccessManager network;
        QJsonArray result;
        const bool scraped = QTest::qWaitFor(
            [&] {
                QNetworkReply *reply = network.get(QNetworkRequest(
                    QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/query?query=mirelant_device_cpu_load_ratio")
                             .arg(webPort))));
                QSignalSpy done(reply, &QNetworkReply::finished);
                done.wait(5000);
                reply->deleteLater();
                result = QJsonDocument::fromJson(reply->readAll())[QStringLiteral("data")][QStringLiteral("result")]
                             .toArray();
                int known = 0;
                for (const QJsonValue &series : std::as_const(result))
                    known += series[QStringLiteral("value")][1].toString() != QLatin1String("NaN") ? 1 : 0;
                return known == 2;
            },
            60000);
        QVERIFY2(scraped, prometheus.readAll().constData());

        // promtool's linter on the page as the collector serves it.
        QNetworkReply *page =
            network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(metricsPort))));
        QSignalSpy pageDone(page, &QNetworkReply::finished);
        QVERIFY(pageDone.wait(10000));
        QProcess promtool;
        promtool.setProcessChannelMode(QProcess::MergedChannels);
        promtool.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
        promtool.write(page->readAll());
        promtool.closeWriteChannel();
        QVERIFY(promtool.waitForFinished(20000));
        QVERIFY2(promtool.exitCode() == 0, promtool.readAll().constData());
        page->deleteLater();

        prometheus.terminate();
        prometheus.waitForFinished(20000);
        ::kill(pid_t(collector.processId()), SIGTERM);
        QVERIFY(collector.waitForFinished(30000));

        // Each device's value is the agent's load.
        QHash<QString, double> stored;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("loads"));
            db.setDatabaseName(reference);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("Select d.IP, c.Load From CPULoad c Join NetDevices d "
                                              "On d.NetDeviceID = c.NetDeviceID")));
            while (query.next())
                stored.insert(query.value(0).toString().trimmed(), query.value(1).toDouble() / 100.0);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("loads"));
        QCOMPARE(result.size(), 2);
        for (const QJsonValue &series : std::as_const(result)) {
            const QString address = series[QStringLiteral("metric")][QStringLiteral("address")].toString();
            QVERIFY2(stored.contains(address), qPrintable(address));
            QCOMPARE(series[QStringLiteral("value")][1].toString().toDouble(), stored.value(address));
        }
    }
};

QTEST_GUILESS_MAIN(TestCollectorService)
#include "tst_collectorservice.moc"
