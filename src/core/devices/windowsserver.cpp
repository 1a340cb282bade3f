#include "core/devices/windowsserver.h"

#include "core/network/snmpcontrol.h"

#include <QSqlRecord>

#include <algorithm>

const QString WindowsServer::ProcessorLoadColumn = QStringLiteral("1.3.6.1.2.1.25.3.3.1.2.");

WindowsServer::WindowsServer(NetDevices &collection)
    : NetDevice(collection)
{
}

bool WindowsServer::Active() const
{
    return NetDevice::Active() && mProcessors >= 1;
}

qint16 WindowsServer::CurrentLoad() const
{
    // Only loads read count: while a walk after a failed one is under way,
    // the processors not read again yet hold -1, which is no load.
    qint32 sum = 0;
    qint32 known = 0;
    for (qint16 i = 1; i <= mProcessors; ++i) {
        const qint32 load = size_t(i) < mProcessorLoads.size() ? mProcessorLoads.at(size_t(i)) : -1;
        if (load >= 0) {
            sum += load;
            ++known;
        }
    }
    return known > 0 ? roundToShort(double(sum) / double(known)) : qint16(-1);
}

qint16 WindowsServer::ProcessorLoad(qint16 &processor) const
{
    processor = std::clamp<qint16>(processor, 0, MaxProcessors);
    return size_t(processor) < mProcessorLoads.size() ? qint16(mProcessorLoads.at(size_t(processor))) : qint16(-1);
}

void WindowsServer::Load(const QSqlRecord &record)
{
    NetDevice::Load(record);
    mProcessors = qint16(std::clamp(record.value(QStringLiteral("Processors")).toInt(), 0, int(MaxProcessors)));
}

void WindowsServer::sendLoadRequests()
{
    if (!mWalkRequest.isEmpty()) {
        // Its answer is still due; remember it so that it can be told apart.
        // A request whose answer never comes (the control forgot it) leaves
        // an entry behind; a few of them are kept at most.
        mSupersededRequests.append(mWalkRequest);
        if (mSupersededRequests.size() > MaxSupersededRequests)
            mSupersededRequests.removeFirst();
    }
    mWalkCount = 0;
    sendWalkRequest(ProcessorLoadColumn);
}

void WindowsServer::sendWalkRequest(const QString &oid)
{
    mWalkRequest = oid;
    sendGetNext(oid);
}

bool WindowsServer::awaitsAnswer(const QString &oid, bool requested)
{
    // The system group sorts before the column: those answers are not the walk's.
    if (SnmpControl::compareOids(oid, ProcessorLoadColumn) < 0)
        return true;
    // Each walk waits for one get-next at a time; find the request this
    // answer belongs to.
    qsizetype owner = -1; // index into mSupersededRequests
    bool current = false;
    if (requested) {
        // A failure names its request. Of two equal requests the superseded
        // one was sent first, so its time-out comes first.
        for (qsizetype i = 0; i < mSupersededRequests.size() && owner < 0; ++i) {
            if (SnmpControl::compareOids(mSupersededRequests.at(i), oid) == 0)
                owner = i;
        }
        if (owner < 0 && mWalkRequest.isEmpty())
            return true; // no walk waits: a failure still says the host does not answer
        current = owner < 0 && SnmpControl::compareOids(mWalkRequest, oid) == 0;
    } else {
        // A good answer names the object after its request: the greatest
        // request before that object. Every request but a walk's first is an
        // object the agent holds, so the answer to an earlier request cannot
        // lie beyond a later request. Equal requests get equal answers; the
        // current walk takes the first.
        const QString *best = nullptr;
        if (!mWalkRequest.isEmpty() && SnmpControl::compareOids(mWalkRequest, oid) < 0) {
            best = &mWalkRequest;
            current = true;
        }
        for (qsizetype i = 0; i < mSupersededRequests.size(); ++i) {
            const QString &request = mSupersededRequests.at(i);
            if (SnmpControl::compareOids(request, oid) < 0 && (!best || SnmpControl::compareOids(request, *best) > 0)) {
                best = &request;
                owner = i;
                current = false;
            }
        }
    }
    if (owner >= 0) {
        mSupersededRequests.removeAt(owner);
        return false;
    }
    if (!current)
        return false; // no walk waits for it
    mWalkRequest.clear();
    return true;
}

bool WindowsServer::walkEndsAt(const QString &oid) const
{
    return SnmpControl::compareOids(oid, ProcessorLoadColumn) >= 0;
}

bool WindowsServer::handleLoadAnswer(const QString &oid, const SnmpValue &value)
{
    if (!oid.startsWith(ProcessorLoadColumn))
        return false;
    const std::optional<double> load = percentFrom(value);
    if (!load) {
        // The walk ends here; the loads are unknown until the next poll.
        invalidAnswer(oid, value, ValidLoadText);
        return true;
    }
    ++mWalkCount;
    const qint16 kept = qint16(std::min<qint32>(mWalkCount, MaxProcessors));
    if (kept > mProcessors) {
        mProcessors = kept;
        markDirty();
    }
    setProcessorLoad(mWalkCount, roundToShort(*load));
    if (mWalkCount >= MaxProcessors) {
        // Rows beyond those kept are not asked for: a column that never
        // ends must not keep the walk going.
        handleUnmatchedAnswer();
        return true;
    }
    sendWalkRequest(oid);
    return true;
}

void WindowsServer::handleUnmatchedAnswer()
{
    // The walk has left the column: the rows counted are the processors.
    assign(mProcessors, qint16(std::min<qint32>(mWalkCount, MaxProcessors)));
    if (takeDailyMaximum(CurrentLoad()))
        raiseUpdate();
}

void WindowsServer::failureStep()
{
    std::fill(mProcessorLoads.begin(), mProcessorLoads.end(), -1);
}

void WindowsServer::setProcessorLoad(qint32 processor, qint32 load)
{
    if (processor < 1 || processor > MaxProcessors)
        return;
    if (size_t(processor) >= mProcessorLoads.size())
        mProcessorLoads.resize(size_t(processor) + 1, -1);
    assign(mProcessorLoads.at(size_t(processor)), load);
}

void WindowsServer::setSysDescription(const QString &description)
{
    if (SysDescription() != description) {
        storeSysDescription(description);
        markDirty();
        Q_EMIT Changed();
    }
    if (mVendor.startsWith(QStringLiteral("Windows "))) {
        const QString text = SysDescription();
        QString release;
        if (text.contains(QStringLiteral("Version 5.1")))
            release = QStringLiteral("Windows XP");
        else if (text.contains(QStringLiteral("Version 5.2")))
            release = QStringLiteral("Windows 2003");
        else if (text.contains(QStringLiteral("Windows 2000")))
            release = QStringLiteral("Windows 2000");
        if (!release.isEmpty())
            mVendor = sharedText(QString(mVendor).replace(QStringLiteral("Windows NT"), release));
    }
    raiseUpdate();
}
