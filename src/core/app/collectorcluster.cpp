// Collector: its part among the collectors of one server database.
#include "core/app/collector.h"

#include "core/app/application.h"
#include "core/app/servicelog.h"
#include "core/cluster/clustermember.h"
#include "core/cluster/fencedwriter.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/settings/settings.h"
#include "core/storage/loadsample.h"
#include "core/storage/statsstore.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>

namespace {

// Lease terms; tests shorten the life so a hand-over takes seconds.
LeaseTerms leaseTerms()
{
    LeaseTerms terms;
    bool ok = false;
    const qint64 lifeMs = qEnvironmentVariableIntValue("MIRELANT_TEST_LEASE_MS", &ok);
    if (ok && lifeMs >= 300) {
        terms.lifeMs = lifeMs;
        terms.marginMs = lifeMs / 6;
    }
    return terms;
}

} // namespace

bool Collector::joinCluster(const QString &database, QString *error)
{
    QString why;
    mClusterStore = openStatsStore(database, QStringLiteral("mirelant-cluster"), &why);
    if (!mClusterStore) {
        *error = QStringLiteral("Cannot open the second connection to %1 that shares the devices out among the "
                                "collectors: %2")
                     .arg(database, why);
        return false;
    }
    const CollectorIdentity identity{QUuid::createUuid().toString(QUuid::WithoutBraces), QSysInfo::machineHostName(),
                                     Application::Version(), mOptions.group};
    mMember = std::make_unique<ClusterMember>(mClusterStore->database(), identity, leaseTerms());
    // A sample is one per device and slot; two polls of a device are at
    // least a poll interval apart, so half of it leaves room for jitter.
    const qint64 slotSeconds = std::max<qint64>(1, mApplication.Settings().PollInterval() / 2);
    mFencedWriter = std::make_unique<FencedWriter>(mMember->leases(), slotSeconds);
    connect(mMember.get(), &ClusterMember::databaseFailed, this, [this](const QString &reason) {
        tell(QStringLiteral("Lost the database that shares the devices out (%1): this collector polls its devices "
                            "until its leases run out, then stops polling until it can renew them.")
                 .arg(reason.simplified()));
    });
    connect(mMember.get(), &ClusterMember::databaseRestored, this,
            [] { tell(QStringLiteral("The database that shares the devices out is back; leases renewed.")); });

    NetDevices::PollShare share;
    share.mayPoll = [this](qint32 id) { return mMember->mayPoll(id) && mGroupDevices.contains(id); };
    share.writeSamples = [this](const QList<LoadSample> &samples, QString &error) {
        // After a loss the writes wait for a round that reopens the connection and renews the leases.
        if (mMember->databaseLost() && !mMember->round()) {
            error = mMember->lastError();
            return false;
        }
        FencedWriter::Outcome outcome;
        if (!mFencedWriter->appendSamples(samples, outcome)) {
            error = mFencedWriter->error();
            mMember->connectionFailed(error);
            return false;
        }
        // Another collector holds these devices now: its samples count, not
        // this one's. A duplicate was written already.
        mStaleSamples += outcome.stale;
        return true;
    };
    mApplication.NetDevices().setPollShare(std::move(share));
    readGroupDevices();
    mMember->start();
    return true;
}

void Collector::readGroupDevices()
{
    // The devices of this collector's group; a failed read keeps the last list.
    QSqlQuery query(mClusterStore->database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT NetDeviceID FROM NetDevices WHERE CollectorGroup = ?"));
    // A null text would bind as NULL, which no group equals.
    query.addBindValue(mOptions.group.isNull() ? QStringLiteral("") : mOptions.group);
    if (!query.exec())
        return;
    QSet<qint32> devices;
    while (query.next())
        devices.insert(query.value(0).toInt());
    mGroupDevices = std::move(devices);
}

int Collector::devicesHeld() const
{
    const NetDevices &devices = mApplication.NetDevices();
    if (!mMember)
        return devices.Count();
    int held = 0;
    for (const NetDevice *device : devices)
        held += mMember->mayPoll(device->ID()) && mGroupDevices.contains(device->ID()) ? 1 : 0;
    return held;
}

void Collector::reportToCluster(const CollectorCycle &cycle)
{
    if (!mMember)
        return;
    const NetDevices::PendingWrites pending = mApplication.NetDevices().pendingWrites();
    mMember->setFigures(cycle.devices, double(cycle.milliseconds) / 1000.0, pending.samples);
    readGroupDevices();
    if (mStaleSamples > mToldStaleSamples && mOptions.verbose) {
        ServiceLog::info(QStringLiteral("%1 load samples not written: their devices passed to another collector")
                             .arg(mStaleSamples - mToldStaleSamples),
                         stdout);
    }
    mToldStaleSamples = mStaleSamples;
}

void Collector::leaveCluster()
{
    if (!mMember)
        return;
    mApplication.NetDevices().setPollShare({});
    mMember->stop();
    mFencedWriter.reset();
    mMember.reset();
}
