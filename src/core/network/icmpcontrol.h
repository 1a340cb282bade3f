#pragma once

#include <QObject>
#include <QString>

#include "core/network/icmpreply.h"

#include <functional>
#include <memory>

// ICMP echo for every device, and name resolution for the add-device dialog.
//
// One socket serves all requests; replies are matched by identifier, sequence
// and source address. Each Ping raises exactly one Reply. With Async false,
// Ping blocks (local event loop) until the answer or the time-out and leaves
// LostCount behind. Ping, ResolveAddress and CancelAll are virtual so tests of
// device logic can put a fake in place.
class IcmpControl : public QObject
{
    Q_OBJECT

public:
    explicit IcmpControl(QObject *parent = nullptr);
    ~IcmpControl() override;

    bool Async() const { return mAsync; }
    void setAsync(bool async) { mAsync = async; }
    QString RequestTag() const { return mRequestTag; }
    void setRequestTag(const QString &tag) { mRequestTag = tag; }
    // Time to wait for an echo reply, in milliseconds.
    int Timeout() const { return mTimeout; }
    void setTimeout(int milliseconds) { mTimeout = milliseconds; }

    // After a blocking Ping: echoes left unanswered; 0 means the host answered.
    int LostCount() const { return mLostCount; }
    // "OK" when answered, else the reason in words. Read inside a Reply handler.
    QString ReplyStatus() const { return mReplyStatus; }

    // Why no echo can be sent (no ICMP socket could be opened, and what to
    // change so that one can), or empty when the socket is open or not yet tried.
    QString SocketError() const;

    virtual void Ping(const QString &host);
    // Dotted address for a host name or address; empty when it cannot be resolved.
    virtual QString ResolveAddress(const QString &host);
    // The same without blocking: `done` gets the dotted address (empty when the
    // name cannot be resolved) from the event loop, never from inside this
    // call. Returns an id for CancelResolve. After a cancel, or once `context`
    // is gone, `done` is not called.
    virtual int ResolveAddressAsync(const QString &host, QObject *context,
                                    std::function<void(const QString &address)> done);
    virtual void CancelResolve(int id);
    virtual void CancelAll();
    virtual int PendingRequests() const;
    // Echoes made with RequestTag `tag` still waiting for their outcome.
    virtual int PendingRequestsFor(const QString &tag) const;
    // Echoes made and not sent yet.
    int QueuedRequests() const;

Q_SIGNALS:
    // failed: non-zero when there was no answer.
    void Reply(const QString &host, qint32 milliseconds, int failed, const QString &tag);

protected:
    // Sets ReplyStatus (and LostCount for a blocking call) and raises Reply.
    void deliverReply(const QString &host, qint32 milliseconds, bool failed, const QString &tag,
                      const QString &status);

private:
    class Engine;

    bool mAsync = true;
    QString mRequestTag;
    int mTimeout = 2000;
    int mLostCount = 0;
    QString mReplyStatus;
    std::unique_ptr<Engine> mEngine;
};
