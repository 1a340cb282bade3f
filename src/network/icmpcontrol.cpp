#include "icmpcontrol.h"

// Placeholder until the socket engine lands: every echo is lost.
class IcmpControl::Engine
{
};

IcmpControl::IcmpControl(QObject *parent)
    : QObject(parent)
{
}

IcmpControl::~IcmpControl() = default;

void IcmpControl::Ping(const QString &host)
{
    deliverReply(host, 0, true, mRequestTag, QStringLiteral("Request timed out"));
}

QString IcmpControl::ResolveAddress(const QString &host)
{
    return host;
}

void IcmpControl::CancelAll()
{
}

int IcmpControl::PendingRequests() const
{
    return 0;
}

void IcmpControl::deliverReply(const QString &host, qint32 milliseconds, bool failed, const QString &tag,
                               const QString &status)
{
    mReplyStatus = status;
    if (!mAsync)
        mLostCount = failed ? 1 : 0;
    Q_EMIT Reply(host, milliseconds, failed ? 1 : 0, tag);
}
