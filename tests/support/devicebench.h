#pragma once

#include "support/manualclock.h"
#include "core/app/application.h"
#include "core/settings/settings.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "support/fakecontrols.h"
#include "support/testenvironment.h"

#include <QDateTime>
#include <QSqlRecord>
#include <QVariant>

class ManualClock;

// One statistics database from the template, the settings, the application
// with its device collection and a fake SNMP/ICMP pair, all on a manual clock.
class DeviceBench
{
public:
    explicit DeviceBench(TestEnvironment &env, const QDateTime &start = defaultStart());
    ~DeviceBench();

    static QDateTime defaultStart() { return QDateTime(QDate(2026, 3, 14), QTime(10, 0)); }

    NetDevices &devices() { return app.NetDevices(); }
    QSqlDatabase db() const { return app.DB(); }

    // Writes a NetDevices row as another program would; returns its id.
    qint32 insertRow(const QVariant &type, const QString &ip = QStringLiteral("127.0.0.1"),
                     const QString &community = QStringLiteral("public"), const QString &vendor = QString(),
                     const QVariant &processors = QVariant());
    // A device loaded from a fresh row of family `type` (the list is reloaded).
    NetDevice *loadDevice(qint32 type, const QString &ip = QStringLiteral("127.0.0.1"),
                          const QString &vendor = QString());
    QSqlRecord row(qint32 id) const;
    int rowCount() const;
    int sampleCount(qint32 id = -1) const;
    // Runs one statement on the database connection; QVERIFY-friendly.
    bool exec(const QString &statement) const;

    // Gives a device the load `load` the way its family learns it.
    static void feedLoad(NetDevice *device, int load);
    // The object identifier a load answer carries for the family.
    static QString loadObject(qint32 type);

    ManualClock *clock;
    QString path;
    Settings settings;
    FakeSnmpControl snmp;
    FakeIcmpControl icmp;
    Application app;
};
