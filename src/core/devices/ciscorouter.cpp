#include "core/devices/ciscorouter.h"

const QString CiscoRouter::CPUTotal5minRev = QStringLiteral("1.3.6.1.4.1.9.9.109.1.1.1.1.8");
const QString CiscoRouter::CPUTotal5min = QStringLiteral("1.3.6.1.4.1.9.9.109.1.1.1.1.5.");
const QString CiscoRouter::AvgBusy5 = QStringLiteral("1.3.6.1.4.1.9.2.1.58.0");

CiscoRouter::CiscoRouter(NetDevices &collection)
    : StoredLoadDevice(collection)
{
}

void CiscoRouter::sendLoadRequests()
{
    if (!mLoadOID.isEmpty()) {
        sendGet(mLoadOID);
        return;
    }
    // Not known yet: ask all three at once; the first good answer decides.
    sendGetNext(CPUTotal5minRev);
    sendGetNext(CPUTotal5min);
    sendGet(AvgBusy5);
}

bool CiscoRouter::handleLoadAnswer(const QString &oid, const SnmpValue &value)
{
    if (oid.startsWith(AvgBusy5)) {
        if (!mLoadOID.isEmpty() && oid != mLoadOID)
            return true;
        if (mLoadOID.isEmpty())
            mLoadOID = AvgBusy5;
        setLoadFromValue(value);
        return true;
    }
    if (oid.startsWith(CPUTotal5minRev) || oid.startsWith(CPUTotal5min)) {
        if (mLoadOID.isEmpty())
            mLoadOID = oid;
        else if (oid != mLoadOID)
            return true;
        setLoadFromValue(value);
        return true;
    }
    return false;
}
