#include "core/devices/windowsserver.h"

#include <QSqlRecord>

#include <algorithm>

const QString WindowsServer::ProcessorLoadColumn = QStringLiteral("1.3.6.1.2.1.25.3.3.1.2.");

WindowsServer::WindowsServer(NetDevices &collection)
    : NetDevice(collection)
{
    std::fill(mProcessorLoads.begin(), mProcessorLoads.begin() + MaxProcessors + 1, -1);
}

bool WindowsServer::Active() const
{
    return NetDevice::Active() && mProcessors >= 1;
}

qint16 WindowsServer::CurrentLoad() const
{
    if (mProcessors <= 0)
        return -1;
    qint32 sum = 0;
    for (qint16 i = 1; i <= mProcessors; ++i)
        sum += mProcessorLoads.at(size_t(i));
    return roundToShort(double(sum) / double(mProcessors));
}

qint16 WindowsServer::ProcessorLoad(qint16 &processor) const
{
    processor = std::clamp<qint16>(processor, 0, MaxProcessors);
    return qint16(mProcessorLoads.at(size_t(processor)));
}

void WindowsServer::Load(const QSqlRecord &record)
{
    NetDevice::Load(record);
    mProcessors = qint16(std::clamp(record.value(QStringLiteral("Processors")).toInt(), 0, int(MaxProcessors)));
}

void WindowsServer::sendLoadRequests()
{
    mWalkCount = 0;
    sendGetNext(ProcessorLoadColumn);
}

bool WindowsServer::handleLoadAnswer(const QString &oid, const QString &value)
{
    if (!oid.startsWith(ProcessorLoadColumn))
        return false;
    ++mWalkCount;
    const qint16 kept = qint16(std::min<qint32>(mWalkCount, MaxProcessors));
    if (kept > mProcessors) {
        mProcessors = kept;
        markDirty();
    }
    setProcessorLoad(mWalkCount, roundToShort(numericValue(value)));
    sendGetNext(oid);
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
    std::fill(mProcessorLoads.begin(), mProcessorLoads.begin() + std::min<qint32>(mProcessors, MaxProcessors) + 1, -1);
}

void WindowsServer::setProcessorLoad(qint32 processor, qint32 load)
{
    if (processor < 0 || processor > MaxProcessors)
        return;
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
            mVendor.replace(QStringLiteral("Windows NT"), release);
    }
    raiseUpdate();
}
