#pragma once

#include "core/devices/columnwalk.h"
#include "core/devices/netdevice.h"

#include <QStringList>

#include <vector>

// Hosts that serve the HOST-RESOURCES-MIB processor table. Every poll walks
// the hrProcessorLoad column one get-next at a time, keeps the load of each
// processor and reports their average. The generic "Windows NT" vendor name is
// turned into the release that sysDescr names.
//
// A poll that comes while a walk still waits for an answer (a slow host, a
// refresh by the user) starts a new walk that supersedes the old one: the
// answers still due to the old walk are dropped, so the two never mix. The
// walk ends at the first object outside the column or at the end of the
// agent's objects, or after MaxProcessors rows: every processor the host
// reports counts, but a column that never ends is not walked for ever. A
// load that is no number from 0 to 100 is a failed answer and ends the walk too.
class WindowsServer : public NetDevice
{
    Q_OBJECT

public:
    static const QString ProcessorLoadColumn;
    // Rows beyond MaxProcessors (a column that never ends) are not asked
    // for, and neither the count nor the average goes beyond them.
    static constexpr qint16 MaxProcessors = qint16(ColumnWalk::MaxRows);

    explicit WindowsServer(NetDevices &collection);

    qint32 DeviceType() const override { return DEVICETYPE_WINDOWS_SERVER; }
    bool Active() const override;
    qint16 Processors() const override { return mProcessors; }
    // Average over the known loads of processors 1 to Processors, -1 when
    // none is known.
    qint16 CurrentLoad() const override;
    // The argument is limited to 0 to MaxProcessors and written back.
    qint16 ProcessorLoad(qint16 &processor) const override;
    void Load(const QSqlRecord &record) override;

protected:
    void sendLoadRequests() override;
    bool handleLoadAnswer(const QString &oid, const SnmpValue &value) override;
    void handleUnmatchedAnswer() override;
    void failureStep() override;
    bool awaitsAnswer(const QString &oid, bool requested) override;
    bool walkEndsAt(const QString &oid) const override;
    bool wholeUptimeSeconds() const override { return true; }
    bool maximumTakesTies() const override { return false; }
    std::optional<qint16> rowProcessors() const override { return mProcessors; }
    void setSysDescription(const QString &description) override;

private:
    static constexpr qsizetype MaxSupersededRequests = 8;

    void setProcessorLoad(qint32 processor, qint32 load);
    void sendWalkRequest(const QString &oid);

    // Entry 0 stands for no processor (always -1); entry n is processor n.
    std::vector<qint32> mProcessorLoads = std::vector<qint32>(1, -1);
    qint16 mProcessors = 0;
    qint32 mWalkCount = 0;
    // The get-next the current walk waits for (empty when none), and those of
    // superseded walks whose answers are still due.
    QString mWalkRequest;
    QStringList mSupersededRequests;
};
