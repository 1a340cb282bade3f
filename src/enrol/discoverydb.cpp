#include "discoverydb.h"

bool OpenDiscoveryDB(QString *errorDescription)
{
    Q_UNUSED(errorDescription);
    return true;
}
