#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// What a device profile says about one kind of device: how to recognise it
// and where its processor load is read. Profiles are data (see
// DeviceProfileFile): an engineer adds a vendor in a text file.
//
// A profile matches a device by the prefix of its sysObjectID or by the
// presence of one object. Its load sources are tried in order until one
// gives a load:
// - a scalar: one object read with a get;
// - a column: a table column walked, rows kept by filters on their index
//   (one component equal to a value) or on a sibling column at the same
//   index (above 0), each row a processor;
// - counters: raw processor-time counters read on every poll; the load is
//   the busy share of the time that passed between two polls.
// Values are read by their leading number (texts such as "12 %" count), then
// scaled (divided, or taken from 100). The load is the mean of the rows; the
// maximum is kept beside it. A scalar may name guard objects: when they all
// read 0 (an agent that counts nothing) the load is unknown.
struct LoadSource
{
    enum class Kind { Scalar, Column, Counters };
    Kind kind = Kind::Scalar;
    // Scalar: the object; Column: the column, without a trailing dot.
    QString oid;
    // Column: keep rows whose index component at `indexPosition` (1 the
    // first, -1 the last) equals indexValue.
    int indexPosition = 0; // 0: no index filter
    QString indexValue;
    // Column: keep rows whose value in this column at the same index is above 0.
    QString positiveColumn;
    // Column: the processor's label at the same index (a description column
    // or entPhysicalName).
    QString labelColumn;
    double divisor = 1.0;
    bool hundredMinus = false;
    // Scalar: objects that, when all of them read 0, make the load unknown.
    QStringList zeroGuard;
    // Counters: busy and idle time counters (32-bit, wrapping).
    QStringList busyCounters;
    QStringList idleCounters;

    // The scaled figure of a raw value.
    double scaled(double raw) const { return hundredMinus ? 100.0 - raw / divisor : raw / divisor; }
};

struct DeviceProfile
{
    QString name;
    // The design's device family this profile stands for (DeviceType 1 to 6),
    // 0 for every other profile.
    int family = 0;
    QStringList sysObjectIDPrefixes;
    // Matches a device that answers this object (a get-next inside it).
    QString matchObject;
    std::vector<LoadSource> sources;
    // Where it was read: file and line.
    QString file;
    int line = 0;

    // Whether a device with this sysObjectID matches by prefix.
    bool matchesObjectID(const QString &sysObjectID) const;
    // Whether any source reads rows (processors worth a window of their own).
    bool hasRows() const;
};

using DeviceProfilePtr = std::shared_ptr<const DeviceProfile>;

// Reads profile files. A file holds one profile or a list of them (YAML):
//
//   name: FortiGate
//   match:
//     sysObjectID: [1.3.6.1.4.1.12356.101.1]
//     object: 1.3.6.1.4.1.12356.101.4.1.3
//   load:
//     - get: 1.3.6.1.4.1.12356.101.4.1.3.0      # fgSysCpuUsage.0
//     - walk: 1.3.6.1.4.1.1991.1.1.2.11.1.1.6   # a column
//       index: {position: -1, equals: 300}
//       above-zero: 1.3.6.1.4.1.2011.5.25.31.1.1.1.1.6
//       labels: entPhysicalName                 # or a column
//       divide: 100
//       hundred-minus: true
//       unknown-when-zero: [OID, ...]           # get only
//     - counters: {busy: [OID, ...], idle: [OID, ...]}
//
// A mistake is reported with the file, the line and the reason; the profile
// it is in is skipped and the others are kept.
namespace DeviceProfileFile {

struct Problem
{
    QString file;
    int line = 0;
    QString reason;
    // "file:line: reason"
    QString text() const;
};

struct Result
{
    std::vector<DeviceProfilePtr> profiles;
    std::vector<Problem> problems;
};

// Parses `text` as if read from `file`.
Result parse(const QByteArray &text, const QString &file);
// Reads and parses one file.
Result read(const QString &path);

// entPhysicalName: the label a `labels: entPhysicalName` source reads.
QString entPhysicalNameColumn();

} // namespace DeviceProfileFile
