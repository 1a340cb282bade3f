/*
 * Runs a throwaway PostgreSQL cluster for tests by driving initdb, pg_ctl and psql as child
 * processes inside a temporary folder. start checks prerequisites with missing and initialises the
 * cluster once, guarded by mInitialised. It then appends socket-only settings to postgresql.conf
 * and starts the server; stop shuts the server down but keeps the data, so a later start reuses
 * it. The server programs all go through runAsOwner, which switches to the cluster owner when the
 * test runs as root. Clients reach the server only through the socket folder, via uri or psql.
 */
#include "support/pgtestserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QSqlDatabase>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kBinFolder = QStringLiteral("/usr/lib/postgresql/15/bin/");
constexpr int kPort = 5432; // names the socket file only; no TCP listener

QString program(const QString &name)
{
    return kBinFolder + name;
}

// The user the cluster belongs to: ourselves, or "nobody" when we are root.
const passwd *clusterOwner()
{
    // Null means no user switch is needed; as root a null from getpwnam also means the user does
    // not exist, which missing reports.
    if (::geteuid() != 0)
        return nullptr;
    return ::getpwnam("nobody");
}

bool chownTree(const QString &path, const passwd *owner)
{
    // With no owner there is nothing to change and the call succeeds; only the given path changes
    // owner, not anything inside it.
    return !owner || ::chown(QFile::encodeName(path).constData(), owner->pw_uid, owner->pw_gid) == 0;
}

} // namespace

PgTestServer::PgTestServer() = default;

PgTestServer::~PgTestServer()
{
    stop();
}

QString PgTestServer::missing()
{
    // The three programs are checked by fixed path and the Qt driver by name; for example, with
    // only the driver absent the result is the prefix followed by the driver text alone.
    QStringList what;
    for (const QString &name : {QStringLiteral("initdb"), QStringLiteral("pg_ctl"), QStringLiteral("postgres")}) {
        if (!QFileInfo(program(name)).isExecutable())
            what << program(name);
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        what << QStringLiteral("Qt's QPSQL driver (libqt6sql6-psql)");
    if (::geteuid() == 0 && !clusterOwner())
        what << QStringLiteral("the unprivileged user nobody");
    return what.isEmpty() ? QString()
                          : QStringLiteral("PostgreSQL is not installed: ") + what.join(QStringLiteral(", "));
}

bool PgTestServer::runAsOwner(const QString &name, const QStringList &arguments, QString *output, int timeoutMs) const
{
    QProcess process;
    // Output and errors share one stream that is read only after the wait, so a run that timed out
    // still reports what it printed; as root the command is wrapped in runuser for the owner.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(mDir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    if (const passwd *owner = clusterOwner()) {
        QStringList wrapped = {QStringLiteral("-u"), QString::fromLocal8Bit(owner->pw_name), QStringLiteral("--"),
                               name};
        wrapped << arguments;
        process.start(QStringLiteral("runuser"), wrapped);
    } else {
        process.start(name, arguments);
    }
    const bool finished = process.waitForFinished(timeoutMs);
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    // A run that overstays its time is killed and counts as a failure, whatever it printed.
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool PgTestServer::start(QString *error, bool durable)
{
    // A second start while running succeeds without doing anything; after stop, start skips
    // initialisation and only runs pg_ctl again.
    if (mRunning)
        return true;
    const QString why = missing();
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    QString output;
    const QString data = mDir.path() + QStringLiteral("/data");
    if (!mInitialised) {
        // The folder must belong to the cluster owner before initdb, running as that owner, can
        // create the data folder inside it.
        if (!mDir.isValid() || !chownTree(mDir.path(), clusterOwner())) {
            if (error)
                *error = QStringLiteral("cannot prepare the folder of the test server");
            return false;
        }
        QDir(mDir.path()).mkdir(QStringLiteral("socket"));
        chownTree(socketFolder(), clusterOwner());
        // Trust authentication for the superuser named here is what lets uri and psql connect
        // without a password.
        if (!runAsOwner(program(QStringLiteral("initdb")),
                        {QStringLiteral("-D"), data, QStringLiteral("-U"), superuser(), QStringLiteral("--auth=trust"),
                         QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync")},
                        &output, 120000)) {
            if (error)
                *error = QStringLiteral("initdb failed: ") + output;
            return false;
        }
        QFile conf(data + QStringLiteral("/postgresql.conf"));
        if (!conf.open(QIODevice::Append | QIODevice::Text)) {
            if (error)
                *error = QStringLiteral("cannot write postgresql.conf");
            return false;
        }
        // An empty listen_addresses keeps the server off TCP, leaving the socket in socketFolder
        // as the only way in.
        QString settings = QStringLiteral("listen_addresses = ''\nport = %1\nunix_socket_directories = '%2'\n"
                                          "max_connections = 40\nshared_buffers = 64MB\n")
                               .arg(kPort)
                               .arg(socketFolder());
        // Without durability the server skips flushing to disk, which is faster but does not keep
        // data through a crash.
        if (!durable)
            settings += QStringLiteral("fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n");
        conf.write(settings.toUtf8());
        conf.close();
        mInitialised = true;
    }
    // pg_ctl -w waits up to 60 seconds for the server to accept connections; the longer process
    // timeout lets pg_ctl's own verdict come first.
    if (!runAsOwner(program(QStringLiteral("pg_ctl")),
                    {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                     QStringLiteral("-D"), data, QStringLiteral("-l"), mDir.path() + QStringLiteral("/server.log")},
                    &output, 90000)) {
        // The server's own log is appended to pg_ctl's output in the error.
        QFile log(mDir.path() + QStringLiteral("/server.log"));
        log.open(QIODevice::ReadOnly);
        if (error)
            *error = QStringLiteral("pg_ctl start failed: ") + output + QString::fromLocal8Bit(log.readAll());
        return false;
    }
    mRunning = true;
    return true;
}

bool PgTestServer::stop(QString *error)
{
    if (!mRunning)
        return true;
    QString output;
    const bool ok = runAsOwner(program(QStringLiteral("pg_ctl")),
                               {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-m"),
                                QStringLiteral("fast"), QStringLiteral("-D"), mDir.path() + QStringLiteral("/data")},
                               &output, 60000);
    if (!ok && error)
        *error = output;
    // A failed stop leaves mRunning true, so the destructor's call tries again.
    mRunning = !ok;
    return ok;
}

QString PgTestServer::socketFolder() const
{
    return mDir.path() + QStringLiteral("/socket");
}

QString PgTestServer::uri(const QString &database) const
{
    return QStringLiteral("postgresql:///%1?host=%2&port=%3&user=%4")
        .arg(database, socketFolder())
        .arg(kPort)
        .arg(superuser());
}

bool PgTestServer::psql(const QString &statement, QString *error, const QString &database) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // psql is looked up on PATH rather than in the server's bin folder and runs as the current
    // user; -X skips any user startup file and ON_ERROR_STOP makes a failing statement end with a
    // non-zero exit.
    process.start(QStringLiteral("psql"),
                  {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                   QStringLiteral("-h"), socketFolder(), QStringLiteral("-p"), QString::number(kPort),
                   QStringLiteral("-U"), superuser(), QStringLiteral("-d"),
                   database.isEmpty() ? QStringLiteral("postgres") : database, QStringLiteral("-c"), statement});
    const bool ok =
        process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromLocal8Bit(process.readAll());
    return ok;
}

bool PgTestServer::createDatabase(const QString &name, QString *error) const
{
    // The name is quoted as an identifier, so its case is kept as given.
    return psql(QStringLiteral("CREATE DATABASE \"%1\"").arg(name), error);
}
