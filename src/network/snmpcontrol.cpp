/*
 * Get, GetNext and Set each answer at once through deliverReply with code 0, an empty value, the
 * status "Timeout" and the stored mOID and mRequestTag. Because nothing is ever left waiting,
 * PendingRequests always returns 0 and CancelAll has nothing to drop.
 */
#include "snmpcontrol.h"

// Placeholder until the Net-SNMP engine lands: every request times out at once.
class SnmpControl::Engine
{
};

SnmpControl::SnmpControl(QObject *parent)
    : QObject(parent)
{
}

SnmpControl::~SnmpControl() = default;

int SnmpControl::PendingRequests() const
{
    return 0;
}

void SnmpControl::Get(const QString &host)
{
    deliverReply(host, mOID, 0, {}, mRequestTag, QStringLiteral("Timeout"));
}

void SnmpControl::GetNext(const QString &host)
{
    Get(host);
}

void SnmpControl::Set(const QString &host)
{
    Get(host);
}

void SnmpControl::CancelAll()
{
}

void SnmpControl::deliverReply(const QString &host, const QString &oid, int replyCode, const QString &value,
                               const QString &tag, const QString &status)
{
    mReplyStatus = status;
    mReplyCode = replyCode;
    // In async mode mValue keeps whatever it held before; in sync mode a reply whose code is not
    // ReplyCodeOK empties it.
    if (!mAsync)
        mValue = replyCode == ReplyCodeOK ? value : QString();
    Q_EMIT Reply(host, oid, replyCode, value, tag, status);
}
