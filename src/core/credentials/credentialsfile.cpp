/*
 * Turns the collector's credentials text into named SnmpSecurity profiles and serves them to
 * SNMPv3 requests. parse() walks the text line by line, gathering keys into a Section and handing
 * each finished section to finish(), which fills in a missing level and checks the security before
 * inserting it. read() adds an existence and permission check for one file, and readFolder()
 * merges every file of a folder, refusing a profile named twice. FileCredentials::open() picks the
 * file or systemd's folder, and the constructor wraps each profile once, so security() only looks
 * names up.
 */
#include "core/credentials/credentialsfile.h"

#include "core/credentials/credentialprofiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// The profile being read. Its name stays empty until the first [section] line, which makes
// finish() do nothing and lets parse() reject settings before any section.
struct Section
{
    QString name;
    // The line of the section header, so finish() reports a bad profile at its header rather than
    // at the line where the section ends.
    int line = 0;
    SnmpSecurity security;
    // Set by a level key. Without one, finish() derives the level from auth and privacy.
    bool levelGiven = false;
};

// Message prefix such as "creds.conf:12: ", so every parse error names its source and line.
QString at(const QString &source, int line)
{
    return source + u':' + QString::number(line) + QStringLiteral(": ");
}

// Closes the current section. It returns true without inserting anything for the empty section
// before the first header, and false with `error` set when the profile's security reports a
// problem.
bool finish(Section &section, const QString &source, CredentialsFile::Profiles &profiles, QString *error)
{
    if (section.name.isEmpty())
        return true;
    SnmpSecurity &security = section.security;
    // Example: auth = SHA and privacy = AES with no level give AuthPriv, and auth alone gives
    // AuthNoPriv. With neither, the level SnmpSecurity starts with is kept.
    if (!section.levelGiven) {
        if (security.privacy != SnmpSecurity::Privacy::None)
            security.level = SnmpSecurity::Level::AuthPriv;
        else if (security.auth != SnmpSecurity::Auth::None)
            security.level = SnmpSecurity::Level::AuthNoPriv;
    }
    // problem() judges the completed security, including a level derived just above.
    if (const QString problem = security.problem(); !problem.isEmpty()) {
        if (error)
            *error = at(source, section.line) + QStringLiteral("profile \"%1\": %2").arg(section.name, problem);
        return false;
    }
    profiles.insert(section.name, security);
    return true;
}

} // namespace

namespace CredentialsFile {

// Stops at the first error and returns nothing, never a partial set of profiles.
std::optional<Profiles> parse(const QByteArray &text, const QString &source, QString *error)
{
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return std::optional<Profiles>();
    };
    Profiles profiles;
    Section section;
    // Splitting on '\n' alone leaves the '\r' of CRLF text at each line's end; trimmed() below
    // removes it.
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const int number = int(index + 1);
        const QString line = QString::fromUtf8(lines.at(index)).trimmed();
        // Only whole-line comments are recognised: a '#' or ';' after an '=' is part of the value,
        // so a pass phrase may hold one.
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return fail(at(source, number) + QStringLiteral("a section line must end with \"]\""));
            // The previous section is finished before the new name is checked, so its error is
            // reported first.
            if (!finish(section, source, profiles, error))
                return std::nullopt;
            // Example: "[ core-routers ]" gives the name "core-routers".
            const QString name = line.mid(1, line.size() - 2).trimmed();
            if (const QString problem = CredentialProfiles::nameProblem(name); !problem.isEmpty())
                return fail(at(source, number) + problem);
            // finish() has just inserted the section ending here, so this check also catches a
            // name repeated by the very next section.
            if (profiles.contains(name))
                return fail(at(source, number) + QStringLiteral("profile \"%1\" is defined twice").arg(name));
            // A fresh Section drops every field of the previous profile.
            section = Section{name, number, {}, false};
            continue;
        }
        // The first '=' splits the line, so later ones stay in the value: "auth-passphrase = a=b"
        // gives "a=b".
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            return fail(at(source, number) + QStringLiteral("expected \"key = value\" or \"[profile]\""));
        if (section.name.isEmpty())
            return fail(at(source, number) + QStringLiteral("a setting before the first [profile] section"));
        // Keys are case-insensitive ("User" works); values keep their case.
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        SnmpSecurity &security = section.security;
        // The value is not repeated: a pass phrase put on the wrong line
        // would end up in a log.
        const auto unknown = [&](const QStringList &names) {
            return fail(at(source, number)
                        + QStringLiteral("the value of \"%1\" is not one of: %2").arg(key, names.join(u", ")));
        };
        if (key == u"user") {
            security.userName = value;
        } else if (key == u"level") {
            const auto level = SnmpSecurity::levelFromName(value);
            if (!level)
                return unknown(
                    {QStringLiteral("noAuthNoPriv"), QStringLiteral("authNoPriv"), QStringLiteral("authPriv")});
            security.level = *level;
            section.levelGiven = true;
        } else if (key == u"auth") {
            const auto auth = SnmpSecurity::authFromName(value);
            if (!auth)
                return unknown(SnmpSecurity::authNames());
            security.auth = *auth;
        } else if (key == u"privacy") {
            const auto privacy = SnmpSecurity::privacyFromName(value);
            if (!privacy)
                return unknown(SnmpSecurity::privacyNames());
            security.privacy = *privacy;
        } else if (key == u"auth-passphrase") {
            // Pass phrases are kept as their UTF-8 bytes.
            security.authPassphrase = value.toUtf8();
        } else if (key == u"privacy-passphrase") {
            security.privPassphrase = value.toUtf8();
        } else if (key == u"context") {
            security.contextName = value;
        } else {
            // The value may be a pass phrase under a misspelt key: not repeated.
            return fail(at(source, number) + QStringLiteral("unknown key \"%1\"").arg(key));
        }
    }
    // The last section has no header after it, so it is finished here. An empty or comment-only
    // text yields an empty map.
    if (!finish(section, source, profiles, error))
        return std::nullopt;
    return profiles;
}

std::optional<Profiles> read(const QString &path, QString *error)
{
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return std::optional<Profiles>();
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("The credentials file %1 does not exist.").arg(path));
    // Any group or other bit refuses the file, execute included: mode 600 or 700 passes, while 640
    // or 604 does not.
    const QFile::Permissions open = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (info.permissions() & open) {
        return fail(QStringLiteral("The credentials file %1 is refused: it holds pass phrases and can be read or "
                                   "changed by other users. Make it private to its owner (chmod 600 %1).")
                        .arg(path));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read the credentials file %1: %2").arg(path, file.errorString()));
    // The path is the source, so parse() messages read "path:line: ...".
    return parse(file.readAll(), path, error);
}

std::optional<Profiles> readFolder(const QString &folder, QString *error)
{
    const QDir dir(folder);
    if (!dir.exists()) {
        if (error)
            *error = QStringLiteral("The credentials directory %1 does not exist.").arg(folder);
        return std::nullopt;
    }
    Profiles profiles;
    // Only readable regular files are listed, sorted by name so the files are always read in the
    // same order.
    const QStringList files = dir.entryList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QString &name : files) {
        // systemd keeps this folder private to the service (mode 0500, files
        // 0400): the files are not checked for their permissions again.
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error =
                    QStringLiteral("Cannot read the credentials file %1: %2").arg(file.fileName(), file.errorString());
            return std::nullopt;
        }
        // A duplicate inside one file is reported by parse(); a duplicate across files is reported
        // by the loop below.
        const std::optional<Profiles> read = parse(file.readAll(), file.fileName(), error);
        if (!read)
            return std::nullopt;
        for (auto it = read->cbegin(); it != read->cend(); ++it) {
            // The first profile also found in an earlier file stops the whole read.
            if (profiles.contains(it.key())) {
                if (error)
                    *error = QStringLiteral("%1: profile \"%2\" is also defined in another file of %3")
                                 .arg(file.fileName(), it.key(), folder);
                return std::nullopt;
            }
            profiles.insert(it.key(), it.value());
        }
    }
    return profiles;
}

} // namespace CredentialsFile

// Each SnmpSecurity is wrapped once in a shared const pointer, so every security() call hands out
// the same object.
FileCredentials::FileCredentials(CredentialsFile::Profiles profiles, QString origin, QObject *parent)
    : Credentials(parent)
    , mOrigin(std::move(origin))
{
    for (auto it = profiles.cbegin(); it != profiles.cend(); ++it)
        mProfiles.insert(it.key(), std::make_shared<const SnmpSecurity>(it.value()));
}

std::unique_ptr<FileCredentials> FileCredentials::open(const QString &path, QString *error)
{
    // Cleared first, so a null result with an empty error means neither a path nor
    // $CREDENTIALS_DIRECTORY was given.
    if (error)
        error->clear();
    // An explicit path wins over the environment. The path or folder becomes the origin that
    // security() names in its messages.
    if (!path.isEmpty()) {
        auto profiles = CredentialsFile::read(path, error);
        return profiles ? std::make_unique<FileCredentials>(std::move(*profiles), path) : nullptr;
    }
    const QString folder = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (folder.isEmpty())
        return nullptr;
    auto profiles = CredentialsFile::readFolder(folder, error);
    return profiles ? std::make_unique<FileCredentials>(std::move(*profiles), folder) : nullptr;
}

// A plain lookup with nothing pending: every profile here passed problem() when it was read. An
// unknown name gives null and a reason naming the origin.
SnmpSecurityPtr FileCredentials::security(const QString &name, QString *problem) const
{
    const SnmpSecurityPtr found = mProfiles.value(name);
    if (!found && problem)
        *problem = QStringLiteral("there is no credential profile \"%1\" in %2").arg(name, mOrigin);
    return found;
}

QStringList FileCredentials::names() const
{
    // QHash keys come in no defined order; sorting keeps the list stable.
    QStringList names = mProfiles.keys();
    std::sort(names.begin(), names.end());
    return names;
}
