#pragma once

#include "core/devices/columnwalk.h"
#include "core/devices/deviceprofile.h"
#include "core/devices/storedloaddevice.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <vector>

// A device read through a device profile rather than one of the design's
// families (DeviceType DEVICETYPE_PROFILE; the profile's name is stored with
// the row). It follows the router pattern: a stored load, -1 while unknown,
// and a failed answer makes it unknown.
//
// Each poll tries the profile's load sources in order, starting with the one
// that gave the last load, until one gives a load; a source whose objects the
// agent does not have, or whose rows the filters leave empty, hands over to
// the next. When none gives one the load is unknown. Columns are walked with
// GetBulk; every kept row is a processor (ProcessorLoad, ProcessorLabel), the
// load is their mean and MaxProcessorLoad their highest. Counters give a load
// from the second poll on: the busy share of the counted time in between,
// each counter wrapping at 2^32.
//
// A device without a profile (one that answers SNMP but matches none) is
// monitored with its load unknown.
class ProfileDevice : public StoredLoadDevice
{
    Q_OBJECT

public:
    // `profile` may be null; `profileName` is kept either way (a profile
    // that is missing now may be installed later).
    ProfileDevice(NetDevices &collection, DeviceProfilePtr profile, const QString &profileName);

    qint32 DeviceType() const override { return DEVICETYPE_PROFILE; }
    QString DeviceProfileName() const override { return mProfileName; }
    qint16 Processors() const override;
    // Load of processor `processor` (1 to Processors, limited and written back).
    qint16 ProcessorLoad(qint16 &processor) const override;
    QString ProcessorLabel(qint16 processor) const override;
    // The highest processor load of the last reading; -1 while unknown.
    qint16 MaxProcessorLoad() const { return mMaxLoad; }

protected:
    void sendLoadRequests() override;
    bool handleLoadAnswer(const QString &oid, const SnmpValue &value) override;
    bool handleMissingObject(const QString &oid) override;
    void handleBulkAnswer(const QList<SnmpControl::VarBind> &bindings) override;
    void failureStep() override;

private:
    enum class Phase { Idle, Values, Positive, Labels, Scalars };

    const LoadSource *source() const;
    void startSource(size_t index);
    void nextSource();
    void walk(const QString &column);
    void columnEnded();
    void finishColumn();
    void finishScalars();
    void finishCounters();
    void takeLoad(const std::vector<double> &loads, const QStringList &labels);
    void noLoad();

    DeviceProfilePtr mProfile;
    QString mProfileName;
    Phase mPhase = Phase::Idle;
    size_t mSource = 0;
    // The source that gave the last load (the first tried on the next poll).
    size_t mChosen = 0;
    // The column being walked, and the rows of the columns walked, by index.
    ColumnWalk mWalk;
    QMap<QString, SnmpValue> mValues;
    QMap<QString, SnmpValue> mPositive;
    QHash<QString, QString> mLabelTexts;
    // Scalars and counters: the objects still awaited and those answered.
    QSet<QString> mAwaited;
    QHash<QString, SnmpValue> mAnswered;
    // Counters: the raw values of the previous reading.
    QHash<QString, double> mPreviousCounters;

    std::vector<qint16> mRowLoads;
    QStringList mLabels;
    qint16 mMaxLoad = -1;
};
