// Collectors sharing one PostgreSQL database (a server this program starts,
// fsync on), each on its own connection, in this one process: the lease
// rounds and the fenced sample writes as collectors run them, without SNMP.
//   share      three collectors share the shards, a fourth joins: shards and
//              devices moved;
//   cycle      each collector writes one sample of each device it holds,
//              fenced by epoch and slot: wall time, this process's CPU
//              seconds, the server backends' CPU seconds, samples written,
//              double samples (a second writer in the same slot), unowned
//              devices;
//   takeover   one collector stops without a word: lease time until the
//              others hold its shards (server time moved by an offset, the
//              rounds as on a real clock), then its devices sampled again;
//   baseline   the same cycle unfenced through the storage interface, on
//              the server and in an SQLite file.
//
// Usage: bench_cluster [devices]   (default 100000)

#include "core/cluster/clustermember.h"
#include "core/cluster/fencedwriter.h"
#include "core/common/apppaths.h"
#include "core/storage/pgschema.h"
#include "core/storage/statsdatabase.h"
#include "core/storage/statsstore.h"
#include "support/pgtestserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <map>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Lease terms shared by every collector; the round clock and the takeover report both step by
// their renewEveryMs() and print their lifeMs.
constexpr LeaseTerms kTerms{30000, 5000};
// The start of a minute an hour ago: a cycle's samples fall in one slot.
const QDateTime kBase = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() / 60 * 60 - 3600, Qt::UTC);

// Counts user plus system CPU of this process only, so the server's work stays out and is measured
// per backend instead; for example 1 s 500000 µs user and 0 s 250000 µs system give 1.75.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds are summed apart, and the microsecond sum is divided on its own, so
    // a sum above one million still carries correctly into seconds.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds a server process has used, from /proc.
double backendCpuSeconds(qint64 pid)
{
    // Returns 0 when the process's stat file cannot be opened, so that backend then adds nothing
    // to a cycle's server CPU.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold spaces, so the split starts two bytes past the last
    // ')'; index 0 is then the state field, and indices 11 and 12 are utime and stime in clock
    // ticks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // Ticks are turned into seconds by the system tick rate: 250 ticks at 100 per second give 2.5
    // s.
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// One simulated collector; its members are destroyed in reverse order, so the writer goes before
// the member whose leases it reads, and the member goes before the store whose connection it uses.
struct Collector
{
    std::unique_ptr<StatsStore> store;
    std::unique_ptr<ClusterMember> member;
    std::unique_ptr<FencedWriter> writer;
    // The server process behind this collector's own connection, read once at join so server CPU
    // can be charged per collector.
    qint64 backendPid = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // Test mode points QStandardPaths at test locations, away from the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    // A missing or unreadable argument gives 0 from toInt, which std::max lifts to one device.
    const int devices = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    QTextStream out(stdout);
    PgTestServer server;
    QString error;
    // Without a server and its database there is nothing to measure, so the program stops with the
    // reason in error.
    if (!server.start(&error, true) || !server.createDatabase(QStringLiteral("bench"), &error)) {
        out << "no PostgreSQL server: " << error << "\n";
        return 1;
    }
    const QString uri = server.uri(QStringLiteral("bench"));
    int connections = 0;
    // Each call opens a store on its own connection with a new name (bench1, bench2, …), so no
    // collector shares a session with another.
    const auto connect = [&] { return openStatsStore(uri, QStringLiteral("bench%1").arg(++connections), &error); };
    {
        // The setup store lives only inside these braces, so its connection is closed before any
        // collector joins.
        auto setup = connect();
        QSqlQuery fill(setup->database());
        // One statement fills ids 1 to devices, the same range every loop below walks.
        fill.prepare(QStringLiteral("INSERT INTO NetDevices (NetDeviceID, DeviceType, IP) "
                                    "SELECT g, 3, '127.0.0.1' FROM generate_series(1, ?) g"));
        fill.addBindValue(devices);
        if (!fill.exec()) {
            out << fill.lastError().text() << "\n";
            return 1;
        }
    }

    // steady is the monotonic time every member reads through its lambda, and offset is the server
    // clock shift; both step together, so leases age without real waiting.
    qint64 steady = 0, offset = 0;
    std::map<QString, Collector> collectors;
    const auto join = [&](const QString &id) {
        Collector collector;
        collector.store = connect();
        // The time lambda captures steady by reference, so each member sees every later advance
        // made by rounds().
        collector.member = std::make_unique<ClusterMember>(
            collector.store->database(), CollectorIdentity{id, QStringLiteral("bench"), QStringLiteral("bench"), {}},
            kTerms, [&steady] { return steady; });
        // The writer reads this member's leases, so it only writes samples the member's current
        // leases allow.
        collector.writer = std::make_unique<FencedWriter>(collector.member->leases(), 60);
        QSqlQuery pid(collector.store->database());
        // pg_backend_pid() names the server process serving this very connection.
        pid.exec(QStringLiteral("SELECT pg_backend_pid()"));
        pid.next();
        collector.backendPid = pid.value(0).toLongLong();
        // The member and writer sit behind unique_ptr, so moving the Collector into the map keeps
        // their addresses, and the writer's reference to the leases stays valid.
        collectors[id] = std::move(collector);
    };
    // Each round moves both clocks by one renewal interval and then lets every collector run its
    // round in key order (c1, c2, …).
    const auto rounds = [&](int count) {
        for (int i = 0; i < count; ++i) {
            steady += kTerms.renewEveryMs();
            offset += kTerms.renewEveryMs();
            for (auto &[id, collector] : collectors) {
                collector.member->setServerOffsetMs(offset);
                collector.member->round();
            }
        }
    };
    // Maps each held shard to one holder; a shard listed by two collectors keeps the later id in
    // key order, so the size counts distinct held shards.
    const auto owners = [&] {
        std::map<int, QString> owner;
        for (auto &[id, collector] : collectors) {
            for (const int shard : collector.member->leases().shards())
                owner[shard] = id;
        }
        return owner;
    };
    const auto devicesOf = [&](int shard) {
        // Shards 1 to devices % ShardCount take one extra device; with 10 devices and 4 shards,
        // shards 1 and 2 would hold 3 and shards 0 and 3 would hold 2.
        return devices / PgSchema::ShardCount + (shard >= 1 && shard <= devices % PgSchema::ShardCount ? 1 : 0);
    };

    for (const char *id : {"c1", "c2", "c3"})
        join(QLatin1String(id));
    // Three rounds before the snapshot give the leases time to settle among the first three.
    rounds(3);
    const auto three = owners();
    join(QStringLiteral("c4"));
    rounds(3);
    const auto four = owners();
    int movedShards = 0, movedDevices = 0;
    for (const auto &[shard, owner] : four) {
        // A shard counts as moved only if the first snapshot had it and another collector holds it
        // now; shards unheld before are not counted.
        if (three.count(shard) && three.at(shard) != owner) {
            ++movedShards;
            movedDevices += devicesOf(shard);
        }
    }
    out << "share: 3 collectors hold " << three.size() << " shards; a 4th joins: " << movedShards << " shards ("
        << movedDevices << " devices) moved; shards held now:";
    for (auto &[id, collector] : collectors)
        out << " " << id << "=" << collector.member->leases().count();
    out << "\n";

    // Each cycle takes the next minute after kBase, so cycles never share a slot.
    int cycle = 0;
    const auto runCycle = [&](const QString &label, bool overlap) {
        // The post-increment puts the first cycle at kBase itself.
        const QDateTime when = kBase.addSecs(60 * cycle++);
        std::map<QString, double> backendBefore;
        for (auto &[id, collector] : collectors)
            backendBefore[id] = backendCpuSeconds(collector.backendPid);
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        int written = 0, stale = 0, duplicate = 0, unowned = 0;
        // A device counts as unowned when no collector may poll it; the || stops asking once one
        // does.
        for (int device = 1; device <= devices; ++device) {
            bool owned = false;
            for (auto &[id, collector] : collectors)
                owned = owned || collector.member->mayPoll(device);
            unowned += owned ? 0 : 1;
        }
        for (auto &[id, collector] : collectors) {
            QList<LoadSample> samples;
            for (int device = 1; device <= devices; ++device) {
                if (collector.member->mayPoll(device))
                    samples.append({device, qint16(device % 100), when.addMSecs(device % 1000)});
            }
            FencedWriter::Outcome outcome;
            if (!collector.writer->appendSamples(samples, outcome))
                out << id << ": " << collector.writer->error() << "\n";
            written += outcome.written;
            stale += outcome.stale;
            duplicate += outcome.duplicate;
        }
        const qint64 ms = wall.elapsed();
        const double cpu = processCpuSeconds() - cpuBefore;
        double backends = 0;
        for (auto &[id, collector] : collectors)
            backends += backendCpuSeconds(collector.backendPid) - backendBefore[id];
        out << label << ": " << collectors.size() << " collectors, " << ms << " ms, collectors' CPU " << cpu
            << " s, server CPU " << backends << " s, written " << written << ", refused stale " << stale
            << ", refused duplicate " << duplicate << ", unowned devices " << unowned << "\n";
        // The second pass writes at when plus 30 s, still inside the same minute, so each sample
        // meets one already in its slot.
        if (overlap) {
            // A second writer in the same slot: every sample refused.
            int again = 0, refused = 0;
            for (auto &[id, collector] : collectors) {
                QList<LoadSample> samples;
                for (int device = 1; device <= devices; ++device) {
                    if (collector.member->mayPoll(device))
                        samples.append({device, 1, when.addSecs(30)});
                }
                FencedWriter::Outcome outcome;
                if (!collector.writer->appendSamples(samples, outcome))
                    out << id << ": " << collector.writer->error() << "\n";
                again += outcome.written;
                refused += outcome.duplicate;
            }
            out << "  the same slot written again: " << again << " samples written, " << refused
                << " refused as duplicates\n";
        }
    };
    runCycle(QStringLiteral("cycle 1"), false);
    runCycle(QStringLiteral("cycle 2"), true);

    // c2 stops without a word.
    collectors.erase(QStringLiteral("c2"));
    int roundsTaken = 0;
    // At most 20 rounds; if the shards are not all held by then, the printed time is that of 20
    // rounds.
    while (owners().size() < size_t(PgSchema::ShardCount) && roundsTaken < 20) {
        rounds(1);
        ++roundsTaken;
    }
    // The takeover time is rounds taken times the renewal interval: 4 rounds of 5000 ms would
    // print 20000 ms.
    out << "takeover: all " << owners().size() << " shards held again " << roundsTaken * kTerms.renewEveryMs()
        << " ms (server time) after the last renewal of the stopped collector (lease " << kTerms.lifeMs
        << " ms, rounds every " << kTerms.renewEveryMs() << " ms)\n";
    // After the takeover, the stopped collector's devices should be written again, and the unowned
    // count shows any left out.
    runCycle(QStringLiteral("cycle 3"), false);
    {
        auto check = connect();
        QSqlQuery doubles(check->database());
        // Groups rows by device and floored minute of the epoch and counts groups with more than
        // one row: rows of device 5 at 10:00:10 and 10:00:40 form one such group.
        doubles.exec(QStringLiteral("SELECT COUNT(*) FROM (SELECT NetDeviceID FROM CPULoad GROUP BY NetDeviceID, "
                                    "FLOOR(EXTRACT(EPOCH FROM DateTime) / 60) HAVING COUNT(*) > 1) d"));
        doubles.next();
        out << "double samples (device and slot written twice): " << doubles.value(0).toLongLong() << "\n";
    }
    // Closes every collector connection before the baseline runs.
    collectors.clear();

    // Baseline: the same cycle unfenced, on the server and in a file.
    QTemporaryDir scratch;
    const QString file = scratch.path() + QStringLiteral("/bench.CPUDB");
    StatsDatabase::createFromTemplate(AppPaths::resourcePath(QStringLiteral("Mirelant.Template")), file, true);
    for (const auto &[engine, name] :
         {std::pair<QString, QString>{QStringLiteral("PostgreSQL"), uri}, {QStringLiteral("SQLite"), file}}) {
        // A name per engine, so the two baseline stores keep separate connections.
        auto store = openStatsStore(name, QStringLiteral("baseline") + engine, &error);
        if (!store) {
            out << engine << ": " << error << "\n";
            continue;
        }
        QList<LoadSample> samples;
        // Five minutes past the last fenced cycle, so baseline rows land in a slot no cycle wrote.
        const QDateTime when = kBase.addSecs(60 * (cycle + 5));
        for (int device = 1; device <= devices; ++device)
            samples.append({device, qint16(device % 100), when});
        // Runs before the timer starts, so its cost stays out of the baseline figure.
        store->prepareSpan(when, when);
        const double cpuBefore = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        const bool ok = store->appendSamples(samples);
        // "FAILED " is printed before the time when appendSamples returned false.
        out << "baseline, one writer unfenced, " << engine << ": " << devices << " samples " << (ok ? "" : "FAILED ")
            << wall.elapsed() << " ms, its CPU " << processCpuSeconds() - cpuBefore << " s\n";
    }
    return 0;
}
