/*
 * Checks that a rule's levels, margin and counts lie in the ranges the evaluator can judge by.
 */
#include "core/alerts/alertrule.h"

bool AlertRule::isValid() const
{
    return warningLevel > 0.0 && warningLevel <= criticalLevel && criticalLevel <= 100.0 && clearMargin >= 0.0
        && clearMargin < warningLevel && durationSamples >= 1 && durationMinutes >= 0 && renotifyMinutes >= 0
        && renotifyMax >= 0 && unreachableCount >= 1;
}
