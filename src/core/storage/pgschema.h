#pragma once

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

// The statistics database's schema on a PostgreSQL server, owned by Mirelant.
//
// - migrate() creates the tables on first connect to an empty database and
//   brings an older schema up to Version, one migration per version number,
//   each in one transaction under an advisory lock (two programs connecting at
//   once migrate once). A database whose schema is newer than this program
//   knows is refused with a message saying so; nothing is changed then.
// - Times are timestamptz (UTC). CPULoad is partitioned by range of DateTime,
//   one partition per UTC day ("cpuload_pYYYYMMDD") made ahead of time by
//   ensurePartitions(), and a default partition takes a time no day
//   partition covers; a day partition made later takes its day's rows over
//   from the default partition.
// - The graph's covering index is (NetDeviceID, DateTime) INCLUDE (Load).
// - Version 2 adds what several collectors on one database share: shard
//   leases, heartbeats, each device's latest sample slot and its group (see
//   core/cluster).
// - Retention (applyRetention) drops every day partition wholly older than
//   the cut-off and deletes only inside the day that holds the cut-off (and
//   from the default partition).
// Partition names are made from dates here, never from outside text.
namespace PgSchema {

constexpr int Version = 2;

// Devices are shared among collectors in this many shards by device id.
constexpr int ShardCount = 256;

// Brings the schema of `db` to Version. False with the reason in `error`.
bool migrate(const QSqlDatabase &db, QString *error);
// The schema version stored in `db`, 0 for a database without one, -1 on failure.
int storedVersion(const QSqlDatabase &db);

// Day partitions for every UTC day from `first` to `last` (inclusive) that
// has none yet.
bool ensurePartitions(const QSqlDatabase &db, QDate first, QDate last, QString *error);
// The days ahead of the current one that always have their partition.
constexpr int DaysAhead = 3;

// Removes every sample older than `cutoff`: whole day partitions dropped,
// rows deleted only in the boundary day and the default partition.
bool applyRetention(const QSqlDatabase &db, const QDateTime &cutoff, QString *error);

// The name of the partition of UTC day `day`.
QString partitionName(QDate day);

} // namespace PgSchema
