/*
 * OpenDiscoveryDB always reports success and LookupVendor answers "Unknown" for any identifier.
 */
#include "discoverydb.h"

bool OpenDiscoveryDB(QString *errorDescription)
{
    Q_UNUSED(errorDescription);
    return true;
}

QString LookupVendor(const QString &sysObjectID)
{
    Q_UNUSED(sysObjectID);
    return QStringLiteral("Unknown");
}
