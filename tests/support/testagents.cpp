/*
 * Starts and probes real SNMP agents for integration tests. One shared set is run by a shell
 * script as a simulator and an snmpd on per-family loopback addresses with one common UDP port.
 * Separate SNMPv3 agents are each owned by a V3TestAgent object. The shared set lives in a
 * function-local Runtime that ensureStarted fills once per process; it keeps the outcome for later
 * calls, and stopAgents tears the set down when the application ends. Agent processes are started
 * through startScript and count as ready only when a blocking get of sysObjectID returns a value.
 */
#include "testagents.h"

#include "core/network/snmpcontrol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <memory>
#include <sys/prctl.h>
#include <csignal>

namespace {

// The script path is joined at compile time from a string macro; every subcommand below goes
// through this one script.
const char *const AgentsScript = MIRELANT_AGENTS_DIR "/agents.sh";

QString addressOf(TestAgents::Family family)
{
    // Each family has its own loopback address, which is how a test reaches one agent among those
    // sharing the port; a value not listed gives an empty string.
    switch (family) {
    case TestAgents::CiscoProcess: return QStringLiteral("127.0.0.11");
    case TestAgents::CiscoAvgBusy: return QStringLiteral("127.0.0.12");
    case TestAgents::Windows: return QStringLiteral("127.0.0.13");
    case TestAgents::NetSnmp: return QStringLiteral("127.0.0.14");
    case TestAgents::Foundry: return QStringLiteral("127.0.0.15");
    case TestAgents::RapidCity: return QStringLiteral("127.0.0.16");
    case TestAgents::Extreme: return QStringLiteral("127.0.0.17");
    case TestAgents::LinuxRecording: return QStringLiteral("127.0.0.18");
    }
    return {};
}

// freePort probes and ensureStarted waits on exactly the families listed here.
constexpr TestAgents::Family AllFamilies[] = {
    TestAgents::CiscoProcess, TestAgents::CiscoAvgBusy, TestAgents::Windows, TestAgents::NetSnmp,
    TestAgents::Foundry, TestAgents::RapidCity, TestAgents::Extreme, TestAgents::LinuxRecording,
};

// tried makes start-up a one-time attempt; ok and error keep its result for every later call.
struct Runtime {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QProcess> snmpsim;
    std::unique_ptr<QProcess> snmpd;
    quint16 port = 0;
    bool tried = false;
    bool ok = false;
    QString error;
};

Runtime &runtime()
{
    static Runtime r;
    return r;
}

void stopAgents()
{
    Runtime &r = runtime();
    // Processes that are null or already stopped are skipped, so this also runs when nothing was
    // started; the others are terminated, then killed if still running after five seconds, and the
    // folder is deleted last.
    for (QProcess *p : {r.snmpsim.get(), r.snmpd.get()}) {
        if (p && p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }
    r.snmpsim.reset();
    r.snmpd.reset();
    r.dir.reset();
}

// A port that is free on every agent address at once.
quint16 freePort()
{
    // Up to 50 random ports from 20000 to 59999 are tried; a port counts only if a UDP socket
    // binds to it on every address at once, and the probes close when the vector goes out of
    // scope, before the port is returned.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const quint16 port = quint16(QRandomGenerator::global()->bounded(20000, 60000));
        bool free = true;
        std::vector<std::unique_ptr<QUdpSocket>> probes;
        for (auto family : AllFamilies) {
            auto s = std::make_unique<QUdpSocket>();
            if (!s->bind(QHostAddress(addressOf(family)), port)) {
                free = false;
                break;
            }
            probes.push_back(std::move(s));
        }
        if (free)
            return port;
    }
    // Zero means every attempt found the port taken on some address.
    return 0;
}

std::unique_ptr<QProcess> startScript(const QStringList &args, const QString &logFile)
{
    auto p = std::make_unique<QProcess>();
    p->setProgram(QStringLiteral("/bin/sh"));
    p->setArguments(QStringList{QString::fromUtf8(AgentsScript)} + args);
    // Output and errors both go to logFile, errors appended, so one file shows the script's whole
    // run.
    p->setStandardOutputFile(logFile);
    p->setStandardErrorFile(logFile, QIODevice::Append);
    // The agents go when the test executable goes, even if it crashes.
    p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    p->start();
    return p;
}

// A port free on one address.
quint16 freePortOn(const QString &address)
{
    // The same random search as freePort, for a single address.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const quint16 port = quint16(QRandomGenerator::global()->bounded(20000, 60000));
        QUdpSocket probe;
        if (probe.bind(QHostAddress(address), port))
            return port;
    }
    return 0;
}

bool answers(const TestAgents::Agent &a)
{
    // A blocking get with one 300 ms try, so probing an agent that is not up yet costs about that
    // long.
    SnmpControl snmp;
    snmp.setAsync(false);
    snmp.setPort(a.port);
    snmp.setTimeout(300);
    snmp.setRetries(0);
    snmp.setCommunity(a.community);
    snmp.setOID(QStringLiteral("1.3.6.1.2.1.1.2.0"));
    snmp.Get(a.address);
    return !snmp.Value().isEmpty();
}

} // namespace

QString TestAgents::missingPrograms()
{
    QStringList missing;
    // PATH is extended with the sbin folders, where snmpd may be installed; each tool counts as
    // present under any of its alternative names.
    const QStringList path = QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'))
                             + QStringList{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
    auto have = [&](const QStringList &names) {
        for (const QString &n : names)
            if (!QStandardPaths::findExecutable(n, path).isEmpty())
                return true;
        return false;
    };
    if (!have({QStringLiteral("snmpsimd"), QStringLiteral("snmpsimd.py"), QStringLiteral("snmpsim-command-responder")}))
        missing << QStringLiteral("snmpsimd");
    if (!have({QStringLiteral("snmpsim-datafile"), QStringLiteral("datafile.py"), QStringLiteral("snmpsim-manage-records")}))
        missing << QStringLiteral("snmpsim-datafile");
    if (!have({QStringLiteral("snmpd")}))
        missing << QStringLiteral("snmpd");
    return missing.join(QStringLiteral(", "));
}

bool TestAgents::ensureStarted(QString *error)
{
    Runtime &r = runtime();
    // Only the first call does the work; later calls return the stored result and error, so a
    // failed start is not retried in the same process.
    if (r.tried) {
        if (error)
            *error = r.error;
        return r.ok;
    }
    r.tried = true;
    // Registered before anything starts, so agents are stopped when the application object ends,
    // even after a partial start.
    qAddPostRoutine(stopAgents);

    // The simulator drops root for "nobody", which must be able to read its
    // files, so the folder lives in the system's temporary folder, open to all.
    r.dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mirelant-agents-XXXXXX"));
    if (!r.dir->isValid()) {
        r.error = QStringLiteral("cannot create a temporary folder");
        if (error)
            *error = r.error;
        return false;
    }
    // Mode 755: full access for the owner, read and enter for group and others, no write.
    QFile::setPermissions(r.dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                             | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                             | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString dir = r.dir->path();

    QProcess prepare;
    // The prepare step fills the folder with the recordings; its error output goes into the
    // message.
    prepare.start(QStringLiteral("/bin/sh"), {QString::fromUtf8(AgentsScript), QStringLiteral("prepare"), dir});
    if (!prepare.waitForFinished(60000) || prepare.exitCode() != 0) {
        r.error = QStringLiteral("preparing the recordings failed: ") + QString::fromLocal8Bit(prepare.readAllStandardError());
        if (error)
            *error = r.error;
        return false;
    }

    // One port serves every address, so both processes get the same number.
    r.port = freePort();
    if (r.port == 0) {
        r.error = QStringLiteral("no free UDP port on the loopback addresses");
        if (error)
            *error = r.error;
        return false;
    }
    const QString port = QString::number(r.port);
    // Both processes start without waiting; readiness is checked by polling below.
    r.snmpsim = startScript({QStringLiteral("snmpsim"), dir, port}, dir + QStringLiteral("/snmpsim.out"));
    r.snmpd = startScript({QStringLiteral("snmpd"), dir, port}, dir + QStringLiteral("/snmpd.out"));

    // Wait until every agent answers a get of sysObjectID.
    QDeadlineTimer deadline(45000);
    // Families are probed in order, one at a time: the first must answer before the next is tried,
    // each failed probe costs one 300 ms timeout, and polling stops early if either process ends.
    QList<Family> waiting(std::begin(AllFamilies), std::end(AllFamilies));
    while (!waiting.isEmpty() && !deadline.hasExpired()) {
        if (r.snmpsim->state() == QProcess::NotRunning || r.snmpd->state() == QProcess::NotRunning)
            break;
        if (answers(agent(waiting.first())))
            waiting.removeFirst();
    }
    // The error names the first agent still silent and adds the last 600 bytes of each log; the
    // agents are stopped but ok stays false, so later calls report the same error.
    if (!waiting.isEmpty()) {
        QFile simLog(dir + QStringLiteral("/snmpsim/snmpsimd.log"));
        QFile snmpdLog(dir + QStringLiteral("/snmpd/snmpd.log"));
        simLog.open(QIODevice::ReadOnly);
        snmpdLog.open(QIODevice::ReadOnly);
        r.error = QStringLiteral("agent at %1:%2 does not answer; snmpsimd log ends: %3; snmpd log: %4")
                      .arg(addressOf(waiting.first()), port,
                           QString::fromLocal8Bit(simLog.readAll().right(600)),
                           QString::fromLocal8Bit(snmpdLog.readAll().right(600)));
        stopAgents();
        if (error)
            *error = r.error;
        return false;
    }
    r.ok = true;
    return true;
}

TestAgents::Agent TestAgents::agent(Family family)
{
    // Only the NetSnmp family gets a write community; the port stays zero until ensureStarted has
    // chosen one.
    Agent a;
    a.address = addressOf(family);
    a.port = runtime().port;
    a.community = QStringLiteral("public");
    if (family == NetSnmp)
        a.writeCommunity = QStringLiteral("private");
    return a;
}

// The folder is made once per object and kept across stop and start, so configuration and
// persistent state written into it stay there through a restart.
V3TestAgent::V3TestAgent(Kind kind, const QString &address, const QString &engineIdHex)
    : mKind(kind)
    , mAddress(address)
    , mEngineId(engineIdHex)
    // snmpsimd gives up root: its folder must be open to all.
    , mDir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mirelant-v3agent-XXXXXX")))
{
    QFile::setPermissions(mDir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                            | QFileDevice::ExeOther);
}

V3TestAgent::~V3TestAgent()
{
    stop();
}

bool V3TestAgent::start(QString *error)
{
    // Any earlier process is stopped first, so start also works as a restart.
    stop();
    const QString dir = mDir->path();
    // Each failure path reads the tail of the agent's log into the error and stops the process
    // before returning false.
    auto fail = [&](const QString &why) {
        QFile log(dir + (mKind == Snmpd ? QStringLiteral("/snmpd.log") : QStringLiteral("/snmpsimd.log")));
        log.open(QIODevice::ReadOnly);
        if (error)
            *error = why + QStringLiteral("; its log ends: ") + QString::fromLocal8Bit(log.readAll().right(600));
        stop();
        return false;
    };
    if (mKind == Simulator) {
        QProcess prepare;
        prepare.start(QStringLiteral("/bin/sh"), {QString::fromUtf8(AgentsScript), QStringLiteral("prepare-v3"), dir});
        if (!prepare.waitForFinished(30000) || prepare.exitCode() != 0)
            return fail(QStringLiteral("preparing the simulator's data failed"));
    }
    // The port is chosen once and kept, so a restarted agent is reached at the same address and
    // port.
    if (mPort == 0)
        mPort = freePortOn(mAddress);
    if (mPort == 0)
        return fail(QStringLiteral("no free UDP port on %1").arg(mAddress));
    QStringList args{mKind == Snmpd ? QStringLiteral("snmpd-v3") : QStringLiteral("snmpsim-v3"), dir,
                     QString::number(mPort), mAddress};
    // Only snmpd takes an engine ID argument, and only when one was given.
    if (mKind == Snmpd && !mEngineId.isEmpty())
        args << mEngineId;
    mProcess = startScript(args, dir + QStringLiteral("/agent.out"));

    // Ready when it answers: snmpd a v2c get (it has the community public
    // too), the simulator an SNMPv3 get of its recording.
    SnmpControl snmp;
    snmp.setAsync(false);
    snmp.setPort(mPort);
    snmp.setTimeout(300);
    snmp.setRetries(0);
    snmp.setCommunity(QStringLiteral("public"));
    // The simulator is probed with SNMPv3 at authPriv with a fixed user, passphrases and context;
    // snmpd is probed with community public.
    if (mKind == Simulator) {
        auto security = std::make_shared<SnmpSecurity>();
        security->userName = QStringLiteral("simdes");
        security->level = SnmpSecurity::Level::AuthPriv;
        security->auth = SnmpSecurity::Auth::MD5;
        security->authPassphrase = AuthPassphrase;
        security->privacy = SnmpSecurity::Privacy::DES;
        security->privPassphrase = PrivPassphrase;
        security->contextName = QStringLiteral("rapidcity");
        snmp.setSecurity(security);
    }
    QDeadlineTimer deadline(45000);
    // Each probe is one blocking get, with events processed between probes; the loop gives up when
    // the process exits or 45 seconds pass.
    while (!deadline.hasExpired()) {
        if (mProcess->state() == QProcess::NotRunning)
            return fail(QStringLiteral("the agent on %1 ended").arg(mAddress));
        snmp.setOID(QStringLiteral("1.3.6.1.2.1.1.2.0"));
        snmp.Get(mAddress);
        if (!snmp.Value().isEmpty())
            return true;
        QCoreApplication::processEvents();
    }
    return fail(QStringLiteral("the agent on %1:%2 does not answer").arg(mAddress).arg(mPort));
}

void V3TestAgent::setExtraConfiguration(const QString &lines)
{
    QFile file(mDir->path() + QStringLiteral("/extra.conf"));
    // Each call replaces extra.conf rather than adding to it; a failed open writes nothing.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(lines.toUtf8() + '\n');
}

void V3TestAgent::serveWritableInteger(const QString &oid, int initial)
{
    setExtraConfiguration(
        QStringLiteral("override -rw %1 integer %2\nrwcommunity private 127.0.0.0/8").arg(oid).arg(initial));
}

bool V3TestAgent::setInteger(const QString &oid, int value) const
{
    // A blocking set with the control's default timeout and retries; true only for an OK reply
    // code.
    SnmpControl set;
    set.setAsync(false);
    set.setPort(mPort);
    set.setCommunity(QStringLiteral("private"));
    set.setOID(oid);
    set.setValueType(2); // INTEGER
    set.setValue(QString::number(value));
    set.Set(mAddress);
    return set.ReplyCode() == SnmpControl::ReplyCodeOK;
}

void V3TestAgent::stop()
{
    if (!mProcess)
        return;
    // The same terminate-then-kill sequence as stopAgents; the folder and its contents stay.
    if (mProcess->state() != QProcess::NotRunning) {
        mProcess->terminate();
        if (!mProcess->waitForFinished(5000)) {
            mProcess->kill();
            mProcess->waitForFinished(2000);
        }
    }
    mProcess.reset();
}

void V3TestAgent::wipePersistentState()
{
    // Removing the persist folder makes the next start begin without saved state.
    QDir(mDir->path() + QStringLiteral("/persist")).removeRecursively();
}

void V3TestAgent::seedBoots(int boots)
{
    QDir().mkpath(mDir->path() + QStringLiteral("/persist"));
    QFile file(mDir->path() + QStringLiteral("/persist/snmpd.conf"));
    // Appends to any existing file, so repeated calls add further engineBoots lines.
    if (!file.open(QIODevice::Append))
        return;
    file.write(QByteArrayLiteral("engineBoots ") + QByteArray::number(boots) + '\n');
    // snmpd counts from 1 again when its engine ID is not the one it saved.
    if (!mEngineId.isEmpty())
        file.write(QByteArrayLiteral("oldEngineID ") + mEngineId.toLatin1() + '\n');
}
