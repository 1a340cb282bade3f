#pragma once

#include "core/devices/columnwalk.h"
#include "core/devices/deviceprofile.h"
#include "core/network/snmpcontrol.h"
#include "core/network/snmpvalue.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <vector>

// Reads a processor load through load sources of a device profile: all of
// them for a device read by profile, the ones after the design's object for
// a device of one of the design's families whose object gives nothing. The
// device sends the requests the reader asks its Host for, hands every answer
// to the reader (take*), and hears from the Host calls what the sources gave.
//
// A read starts with the source that gave the last load (or, where the
// device asks for it, always with the first) and goes on to the next while a source gives nothing: its objects are missing, the filters
// leave none of its rows, its value is no load from 0 to 100, or all its
// guard objects read 0. After the last source the ones before the starting
// source get their turn; when none gives a load the Host hears so. Columns
// are walked with GetBulk; each kept row is a processor. Counters give a load
// from their second reading on: the busy share of the time counted in
// between, each counter wrapping at 2^32.
class ProfileLoadReader
{
public:
    struct Reading
    {
        // One load per processor row of a column, else the one load.
        std::vector<double> loads;
        // Per row, empty where the source reads no label.
        QStringList labels;
        bool rows = false;
    };

    class Host
    {
    public:
        virtual void sendReaderGet(const QString &oid) = 0;
        virtual void sendReaderBulk(const QString &oid, int maxRepetitions) = 0;
        // A source gave a load.
        virtual void readerLoad(const Reading &reading) = 0;
        // Counters were read for the first time: no load until the next read.
        virtual void readerCounting() = 0;
        // No source gave a load.
        virtual void readerNothing() = 0;
        // A scalar answered `value`, which is no load: true when the device
        // takes that for a failed answer (the read ends), false to try the
        // next source.
        virtual bool readerInvalidAnswer(const QString &oid, const SnmpValue &value) = 0;

    protected:
        ~Host() = default;
    };

    // `sources`: indexes into the profile's sources, in the order tried.
    ProfileLoadReader(Host &host, DeviceProfilePtr profile, std::vector<size_t> sources);

    const DeviceProfilePtr &profile() const { return mProfile; }
    bool hasSources() const { return !mSources.empty(); }
    // Every read starts with the first source rather than the last good one.
    void setStartsAtFirst(bool first) { mStartsAtFirst = first; }
    // Starts a read; a read still under way is given up.
    void start();
    // Gives up the read under way; answers still due to it are taken and dropped.
    void stop();
    // Gives up the read under way and every answer still due (a failed answer).
    void forget();

    // The answers of the device; each is false when the reader does not wait for it.
    bool takeAnswer(const QString &oid, const SnmpValue &value);
    bool takeMissing(const QString &oid);
    bool takeBulk(const QList<SnmpControl::VarBind> &bindings);

private:
    enum class Phase { Idle, Values, Positive, Labels, Scalars };

    const LoadSource &source() const;
    void startSource(size_t position);
    void nextSource();
    void walk(const QString &column);
    void columnEnded();
    void finishColumn();
    void finishScalars();
    void finishCounters();
    void took(Reading reading);
    void nothing();

    Host &mHost;
    DeviceProfilePtr mProfile;
    std::vector<size_t> mSources;
    Phase mPhase = Phase::Idle;
    // Positions in mSources: the source being read, the one that gave the
    // last load (the first tried on the next read) and the one read first.
    size_t mAt = 0;
    size_t mChosen = 0;
    size_t mFirst = 0;
    bool mStartsAtFirst = false;
    // The column being walked, and the rows of the columns walked, by index.
    ColumnWalk mWalk;
    QMap<QString, SnmpValue> mValues;
    QMap<QString, SnmpValue> mPositive;
    QHash<QString, QString> mLabelTexts;
    // Scalars and counters: the objects still awaited and those answered.
    QSet<QString> mAwaited;
    // The gets sent and not answered yet, of this read or an earlier one.
    QSet<QString> mSent;
    QHash<QString, SnmpValue> mAnswered;
    // Counters: the raw values of the previous reading.
    QHash<QString, double> mPreviousCounters;
};
