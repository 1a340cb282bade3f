/*
 * Keeps an in-memory map of device states read from the shared database and updates it in two
 * ways. A periodic full read also reconnects after a loss. Notification-driven partial reads
 * handle the rest: each notification adds ids to mPending (or sets the full-read flag) and starts
 * a single-shot gather timer, and when the timer fires, readPending reads the collected devices in
 * one query. Every failure goes through failed(), which records the reason and emits
 * connectionLost once per loss. start() begins both paths.
 */
#include "core/cluster/liveview.h"

#include "core/cluster/fencedwriter.h"
#include "core/cluster/serverconnection.h"
#include "core/cluster/shardleases.h"
#include "core/storage/pgschema.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// Notifications that arrive within this time are read together.
constexpr int kGatherMs = 50;
// A full read every 10 s unless setRefreshMs changes it.
constexpr int kDefaultRefreshMs = 10000;

} // namespace

LiveView::LiveView(const QSqlDatabase &db, QObject *parent)
    : QObject(parent)
    , mDb(db)
{
    mRefresh.setInterval(kDefaultRefreshMs);
    connect(&mRefresh, &QTimer::timeout, this, &LiveView::refresh);
    // Single-shot: the first notification opens the 50 ms window, and later ones inside it only
    // add ids.
    mGather.setSingleShot(true);
    mGather.setInterval(kGatherMs);
    connect(&mGather, &QTimer::timeout, this, &LiveView::readPending);
}

LiveView::~LiveView()
{
    if (mDb.isOpen() && mDb.driver())
        mDb.driver()->unsubscribeFromNotification(QLatin1String(FencedWriter::SamplesChannel));
}

bool LiveView::start()
{
    mRefresh.start();
    // The timer starts even if subscribing or reading fails. The failure sets mLost, so the next
    // tick goes through the reopen path.
    return subscribe() && read(nullptr);
}

bool LiveView::subscribe()
{
    QSqlDriver *driver = mDb.driver();
    const QString channel = QLatin1String(FencedWriter::SamplesChannel);
    if (!driver || !driver->hasFeature(QSqlDriver::EventNotifications))
        return failed(QStringLiteral("This database cannot send notifications."));
    if (driver->subscribedToNotifications().contains(channel))
        return true;
    if (!driver->subscribeToNotification(channel))
        return failed(driver->lastError().text());
    // UniqueConnection keeps resubscribing on the same driver from delivering each notification
    // twice.
    connect(driver, &QSqlDriver::notification, this, &LiveView::notified, Qt::UniqueConnection);
    return true;
}

bool LiveView::failed(const QString &reason)
{
    // An empty reason is replaced so the lost signal always carries text. Repeated failures update
    // mError without signalling again.
    mError = reason.trimmed().isEmpty() ? QStringLiteral("The database did not answer.") : reason;
    if (!mLost) {
        mLost = true;
        Q_EMIT connectionLost(mError);
    }
    return false;
}

bool LiveView::refresh()
{
    // After a loss, the old subscription is dropped, the connection is reopened, then resubscribed
    // and read in full. mLost clears and connectionRestored fires only when all of these succeed;
    // otherwise the next tick tries again.
    if (mLost) {
        QString error;
        if (mDb.isOpen() && mDb.driver())
            mDb.driver()->unsubscribeFromNotification(QLatin1String(FencedWriter::SamplesChannel));
        if (!ServerConnection::reopen(mDb, error))
            return failed(error);
        if (!subscribe() || !read(nullptr))
            return false;
        mLost = false;
        Q_EMIT connectionRestored();
        return true;
    }
    return read(nullptr);
}

void LiveView::notified(const QString &name, QSqlDriver::NotificationSource source, const QVariant &payload)
{
    Q_UNUSED(source)
    if (name != QLatin1String(FencedWriter::SamplesChannel))
        return;
    const QString text = payload.toString();
    // "*" or an empty payload asks for a full read. An id that does not parse as an integer is
    // skipped.
    if (text == u"*" || text.isEmpty()) {
        mPendingAll = true;
    } else {
        for (const QStringView id : QStringView(text).split(QLatin1Char(','))) {
            bool ok = false;
            const qint32 value = id.toInt(&ok);
            if (ok)
                mPending.append(value);
        }
    }
    if (!mGather.isActive())
        mGather.start();
}

void LiveView::readPending()
{
    if (mPendingAll) {
        mPendingAll = false;
        // A full read covers every device, so the pending ids are dropped.
        mPending.clear();
        read(nullptr);
        return;
    }
    QList<qint32> devices;
    // Swapping empties mPending, so notifications that arrive during the read gather for the next
    // window. Sorting and removing duplicates read each id once: [17, 4, 17] becomes [4, 17].
    devices.swap(mPending);
    std::sort(devices.begin(), devices.end());
    devices.erase(std::unique(devices.begin(), devices.end()), devices.end());
    if (!devices.isEmpty())
        read(&devices);
}

bool LiveView::read(const QList<qint32> *only)
{
    QSqlQuery query(mDb);
    query.setForwardOnly(true);
    // The owner shows only while its lease has not expired on the server's clock. The left joins
    // keep devices with no lease or no sample, giving NULLs instead. Now's placeholder is bound
    // first, then the id array twice; a null array matches every device.
    query.prepare(
        QStringLiteral("SELECT d.NetDeviceID, d.CollectorGroup, CASE WHEN l.Expires > t.Now THEN l.Owner END, "
                       "s.DateTime, s.Load, s.Collector, "
                       "CAST(FLOOR(EXTRACT(EPOCH FROM (t.Now - s.DateTime)) * 1000) AS BIGINT) "
                       "FROM (SELECT ")
        + ServerTime::now()
        + QStringLiteral(" AS Now) t CROSS JOIN NetDevices d LEFT JOIN ShardLeases l "
                         "ON l.GroupName = d.CollectorGroup AND l.Shard = MOD(d.NetDeviceID, %1) "
                         "LEFT JOIN LatestSamples s ON s.NetDeviceID = d.NetDeviceID "
                         "WHERE CAST(? AS INTEGER[]) IS NULL OR d.NetDeviceID = ANY (CAST(? AS INTEGER[]))")
              .arg(PgSchema::ShardCount));
    mServerTime.bind(query);
    const QVariant ids = only ? QVariant(sqlArray(*only)) : QVariant(QMetaType(QMetaType::QString));
    query.addBindValue(ids);
    query.addBindValue(ids);
    if (!query.exec())
        return failed(query.lastError().text());
    QHash<qint32, DeviceLiveState> read;
    while (query.next()) {
        DeviceLiveState state;
        state.deviceId = query.value(0).toInt();
        state.group = query.value(1).toString();
        state.collector = query.value(2).toString();
        // A NULL sample time means the device was never sampled, so the defaults stay: an invalid
        // time, and -1 for both load and age.
        if (!query.value(3).isNull()) {
            state.lastSample = query.value(3).toDateTime();
            state.load = query.value(4).toInt();
            state.sampledBy = query.value(5).toString();
            state.ageMs = query.value(6).toLongLong();
        }
        read.insert(state.deviceId, state);
    }
    if (only) {
        // A requested id that is not returned is removed from the map. A full read replaces the
        // whole map and signals an empty list.
        for (const qint32 id : *only) {
            if (read.contains(id))
                mDevices.insert(id, read.value(id));
            else
                mDevices.remove(id); // deleted meanwhile
        }
        Q_EMIT devicesChanged(*only);
    } else {
        mDevices = read;
        Q_EMIT devicesChanged({});
    }
    return true;
}
