/*
 * Test-side SNMP and ICMP controls that queue each request instead of sending it, and turn the
 * answer a test chooses into the same reply signals a real control gives. Requests enter through
 * record (SNMP) or Ping and sit in `requests`, oldest first. They leave when answer,
 * answerEndOfView, timeOut or answerFrom removes one by index and calls deliverReply or emits
 * BulkReply. serve drains the queue through answerFrom against a map from OID to value, answering
 * requests that appear while it runs in the same loop.
 */
#include "fakecontrols.h"

#include <QStringList>

// Captures the control's current OID, community, tag, value, version and security at the moment of
// the call, so later changes to the control do not alter what the test sees; the copy goes both to
// the outstanding queue and to the permanent history.
void FakeSnmpControl::record(SnmpRequest::Kind kind, const QString &host)
{
    const SnmpRequest request{kind, host, OID(), Community(), RequestTag(), Value(), SnmpVersion(), Security()};
    requests.append(request);
    sent.append(request);
}

// The request is removed before the reply goes out, so later indices shift down by one; any status
// other than exactly "OK" is reported with a non-OK reply code.
void FakeSnmpControl::answer(qsizetype index, const QString &oid, const QString &value, const QString &status)
{
    const SnmpRequest request = requests.takeAt(index);
    deliverReply(request.host, oid, status == u"OK" ? ReplyCodeOK : 2, value, request.tag, status);
}

// Nothing is removed from the queue; the host is fixed to the loopback address and only the tag
// ties the reply to a request.
void FakeSnmpControl::answerTag(const QString &tag, const QString &oid, const QString &value, const QString &status)
{
    deliverReply(QStringLiteral("127.0.0.1"), oid, status == u"OK" ? ReplyCodeOK : 2, value, tag, status);
}

// An empty tag matches any tag; the first match in queue order wins.
qsizetype FakeSnmpControl::find(const QString &oid, const QString &tag) const
{
    for (qsizetype i = 0; i < requests.size(); ++i) {
        if (requests.at(i).oid == oid && (tag.isEmpty() || requests.at(i).tag == tag))
            return i;
    }
    return -1;
}

bool FakeSnmpControl::oidLess(const QString &a, const QString &b)
{
    return compareOids(a, b) < 0;
}

// The status text follows the code: noSuchName and noSuchObject get their own texts, every other
// code gets the endOfMibView text.
void FakeSnmpControl::answerEndOfView(qsizetype index, int code)
{
    const SnmpRequest request = requests.takeAt(index);
    deliverReply(request.host, request.oid, code, QString(), request.tag,
                 code == ReplyCodeNoSuchName     ? QStringLiteral("No such object on this agent (noSuchName)")
                 : code == ReplyCodeNoSuchObject ? QStringLiteral("No Such Object available on this agent at this OID")
                                                 : QStringLiteral("No more objects after this one (endOfMibView)"));
}

void FakeSnmpControl::timeOut(qsizetype index)
{
    const SnmpRequest request = requests.takeAt(index);
    deliverReply(request.host, request.oid, ReplyCodeTimeout, QString(), request.tag,
                 QStringLiteral("Timeout: no answer from %1 after 1 try").arg(request.host));
}

void FakeSnmpControl::answerFrom(QMap<QString, QString> &mib, qsizetype index)
{
    // Copied rather than taken, because each branch below removes the request itself through
    // answer, answerEndOfView or removeAt.
    const SnmpRequest request = requests.at(index);
    switch (request.kind) {
    case SnmpRequest::Get:
        if (mib.contains(request.oid))
            answer(index, request.oid, mib.value(request.oid));
        else if (missingAsNoSuchObject)
            answerEndOfView(index, ReplyCodeNoSuchObject);
        else
            answer(index, request.oid, QString(), QStringLiteral("No Such Object available on this agent at this OID"));
        break;
    case SnmpRequest::GetNext: {
        QString next;
        // Linear scan for the smallest key that oidLess orders after the requested OID; no such
        // key means the agent has nothing further.
        for (auto it = mib.cbegin(); it != mib.cend(); ++it) {
            if (oidLess(request.oid, it.key()) && (next.isEmpty() || oidLess(it.key(), next)))
                next = it.key();
        }
        if (next.isEmpty())
            answerEndOfView(index);
        else
            answer(index, next, mib.value(next));
        break;
    }
    case SnmpRequest::GetBulk: {
        // The objects after the requested one, in OID order, as many as asked.
        QList<VarBind> bindings;
        QString from = request.oid;
        // Each round steps on from the last OID returned; when nothing follows, one closing
        // binding for that last OID with an empty value ends the list early, and a maxRepetitions
        // of zero gives an empty list.
        while (bindings.size() < request.maxRepetitions) {
            QString next;
            for (auto it = mib.cbegin(); it != mib.cend(); ++it) {
                if (oidLess(from, it.key()) && (next.isEmpty() || oidLess(it.key(), next)))
                    next = it.key();
            }
            if (next.isEmpty()) {
                bindings.append({from, QString(), 130, {}});
                break;
            }
            bindings.append({next, mib.value(next), 66, {}});
            from = next;
        }
        // The bulk answer goes out as a single BulkReply with status OK rather than through
        // deliverReply, so the request is removed here directly.
        requests.removeAt(index);
        Q_EMIT BulkReply(request.host, request.tag, ReplyCodeOK, QStringLiteral("OK"), bindings);
        break;
    }
    case SnmpRequest::Set:
        // Writes into the caller's map, so later gets in the same serve see the new value.
        mib.insert(request.oid, request.value);
        answer(index, request.oid, request.value);
        break;
    }
}

int FakeSnmpControl::serve(QMap<QString, QString> &mib, int limit)
{
    int answers = 0;
    // Always answers the front request; the limit counts answers and stops a chain of replies that
    // keep causing new requests.
    while (!requests.isEmpty() && answers < limit) {
        ++answers;
        answerFrom(mib, 0);
    }
    return answers;
}

void FakeIcmpControl::answer(qsizetype index, qint32 ms, const QString &status)
{
    const PingRequest request = requests.takeAt(index);
    // Any status other than "OK" marks the ping as failed.
    deliverReply(request.host, ms, status != u"OK", request.tag, status);
}

void FakeIcmpControl::answerAll(qint32 ms, const QString &status)
{
    // The queue is checked afresh each round, so pings added during an answer are answered too,
    // with the same time and status.
    while (!requests.isEmpty())
        answer(0, ms, status);
}
