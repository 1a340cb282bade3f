/*
 * Reads a router family's load from one scalar object with a get on each poll; subclasses only
 * name that object. When the agent lacks it, the other sources of the family's profile are read
 * instead.
 */
#include "core/devices/switchrouters.h"

QString SingleObjectRouter::statsStatement() const
{
    return QStringLiteral("Select * From CPULoad Where 1=0");
}

void SingleObjectRouter::sendLoadRequests()
{
    // The fallback is set up on a poll that finds no profile reader, and it excludes the family's
    // own object.
    if (!profileReader())
        useFamilyFallback(LoadObject());
    sendGet(LoadObject());
}

bool SingleObjectRouter::handleLoadAnswer(const QString &oid, const SnmpValue &value)
{
    // Answers the profile reader waits for go to it before the family's object is matched.
    if (takeProfileAnswer(oid, value))
        return true;
    if (!oid.startsWith(LoadObject()))
        return false;
    // A scalar answer replaces any rows a profile source left, so the load is one processor again.
    clearRows();
    setLoadFromAnswer(oid, value);
    return true;
}

bool SingleObjectRouter::handleMissingObject(const QString &oid)
{
    if (oid == LoadObject() && readProfileSources())
        return true;
    return StoredLoadDevice::handleMissingObject(oid);
}

FoundryRouter::FoundryRouter(NetDevices &collection)
    : SingleObjectRouter(collection)
{
}

QString FoundryRouter::LoadObject() const
{
    return QStringLiteral("1.3.6.1.4.1.1991.1.1.2.1.52.0");
}

RapidCity::RapidCity(NetDevices &collection)
    : SingleObjectRouter(collection)
{
}

QString RapidCity::LoadObject() const
{
    return QStringLiteral("1.3.6.1.4.1.2272.1.1.20.0");
}

ExtremeRouter::ExtremeRouter(NetDevices &collection)
    : SingleObjectRouter(collection)
{
}

QString ExtremeRouter::LoadObject() const
{
    return QStringLiteral("1.3.6.1.4.1.1916.1.1.1.28.0");
}
