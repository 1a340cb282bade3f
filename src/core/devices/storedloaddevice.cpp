/*
 * Keeps a device's load in mLoad (-1 while unknown) with optional per-row loads and labels. It is
 * the ProfileLoadReader's Host: it sends the reader's gets and bulks and turns its results into
 * the stored load. Subclasses install a reader with useProfile or useFamilyFallback, start it with
 * readProfileSources, and pass answers on through takeProfileAnswer, handleMissingObject and
 * handleBulkAnswer. Every change goes through setLoad.
 */
#include "core/devices/storedloaddevice.h"

#include "core/devices/netdevices.h"

#include <algorithm>
#include <limits>
#include <numeric>

StoredLoadDevice::StoredLoadDevice(NetDevices &collection)
    : NetDevice(collection)
{
}

StoredLoadDevice::~StoredLoadDevice() = default;

qint16 StoredLoadDevice::CurrentLoad() const
{
    // mLoad is a qint32; for example, 40000 reads as 32767.
    return qint16(std::clamp<qint32>(mLoad, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()));
}

qint16 StoredLoadDevice::Processors() const
{
    // Without rows the device counts as one processor.
    return mRowLoads.empty() ? qint16(1)
                             : qint16(std::min<size_t>(mRowLoads.size(), std::numeric_limits<qint16>::max()));
}

qint16 StoredLoadDevice::ProcessorLoad(qint16 &processor) const
{
    if (mRowLoads.empty())
        return NetDevice::ProcessorLoad(processor);
    // The clamped index is written back so the caller learns which row answered; for example, 0
    // becomes 1, and 9 becomes 4 with four rows.
    processor = std::clamp<qint16>(processor, 1, Processors());
    return mRowLoads.at(size_t(processor - 1));
}

QString StoredLoadDevice::ProcessorLabel(qint16 processor) const
{
    // A missing or empty row label falls back to NetDevice's label.
    if (processor >= 1 && processor <= mLabels.size() && !mLabels.at(processor - 1).isEmpty())
        return mLabels.at(processor - 1);
    return NetDevice::ProcessorLabel(processor);
}

qint16 StoredLoadDevice::MaxProcessorLoad() const
{
    if (mRowLoads.empty())
        return CurrentLoad();
    // mRowLoads is nonempty here, so dereferencing max_element is valid.
    return *std::max_element(mRowLoads.cbegin(), mRowLoads.cend());
}

void StoredLoadDevice::failureStep()
{
    // forget drops every pending get, so late answers of the failed poll are not claimed.
    if (mReader)
        mReader->forget();
    // The row count is kept, so Processors is unchanged while every row reads -1.
    std::fill(mRowLoads.begin(), mRowLoads.end(), qint16(-1));
    setLoad(-1);
}

void StoredLoadDevice::setLoad(qint32 load)
{
    // An unchanged load neither feeds the daily maximum nor marks the row changed.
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

void StoredLoadDevice::setRowLoads(const std::vector<double> &loads, const QStringList &labels)
{
    if (loads.empty()) {
        clearRows();
        setLoad(-1);
        return;
    }
    double sum = 0.0;
    mRowLoads.clear();
    for (const double load : loads) {
        sum += load;
        // Rows are rounded one by one, but the mean uses the unrounded sum; for example, 10.4 and
        // 20.4 give rows 10 and 20 and a mean of 15.4 before rounding.
        mRowLoads.push_back(roundToShort(load));
    }
    mLabels = labels;
    setLoad(roundToShort(sum / double(loads.size())));
}

void StoredLoadDevice::clearRows()
{
    mRowLoads.clear();
    mLabels.clear();
}

void StoredLoadDevice::useProfileSources(DeviceProfilePtr profile, std::vector<size_t> sources)
{
    ProfileLoadReader::Host &host = *this;
    mReader = std::make_unique<ProfileLoadReader>(host, std::move(profile), std::move(sources));
}

void StoredLoadDevice::useProfile(DeviceProfilePtr profile, bool startsAtFirst)
{
    // iota fills 0..n-1, so every source is tried in profile order; a null profile gives none.
    std::vector<size_t> sources(profile ? profile->sources.size() : 0);
    std::iota(sources.begin(), sources.end(), size_t(0));
    useProfileSources(std::move(profile), std::move(sources));
    mReader->setStartsAtFirst(startsAtFirst);
}

void StoredLoadDevice::useFamilyFallback(const QString &designObject)
{
    DeviceProfilePtr profile = collection().deviceProfiles().family(DeviceType());
    std::vector<size_t> later;
    if (profile) {
        for (size_t i = 0; i < profile->sources.size(); ++i) {
            const LoadSource &source = profile->sources.at(i);
            // Every source except a scalar reading designObject is kept, so the device's own
            // object is not asked twice.
            if (source.kind != LoadSource::Kind::Scalar || source.oid != designObject)
                later.push_back(i);
        }
    }
    useProfileSources(std::move(profile), std::move(later));
}

bool StoredLoadDevice::readProfileSources()
{
    // False tells the caller to read its own object instead.
    if (!mReader || !mReader->hasSources())
        return false;
    mReader->start();
    return true;
}

bool StoredLoadDevice::takeProfileAnswer(const QString &oid, const SnmpValue &value)
{
    return mReader && mReader->takeAnswer(oid, value);
}

bool StoredLoadDevice::handleMissingObject(const QString &oid)
{
    return mReader && mReader->takeMissing(oid);
}

void StoredLoadDevice::handleBulkAnswer(const QList<SnmpControl::VarBind> &bindings)
{
    if (mReader)
        mReader->takeBulk(bindings);
}

bool StoredLoadDevice::readerInvalidAnswer(const QString &oid, const SnmpValue &value)
{
    invalidAnswer(oid, value, ValidLoadText);
    return true;
}

void StoredLoadDevice::sendReaderGet(const QString &oid)
{
    sendGet(oid);
}

void StoredLoadDevice::sendReaderBulk(const QString &oid, int maxRepetitions)
{
    sendGetBulk(oid, maxRepetitions);
}

void StoredLoadDevice::readerLoad(const ProfileLoadReader::Reading &reading)
{
    if (reading.rows) {
        setRowLoads(reading.loads, reading.labels);
        return;
    }
    // A single load drops stale rows so Processors returns 1 again.
    clearRows();
    setLoad(roundToShort(reading.loads.front()));
}

void StoredLoadDevice::readerCounting()
{
    clearRows();
    // Until the second counters reading the load is unknown.
    setLoad(-1);
}

void StoredLoadDevice::readerNothing()
{
    clearRows();
    setLoad(-1);
}
