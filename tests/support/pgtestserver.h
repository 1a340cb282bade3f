#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A private PostgreSQL server for the tests and benchmarks: a new cluster made
// by initdb in a temporary folder, started by pg_ctl, reached only through a
// unix socket in that folder (no TCP port is opened), and stopped and removed
// when the object goes. When the test runs as root, the cluster belongs to
// the unprivileged user "nobody" and its programs run as that user (the
// server refuses to run as root); the test connects through the socket as the
// cluster's superuser "mirelant", with trust authentication on the socket.
//
// Usage:
//     PgTestServer server;
//     if (!server.start(&error)) QSKIP / QFAIL ...
//     server.createDatabase("stats");
//     openStatsStore(server.uri("stats"), ...);
class PgTestServer
{
public:
    PgTestServer();
    ~PgTestServer();
    PgTestServer(const PgTestServer &) = delete;
    PgTestServer &operator=(const PgTestServer &) = delete;

    // Empty when the PostgreSQL server programs and Qt's QPSQL driver are
    // installed, else what is missing.
    static QString missing();

    // Makes the cluster (once) and starts the server; waits until it accepts
    // connections. `durable` keeps fsync on (benchmarks); tests run without.
    bool start(QString *error, bool durable = false);
    // Stops the server (fast shutdown: connections are cut). The cluster stays.
    bool stop(QString *error = nullptr);
    bool running() const { return mRunning; }

    // The URI of `database` on this server, as a user would name it.
    QString uri(const QString &database) const;
    QString socketFolder() const;
    static QString superuser() { return QStringLiteral("mirelant"); }

    // Runs one statement through psql on the maintenance database "postgres"
    // (or `database`) as the superuser. False with psql's message in `error`.
    bool psql(const QString &statement, QString *error = nullptr, const QString &database = QString()) const;
    bool createDatabase(const QString &name, QString *error = nullptr) const;

private:
    bool runAsOwner(const QString &program, const QStringList &arguments, QString *output, int timeoutMs) const;

    QTemporaryDir mDir;
    bool mInitialised = false;
    bool mRunning = false;
};

// In a test function: skips when PostgreSQL is not installed, fails when it is
// and the server does not come up.
#define MIRELANT_REQUIRE_PG(server)                                                                                    \
    do {                                                                                                               \
        if (!PgTestServer::missing().isEmpty())                                                                        \
            QSKIP(qPrintable(PgTestServer::missing()));                                                                \
        if (!(server).running()) {                                                                                     \
            QString pgError_;                                                                                          \
            QVERIFY2((server).start(&pgError_), qPrintable(pgError_));                                                 \
        }                                                                                                              \
    } while (false)
