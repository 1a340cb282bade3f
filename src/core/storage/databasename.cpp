/*
 * Checks a PostgreSQL connection URI and turns it into the host, port, user, database and libpq
 * options of a QSqlDatabase, or masks its passwords for display. check and configure share one
 * reader. It parses the URI strictly, refuses any password, and lets query items override the
 * authority's host, port, user and path. It accepts only the listed libpq keywords, with values
 * that cannot start another keyword, and adds a default connect timeout. check passes no
 * connection, so it stops after validation; configure writes the result into the connection.
 */
#include "core/storage/databasename.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace DatabaseName {

namespace {

// libpq keywords a URI may set; every other one (password above all) is refused.
const QStringList kOptionKeywords = {
    QStringLiteral("sslmode"),          QStringLiteral("sslcert"), QStringLiteral("sslkey"),
    QStringLiteral("sslrootcert"),      QStringLiteral("sslcrl"),  QStringLiteral("connect_timeout"),
    QStringLiteral("application_name"), QStringLiteral("service"), QStringLiteral("target_session_attrs"),
};

// A value goes into libpq's keyword=value text unquoted: one without blanks,
// quotes, backslashes or separators cannot start another keyword.
bool safeValue(const QString &value)
{
    // One blank, quote, backslash, ';', '=' or control character below 0x20 anywhere refuses the
    // whole value.
    for (const QChar c : value) {
        if (c.isSpace() || c == u'\'' || c == u'"' || c == u'\\' || c == u';' || c == u'=' || c.unicode() < 0x20)
            return false;
    }
    // An empty value is refused too, so an option such as sslmode= with nothing after it never
    // reaches the connection.
    return !value.isEmpty();
}

// Fills the optional error text and returns false, so each refusal is one return statement; a null
// `error` just drops the message.
bool refuse(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

bool isServer(const QString &name)
{
    return name.startsWith(QStringLiteral("postgresql://"), Qt::CaseInsensitive)
           || name.startsWith(QStringLiteral("postgres://"), Qt::CaseInsensitive);
}

QString shown(const QString &name)
{
    if (!isServer(name))
        return name;
    // user:password@ in the authority, and a password=... option.
    static const QRegularExpression userinfo(QStringLiteral("^([a-z]+://[^:@/?#]*):[^@/?#]*@"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression option(QStringLiteral("([?&]password=)[^&#]*"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString text = name;
    text.replace(userinfo, QStringLiteral("\\1@"));
    // ?password=pw&sslmode=require is shown as ?password=...&sslmode=require, so the other options
    // stay readable.
    text.replace(option, QStringLiteral("\\1..."));
    return text;
}

namespace {

// Reads `uri` and, when it can be used and `db` is given, sets `db` up from it.
bool read(const QString &uri, QSqlDatabase *db, QString *error)
{
    // StrictMode makes QUrl refuse malformed escapes and characters instead of repairing them.
    const QUrl url(uri, QUrl::StrictMode);
    if (!isServer(uri) || !url.isValid())
        return refuse(error, QStringLiteral("%1 is not a valid postgresql:// address.").arg(shown(uri)));
    if (!url.password().isEmpty())
        return refuse(error, QStringLiteral("The database address holds a password. Remove it and keep the password "
                                            "in ~/.pgpass (or the file PGPASSFILE names) or a service file instead."));
    QString host = url.host();
    // -1 when no port was written; it is passed to setPort as it is.
    int port = url.port(-1);
    QString user = url.userName();
    QString database = url.path();
    if (database.startsWith(u'/'))
        database.remove(0, 1);
    QStringList options;
    bool timeoutGiven = false;
    const QUrlQuery query(url);
    // FullyDecoded turns escapes such as %20 back into characters before safeValue sees them, so
    // an encoded blank is caught too. A later item wins over an earlier one.
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == u"password")
            return refuse(error, QStringLiteral("The database address holds a password. Remove it and keep the "
                                                "password in ~/.pgpass (or the file PGPASSFILE names) or a service "
                                                "file instead."));
        if (!safeValue(value))
            return refuse(error, QStringLiteral("The value of %1 in the database address is empty or holds blanks, "
                                                "quotes or separators.")
                                     .arg(key));
        if (key == u"host") {
            host = value;
        } else if (key == u"port") {
            bool ok = false;
            port = value.toInt(&ok);
            if (!ok || port <= 0 || port > 65535)
                return refuse(error, QStringLiteral("The port in the database address is not a port number."));
        } else if (key == u"user") {
            user = value;
        } else if (key == u"dbname") {
            database = value;
        } else if (kOptionKeywords.contains(key)) {
            options << key + QLatin1Char('=') + value;
            timeoutGiven = timeoutGiven || key == u"connect_timeout";
        } else {
            return refuse(error, QStringLiteral("The database address has the option %1, which Mirelant does not "
                                                "pass on.")
                                     .arg(key));
        }
    }
    // Parts taken from the authority were not checked in the loop; empty ones pass and are set
    // empty on the connection.
    for (const QString &part : {host, user, database}) {
        if (!part.isEmpty() && !safeValue(part))
            return refuse(error, QStringLiteral("The host, user or database name in the database address holds "
                                                "blanks, quotes or separators."));
    }
    // An explicit connect_timeout replaces this default instead of adding a second one.
    if (!timeoutGiven)
        options << QStringLiteral("connect_timeout=10");
    if (!db)
        return true;
    db->setHostName(host);
    db->setPort(port);
    db->setUserName(user);
    db->setDatabaseName(database);
    // Example of the joined text: sslmode=require;connect_timeout=10.
    db->setConnectOptions(options.join(QLatin1Char(';')));
    return true;
}

} // namespace

bool check(const QString &uri, QString *error)
{
    return read(uri, nullptr, error);
}

bool configure(QSqlDatabase &db, const QString &uri, QString *error)
{
    return read(uri, &db, error);
}

} // namespace DatabaseName
