/*
 * Reads several columns of one SNMP table from one agent at once and gathers their rows by table
 * index. Start() creates one Walk per column and sends each column's first request. Every reply
 * comes back through onBulkReply(), which uses the request tag to find its walk. The reply either
 * adds rows and sends the next request, or ends that column through walkDone(). When every walk is
 * done, finish() merges the indices and emits Finished(). A failure emits Failed(). Cancel() and
 * mGeneration drop the answers of a superseded job.
 */
#include "core/mibtables/mibtablewalker.h"

#include <QTimer>

#include <algorithm>
#include <atomic>

namespace {

constexpr int BulkRepetitions = 25;
constexpr int EndOfMibViewType = 130;

quint64 nextWalkerId()
{
    // Each walker takes a distinct id from this process-wide counter, so walkers on one shared
    // SnmpControl never take each other's replies.
    static std::atomic<quint64> counter {0};
    return ++counter;
}

} // namespace

// One column being read.
struct MibTableWalker::Walk {
    int column = 0;
    const MibObjects::MibObject *asked = nullptr;
    const MibObjects::MibObject *object = nullptr; // asked, or its stand-in
    QString prefix; // column identifier and a dot
    QString next;
    bool done = false;
    bool triedStandIn = false;
    int count = 0;
    QStringList order;
    QHash<QString, Cell> rows;
};

MibTableWalker::MibTableWalker(SnmpControl &snmp, QObject *parent)
    : QObject(parent)
    , mSnmp(&snmp)
    , mWalkerId(nextWalkerId())
{
    connect(&snmp, &SnmpControl::BulkReply, this, &MibTableWalker::onBulkReply);
}

MibTableWalker::~MibTableWalker() = default;

bool MibTableWalker::indexLess(const QString &a, const QString &b)
{
    return SnmpControl::compareOids(a, b) < 0;
}

void MibTableWalker::Start(const QList<const MibObjects::MibObject *> &objects)
{
    // Raising the generation first means any answer still outstanding for the previous job no
    // longer matches a tag and is dropped.
    Cancel();
    QString refusal;
    if (objects.isEmpty()) {
        refusal = QStringLiteral("No columns to read");
    } else if (mAccess.isV3() && mSnmp) {
        QString problem;
        if (!mAccess.apply(*mSnmp, mDefaultVersion, mCredentials, &problem))
            refusal = mHostAddress + QStringLiteral(" cannot be queried over SNMPv3: ") + problem;
    }
    if (!refusal.isEmpty()) {
        const quint64 generation = mGeneration;
        // The refusal is emitted from the event loop, so the caller has returned before Failed()
        // arrives. The captured generation drops it if a newer Start() or Cancel() came in
        // between.
        QTimer::singleShot(0, this, [this, generation, refusal] {
            if (generation == mGeneration)
                Q_EMIT Failed(refusal);
        });
        return;
    }
    for (qsizetype c = 0; c < objects.size(); ++c) {
        auto walk = std::make_unique<Walk>();
        walk->column = int(c);
        walk->asked = objects[c];
        mWalks.push_back(std::move(walk));
    }
    // Every walk exists before the first request goes out: an answer may come
    // back at once (a refused host).
    const quint64 generation = mGeneration;
    // A reply that arrives synchronously can finish or fail the whole job, and Cancel() then
    // clears mWalks. The generation check stops the loop before it indexes the emptied vector.
    for (qsizetype c = 0; c < objects.size() && generation == mGeneration; ++c)
        startWalk(*mWalks[size_t(c)], objects[c]);
}

void MibTableWalker::Cancel()
{
    ++mGeneration;
    mWalks.clear();
}

void MibTableWalker::startWalk(Walk &walk, const MibObjects::MibObject *object)
{
    walk.object = object;
    walk.prefix = object->Oid() + QLatin1Char('.');
    walk.next = object->Oid();
    walk.done = false;
    walk.count = 0;
    walk.order.clear();
    walk.rows.clear();
    sendNext(walk);
}

QString MibTableWalker::tagOf(const Walk &walk) const
{
    // The tag has the form "MIB:<walker id>:<generation>:<column>", for example "MIB:3:7:1".
    // onBulkReply() splits it back into these four parts.
    return QStringLiteral("MIB:%1:%2:%3").arg(mWalkerId).arg(mGeneration).arg(walk.column);
}

void MibTableWalker::sendNext(Walk &walk)
{
    if (!mSnmp) {
        fail(QStringLiteral("The network layer is closed"));
        return;
    }
    int repetitions = BulkRepetitions;
    // Near the limit only the rows still missing are asked for. With a limit of 30 and 25 rows
    // read, min(25, 5) gives 5. The value is never below 1.
    if (mRowLimit > 0)
        repetitions = std::max(1, std::min(repetitions, mRowLimit - walk.count));
    // The request pattern of a shared control: every property anew before the call.
    QString problem;
    if (!mAccess.apply(*mSnmp, mDefaultVersion, mCredentials, &problem)) {
        fail(mHostAddress + QStringLiteral(" cannot be queried over SNMPv3: ") + problem);
        return;
    }
    mSnmp->setRequestTag(tagOf(walk));
    mSnmp->setOID(walk.next);
    mSnmp->setCommunity(mCommunity);
    mSnmp->GetBulk(mHostAddress, repetitions);
}

void MibTableWalker::onBulkReply(const QString &, const QString &tag, int code, const QString &status,
                                 const QList<SnmpControl::VarBind> &bindings)
{
    const QStringList parts = tag.split(QLatin1Char(':'));
    // Replies to other users of the control, to other walkers, or to an older generation are
    // ignored.
    if (parts.size() != 4 || parts[0] != QLatin1String("MIB") || parts[1].toULongLong() != mWalkerId
        || parts[2].toULongLong() != mGeneration)
        return;
    const int column = parts[3].toInt();
    // An out-of-range column or a walk that is already done ignores the reply, so a duplicate
    // answer cannot restart it.
    if (column < 0 || size_t(column) >= mWalks.size() || mWalks[size_t(column)]->done)
        return;
    Walk &walk = *mWalks[size_t(column)];

    if (code != SnmpControl::ReplyCodeOK) {
        // Over v1 the end of the agent's objects comes back as noSuchName.
        if (code == SnmpControl::ReplyCodeNoSuchName && mSnmp && !mAccess.isV3()
            && mSnmp->SnmpVersion() == SnmpControl::Version::V1) {
            walkDone(walk);
            return;
        }
        QString why = status;
        if (code == SnmpControl::ReplyCodeTimeout)
            why += QStringLiteral(" (the device is down, or it does not accept the community string)");
        fail(QStringLiteral("Cannot read %1 from %2: %3").arg(walk.object->Name(), mHostAddress, why));
        return;
    }
    bool end = bindings.isEmpty();
    for (const SnmpControl::VarBind &b : bindings) {
        // The column ends at the end-of-view type, at an OID outside the column, or at an OID not
        // past the last one. The last check keeps an agent that repeats or goes backwards from
        // looping forever.
        if (b.type == EndOfMibViewType || !b.oid.startsWith(walk.prefix)
            || SnmpControl::compareOids(b.oid, walk.next) <= 0) {
            end = true;
            break;
        }
        const QString index = b.oid.mid(walk.prefix.size());
        Cell cell;
        cell.text = MibObjects::displayText(*walk.object, b, &cell.raw);
        // order keeps the index in first-seen order. A repeated index only overwrites its cell.
        if (!walk.rows.contains(index))
            walk.order.append(index);
        walk.rows.insert(index, cell);
        walk.next = b.oid;
        // The count is only incremented while a limit is set, because of the short-circuit.
        if (mRowLimit > 0 && ++walk.count >= mRowLimit) {
            end = true;
            break;
        }
    }
    if (end)
        walkDone(walk);
    else
        sendNext(walk);
}

void MibTableWalker::walkDone(Walk &walk)
{
    // triedStandIn is not reset by startWalk(), so an empty column is retried with
    // MibObjects::standIn at most once.
    if (walk.rows.isEmpty() && !walk.triedStandIn) {
        walk.triedStandIn = true;
        if (const MibObjects::MibObject *newer = MibObjects::standIn(*walk.object)) {
            startWalk(walk, newer);
            return;
        }
    }
    walk.done = true;
    if (std::all_of(mWalks.begin(), mWalks.end(), [](const auto &w) { return w->done; }))
        finish();
}

void MibTableWalker::finish()
{
    Result result;
    QStringList all;
    for (const auto &w : mWalks)
        all += w->order;
    // Indices from all columns are sorted in OID order and deduplicated. For example, "1.10",
    // "1.2", "1.2" becomes "1.2", "1.10".
    std::sort(all.begin(), all.end(), indexLess);
    all.erase(std::unique(all.begin(), all.end()), all.end());
    result.indices = all;
    for (const auto &w : mWalks) {
        Column column;
        column.read = w->object;
        column.object = w->asked;
        // The rows are moved out before Cancel() destroys the walks.
        column.rows = std::move(w->rows);
        result.columns.append(std::move(column));
    }
    // Cancel() comes before the emit, and nothing touches members afterwards. A handler may
    // therefore start a new job or delete the walker.
    Cancel();
    Q_EMIT Finished(result);
}

void MibTableWalker::fail(const QString &text)
{
    Cancel();
    Q_EMIT Failed(text);
}
