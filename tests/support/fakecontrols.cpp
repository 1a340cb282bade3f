#include "fakecontrols.h"

#include <QStringList>

void FakeSnmpControl::record(SnmpRequest::Kind kind, const QString &host)
{
    const SnmpRequest request{kind, host, OID(), Community(), RequestTag(), Value()};
    requests.append(request);
    sent.append(request);
}

void FakeSnmpControl::answer(qsizetype index, const QString &oid, const QString &value, const QString &status)
{
    const SnmpRequest request = requests.takeAt(index);
    deliverReply(request.host, oid, status == u"OK" ? ReplyCodeOK : 2, value, request.tag, status);
}

void FakeSnmpControl::answerTag(const QString &tag, const QString &oid, const QString &value, const QString &status)
{
    deliverReply(QStringLiteral("127.0.0.1"), oid, status == u"OK" ? ReplyCodeOK : 2, value, tag, status);
}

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
    const QStringList left = a.split(u'.', Qt::SkipEmptyParts);
    const QStringList right = b.split(u'.', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < std::min(left.size(), right.size()); ++i) {
        const qulonglong l = left.at(i).toULongLong();
        const qulonglong r = right.at(i).toULongLong();
        if (l != r)
            return l < r;
    }
    return left.size() < right.size();
}

int FakeSnmpControl::serve(QMap<QString, QString> &mib, int limit)
{
    int answers = 0;
    while (!requests.isEmpty() && answers < limit) {
        const SnmpRequest request = requests.first();
        ++answers;
        switch (request.kind) {
        case SnmpRequest::Get:
            if (mib.contains(request.oid))
                answer(0, request.oid, mib.value(request.oid));
            else
                answer(0, request.oid, QString(), QStringLiteral("No Such Object available on this agent at this OID"));
            break;
        case SnmpRequest::GetNext: {
            QString next;
            for (auto it = mib.cbegin(); it != mib.cend(); ++it) {
                if (oidLess(request.oid, it.key()) && (next.isEmpty() || oidLess(it.key(), next)))
                    next = it.key();
            }
            if (next.isEmpty())
                answer(0, request.oid, QString(), QStringLiteral("No more variables left in this MIB View"));
            else
                answer(0, next, mib.value(next));
            break;
        }
        case SnmpRequest::Set:
            mib.insert(request.oid, request.value);
            answer(0, request.oid, request.value);
            break;
        }
    }
    return answers;
}

void FakeIcmpControl::answer(qsizetype index, qint32 ms, const QString &status)
{
    const PingRequest request = requests.takeAt(index);
    deliverReply(request.host, ms, status != u"OK", request.tag, status);
}

void FakeIcmpControl::answerAll(qint32 ms, const QString &status)
{
    while (!requests.isEmpty())
        answer(0, ms, status);
}
