#pragma once

#include <QtGlobal>

// The levels and timings one device's load and answers are judged by. A rule
// with every field at its default is the program's global default; devices
// may carry a rule of their own that replaces it as a whole.
struct AlertRule
{
    // Load in percent at or above which a warning or a critical alert is raised.
    double warningLevel = 80.0;
    double criticalLevel = 90.0;
    // An alert clears (or a critical one eases to a warning) only once the load
    // has fallen this many points below the level that raised it, so a load
    // wobbling around a level does not raise and clear by turns.
    double clearMargin = 5.0;
    // How long the load must stay at or above a level: a number of consecutive
    // samples, or, when durationMinutes is above zero, that many minutes.
    int durationSamples = 3;
    int durationMinutes = 0;
    // While an alert stays active and unacknowledged its notice is repeated
    // every renotifyMinutes (0: never), at most renotifyMax times.
    int renotifyMinutes = 30;
    int renotifyMax = 3;
    // Consecutive unanswered pings after which the device is "not responding".
    int unreachableCount = 3;

    double warningClearLevel() const { return warningLevel - clearMargin; }
    double criticalClearLevel() const { return criticalLevel - clearMargin; }

    // A rule whose levels and counts make sense: 0 < warning <= critical <= 100,
    // a margin below the warning level, at least one sample and one miss.
    bool isValid() const;

    friend bool operator==(const AlertRule &, const AlertRule &) = default;
};
