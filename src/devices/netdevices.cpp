/*
 * Refresh goes through Clear, which only raises Refreshed; Sync writes nothing.
 */
#include "netdevices.h"

NetDevices::NetDevices(Application &application, QObject *parent)
    : QObject(parent)
    , mApplication(application)
{
}

void NetDevices::Refresh()
{
    Clear();
}

void NetDevices::Clear()
{
    Q_EMIT Refreshed();
}

void NetDevices::Sync()
{
}
