#include "core/devices/profiledevice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Counter32 wraps here.
constexpr double kCounterWrap = 4294967296.0;

// Component `position` of a dotted index (1 the first, -1 the last).
QString indexComponent(const QString &index, int position)
{
    const QStringList parts = index.split(u'.');
    const qsizetype at = position > 0 ? position - 1 : parts.size() + position;
    return at >= 0 && at < parts.size() ? parts.at(at) : QString();
}

} // namespace

ProfileDevice::ProfileDevice(NetDevices &collection, DeviceProfilePtr profile, const QString &profileName)
    : StoredLoadDevice(collection)
    , mProfile(std::move(profile))
    , mProfileName(profileName)
{
}

qint16 ProfileDevice::Processors() const
{
    return mRowLoads.empty() ? qint16(1)
                             : qint16(std::min<size_t>(mRowLoads.size(), std::numeric_limits<qint16>::max()));
}

qint16 ProfileDevice::ProcessorLoad(qint16 &processor) const
{
    if (mRowLoads.empty())
        return NetDevice::ProcessorLoad(processor);
    processor = std::clamp<qint16>(processor, 1, Processors());
    return mRowLoads.at(size_t(processor - 1));
}

QString ProfileDevice::ProcessorLabel(qint16 processor) const
{
    if (processor >= 1 && processor <= mLabels.size() && !mLabels.at(processor - 1).isEmpty())
        return mLabels.at(processor - 1);
    return NetDevice::ProcessorLabel(processor);
}

const LoadSource *ProfileDevice::source() const
{
    if (!mProfile || mSource >= mProfile->sources.size())
        return nullptr;
    return &mProfile->sources.at(mSource);
}

void ProfileDevice::sendLoadRequests()
{
    if (!mProfile || mProfile->sources.empty()) {
        // Nothing to read: the ping alone shows the device is there.
        mPhase = Phase::Idle;
        return;
    }
    startSource(mChosen < mProfile->sources.size() ? mChosen : 0);
}

void ProfileDevice::startSource(size_t index)
{
    mSource = index;
    mValues.clear();
    mPositive.clear();
    mLabelTexts.clear();
    mAwaited.clear();
    mAnswered.clear();
    const LoadSource *current = source();
    if (!current) {
        noLoad();
        return;
    }
    if (current->kind == LoadSource::Kind::Column) {
        mPhase = Phase::Values;
        walk(current->oid);
        return;
    }
    mPhase = Phase::Scalars;
    QStringList objects;
    if (current->kind == LoadSource::Kind::Scalar)
        objects = QStringList{current->oid} + current->zeroGuard;
    else
        objects = current->busyCounters + current->idleCounters;
    for (const QString &oid : std::as_const(objects))
        mAwaited.insert(oid);
    for (const QString &oid : std::as_const(objects))
        sendGet(oid);
}

void ProfileDevice::nextSource()
{
    // The source gave nothing on this device: the next one is tried.
    if (mSource + 1 >= mProfile->sources.size() && mChosen != 0) {
        // The sources after the one chosen gave nothing either: the earlier ones get their turn.
        mChosen = 0;
        startSource(0);
        return;
    }
    if (mSource + 1 >= mProfile->sources.size()) {
        noLoad();
        return;
    }
    startSource(mSource + 1);
}

void ProfileDevice::walk(const QString &column)
{
    mWalk.start(column);
    sendGetBulk(mWalk.next(), ColumnWalk::BulkRows);
}

bool ProfileDevice::handleLoadAnswer(const QString &oid, const SnmpValue &value)
{
    if (mPhase != Phase::Scalars || !mAwaited.remove(oid))
        return false;
    mAnswered.insert(oid, value);
    if (mAwaited.isEmpty()) {
        if (source()->kind == LoadSource::Kind::Scalar)
            finishScalars();
        else
            finishCounters();
    }
    return true;
}

bool ProfileDevice::handleMissingObject(const QString &oid)
{
    if (mPhase != Phase::Scalars || !mAwaited.contains(oid))
        return false;
    mPhase = Phase::Idle;
    nextSource();
    return true;
}

void ProfileDevice::handleBulkAnswer(const QList<SnmpControl::VarBind> &bindings)
{
    if (mPhase != Phase::Values && mPhase != Phase::Positive && mPhase != Phase::Labels)
        return;
    if (mWalk.take(bindings)) {
        sendGetBulk(mWalk.next(), ColumnWalk::BulkRows);
        return;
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
}

void ProfileDevice::columnEnded()
{
    const LoadSource *current = source();
    if (mPhase == Phase::Values && mValues.isEmpty()) {
        mPhase = Phase::Idle;
        nextSource();
        return;
    }
    if (mPhase == Phase::Values && !current->positiveColumn.isEmpty()) {
        mPhase = Phase::Positive;
        walk(current->positiveColumn);
        return;
    }
    if (mPhase != Phase::Labels && !current->labelColumn.isEmpty()) {
        mPhase = Phase::Labels;
        walk(current->labelColumn);
        return;
    }
    finishColumn();
}

void ProfileDevice::finishColumn()
{
    const LoadSource &current = *source();
    mPhase = Phase::Idle;
    std::vector<double> loads;
    QStringList labels;
    for (auto row = mValues.cbegin(); row != mValues.cend(); ++row) {
        if (current.indexPosition != 0 && indexComponent(row.key(), current.indexPosition) != current.indexValue)
            continue;
        if (!current.positiveColumn.isEmpty()) {
            const SnmpValue sibling = mPositive.value(row.key());
            if (!sibling.hasNumber() || !(sibling.toNumber() > 0))
                continue;
        }
        if (!row.value().hasNumber())
            continue;
        const double load = current.scaled(row.value().toNumber());
        if (!(load >= 0.0 && load <= 100.0))
            continue;
        loads.push_back(load);
        labels << mLabelTexts.value(row.key()).trimmed();
    }
    if (loads.empty()) {
        nextSource();
        return;
    }
    takeLoad(loads, labels);
}

void ProfileDevice::finishScalars()
{
    const LoadSource &current = *source();
    mPhase = Phase::Idle;
    const SnmpValue value = mAnswered.value(current.oid);
    bool allZero = !current.zeroGuard.isEmpty();
    for (const QString &guard : current.zeroGuard) {
        const SnmpValue guarded = mAnswered.value(guard);
        allZero = allZero && guarded.hasNumber() && guarded.toNumber() == 0.0;
    }
    const double load = current.scaled(value.toNumber());
    if (allZero || !value.hasNumber() || !(load >= 0.0 && load <= 100.0)) {
        nextSource();
        return;
    }
    takeLoad({load}, {});
}

void ProfileDevice::finishCounters()
{
    const LoadSource &current = *source();
    mPhase = Phase::Idle;
    const QStringList counters = current.busyCounters + current.idleCounters;
    bool known = true;
    for (const QString &oid : counters) {
        if (!mAnswered.value(oid).hasNumber()) {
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
            double step = now - mPreviousCounters.value(oid, now);
            if (step < 0.0)
                step += kCounterWrap;
            mPreviousCounters.insert(oid, now);
            sum += step;
        }
        return sum;
    };
    const double busy = counted(current.busyCounters);
    const double idle = counted(current.idleCounters);
    // This source stays chosen: the first reading only sets the counters.
    mChosen = mSource;
    if (!known || busy + idle <= 0.0) {
        setLoad(-1);
        return;
    }
    takeLoad({100.0 * busy / (busy + idle)}, {});
}

void ProfileDevice::takeLoad(const std::vector<double> &loads, const QStringList &labels)
{
    mChosen = mSource;
    double sum = 0.0;
    double highest = 0.0;
    mRowLoads.clear();
    for (const double load : loads) {
        sum += load;
        highest = std::max(highest, load);
        if (source()->kind == LoadSource::Kind::Column)
            mRowLoads.push_back(roundToShort(load));
    }
    mLabels = labels;
    mMaxLoad = roundToShort(highest);
    setLoad(roundToShort(sum / double(loads.size())));
}

void ProfileDevice::noLoad()
{
    mPhase = Phase::Idle;
    mChosen = 0;
    mRowLoads.clear();
    mLabels.clear();
    mMaxLoad = -1;
    setLoad(-1);
}

void ProfileDevice::failureStep()
{
    mPhase = Phase::Idle;
    std::fill(mRowLoads.begin(), mRowLoads.end(), qint16(-1));
    mMaxLoad = -1;
    StoredLoadDevice::failureStep();
}
