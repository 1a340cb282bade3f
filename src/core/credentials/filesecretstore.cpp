/*
 * Keeps the profiles' pass phrases in a file of the collector's format, rewriting the whole file
 * on every change. Each operation reads the file through readAll(), changes the map, and writes it
 * back through writeAll() and text(). Only then does it queue its signal with later(), so the work
 * is done at call time while the answer arrives from the event loop. save() takes the profile's
 * other fields from the CredentialProfiles given at construction, so the file stays complete for
 * the collector.
 */
#include "core/credentials/filesecretstore.h"

#include "core/credentials/credentialprofiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

namespace {

// A value the format keeps as it is: the rest of one line, without blanks around it.
bool writable(const QString &value)
{
    // Example: " secret" or "a\nb" fails, because parse() trims values and splits lines and would
    // read them back differently.
    return !value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')) && value == value.trimmed();
}

} // namespace

FileSecretStore::FileSecretStore(const CredentialProfiles &profiles, QString path, QObject *parent)
    : SecretStore(parent)
    , mProfiles(profiles)
    , mPath(std::move(path))
{
}

QString FileSecretStore::defaultPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Relative to the generic configuration folder, for example ~/.config on Linux.
    return QDir(folder).filePath(QStringLiteral("Mirelant/credentials"));
}

void FileSecretStore::later(std::function<void()> answer)
{
    // A zero-delay single shot runs `answer` on a later turn of the event loop. It is tied to this
    // object, so it is dropped if the store is destroyed first.
    QTimer::singleShot(0, this, std::move(answer));
}

std::optional<CredentialsFile::Profiles> FileSecretStore::readAll(QString *error) const
{
    // A missing file is an empty map, not an error, so the first save creates the file.
    if (!QFileInfo::exists(mPath))
        return CredentialsFile::Profiles();
    // Goes through CredentialsFile::read, so a file others may read or write is refused here as
    // well.
    return CredentialsFile::read(mPath, error);
}

std::optional<QByteArray> FileSecretStore::text(const CredentialsFile::Profiles &profiles, QString *error)
{
    QStringList names = profiles.keys();
    // Sorted names give the same text for the same profiles.
    std::sort(names.begin(), names.end());
    QByteArray out = "# Mirelant SNMPv3 credentials, readable by their owner only.\n"
                     "# The same file may be given to mirelant-collector (--credentials).\n";
    for (const QString &name : names) {
        const SnmpSecurity &security = profiles.value(name);
        const QString authPhrase = QString::fromUtf8(security.authPassphrase);
        const QString privPhrase = QString::fromUtf8(security.privPassphrase);
        // One bad value in any profile fails the whole text, so no file is written with a value
        // that would not read back as written.
        for (const QString &value : {name, security.userName, security.contextName, authPhrase, privPhrase}) {
            if (!writable(value)) {
                if (error)
                    *error = QStringLiteral("profile \"%1\" holds a value with a line break or with blanks at "
                                            "either end, which the credentials file cannot keep")
                                 .arg(name);
                return std::nullopt;
            }
        }
        QStringList lines{QLatin1Char('[') + name + QLatin1Char(']'), QStringLiteral("user = ") + security.userName,
                          QStringLiteral("level = ") + SnmpSecurity::levelName(security.level)};
        // Fields the level does not use are left out. For example, an authNoPriv profile writes no
        // privacy lines and noAuthNoPriv writes no auth lines.
        if (security.level != SnmpSecurity::Level::NoAuthNoPriv) {
            lines << QStringLiteral("auth = ") + SnmpSecurity::authName(security.auth)
                  << QStringLiteral("auth-passphrase = ") + authPhrase;
        }
        if (security.level == SnmpSecurity::Level::AuthPriv) {
            lines << QStringLiteral("privacy = ") + SnmpSecurity::privacyName(security.privacy)
                  << QStringLiteral("privacy-passphrase = ") + privPhrase;
        }
        if (!security.contextName.isEmpty())
            lines << QStringLiteral("context = ") + security.contextName;
        // Each section is preceded by a blank line, after the header comments.
        out += '\n' + lines.join(QLatin1Char('\n')).toUtf8() + '\n';
    }
    return out;
}

bool FileSecretStore::writeAll(const CredentialsFile::Profiles &profiles, QString *error) const
{
    const std::optional<QByteArray> content = text(profiles, error);
    if (!content)
        return false;
    if (!QDir().mkpath(QFileInfo(mPath).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of %1").arg(QDir::toNativeSeparators(mPath));
        return false;
    }
    // QSaveFile writes to a temporary file and replaces mPath only on commit(), so a failed write
    // leaves the old file as it was.
    QSaveFile out(mPath);
    // The owner's alone before a secret is written into it.
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || out.write(*content) != content->size() || !out.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(mPath), out.errorString());
        return false;
    }
    return true;
}

void FileSecretStore::load(const QString &profile)
{
    QString error;
    // The file is read now; only the signal waits for the event loop.
    const std::optional<CredentialsFile::Profiles> profiles = readAll(&error);
    later([this, profile, profiles, error] {
        if (!profiles) {
            Q_EMIT Failed(profile, Operation::Load, error, false);
            return;
        }
        const auto found = profiles->constFind(profile);
        if (found == profiles->cend()) {
            // notFound is true here: the file was read, but it has no section for this profile.
            Q_EMIT Failed(profile, Operation::Load, QStringLiteral("not in the credentials file"), true);
            return;
        }
        Q_EMIT Loaded(profile, Secrets{found->authPassphrase, found->privPassphrase});
    });
}

void FileSecretStore::save(const QString &profile, const Secrets &secrets)
{
    QString error;
    std::optional<CredentialsFile::Profiles> profiles = readAll(&error);
    const std::optional<CredentialProfile> fields = mProfiles.profile(profile);
    // Both the file and the profile's fields are needed. When the read fails, readAll's error is
    // kept as the reason.
    if (profiles && fields) {
        SnmpSecurity security = fields->security;
        security.authPassphrase = secrets.authPassphrase;
        security.privPassphrase = secrets.privPassphrase;
        // Replaces any earlier section of the same name.
        profiles->insert(profile, security);
        if (!writeAll(*profiles, &error))
            profiles.reset();
    } else if (profiles) {
        error = QStringLiteral("there is no SNMPv3 credential profile named \"%1\"").arg(profile);
        profiles.reset();
    }
    later([this, profile, ok = profiles.has_value(), error] {
        if (ok)
            Q_EMIT Saved(profile);
        else
            Q_EMIT Failed(profile, Operation::Save, error, false);
    });
}

void FileSecretStore::remove(const QString &profile)
{
    QString error;
    std::optional<CredentialsFile::Profiles> profiles = readAll(&error);
    bool ok = profiles.has_value();
    // A profile the file does not hold writes nothing and still ends in Removed, as SecretStore
    // requires.
    if (profiles && profiles->remove(profile) > 0)
        ok = writeAll(*profiles, &error);
    later([this, profile, ok, error] {
        if (ok)
            Q_EMIT Removed(profile);
        else
            Q_EMIT Failed(profile, Operation::Remove, error, false);
    });
}
