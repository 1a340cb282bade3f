#pragma once

#include <QList>
#include <QString>

#include <optional>

// The arithmetic of the processes window, free of any grid.
//
// Processor shares: each process's accumulated CPU time (hrSWRunPerfCPU,
// centiseconds) was copied as its baseline once; later readings give every
// process its share of all CPU time used since then. The delta of a row is
// its total minus its baseline, rounded to a 32-bit integer (halves to even);
// a negative delta counts 0. The shares add up to 100 % times the factor (a
// Net-SNMP host scales them to its current load). Nothing is computed while no
// process used CPU time since the baseline.
//
// Memory shares: each process's hrSWRunPerfMem (kilobytes) as a percentage of
// the sum over all processes; no shares when the sum is not positive.
namespace ProcessShares {

// Shares in percent, one per row, or nothing when the positive deltas add up to 0.
std::optional<QList<float>> cpuShares(const QList<double> &totals, const QList<double> &baselines, double factor);

// The factor of a device: its current load / 100 on a Net-SNMP host, 1 elsewhere.
double loadFactor(int deviceType, int currentLoad);

// The text of a share: two decimals and " %" ("75.00 %").
QString shareText(double percent);

struct Memory {
    double total = 0;           // kilobytes
    QList<double> percents;     // empty when total <= 0
};
Memory memoryShares(const QList<double> &kilobytes);

} // namespace ProcessShares
