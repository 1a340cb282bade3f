/*
 * Works out how a device is to be read by sending batches of SNMP requests through a shared
 * control and waiting for them in a local event loop. detect() first needs an answer to
 * sysObjectID, then either takes a forced profile or runs the family probes, and falls back to
 * matchProfiles() for sysObjectID prefixes and then each profile's match object. ask() tags every
 * request with this object's address and the request's index, so it takes only its own replies.
 */
#include "core/devices/devicedetector.h"

#include "core/devices/netdevice.h"

#include <QEventLoop>
#include <QTimer>

namespace {

const QString kSysObjectID = QStringLiteral("1.3.6.1.2.1.1.2.0");
const QString kTagPrefix = QStringLiteral("DETECT:");

} // namespace

const DeviceDetector::Probe DeviceDetector::FamilyProbes[8] = {
    {"1.3.6.1.4.1.9.2.1.58.0", false, DEVICETYPE_CISCO_ROUTER},
    {"1.3.6.1.4.1.9.9.109.1.1.1.1.5.", true, DEVICETYPE_CISCO_ROUTER},
    {"1.3.6.1.4.1.9.9.109.1.1.1.1.8", true, DEVICETYPE_CISCO_ROUTER},
    {"1.3.6.1.2.1.25.3.3.1.2.", true, DEVICETYPE_WINDOWS_SERVER},
    {"1.3.6.1.4.1.2021.11.11.0", false, DEVICETYPE_NETSNMP_SERVER},
    {"1.3.6.1.4.1.1991.1.1.2.1.52.0", false, DEVICETYPE_FOUNDRY_ROUTER},
    {"1.3.6.1.4.1.2272.1.1.20.0", false, DEVICETYPE_RAPID_CITY_ROUTER},
    {"1.3.6.1.4.1.1916.1.1.1.28.0", false, DEVICETYPE_EXTREME_ROUTER},
};

DeviceDetector::DeviceDetector(SnmpControl &snmp, const DeviceProfiles &profiles, QObject *parent)
    : QObject(parent)
    , mSnmp(snmp)
    , mProfiles(profiles)
{
}

void DeviceDetector::ask(QList<Answer> &requests, const QString &host)
{
    QEventLoop loop;
    qsizetype waiting = requests.size();
    const QString tagBase = kTagPrefix + QString::number(quintptr(this), 16) + u':';
    const QMetaObject::Connection connection =
        connect(&mSnmp, &SnmpControl::Reply, &loop,
                [&](const QString &, const QString &oid, int code, const SnmpValue &value, const QString &tag,
                    const QString &) {
                    if (!tag.startsWith(tagBase))
                        return;
                    bool ok = false;
                    // The number after the tag base locates the request; a malformed or
                    // out-of-range index is dropped and not counted.
                    const qsizetype index = tag.mid(tagBase.size()).toLongLong(&ok);
                    if (!ok || index < 0 || index >= requests.size())
                        return;
                    Answer &answer = requests[index];
                    // An answer is good only with the OK code and a non-empty value text; either
                    // way it is recorded and counted as received.
                    answer.good = code == SnmpControl::ReplyCodeOK && !value.text().isEmpty();
                    answer.answeredOid = oid;
                    answer.value = value.text();
                    if (--waiting == 0)
                        loop.quit();
                });
    const bool async = mSnmp.Async();
    // The requests must be asynchronous so that all of them go out before the loop waits; the
    // caller's mode is put back at the end.
    mSnmp.setAsync(true);
    for (qsizetype i = 0; i < requests.size(); ++i) {
        mSnmp.setRequestTag(tagBase + QString::number(i));
        mSnmp.setOID(requests.at(i).oid);
        if (requests.at(i).next)
            mSnmp.GetNext(host);
        else
            mSnmp.Get(host);
    }
    // Every request ends in an answer or its time-out; the limit only
    // guards against a control that forgets one.
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // With Timeout 1000 and Retries 2 the limit is 1000 × 3 × 2 + 5000 = 11000 ms: twice the
    // longest retry span, plus five seconds.
    limit.start((mSnmp.Timeout() * (mSnmp.Retries() + 1)) * 2 + 5000);
    // An empty request list leaves waiting at 0, so the loop never runs.
    if (waiting > 0)
        loop.exec();
    // Disconnecting before returning keeps the lambda, which captures locals by reference, from
    // running later.
    disconnect(connection);
    mSnmp.setAsync(async);
}

DeviceDetector::Result DeviceDetector::detect(const QString &host, const QString &forcedProfile)
{
    Result result;
    QList<Answer> check{{kSysObjectID, false}};
    ask(check, host);
    // A host that does not answer sysObjectID gives a result with answered false and type 0.
    if (!check.at(0).good)
        return result;
    result.answered = true;
    result.sysObjectID = check.at(0).value;

    if (!forcedProfile.isEmpty()) {
        if (const DeviceProfilePtr profile = mProfiles.find(forcedProfile)) {
            result.type = DEVICETYPE_PROFILE;
            result.profile = profile->name;
        }
        return result;
    }

    QList<Answer> probes;
    for (const Probe &probe : FamilyProbes)
        probes.append({QString::fromLatin1(probe.oid), probe.next});
    ask(probes, host);
    // The family of the last probe that answered, as the add dialog decides.
    for (qsizetype i = 0; i < probes.size(); ++i) {
        const Answer &answer = probes.at(i);
        // A get-next answer counts only while it stays under the probed object; one that walked
        // past it into another subtree does not.
        if (answer.good && answer.answeredOid.startsWith(answer.oid))
            result.type = FamilyProbes[i].family;
    }
    if (result.type == 0)
        return matchProfiles(host, result.sysObjectID);
    // When a family is found, profile stays empty unless a profile is registered for that family.
    if (const DeviceProfilePtr profile = mProfiles.family(result.type))
        result.profile = profile->name;
    return result;
}

DeviceDetector::Result DeviceDetector::matchProfiles(const QString &host, const QString &sysObjectID)
{
    Result result;
    result.answered = true;
    result.sysObjectID = sysObjectID;
    // A profile's device is read through the profile, also where the
    // profile stands for a family whose design object the device lacks.
    if (const DeviceProfilePtr profile = mProfiles.matchObjectID(result.sysObjectID)) {
        result.type = DEVICETYPE_PROFILE;
        result.profile = profile->name;
        return result;
    }
    QList<Answer> probes;
    std::vector<DeviceProfilePtr> byObject;
    for (const DeviceProfilePtr &profile : mProfiles.all()) {
        if (!profile->matchObject.isEmpty()) {
            byObject.push_back(profile);
            // A scalar's instance is asked for itself, a column or table by what follows it.
            probes.append({profile->matchObject, !profile->matchObject.endsWith(QStringLiteral(".0"))});
        }
    }
    ask(probes, host);
    for (size_t i = 0; i < byObject.size(); ++i) {
        // probes and byObject are filled together, so index i names the same profile in both; the
        // first profile in all() order whose object answered wins.
        const Answer &answer = probes.at(qsizetype(i));
        const QString prefix = answer.oid;
        // Equality, or a dot right after the prefix, keeps the match at a number boundary.
        if (answer.good && (answer.answeredOid == prefix || answer.answeredOid.startsWith(prefix + u'.'))) {
            result.type = DEVICETYPE_PROFILE;
            result.profile = byObject.at(i)->name;
            return result;
        }
    }
    return result;
}
