/*
 * Tries a profile's load sources one at a time until one yields a load, asking the Host to send
 * each request and reporting through readerLoad, readerCounting or readerNothing. startSource
 * sends gets for scalars and counters, or starts a GetBulk column walk. The take methods route
 * answers by mPhase: scalars finish once mAwaited empties, and columns pass through Values, then
 * optional Positive and Labels walks. A source that gives nothing calls nextSource, which wraps
 * round and stops at mFirst. mSent outlives a read, so late answers to an abandoned read are still
 * claimed and dropped.
 */
#include "core/devices/profileloadreader.h"

#include <utility>

namespace {

// Counter32 wraps here.
constexpr double kCounterWrap = 4294967296.0;

// Component `position` of a dotted index (1 the first, -1 the last).
QString indexComponent(const QString &index, int position)
{
    const QStringList parts = index.split(u'.');
    // For example, with "1.5.3", position -1 gives at 2 ("3") and position 2 gives at 1 ("5"); an
    // out-of-range position gives an empty QString.
    const qsizetype at = position > 0 ? position - 1 : parts.size() + position;
    return at >= 0 && at < parts.size() ? parts.at(at) : QString();
}

bool isLoad(double load)
{
    // Both bounds are inclusive; NaN fails both comparisons and is rejected.
    return load >= 0.0 && load <= 100.0;
}

} // namespace

ProfileLoadReader::ProfileLoadReader(Host &host, DeviceProfilePtr profile, std::vector<size_t> sources)
    : mHost(host)
    , mProfile(std::move(profile))
{
    // Indexes past the profile's sources, and every index when the profile is null, are dropped,
    // so source() needs no further check.
    for (const size_t index : sources) {
        if (mProfile && index < mProfile->sources.size())
            mSources.push_back(index);
    }
}

const LoadSource &ProfileLoadReader::source() const
{
    // Valid only while mSources is nonempty and mAt was set by startSource.
    return mProfile->sources.at(mSources.at(mAt));
}

void ProfileLoadReader::start()
{
    // mSent is left alone, so answers still due to the earlier read are taken and dropped.
    stop();
    if (mSources.empty()) {
        nothing();
        return;
    }
    // For example, with mChosen 2 of three sources, the read starts at 2, and nextSource then
    // tries 0 and 1.
    mFirst = !mStartsAtFirst && mChosen < mSources.size() ? mChosen : 0;
    startSource(mFirst);
}

void ProfileLoadReader::stop()
{
    mPhase = Phase::Idle;
    mAwaited.clear();
}

void ProfileLoadReader::forget()
{
    stop();
    // Once mSent is cleared, late answers of the failed read are no longer claimed: takeAnswer and
    // takeMissing return false for them.
    mSent.clear();
}

void ProfileLoadReader::startSource(size_t position)
{
    // Every per-source buffer is cleared, so rows or answers of the previous source cannot leak
    // into this one.
    mAt = position;
    mValues.clear();
    mPositive.clear();
    mLabelTexts.clear();
    mAwaited.clear();
    mAnswered.clear();
    const LoadSource &current = source();
    if (current.kind == LoadSource::Kind::Column) {
        mPhase = Phase::Values;
        walk(current.oid);
        return;
    }
    mPhase = Phase::Scalars;
    QStringList objects;
    if (current.kind == LoadSource::Kind::Scalar)
        objects = QStringList{current.oid} + current.zeroGuard;
    else
        objects = current.busyCounters + current.idleCounters;
    // An object named both as the value and as a guard is sent and awaited once.
    objects.removeDuplicates();
    // Every object is put in mAwaited before any get goes out, so the set is complete before any
    // answer can be taken.
    for (const QString &oid : std::as_const(objects))
        mAwaited.insert(oid);
    for (const QString &oid : std::as_const(objects)) {
        mSent.insert(oid);
        mHost.sendReaderGet(oid);
    }
}

void ProfileLoadReader::nextSource()
{
    // The source gave nothing on this device: the next one is tried, and
    // after the last the ones before the first tried.
    mPhase = Phase::Idle;
    // For example, with three sources and mFirst 1: 1 goes to 2, 2 goes to 0, and 0 would go to 1
    // == mFirst, so each source is tried once.
    const size_t next = (mAt + 1) % mSources.size();
    if (next == mFirst) {
        nothing();
        return;
    }
    startSource(next);
}

void ProfileLoadReader::walk(const QString &column)
{
    mWalk.start(column);
    // ColumnWalk::next gives the object to continue from; each bulk asks for up to BulkRows rows.
    mHost.sendReaderBulk(mWalk.next(), ColumnWalk::BulkRows);
}

bool ProfileLoadReader::takeAnswer(const QString &oid, const SnmpValue &value)
{
    // remove both tests and consumes the entry; an object not in mSent is not the reader's.
    if (!mSent.remove(oid))
        return false;
    if (mPhase != Phase::Scalars || !mAwaited.remove(oid))
        return true; // asked for by a source that has already given nothing
    mAnswered.insert(oid, value);
    // The source is judged only once every awaited object has answered.
    if (mAwaited.isEmpty()) {
        if (source().kind == LoadSource::Kind::Scalar)
            finishScalars();
        else
            finishCounters();
    }
    return true;
}

bool ProfileLoadReader::takeMissing(const QString &oid)
{
    if (!mSent.contains(oid))
        return false;
    if (mPhase != Phase::Scalars || !mAwaited.contains(oid)) {
        mSent.remove(oid);
        return true; // asked for by a source that has already given nothing
    }
    const LoadSource &current = source();
    // A missing guard is taken as a non-number answer, so finishScalars sees it not reading 0;
    // only a missing main object ends the source.
    if (current.kind == LoadSource::Kind::Scalar && oid != current.oid) {
        // A guard object the agent does not have reads no 0: the guard does not hold.
        return takeAnswer(oid, SnmpValue::notNumber(QString()));
    }
    mSent.remove(oid);
    // Previous counters are dropped, so the next counters reading starts over as a first reading.
    if (current.kind == LoadSource::Kind::Counters)
        mPreviousCounters.clear();
    nextSource();
    return true;
}

bool ProfileLoadReader::takeBulk(const QList<SnmpControl::VarBind> &bindings)
{
    // Bulk answers outside a column walk are not the reader's.
    if (mPhase != Phase::Values && mPhase != Phase::Positive && mPhase != Phase::Labels)
        return false;
    // take returns true while the column has more rows, so another GetBulk follows.
    if (mWalk.take(bindings)) {
        mHost.sendReaderBulk(mWalk.next(), ColumnWalk::BulkRows);
        return true;
    }
    if (mPhase == Phase::Values) {
        mValues = mWalk.rows();
    } else if (mPhase == Phase::Positive) {
        mPositive = mWalk.rows();
    } else {
        for (auto row = mWalk.rows().cbegin(); row != mWalk.rows().cend(); ++row)
            mLabelTexts.insert(row.key(), row.value().text());
    }
    columnEnded();
    return true;
}

void ProfileLoadReader::columnEnded()
{
    const LoadSource &current = source();
    // An empty value column goes to the next source without walking the positive or label columns.
    if (mPhase == Phase::Values && mValues.isEmpty()) {
        nextSource();
        return;
    }
    if (mPhase == Phase::Values && !current.positiveColumn.isEmpty()) {
        mPhase = Phase::Positive;
        walk(current.positiveColumn);
        return;
    }
    // After the Labels walk this test fails, so finishColumn runs.
    if (mPhase != Phase::Labels && !current.labelColumn.isEmpty()) {
        mPhase = Phase::Labels;
        walk(current.labelColumn);
        return;
    }
    finishColumn();
}

void ProfileLoadReader::finishColumn()
{
    const LoadSource &current = source();
    mPhase = Phase::Idle;
    Reading reading;
    reading.rows = true;
    for (auto row = mValues.cbegin(); row != mValues.cend(); ++row) {
        // indexPosition 0 turns the filter off; with -1 and indexValue "1", row "3.1" is kept and
        // "3.2" skipped.
        if (current.indexPosition != 0 && indexComponent(row.key(), current.indexPosition) != current.indexValue)
            continue;
        if (!current.positiveColumn.isEmpty()) {
            const SnmpValue sibling = mPositive.value(row.key());
            // A row is kept only when its sibling in the positive column has a number above 0; the
            // negated form also rejects NaN.
            if (!sibling.hasNumber() || !(sibling.toNumber() > 0))
                continue;
        }
        if (!row.value().hasNumber())
            continue;
        // Scaling comes before the range test, so the range applies to the scaled value.
        const double load = current.scaled(row.value().toNumber());
        if (!isLoad(load))
            continue;
        reading.loads.push_back(load);
        // Labels stay aligned with loads; a row without a label text gets an empty string.
        reading.labels << mLabelTexts.value(row.key()).trimmed();
    }
    if (reading.loads.empty()) {
        nextSource();
        return;
    }
    took(std::move(reading));
}

void ProfileLoadReader::finishScalars()
{
    const LoadSource &current = source();
    mPhase = Phase::Idle;
    const SnmpValue value = mAnswered.value(current.oid);
    // Without guards, allZero starts false, so such a source is never skipped this way.
    bool allZero = !current.zeroGuard.isEmpty();
    for (const QString &guard : current.zeroGuard) {
        const SnmpValue guarded = mAnswered.value(guard);
        allZero = allZero && guarded.hasNumber() && guarded.toNumber() == 0.0;
    }
    if (allZero) {
        // The agent counts nothing: its figure says nothing either.
        nextSource();
        return;
    }
    // A non-number becomes -1 so it fails isLoad and goes to the Host.
    const double load = value.hasNumber() ? current.scaled(value.toNumber()) : -1.0;
    if (!isLoad(load)) {
        // NetSNMPServer and the StoredLoadDevice default return true, ending the read;
        // ProfileDevice returns false and moves on.
        if (!mHost.readerInvalidAnswer(current.oid, value))
            nextSource();
        return;
    }
    took(Reading{{load}, {}, false});
}

void ProfileLoadReader::finishCounters()
{
    const LoadSource &current = source();
    mPhase = Phase::Idle;
    const QStringList counters = current.busyCounters + current.idleCounters;
    bool known = true;
    for (const QString &oid : counters) {
        if (!mAnswered.value(oid).hasNumber()) {
            // A counter without a number drops all previous values and tries the next source.
            mPreviousCounters.clear();
            nextSource();
            return;
        }
        known = known && mPreviousCounters.contains(oid);
    }
    // What each counter counted since the last reading, running over at 2^32.
    const auto counted = [this](const QStringList &oids) {
        double sum = 0.0;
        for (const QString &oid : oids) {
            const double now = mAnswered.value(oid).toNumber();
            // On a first reading the default is now, so the step is 0.
            double step = now - mPreviousCounters.value(oid, now);
            // For example, previous 4294967000 and now 200 give -4294966800 + 2^32 = 496.
            if (step < 0.0)
                step += kCounterWrap;
            mPreviousCounters.insert(oid, now);
            sum += step;
        }
        return sum;
    };
    const double busy = counted(current.busyCounters);
    const double idle = counted(current.idleCounters);
    // This source stays chosen: the first reading only sets the counters,
    // and a reading with nothing counted in between tells no load.
    mChosen = mAt;
    if (!known || busy + idle <= 0.0) {
        mHost.readerCounting();
        return;
    }
    // For example, busy 30 and idle 70 give 30.
    took(Reading{{100.0 * busy / (busy + idle)}, {}, false});
}

void ProfileLoadReader::took(Reading reading)
{
    mChosen = mAt;
    mHost.readerLoad(reading);
}

void ProfileLoadReader::nothing()
{
    mPhase = Phase::Idle;
    // After a failed read the next one starts at the first source.
    mChosen = 0;
    mHost.readerNothing();
}
