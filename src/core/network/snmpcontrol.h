#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "core/network/snmpsecurity.h"
#include "core/network/snmpvalue.h"

#include <memory>

// SNMP requests for every device of the program: community-based (v1, v2c)
// or, with Security set, SNMPv3 with user-based security.
//
// Request pattern: set RequestTag, OID, Community or Security (and for Set:
// ValueType and Value) anew, then call Get, GetNext or Set with the host address. Many
// requests may be outstanding at once; each one gets exactly one Reply, also
// when it times out after its retries. With Async false the call blocks (a
// local event loop, no sleep) until the answer or the time-out and leaves the
// answered value in Value.
//
// Get, GetNext, Set and CancelAll are virtual so that tests of device logic can
// put a fake in place that answers from a table.
class SnmpControl : public QObject
{
    Q_OBJECT

public:
    // ReplyCode of a good answer (with a non-empty value).
    static constexpr int ReplyCodeOK = 31000;
    // Reply codes of failed requests. An error-status n in the agent's answer
    // gives ReplyCodeAgentError + n (noSuchName = 31102, readOnly = 31104,
    // notWritable = 31117, authorizationError = 31116 ...); the SNMPv2
    // exceptions give ReplyCodeNoSuchObject, ReplyCodeNoSuchInstance and
    // ReplyCodeEndOfMibView. An error-status beyond the agent error codes
    // (or below 1) gives ReplyCodeLastAgentError.
    static constexpr int ReplyCodeTimeout = 31001;
    static constexpr int ReplyCodeBadHost = 31002;
    static constexpr int ReplyCodeBadRequest = 31003;
    static constexpr int ReplyCodeSendFailed = 31004;
    static constexpr int ReplyCodeBadValue = 31005;
    // An answer for the request whose numbers do not fit their types (a
    // Counter32 of five significant bytes, an over-long error-status).
    static constexpr int ReplyCodeMalformedAnswer = 31006;
    static constexpr int ReplyCodeAgentError = 31100;
    static constexpr int ReplyCodeLastAgentError = 31127;
    static constexpr int ReplyCodeNoSuchObject = 31128;
    static constexpr int ReplyCodeNoSuchInstance = 31129;
    static constexpr int ReplyCodeEndOfMibView = 31130;
    // noSuchName: over SNMPv1 also the answer to a get-next past the agent's last object.
    static constexpr int ReplyCodeNoSuchName = ReplyCodeAgentError + 2;
    // SNMPv3: the agent's usmStats report n (1..6) gives ReplyCodeUsmReport + n;
    // those that only wrong credentials or settings cause fail the request at
    // once, without waiting for its time-out.
    static constexpr int ReplyCodeUsmReport = 31010;
    static constexpr int ReplyCodeUnsupportedSecLevel = ReplyCodeUsmReport + 1;
    static constexpr int ReplyCodeNotInTimeWindow = ReplyCodeUsmReport + 2;
    static constexpr int ReplyCodeUnknownUserName = ReplyCodeUsmReport + 3;
    static constexpr int ReplyCodeUnknownEngineId = ReplyCodeUsmReport + 4;
    static constexpr int ReplyCodeWrongDigest = ReplyCodeUsmReport + 5;
    static constexpr int ReplyCodeDecryptionError = ReplyCodeUsmReport + 6;
    // Another report of the agent (an unknown context, for example).
    static constexpr int ReplyCodeAgentReport = 31017;
    // Credentials that cannot be used (Security's problem(), or a protocol
    // this build does not have).
    static constexpr int ReplyCodeBadSecurity = 31018;

    enum class Version { V1, V2c };

    // One object of a GetBulk answer. type is the ASN.1 tag of the value
    // (2 INTEGER, 4 OCTET STRING, 6 OBJECT IDENTIFIER, 64 IpAddress,
    // 65 Counter32, 66 Gauge32, 67 TimeTicks, 70 Counter64; 130 marks
    // endOfMibView, with an empty value); raw holds an octet string's bytes.
    struct VarBind {
        QString oid;
        QString value;
        int type = 0;
        QByteArray raw;
    };

    explicit SnmpControl(QObject *parent = nullptr);
    ~SnmpControl() override;

    QString OID() const { return mOID; }
    void setOID(const QString &oid) { mOID = oid; }
    QString Community() const { return mCommunity; }
    void setCommunity(const QString &community) { mCommunity = community; }
    QString RequestTag() const { return mRequestTag; }
    void setRequestTag(const QString &tag) { mRequestTag = tag; }
    QString Value() const { return mValue; }
    void setValue(const QString &value) { mValue = value; }
    qint16 ValueType() const { return mValueType; }
    void setValueType(qint16 asnType) { mValueType = asnType; }
    int Timeout() const { return mTimeout; }
    void setTimeout(int milliseconds) { mTimeout = milliseconds; }
    int Retries() const { return mRetries; }
    void setRetries(int retries) { mRetries = retries; }
    bool Async() const { return mAsync; }
    void setAsync(bool async) { mAsync = async; }

    // Transport: UDP port of the agents and protocol version (v2c unless told).
    quint16 Port() const { return mPort; }
    void setPort(quint16 port) { mPort = port; }
    Version SnmpVersion() const { return mVersion; }
    void setSnmpVersion(Version version) { mVersion = version; }
    // User-based security: set (like Community, anew before each request) for
    // an SNMPv3 request with these credentials; null for a community-based
    // request of SnmpVersion. The first request to an agent finds its engine
    // ID first (within the request's time-out and retries); keys are derived
    // once per pass phrase, a few at a time, before the request is queued.
    SnmpSecurityPtr Security() const { return mSecurity; }
    void setSecurity(SnmpSecurityPtr security) { mSecurity = std::move(security); }

    // Requests just sent to agents that answer ("young": answered within a
    // few round trips, if at all) at once; the rest wait in a queue, so that a
    // burst of answers does not overrun the receive buffers. Requests to
    // agents that have stopped answering do not count. This is this control's
    // ceiling; the send window that every control shares (SendWindow) may
    // hold fewer.
    int MaxInFlight() const { return mMaxInFlight; }
    void setMaxInFlight(int requests) { mMaxInFlight = requests < 1 ? 1 : requests; }

    // Requests outstanding (queued or on the wire) to one agent; the rest to
    // it wait their turn, so that one agent is never flooded and an agent
    // that does not answer only holds back its own requests.
    int MaxPerAgent() const { return mMaxPerAgent; }
    void setMaxPerAgent(int requests) { mMaxPerAgent = requests < 1 ? 1 : requests; }

    // Requests sent or queued and not yet answered or timed out; all of
    // them, or those made with RequestTag `tag`.
    virtual int PendingRequests() const;
    virtual int PendingRequestsFor(const QString &tag) const;
    // Requests made and not sent yet (waiting for the burst window or their agent).
    int QueuedRequests() const;
    // The shared send window of the network (NetworkBudget): young requests
    // of every SNMP and ICMP control together; it widens while answers come
    // back and narrows on measured loss.
    int SendWindow() const;
    // Sets the receive buffer of this control's sockets as asked, without
    // raising it (tests make it tiny to cause drops).
    void setReceiveBufferForTests(int bytes);
    // Time spent deriving SNMPv3 user keys from pass phrases so far (benchmarks).
    qint64 keyDerivationNs() const;

    // Status of the reply being delivered: "OK" for a good answer, else words
    // that say what happened. Read inside a Reply handler.
    QString ReplyStatus() const { return mReplyStatus; }
    int ReplyCode() const { return mReplyCode; }

    virtual void Get(const QString &host);
    virtual void GetNext(const QString &host);
    virtual void Set(const QString &host);
    // GetBulkRequest (non-repeaters 0) for OID: up to maxRepetitions objects
    // that follow it, answered by one BulkReply (never Reply). Over v1 it is
    // sent as a GetNextRequest and answers with one object. Always asynchronous.
    virtual void GetBulk(const QString &host, int maxRepetitions);
    // Forgets every outstanding request; none of them raises Reply afterwards.
    virtual void CancelAll();

    // Orders dotted object identifiers as agents do, number by number ("1.10"
    // after "1.9", "1.2" before "1.2.1"); a trailing dot does not count.
    // Negative, zero or positive like QString::compare.
    static int compareOids(const QString &a, const QString &b);

Q_SIGNALS:
    // host: address the answer came from (or the request went to, on failure);
    // oid: the answered object identifier as the agent names it (the requested
    //      one on failure), dotted without a leading dot;
    // replyCode: ReplyCodeOK for a good answer, otherwise an error code;
    // value: the value as text, with its number for the numeric types;
    // tag: the request's RequestTag; status: ReplyStatus, "OK" or the error in words.
    void Reply(const QString &host, const QString &oid, int replyCode, const SnmpValue &value,
               const QString &tag, const QString &status);

    // The answer to a GetBulk: the objects in the agent's order; empty on failure.
    void BulkReply(const QString &host, const QString &tag, int replyCode, const QString &status,
                   const QList<SnmpControl::VarBind> &bindings);

    // Two agents answer SNMPv3 with the same engine ID (engineId in
    // hexadecimal), which mixes up their clocks: raised once per engine ID.
    void engineIdShared(const QString &firstHost, const QString &secondHost, const QString &engineId);

protected:
    // Sets ReplyStatus, ReplyCode (and Value, for a blocking call) and raises Reply.
    void deliverReply(const QString &host, const QString &oid, int replyCode, const SnmpValue &value,
                      const QString &tag, const QString &status);

private:
    class Engine;
    void send(int pduType, const QString &host, int maxRepetitions = 0);

    QString mOID;
    QString mCommunity;
    // mCommunity's bytes, made once while the text stays the same.
    QString mCommunityOfBytes;
    QByteArray mCommunityBytes;
    QString mRequestTag;
    QString mValue;
    qint16 mValueType = 4;
    int mTimeout = 2500;
    int mRetries = 2;
    bool mAsync = true;
    quint16 mPort = 161;
    Version mVersion = Version::V2c;
    SnmpSecurityPtr mSecurity;
    int mMaxInFlight = 64;
    int mMaxPerAgent = 8;
    QString mReplyStatus;
    int mReplyCode = 0;
    std::unique_ptr<Engine> mEngine;
};
