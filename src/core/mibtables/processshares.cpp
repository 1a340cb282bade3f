/*
 * Turns process readings into percentage shares. CPU shares come from per-row deltas against
 * baselines. Memory shares come from kilobyte values against their sum. These are pure functions
 * with no state.
 */
#include "core/mibtables/processshares.h"

#include "core/devices/netdevice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ProcessShares {

namespace {

qint32 delta(double total, double baseline)
{
    // nearbyint follows the current rounding mode. Under the default mode, 150.5 − 100 = 50.5
    // rounds to 50.
    const double rounded = std::nearbyint(total - baseline);
    // Clamping before the cast keeps an out-of-range double from being converted to qint32, which
    // would be undefined behaviour.
    const double clamped = std::clamp(rounded, double(std::numeric_limits<qint32>::min()),
                                      double(std::numeric_limits<qint32>::max()));
    return std::max<qint32>(0, qint32(clamped));
}

} // namespace

std::optional<QList<float>> cpuShares(const QList<double> &totals, const QList<double> &baselines, double factor)
{
    // Rows past the shorter of the two lists are ignored.
    const qsizetype rows = std::min(totals.size(), baselines.size());
    double sum = 0;
    for (qsizetype r = 0; r < rows; ++r)
        sum += delta(totals[r], baselines[r]);
    if (sum <= 0)
        return std::nullopt;
    QList<float> shares;
    shares.reserve(rows);
    for (qsizetype r = 0; r < rows; ++r)
        shares.append(float(delta(totals[r], baselines[r]) / sum * 100.0 * factor));
    return shares;
}

double loadFactor(int deviceType, int currentLoad)
{
    return deviceType == DEVICETYPE_NETSNMP_SERVER ? currentLoad / 100.0 : 1.0;
}

QString shareText(double percent)
{
    return QString::number(percent, 'f', 2) + QStringLiteral(" %");
}

Memory memoryShares(const QList<double> &kilobytes)
{
    Memory memory;
    for (double value : kilobytes)
        memory.total += value;
    // When the total is zero or negative, percents stays empty and no division happens.
    if (memory.total <= 0)
        return memory;
    for (double value : kilobytes)
        memory.percents.append(value / memory.total * 100.0);
    return memory;
}

} // namespace ProcessShares
