/*
 * A bench of one application with its own database, clock and SNMP and ICMP controls, whose
 * devices can be handed replies directly. Rows are written straight into NetDevices with SQL, and
 * Refresh turns them into devices. feedLoad gives a device the replies its family's poll expects,
 * and the count and row helpers read back what it stored.
 */
#include "devicebench.h"

#include "core/common/clock.h"
#include "core/devices/ciscorouter.h"
#include "core/devices/netsnmpserver.h"
#include "core/devices/switchrouters.h"
#include "core/devices/windowsserver.h"

#include <QSqlQuery>
#include <QTest>

DeviceBench::DeviceBench(TestEnvironment &env, const QDateTime &start)
    : clock(env.installClock(start))
    , path(env.path(QStringLiteral("devices.CPUDB")))
    , app(settings)
{
    // The database is created and then opened; a bench that cannot open it stops the whole test
    // run through qFatal.
    app.CreateDatabase(path, true);
    if (!app.OpenDatabase(path, false))
        qFatal("cannot open the test database %s", qPrintable(path));
    devices().setControls(&snmp, &icmp);
}

DeviceBench::~DeviceBench()
{
    app.CloseDatabase();
}

qint32 DeviceBench::insertRow(const QVariant &type, const QString &ip, const QString &community,
                              const QString &vendor, const QVariant &processors)
{
    // Type, address, community, processors and vendor are bound, and the other columns get blanks
    // or zero. The vendor is stored with a space appended.
    QSqlQuery query(db());
    query.prepare(QStringLiteral("Insert Into NetDevices (DeviceType, IP, Community, SysObjectID, SysName, SysDescr, "
                                 "SysContact, SysLocation, LastBoot, Processors, Vendor) "
                                 "Values (?, ?, ?, ' ', ' ', ' ', ' ', ' ', 0, ?, ?)"));
    query.addBindValue(type);
    query.addBindValue(ip);
    query.addBindValue(community);
    query.addBindValue(processors);
    query.addBindValue(QString(vendor + QStringLiteral(" ")));
    if (!query.exec())
        qFatal("insert failed");
    // The new row's NetDeviceID, which loadDevice uses to look up the device.
    return query.lastInsertId().toInt();
}

NetDevice *DeviceBench::loadDevice(qint32 type, const QString &ip, const QString &vendor)
{
    const qint32 id = insertRow(type, ip, QStringLiteral("public"), vendor);
    // Refresh reloads the devices from the table, so the row just inserted becomes a device under
    // its key.
    devices().Refresh();
    return devices().Item(NetDevice::KeyFor(id));
}

QSqlRecord DeviceBench::row(qint32 id) const
{
    QSqlQuery query(db());
    query.prepare(QStringLiteral("Select * From NetDevices Where NetDeviceID = ?"));
    query.addBindValue(id);
    if (query.exec() && query.next())
        return query.record();
    // An empty record when the query fails or no row has that id.
    return {};
}

int DeviceBench::rowCount() const
{
    QSqlQuery query(db());
    query.exec(QStringLiteral("Select Count(*) From NetDevices"));
    // -1 when the count could not be read.
    return query.next() ? query.value(0).toInt() : -1;
}

int DeviceBench::sampleCount(qint32 id) const
{
    QSqlQuery query(db());
    // A negative id counts the samples of all devices.
    if (id < 0) {
        query.exec(QStringLiteral("Select Count(*) From CPULoad"));
    } else {
        query.prepare(QStringLiteral("Select Count(*) From CPULoad Where NetDeviceID = ?"));
        query.addBindValue(id);
        query.exec();
    }
    return query.next() ? query.value(0).toInt() : -1;
}

bool DeviceBench::exec(const QString &statement) const
{
    QSqlQuery query(db());
    return query.exec(statement);
}

QString DeviceBench::loadObject(qint32 type)
{
    // The object each family reads its load from, which feedLoad answers; any other type gets an
    // empty string.
    switch (type) {
    case DEVICETYPE_CISCO_ROUTER:
        return CiscoRouter::AvgBusy5;
    case DEVICETYPE_WINDOWS_SERVER:
        return WindowsServer::ProcessorLoadColumn + QStringLiteral("1");
    case DEVICETYPE_NETSNMP_SERVER:
        return NetSNMPServer::CpuIdle;
    case DEVICETYPE_FOUNDRY_ROUTER:
        return QStringLiteral("1.3.6.1.4.1.1991.1.1.2.1.52.0");
    case DEVICETYPE_RAPID_CITY_ROUTER:
        return QStringLiteral("1.3.6.1.4.1.2272.1.1.20.0");
    case DEVICETYPE_EXTREME_ROUTER:
        return QStringLiteral("1.3.6.1.4.1.1916.1.1.1.28.0");
    }
    return {};
}

void DeviceBench::feedLoad(NetDevice *device, int load)
{
    const qint32 type = device->DeviceType();
    if (type == DEVICETYPE_WINDOWS_SERVER) {
        // The Windows family reads its load by walking the processor table, so the walk is
        // answered with the column's first row.
        device->Poll(); // starts a new walk
        device->SNMPReply(loadObject(type), SnmpValue(QString::number(load), load), NetDevice::StatusOK);
        // The next object after the column ends the walk.
        device->SNMPReply(QStringLiteral("1.3.6.1.2.1.25.3.4.1.1.1"), QStringLiteral("1"), NetDevice::StatusOK);
    } else if (type == DEVICETYPE_NETSNMP_SERVER) {
        // ssCpuIdle, with ssCpuUser and ssCpuSystem for a poll that reads them beside it.
        device->SNMPReply(loadObject(type), SnmpValue(QString::number(100 - load), 100 - load), NetDevice::StatusOK);
        // Idle is 100 less the load, user is the load and system is 0: a load of 30 gives idle 70,
        // user 30 and system 0.
        device->SNMPReply(QStringLiteral("1.3.6.1.4.1.2021.11.9.0"), SnmpValue(QString::number(load), load),
                          NetDevice::StatusOK);
        device->SNMPReply(QStringLiteral("1.3.6.1.4.1.2021.11.10.0"), SnmpValue(QStringLiteral("0"), 0),
                          NetDevice::StatusOK);
    } else {
        // The remaining families read the load from one object directly.
        device->SNMPReply(loadObject(type), SnmpValue(QString::number(load), load), NetDevice::StatusOK);
    }
}
