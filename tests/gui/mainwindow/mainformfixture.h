/*
 * Shared setup for the main window tests. TestMainForm replaces the file dialog and popup menus
 * with fields the test sets and reads, and DeviceRow describes one device to insert.
 * MainFormFixture builds the discovery database, settings, application and window in that order,
 * tears them down in reverse, and writes test databases straight through SQLite. A test builds the
 * fixture on a scratch folder, may clear openDatabase, calls start with its rows, then reaches
 * devices and actions through the lookup helpers.
 */
#pragma once

#include "core/app/application.h"
#include "core/settings/settings.h"
#include "core/app/userinterface.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/storage/discoverydb.h"
#include "gui/mainwindow/mainform.h"
#include "support/recordinguserinterface.h"

#include <QAction>
#include <QList>
#include <QMenu>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>

// The main window with the file dialog and popups answered by the test.
class TestMainForm : public MainForm
{
public:
    using MainForm::MainForm;

    // Returned by every file dialog, whatever it was asked for; an empty string is returned as it
    // is.
    QString nextFile;
    // Counts how many file dialogs the window asked for.
    int fileDialogs = 0;
    // The last menu the window asked to show; it is recorded and never shown.
    QMenu *lastPopup = nullptr;

protected:
    QString chooseDatabaseFile(bool create) override
    {
        Q_UNUSED(create)
        ++fileDialogs;
        return nextFile;
    }
    void popup(QMenu *menu, const QPoint &globalPos) override
    {
        Q_UNUSED(globalPos)
        lastPopup = menu;
    }
};

// One device row of a test database.
struct DeviceRow
{
    // The defaults give a device with community "public", one processor and an empty object ID.
    DeviceRow(int type_, const QString &ip_, const QString &sysName_,
              const QString &community_ = QStringLiteral("public"), int processors_ = 1,
              const QString &sysObjectID_ = QString())
        : type(type_)
        , ip(ip_)
        , sysName(sysName_)
        , community(community_)
        , processors(processors_)
        , sysObjectID(sysObjectID_)
    {
    }

    int type;
    QString ip;
    QString sysName;
    QString community;
    int processors;
    QString sysObjectID;
};

// Settings, application and main window around a statistics database file
// with the given devices. The collection sends nothing: its controls are
// unbound, so no test packet leaves for the made-up addresses.
class MainFormFixture
{
public:
    // The application is built on the settings and the window on the application, so the order
    // matters.
    explicit MainFormFixture(const QString &folder)
        : mFolder(folder)
    {
        OpenDiscoveryDB();
        settings = std::make_unique<Settings>();
        application = std::make_unique<Application>(*settings);
        application->setUserInterface(&ui);
        form = std::make_unique<TestMainForm>(*application);
        application->NetDevices().setControls(nullptr, nullptr);
    }

    // Torn down in reverse: the window first, then the user interface is detached before the
    // application goes.
    ~MainFormFixture()
    {
        form.reset();
        application->setUserInterface(nullptr);
        application.reset();
        settings.reset();
    }

    // Creates a database file holding `rows` and returns its path.
    QString createDatabase(const QString &name, const QList<DeviceRow> &rows)
    {
        const QString file = mFolder + QLatin1Char('/') + name;
        // CreateDatabase makes the file; a separate connection named "fixture" then inserts the
        // rows.
        application->CreateDatabase(file, true);
        {
            // The inner block ends the connection and its queries before removeDatabase, which
            // needs the connection out of use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
            db.setDatabaseName(file);
            // If the file cannot be opened no rows are written, and the path is still returned.
            if (db.open()) {
                for (const DeviceRow &row : rows) {
                    QSqlQuery query(db);
                    query.prepare(QStringLiteral(
                        "INSERT INTO NetDevices (DeviceType, IP, Community, SysObjectID, SysName, SysDescr, "
                        "SysContact, SysLocation, LastBoot, Processors, Vendor) "
                        "VALUES (?, ?, ?, ?, ?, ' ', ' ', ' ', 0, ?, ' ')"));
                    query.addBindValue(row.type);
                    query.addBindValue(row.ip);
                    query.addBindValue(row.community);
                    // The object ID and name are stored with a trailing space, so "router" is
                    // written as "router ".
                    query.addBindValue(QString(row.sysObjectID + QLatin1Char(' ')));
                    query.addBindValue(QString(row.sysName + QLatin1Char(' ')));
                    query.addBindValue(row.processors);
                    query.exec();
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
        return file;
    }

    // Opens a database with `rows` and loads the window.
    void start(const QList<DeviceRow> &rows)
    {
        // With no rows and openDatabase false, no database is opened and the window loads without
        // one; with openDatabase true an empty database is opened.
        if (!rows.isEmpty() || openDatabase)
            application->OpenDatabase(createDatabase(QStringLiteral("Test.CPUDB"), rows), false);
        form->Load();
    }

    // Looks up a loaded device by its id through the key NetDevice builds from it.
    NetDevice *device(int id) const { return application->NetDevices().Item(NetDevice::KeyFor(id)); }
    NetDevices &devices() const { return application->NetDevices(); }
    QAction *action(const QString &name) const { return form->findChild<QAction *>(name); }

    // Set to false before start so an empty row list loads the window with no database open.
    bool openDatabase = true;
    // Records what the application shows to the user, in place of real dialogs.
    RecordingUserInterface ui;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Application> application;
    std::unique_ptr<TestMainForm> form;

private:
    // The folder where the test database files are written.
    QString mFolder;
};
