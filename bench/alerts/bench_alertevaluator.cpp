// One poll cycle of alert evaluation for many devices: every device reports
// one ping answer and one load sample. Prints the CPU time per cycle.
#include "core/alerts/alertevaluator.h"
#include "support/manualclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>

#include <ctime>

namespace {

double cpuMilliseconds()
{
    return double(std::clock()) * 1000.0 / double(CLOCKS_PER_SEC);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int devices = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    constexpr int cycles = 50;
    ManualClock *clock = ManualClock::installNew(QDateTime(QDate(2026, 1, 5), QTime(8, 0)));
    AlertEvaluator evaluator;
    int events = 0;
    QObject::connect(&evaluator, &AlertEvaluator::AlertEventRaised, &app, [&events] { ++events; });

    double worst = 0.0;
    double total = 0.0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        clock->advanceSeconds(60);
        const double start = cpuMilliseconds();
        for (int id = 1; id <= devices; ++id) {
            // A mix of quiet devices, devices swinging across both levels and silent ones.
            const bool silent = id % 50 == 0 && cycle % 10 < 4;
            evaluator.addAnswer(id, !silent);
            const int load = id % 3 == 0 ? 70 + (cycle * 7 + id) % 30 : (id * 13 + cycle) % 60;
            evaluator.addSample(id, qint16(load));
        }
        const double spent = cpuMilliseconds() - start;
        worst = std::max(worst, spent);
        total += spent;
    }
    QTextStream out(stdout);
    out << "alert evaluation, " << devices << " devices: " << QString::number(total / cycles, 'f', 2)
        << " ms CPU per cycle on average, " << QString::number(worst, 'f', 2) << " ms at worst, " << events
        << " events in " << cycles << " cycles" << Qt::endl;
    Clock::install(nullptr);
    return 0;
}
