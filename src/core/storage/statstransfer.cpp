/*
 * Copies one StatsStore into another in four steps that stop at the first failure: device rows
 * under their own ids, then alert rules, states and events, then samples window by window, then a
 * comparison of counts. Each step writes in transactions on the target and records a "what: why"
 * reason in mError. Samples resume after the window of the target's newest sample, so a rerun
 * skips the windows already committed.
 */
#include "core/storage/statstransfer.h"

#include "core/storage/statsstore.h"

#include <QTimeZone>

#include <algorithm>

namespace {

// Samples written by one statement: bounds the size of one round trip.
constexpr qsizetype kSlice = 20000;
// Samples a window should hold, and the longest window.
constexpr double kWindowSamples = 50000;
// The cap keeps a sparse source from getting one huge window, so commits stay a week long at most.
constexpr int kLongestWindowHours = 24 * 7;

// The start of the UTC window of `hours` hours that holds `when`.
QDateTime windowStart(const QDateTime &when, int hours)
{
    // The double modulo keeps the offset positive before the epoch. With one-hour windows, 10:25
    // UTC gives 10:00. One millisecond before the epoch gives the hour starting at 23:00 the day
    // before.
    const qint64 size = qint64(hours) * 3600 * 1000;
    const qint64 msecs = when.toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(msecs - ((msecs % size) + size) % size, Qt::UTC);
}

} // namespace

bool StatsTransfer::fail(const QString &what, const QString &why)
{
    mError = what + QStringLiteral(": ") + why;
    return false;
}

bool StatsTransfer::run(const Progress &progress)
{
    mCopied = 0;
    // Cleared so that a successful run leaves no reason from an earlier one.
    mError.clear();
    return copyRows() && copyAlerts() && copySamples(progress) && checkCounts();
}

bool StatsTransfer::copyRows()
{
    QList<NetDeviceRow> rows;
    if (!mFrom.readRows(rows))
        return fail(QStringLiteral("reading the devices"), mFrom.error());
    // All rows go in one target transaction, so one refused row rolls back every row of this run.
    if (!mTo.begin())
        return fail(QStringLiteral("writing the devices"), mTo.error());
    for (const NetDeviceRow &row : std::as_const(rows)) {
        if (!mTo.addRowKeepingId(row)) {
            mTo.rollback();
            return fail(QStringLiteral("writing the devices"), mTo.error());
        }
    }
    return mTo.commit() || fail(QStringLiteral("writing the devices"), mTo.error());
}

bool StatsTransfer::copyAlerts()
{
    AlertStore &from = mFrom.alerts();
    AlertStore &to = mTo.alerts();
    // An invalid rule as the default: left so, the source stores none.
    AlertRule defaults;
    defaults.warningLevel = -1;
    QHash<qint32, AlertRule> rules;
    QHash<qint32, AlertState> states;
    if (!from.loadRules(defaults, rules) || !from.loadStates(states))
        return fail(QStringLiteral("reading the alerts"), from.error());
    const QList<AlertEvent> events = from.history(-1);
    // A valid default rule travels under key 0 among the per-device rules.
    if (defaults.isValid())
        rules.insert(0, defaults);
    if (!mTo.begin())
        return fail(QStringLiteral("writing the alerts"), mTo.error());
    bool ok = true;
    for (auto it = rules.cbegin(); ok && it != rules.cend(); ++it)
        ok = to.addRuleIfMissing(it.key(), it.value());
    for (auto it = states.cbegin(); ok && it != states.cend(); ++it)
        ok = to.addStateIfMissing(it.key(), it.value());
    // Events are added in the reverse of the order history() returns them.
    for (auto it = events.crbegin(); ok && it != events.crend(); ++it)
        ok = to.addEventIfMissing(*it);
    if (!ok) {
        mTo.rollback();
        return fail(QStringLiteral("writing the alerts"), to.error());
    }
    return mTo.commit() || fail(QStringLiteral("writing the alerts"), mTo.error());
}

bool StatsTransfer::copySamples(const Progress &progress)
{
    QDateTime first, last, done, targetLast;
    if (!mFrom.sampleSpan(first, last))
        return fail(QStringLiteral("reading the samples"), mFrom.error());
    if (!first.isValid())
        return true;
    if (!mTo.sampleSpan(done, targetLast))
        return fail(QStringLiteral("reading the copied samples"), mTo.error());
    const qint64 total = mFrom.sampleCount();
    if (mWindowHours <= 0) {
        const double hours = std::max(1.0, double(first.secsTo(last)) / 3600.0);
        // For example, 1,000,000 samples over 1,000 hours is 1,000 per hour, so 50,000 / 1,000
        // gives 50-hour windows. The clamp keeps the result between 1 and 168, and a span under an
        // hour counts as one hour.
        mWindowHours = int(std::clamp(kWindowSamples / (double(total) / hours), 1.0, double(kLongestWindowHours)));
    }
    // Where an earlier run stopped: after the window of its newest sample.
    QDateTime start = windowStart(first, mWindowHours);
    qint64 copied = 0;
    // A resume happens only when the target's newest sample lies at or after the source's first
    // window. copied then starts from the target's count, so progress includes the earlier run.
    if (targetLast.isValid() && targetLast >= start) {
        start = windowStart(targetLast, mWindowHours).addSecs(qint64(mWindowHours) * 3600);
        copied = mTo.sampleCount();
    }
    // The partitions for the whole remaining span are made before any sample transaction opens, as
    // appendSamples skips that step inside one.
    if (!mTo.prepareSpan(start, last))
        return fail(QStringLiteral("preparing the target"), mTo.error());
    for (QDateTime window = start; window <= last; window = window.addSecs(qint64(mWindowHours) * 3600)) {
        QList<LoadSample> samples;
        const QDateTime end = window.addSecs(qint64(mWindowHours) * 3600);
        if (!mFrom.readSamples(window, end, samples))
            return fail(QStringLiteral("reading the samples"), mFrom.error());
        // An empty window opens no transaction and reports no progress.
        if (samples.isEmpty())
            continue;
        if (!mTo.begin())
            return fail(QStringLiteral("writing the samples"), mTo.error());
        // The window is split into kSlice-sized statements, all inside the window's single
        // transaction, so a window lands whole or not at all.
        for (qsizetype at = 0; at < samples.size(); at += kSlice) {
            if (!mTo.appendSamples(samples.mid(at, kSlice))) {
                mTo.rollback();
                return fail(QStringLiteral("writing the samples"), mTo.error());
            }
        }
        if (!mTo.commit())
            return fail(QStringLiteral("writing the samples"), mTo.error());
        mCopied += samples.size();
        copied += samples.size();
        // Stopping happens only after a committed window, so a rerun resumes at the next window.
        if (progress && !progress(copied, total))
            return fail(QStringLiteral("copying the samples"),
                        QStringLiteral("stopped after %1 of %2; run the copy again to go on").arg(copied).arg(total));
    }
    return true;
}

bool StatsTransfer::checkCounts()
{
    // The load results are ignored, so a failed read shows up as a count difference; rowCount and
    // sampleCount give -1 on failure, and the default rule is not counted.
    const auto countsOf = [](StatsStore &store) {
        AlertRule defaults;
        QHash<qint32, AlertRule> rules;
        QHash<qint32, AlertState> states;
        store.alerts().loadRules(defaults, rules);
        store.alerts().loadStates(states);
        return QList<qint64>{store.rowCount(), store.sampleCount(), rules.size(), states.size(),
                             store.alerts().history(-1).size()};
    };
    const QList<qint64> source = countsOf(mFrom);
    const QList<qint64> target = countsOf(mTo);
    if (source == target)
        return true;
    const QStringList names = {QStringLiteral("devices"), QStringLiteral("samples"),
                               QStringLiteral("device alert rules"), QStringLiteral("alert states"),
                               QStringLiteral("alert events")};
    QStringList differences;
    // Only the categories that differ are listed, in the order of names, joined with semicolons.
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (source.at(i) != target.at(i))
            differences << QStringLiteral("%1 %2 in the source, %3 in the copy")
                               .arg(names.at(i))
                               .arg(source.at(i))
                               .arg(target.at(i));
    }
    return fail(QStringLiteral("the counts differ"), differences.join(QStringLiteral("; ")));
}
