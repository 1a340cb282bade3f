#include "core/devices/storedloaddevice.h"

#include <algorithm>
#include <limits>

StoredLoadDevice::StoredLoadDevice(NetDevices &collection)
    : NetDevice(collection)
{
}

qint16 StoredLoadDevice::CurrentLoad() const
{
    return qint16(std::clamp<qint32>(mLoad, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()));
}

void StoredLoadDevice::failureStep()
{
    setLoad(-1);
}

void StoredLoadDevice::setLoad(qint32 load)
{
    if (load == mLoad)
        return;
    mLoad = load;
    takeDailyMaximum(load);
    markChanged();
}

void StoredLoadDevice::setLoadFromAnswer(const QString &oid, const SnmpValue &value)
{
    if (const std::optional<double> load = percentFrom(value))
        setLoad(roundToShort(*load));
    else
        invalidAnswer(oid, value, ValidLoadText);
}
