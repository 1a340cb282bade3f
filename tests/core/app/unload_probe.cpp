// Child process for the Unload test: opens the database named on the command
// line, enrols a device, changes it in memory and calls Unload, which must write
// the row before the process ends.
#include "core/app/application.h"
#include "core/settings/settings.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"

#include <QCoreApplication>
#include <QSettings>

int main(int argc, char *argv[])
{
    QCoreApplication qtApp(argc, argv);
    if (argc < 3)
        return 2;
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QString::fromLocal8Bit(argv[2]));
    Settings settings;
    Application app(settings);
    if (!app.OpenDatabase(QString::fromLocal8Bit(argv[1]), false))
        return 3;
    // Real controls aimed at a port nobody listens on: the polls stay outstanding.
    SnmpControl snmp;
    snmp.setPort(9);
    IcmpControl icmp;
    app.NetDevices().setControls(&snmp, &icmp);
    NetDevice *device = app.NetDevices().Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"), 1);
    if (!device)
        return 4;
    device->setCommunity(QStringLiteral("changed-before-exit"));
    app.Unload();
}
