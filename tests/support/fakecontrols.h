#pragma once

#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"

#include <QList>
#include <QMap>
#include <QString>

#include <algorithm>

// SNMP and ICMP controls that send nothing: they record every request and let
// the test answer it, one by one or from a small agent table.
struct SnmpRequest
{
    enum Kind { Get, GetNext, Set, GetBulk };
    Kind kind = Get;
    QString host;
    QString oid;
    QString community;
    QString tag;
    QString value;
    // The version and SNMPv3 security the request was made with.
    SnmpControl::Version version = SnmpControl::Version::V2c;
    SnmpSecurityPtr security;
    int maxRepetitions = 0; // GetBulk
};

class FakeSnmpControl : public SnmpControl
{
    Q_OBJECT

public:
    using SnmpControl::SnmpControl;

    QList<SnmpRequest> requests; // outstanding, oldest first
    QList<SnmpRequest> sent;     // every request ever made
    // How serve answers a get of an object the mib lacks: with a failed
    // status (false), or with noSuchObject as an SNMPv2c agent does (true).
    bool missingAsNoSuchObject = false;

    void Get(const QString &host) override { record(SnmpRequest::Get, host); }
    void GetNext(const QString &host) override { record(SnmpRequest::GetNext, host); }
    void Set(const QString &host) override { record(SnmpRequest::Set, host); }
    void GetBulk(const QString &host, int maxRepetitions) override
    {
        record(SnmpRequest::GetBulk, host);
        requests.last().maxRepetitions = sent.last().maxRepetitions = maxRepetitions;
    }
    void CancelAll() override { requests.clear(); }
    int PendingRequests() const override { return int(requests.size()); }
    int PendingRequestsFor(const QString &tag) const override
    {
        return int(std::count_if(requests.cbegin(), requests.cend(), [&tag](const SnmpRequest &r) { return r.tag == tag; }));
    }

    // Takes the outstanding request at `index` and answers it.
    void answer(qsizetype index, const QString &oid, const QString &value, const QString &status = QStringLiteral("OK"));
    // Answers a request that the test made up (e.g. for a device that is gone).
    void answerTag(const QString &tag, const QString &oid, const QString &value,
                   const QString &status = QStringLiteral("OK"));
    // Answers the outstanding request at `index` with endOfMibView (or, with
    // ReplyCodeNoSuchName, as an SNMPv1 agent does): the agent holds nothing
    // after the requested object.
    void answerEndOfView(qsizetype index, int code = ReplyCodeEndOfMibView);
    // Request `index` gets no answer until its time-out (ReplyCodeTimeout).
    void timeOut(qsizetype index);
    // Answers the outstanding request at `index` like an agent holding `mib`
    // (see serve).
    void answerFrom(QMap<QString, QString> &mib, qsizetype index);
    // Index of the first outstanding request for `oid` (and `tag` when given), or -1.
    qsizetype find(const QString &oid, const QString &tag = QString()) const;

    // Answers outstanding requests like an agent holding `mib` would (gets by
    // exact object, get-nexts with the next object in OID order, sets store the
    // value; a get-next past the last object gets endOfMibView), including
    // the requests the answers cause, until none is left or
    // `limit` answers were given. Returns the number of answers.
    int serve(QMap<QString, QString> &mib, int limit = 1000);

    static bool oidLess(const QString &a, const QString &b);

private:
    void record(SnmpRequest::Kind kind, const QString &host);
};

struct PingRequest
{
    QString host;
    QString tag;
};

class FakeIcmpControl : public IcmpControl
{
    Q_OBJECT

public:
    using IcmpControl::IcmpControl;

    QList<PingRequest> requests;

    void Ping(const QString &host) override { requests.append({host, RequestTag()}); }
    QString ResolveAddress(const QString &host) override { return host; }
    void CancelAll() override { requests.clear(); }
    int PendingRequests() const override { return int(requests.size()); }
    int PendingRequestsFor(const QString &tag) const override
    {
        return int(std::count_if(requests.cbegin(), requests.cend(), [&tag](const PingRequest &r) { return r.tag == tag; }));
    }

    // Answers the outstanding ping at `index`: answered in `ms`, or failed with `status`.
    void answer(qsizetype index, qint32 ms, const QString &status = QStringLiteral("OK"));
    void answerAll(qint32 ms, const QString &status = QStringLiteral("OK"));
};
