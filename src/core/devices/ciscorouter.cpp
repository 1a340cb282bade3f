#include "core/devices/ciscorouter.h"

#include "core/network/snmpcontrol.h"

#include <algorithm>

const QString CiscoRouter::CPUTotal5minRev = QStringLiteral("1.3.6.1.4.1.9.9.109.1.1.1.1.8");
const QString CiscoRouter::CPUTotal5min = QStringLiteral("1.3.6.1.4.1.9.9.109.1.1.1.1.5.");
const QString CiscoRouter::AvgBusy5 = QStringLiteral("1.3.6.1.4.1.9.2.1.58.0");

CiscoRouter::CiscoRouter(NetDevices &collection)
    : StoredLoadDevice(collection)
{
}

void CiscoRouter::walkColumn()
{
    mWalking = true;
    mWalk.start(mLoadColumn);
    sendGetBulk(mWalk.next(), ColumnWalk::BulkRows);
}

void CiscoRouter::sendLoadRequests()
{
    if (!mLoadColumn.isEmpty()) {
        walkColumn();
        return;
    }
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
    const bool avgBusy = oid.startsWith(AvgBusy5);
    if (!avgBusy && !oid.startsWith(CPUTotal5minRev) && !oid.startsWith(CPUTotal5min))
        return false;
    if (!mLoadOID.isEmpty() && oid != mLoadOID)
        return true;
    // Only a valid load decides which object is read from now on.
    const bool chosen = mLoadOID.isEmpty() && percentFrom(value);
    if (chosen)
        mLoadOID = avgBusy ? AvgBusy5 : oid;
    setLoadFromAnswer(oid, value);
    if (chosen && !avgBusy) {
        // A row of a column: the other rows count as well, from this poll on.
        QString column = oid.startsWith(CPUTotal5minRev + u'.') ? CPUTotal5minRev : CPUTotal5min;
        if (column.endsWith(u'.'))
            column.chop(1);
        mLoadColumn = column;
        walkColumn();
    }
    return true;
}

void CiscoRouter::handleBulkAnswer(const QList<SnmpControl::VarBind> &bindings)
{
    if (!mWalking)
        return;
    if (mWalk.take(bindings)) {
        sendGetBulk(mWalk.next(), ColumnWalk::BulkRows);
        return;
    }
    mWalking = false;
    std::vector<double> loads;
    for (const SnmpValue &row : mWalk.rows()) {
        if (const std::optional<double> load = percentFrom(row))
            loads.push_back(*load);
    }
    // A column that is gone or holds no load: unknown until it answers again.
    setRowLoads(loads);
}

void CiscoRouter::failureStep()
{
    mWalking = false;
    StoredLoadDevice::failureStep();
}

bool CiscoRouter::awaitsAnswer(const QString &oid, bool requested)
{
    // A router answers the objects it has and refuses the others: once one
    // request found the load, the refusal of another discovery request says
    // nothing about the router and must not make its load unknown.
    if (!requested || mLoadOID.isEmpty() || SnmpControl::compareOids(oid, mLoadOID) == 0)
        return true;
    for (const QString &discovery : {CPUTotal5minRev, CPUTotal5min, AvgBusy5}) {
        if (SnmpControl::compareOids(oid, discovery) == 0)
            return false;
    }
    return true;
}
