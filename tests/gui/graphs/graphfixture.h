/*
 * Gives each graph test an application on a fixed clock and a statistics database with one device
 * and, optionally, a day of load samples. The constructor installs the clock before creating the
 * settings and the application, so both see the fixed time. open creates a new file, inserts the
 * device through a separate connection, then opens the file through the application and logs
 * samples. log and logToday write through the application's own connection, so open must have
 * succeeded first.
 */
#pragma once

#include "core/app/application.h"
#include "core/common/commonfunctions.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/settings/settings.h"
#include "support/manualclock.h"
#include "support/recordinguserinterface.h"
#include "support/testenvironment.h"

#include <QSqlQuery>
#include <QTest>

#include <memory>

// A statistics database with one device, "core-router", and the clock at
// Wednesday 20 May 2026, 14:37. Today's load is logged every minute from 00:00
// to 14:30 at 10 % + the hour, except for a gap from 09:00 to 10:00 (nothing
// logged) and failed polls (-1) from 11:00 to 11:19.
class GraphFixture
{
public:
    // today() is midnight of the same day, 14 h 37 min before now().
    static QDateTime now() { return QDateTime(QDate(2026, 5, 20), QTime(14, 37)); }
    static QDateTime today() { return QDateTime(QDate(2026, 5, 20), QTime(0, 0)); }

    GraphFixture()
    {
        mEnvironment.installClock(now());
        mSettings = std::make_unique<Settings>();
        mApplication = std::make_unique<Application>(*mSettings);
        mApplication->setUserInterface(&mUi);
    }

    // Detaches mUi and destroys the application before any member is destroyed, so the application
    // never points at a dead interface; mSettings, declared earlier, outlives it.
    ~GraphFixture()
    {
        mApplication->setUserInterface(nullptr);
        mApplication.reset();
    }

    // Opens a new database holding the device and, when `withToday`, today's samples.
    bool open(bool withToday = true)
    {
        // The pre-increment names files graph1, graph2 and so on, so each call in a test gets a
        // new database.
        const QString path = mEnvironment.path(QStringLiteral("graph%1.CPUDB").arg(++mDatabases));
        mApplication->CreateDatabase(path, true);
        {
            // The inner scope ends every handle to this side connection before removeDatabase,
            // which Qt otherwise reports as still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
            db.setDatabaseName(path);
            if (!db.open())
                return false;
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("INSERT INTO NetDevices (DeviceType, IP, Community, SysName) VALUES "
                                       "(3, '127.0.0.1 ', 'public ', 'core-router ')")))
                return false;
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
        // Once the application opens the file it can read back the inserted device; open returns
        // false if no device is found.
        if (!mApplication->OpenDatabase(path, false))
            return false;
        if (withToday)
            logToday();
        return device() != nullptr;
    }

    NetDevice *device() const { return mApplication->NetDevices().Item(1); }

    // Binds, in column order, the device's ID, the load (-1 for a failed poll) and the time
    // converted by ToDaySerial.
    void log(int load, const QDateTime &when) const
    {
        QSqlQuery q(mApplication->DB());
        q.prepare(QStringLiteral("INSERT INTO CPULoad (NetDeviceID, Load, DateTime) VALUES (?, ?, ?)"));
        q.addBindValue(device()->ID());
        q.addBindValue(load);
        q.addBindValue(ToDaySerial(when));
        q.exec();
    }

    void logToday() const
    {
        QSqlDatabase db = mApplication->DB();
        // One transaction around every row, so the 811 inserts are committed together rather than
        // one at a time.
        db.transaction();
        // Minutes 0 to 870 inclusive, so the last sample falls exactly at 14:30. Skipping hour 9's
        // 60 minutes leaves 811 rows.
        for (int minute = 0; minute <= 14 * 60 + 30; ++minute) {
            const int hour = minute / 60;
            if (hour == 9)
                continue;
            // Minutes 660 to 679 log -1; from 11:20 the hour logs 10 + 11 = 21.
            const bool failed = hour == 11 && minute % 60 < 20;
            log(failed ? -1 : 10 + hour, today().addSecs(minute * 60));
        }
        db.commit();
    }

    TestEnvironment mEnvironment;
    std::unique_ptr<Settings> mSettings;
    std::unique_ptr<Application> mApplication;
    RecordingUserInterface mUi;
    int mDatabases = 0;
};
