#pragma once

#include "core/storage/statsstore.h"
#include "support/pgtestserver.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

// A server database for the cluster tests, and connections to it, each its
// own as separate collectors would have.
class ClusterTestDb
{
public:
    PgTestServer server;

    // A new, empty database with devices 1..`devices`; its URI.
    QString create(int devices)
    {
        const QString name = QStringLiteral("cluster%1").arg(++mDatabases);
        if (!server.createDatabase(name))
            return {};
        auto store = connect(server.uri(name));
        if (!store)
            return {};
        QSqlQuery query(store->database());
        query.prepare(QStringLiteral("INSERT INTO NetDevices (NetDeviceID, DeviceType, IP) "
                                     "SELECT g, 3, '127.0.0.1' FROM generate_series(1, ?) g"));
        query.addBindValue(devices);
        if (!query.exec())
            qWarning("%s", qPrintable(query.lastError().text()));
        return server.uri(name);
    }

    std::unique_ptr<StatsStore> connect(const QString &uri)
    {
        QString error;
        auto store = openStatsStore(uri, QStringLiteral("cluster-connection%1").arg(++mConnections), &error);
        if (!store)
            qWarning("%s", qPrintable(error));
        return store;
    }

    // One value of a query on `store`'s connection.
    static QVariant value(StatsStore &store, const QString &statement)
    {
        QSqlQuery query(store.database());
        if (!query.exec(statement) || !query.next()) {
            qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
            return {};
        }
        return query.value(0);
    }

    // Cuts `connection` off its database at `uri`: the server ends it and a
    // reconnect cannot find the database until restore(). The database's
    // name, for restore(); empty when the cut failed.
    QString cut(QSqlDatabase connection, const QString &uri)
    {
        const QString name = connection.databaseName();
        QSqlQuery pid(connection);
        if (!pid.exec(QStringLiteral("SELECT pg_backend_pid()")) || !pid.next())
            return {};
        auto admin = connect(uri);
        if (!admin)
            return {};
        QSqlQuery end(admin->database());
        end.prepare(QStringLiteral("SELECT pg_terminate_backend(?)"));
        end.addBindValue(pid.value(0));
        if (!end.exec())
            return {};
        connection.setDatabaseName(QStringLiteral("no-such-database"));
        return name;
    }
    static void restore(QSqlDatabase connection, const QString &name) { connection.setDatabaseName(name); }

private:
    int mDatabases = 0;
    int mConnections = 0;
};
