#include "core/app/application.h"
#include "core/common/apppaths.h"
#include "core/settings/settings.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "support/pgtestserver.h"
#include "support/recordinguserinterface.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

class TestApplication : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;

private Q_SLOTS:
    // An installed program's folder is not writable: the first start puts the
    // default database into the user's data folder, opens it and says where.
    void firstStartCreatesAndOpensTheDefaultDatabase()
    {
        mEnv.clearSettings();
        AppPaths::setProgramFolderReadOnly(true);
        const QString expected = Settings::DefaultDatabaseFilename();
        QCOMPARE(QFileInfo(expected).absolutePath(), QDir::fromNativeSeparators(AppPaths::userDataFolder()));
        QFile::remove(expected);
        QDir::setCurrent(mEnv.path());
        {
            Settings settings;
            QCOMPARE(settings.DatabaseFilename(), expected);
            Application app(settings);
            RecordingUserInterface ui;
            app.setUserInterface(&ui);
            QSignalSpy opened(&app, &Application::DatabaseOpened);
            QCOMPARE(app.OpenStartupDatabase(), QStringLiteral("Created a new statistics database: ") + expected);
            QVERIFY(QFileInfo::exists(expected));
            QCOMPARE(opened.size(), 1);
            QCOMPARE(app.DatabaseFilename(), expected);
            QCOMPARE(ui.texts(), QStringList());
            // Nobody else may read the new file.
            QCOMPARE(QFile::permissions(expected) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                     QFileDevice::Permissions());
            // A device can be added at once, and the file dialogs start beside the database.
            QVERIFY(app.NetDevices().Add(QStringLiteral("127.0.0.9"), QStringLiteral("public"), DEVICETYPE_FOUNDRY_ROUTER));
            QCOMPARE(app.DatabaseDialogFolder(), QFileInfo(expected).absolutePath());
        }
        {
            // The next start opens the same file as it is.
            Settings settings;
            Application app(settings);
            QCOMPARE(app.OpenStartupDatabase(), QStringLiteral("Statistics database: ") + expected);
            QCOMPARE(app.NetDevices().Count(), 1);
            app.CloseDatabase();
        }
        QFile::remove(expected);
        AppPaths::setProgramFolderReadOnly(false);
    }

    // A database the user chose elsewhere that has gone missing (an unmounted
    // drive) is not replaced by an empty one; the status line says so.
    void aMissingChosenDatabaseIsNotReplaced()
    {
        mEnv.clearSettings();
        const QString chosen = mEnv.path(QStringLiteral("gone/stats.CPUDB"));
        Settings settings;
        settings.setDatabaseFilename(chosen);
        Application app(settings);
        RecordingUserInterface ui;
        app.setUserInterface(&ui);
        const QString status = app.OpenStartupDatabase();
        QVERIFY2(status.startsWith(QLatin1String("No statistics database is open: ") + chosen), qPrintable(status));
        QVERIFY(!QFileInfo::exists(chosen));
        QVERIFY(!app.DB().isValid());
        QCOMPARE(app.DatabaseFilename(), QString());
        QCOMPARE(ui.texts(), QStringList());
        QCOMPARE(settings.DatabaseFilename(), chosen);
        // The file dialogs start in the user's data folder, not the working folder.
        QDir::setCurrent(mEnv.path());
        QCOMPARE(app.DatabaseDialogFolder(), AppPaths::userDataFolder());

        // With the folder back, the dialogs start there.
        QDir().mkpath(mEnv.path(QStringLiteral("gone")));
        QCOMPARE(app.DatabaseDialogFolder(), QDir::toNativeSeparators(mEnv.path(QStringLiteral("gone"))));
    }

    // A configured server that cannot be reached at start: a message box,
    // no database, and a status line that says why; the setting stays.
    void anUnreachableServerAtStartIsTold()
    {
        if (!PgTestServer::missing().isEmpty())
            QSKIP(qPrintable(PgTestServer::missing()));
        mEnv.clearSettings();
        const QString uri =
            QStringLiteral("postgresql:///stats?host=%1&user=monitor").arg(mEnv.path(QStringLiteral("no-server")));
        Settings settings;
        settings.setDatabaseFilename(uri);
        Application app(settings);
        RecordingUserInterface ui;
        app.setUserInterface(&ui);
        const QString status = app.OpenStartupDatabase();
        QVERIFY2(status.startsWith(QLatin1String("No statistics database is open: Cannot connect to ") + uri),
                 qPrintable(status));
        QCOMPARE(ui.texts().size(), 1);
        QVERIFY2(ui.texts().first().startsWith(QLatin1String("Cannot connect to ") + uri),
                 qPrintable(ui.texts().first()));
        QVERIFY(!app.DB().isValid());
        QCOMPARE(app.DatabaseFilename(), QString());
        QCOMPARE(settings.DatabaseFilename(), uri);
        QCOMPARE(app.DatabaseDialogFolder(), AppPaths::userDataFolder());
    }

    void identity()
    {
        QCOMPARE(Application::Name(), QStringLiteral("Mirelant"));
        QVERIFY(QRegularExpression(QStringLiteral("^Version \\d+\\.\\d+\\.\\d+$"))
                    .match(Application::Version())
                    .hasMatch());
        QVERIFY(!Application::Copyright().isEmpty());
    }

    // Which window each device command opens, by device family; the processor
    // and process views exist only for Cisco routers and the two server kinds.
    void deviceWindowsFollowTheFamily_data()
    {
        using W = UserInterface::DeviceWindow;
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<W>>("windows");
        // Order: processors, processes, graph, packages, sessions, services, details.
        const QList<W> common{W::HistoricalGraph, W::WindowsPackages, W::ClientSessions,
                              W::WindowsServices, W::DeviceDetails};
        QTest::newRow("cisco") << int(DEVICETYPE_CISCO_ROUTER)
                               << QList<W>{W::CiscoProcesses, W::CiscoProcesses} + common;
        QTest::newRow("windows") << int(DEVICETYPE_WINDOWS_SERVER)
                                 << QList<W>{W::Processors, W::WindowsProcesses} + common;
        QTest::newRow("net-snmp") << int(DEVICETYPE_NETSNMP_SERVER)
                                  << QList<W>{W::Processors, W::WindowsProcesses} + common;
        QTest::newRow("foundry") << int(DEVICETYPE_FOUNDRY_ROUTER) << common;
        QTest::newRow("extreme") << int(DEVICETYPE_EXTREME_ROUTER) << common;
    }
    void deviceWindowsFollowTheFamily()
    {
        QFETCH(int, type);
        QFETCH(QList<UserInterface::DeviceWindow>, windows);
        Settings settings;
        Application app(settings);
        RecordingUserInterface ui;
        const std::unique_ptr<NetDevice> device = app.NetDevices().CreateDevice(type);
        QVERIFY(device);

        // Without a window layer nothing opens and nothing fails.
        app.ShowProcessors(device.get());
        app.ShowDeviceDetailsDialog(device.get());

        app.setUserInterface(&ui);
        app.ShowProcessors(device.get());
        app.ShowProcesses(device.get());
        app.ShowHistoricalGraph(device.get());
        app.ShowWindowsPackages(device.get());
        app.ShowClientSessions(device.get());
        app.ShowWindowsServices(device.get());
        app.ShowDeviceDetailsDialog(device.get());
        QList<UserInterface::DeviceWindow> opened;
        for (const auto &window : std::as_const(ui.windows)) {
            QCOMPARE(window.second, device.get());
            opened << window.first;
        }
        QCOMPARE(opened, windows);
        QVERIFY(ui.messages.isEmpty());

        // Without a device only the details command says so.
        ui.clear();
        app.ShowProcessors(nullptr);
        app.ShowProcesses(nullptr);
        app.ShowHistoricalGraph(nullptr);
        app.ShowWindowsPackages(nullptr);
        app.ShowClientSessions(nullptr);
        app.ShowWindowsServices(nullptr);
        app.ShowDeviceDetailsDialog(nullptr);
        QVERIFY(ui.windows.isEmpty());
        QCOMPARE(ui.texts(), QStringList{Application::noDeviceMessage()});
        app.setUserInterface(nullptr);
    }

    void unloadWritesEveryDeviceRowWhilePollsAreOutstanding()
    {
        Settings settings;
        const QString path = mEnv.path(QStringLiteral("unload.CPUDB"));
        {
            Application app(settings);
            app.CreateDatabase(path, true);
        }
        QProcess probe;
        probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/unload_probe"),
                    {path, mEnv.path(QStringLiteral("probe-settings"))});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);

        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        {
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT Community, DeviceType FROM NetDevices")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("changed-before-exit"));
            QCOMPARE(q.value(1).toInt(), 1);
            QVERIFY(!q.next());
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }
};

QTEST_GUILESS_MAIN(TestApplication)
#include "tst_application.moc"
