/*
 * Keeps each profile's two pass phrases as one desktop keyring entry through QtKeychain, under a
 * shared service name and a key for each profile. The stored data is a compact JSON object of
 * base64 text, built by encode and read by decode. load, save and remove each start an
 * asynchronous job that deletes itself when done. Each reports through Loaded, Saved, Removed or
 * Failed, and reasonOf turns keyring errors into advice.
 */
#include "gui/credentials/keyringsecretstore.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <qt6keychain/keychain.h>

namespace {

const QString kService = QStringLiteral("Mirelant SNMPv3");

// For example, profile "core" is stored under the key "profile:core".
QString entryKey(const QString &profile)
{
    return QStringLiteral("profile:") + profile;
}

// What went wrong, in words that say what to do; the keyring's own text
// (often a D-Bus error) goes to the log.
QString reasonOf(const QKeychain::Job &job)
{
    // The keyring's raw error text goes to the log before it is turned into advice.
    qWarning("Keyring: %s", qPrintable(job.errorString()));
    if (job.error() == QKeychain::NoBackendAvailable)
        return QStringLiteral("no desktop keyring is running. Install and start one (for example the package "
                              "gnome-keyring, or kwalletmanager on KDE) and restart Mirelant, or keep the pass "
                              "phrases in Mirelant's credentials file (Settings, SNMPv3 Credentials)");
    if (job.error() == QKeychain::AccessDenied)
        return QStringLiteral("the keyring is locked or refused access. Unlock it in your desktop's keyring "
                              "manager (for example \"Passwords and Keys\") and restart Mirelant, or keep the pass "
                              "phrases in Mirelant's credentials file (Settings, SNMPv3 Credentials)");
    return QStringLiteral("the keyring failed: %1").arg(job.errorString());
}

} // namespace

KeyringSecretStore::KeyringSecretStore(QObject *parent)
    : SecretStore(parent)
{
}

QByteArray KeyringSecretStore::encode(const Secrets &secrets)
{
    QJsonObject object;
    // Base64 lets any pass phrase bytes sit unchanged inside a JSON string.
    object.insert(QStringLiteral("auth"), QString::fromLatin1(secrets.authPassphrase.toBase64()));
    object.insert(QStringLiteral("privacy"), QString::fromLatin1(secrets.privPassphrase.toBase64()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<SecretStore::Secrets> KeyringSecretStore::decode(const QByteArray &data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Secrets secrets;
    // A missing or non-string key reads as empty text and so decodes to an empty pass phrase
    // rather than failing; only data that is not a JSON object fails.
    secrets.authPassphrase = QByteArray::fromBase64(object.value(QStringLiteral("auth")).toString().toLatin1());
    secrets.privPassphrase = QByteArray::fromBase64(object.value(QStringLiteral("privacy")).toString().toLatin1());
    return secrets;
}

void KeyringSecretStore::load(const QString &profile)
{
    auto *job = new QKeychain::ReadPasswordJob(kService, this);
    // The job deletes itself after finished, so the lambda below is the only place that reads it.
    job->setAutoDelete(true);
    // No fallback to unencrypted storage when no keyring is available; the job fails instead.
    job->setInsecureFallback(false);
    job->setKey(entryKey(profile));
    connect(job, &QKeychain::Job::finished, this, [this, profile](QKeychain::Job *finished) {
        const auto *read = static_cast<QKeychain::ReadPasswordJob *>(finished);
        // A missing entry is the only Failed sent with the last flag true, which tells it apart
        // from a keyring that could not be read.
        if (read->error() == QKeychain::EntryNotFound) {
            Q_EMIT Failed(profile, Operation::Load, reasonOf(*read), true);
            return;
        }
        if (read->error() != QKeychain::NoError) {
            Q_EMIT Failed(profile, Operation::Load, reasonOf(*read), false);
            return;
        }
        const std::optional<Secrets> secrets = decode(read->binaryData());
        if (!secrets) {
            Q_EMIT Failed(profile, Operation::Load, QStringLiteral("the keyring entry is not readable"), false);
            return;
        }
        Q_EMIT Loaded(profile, *secrets);
    });
    job->start();
}

void KeyringSecretStore::save(const QString &profile, const Secrets &secrets)
{
    auto *job = new QKeychain::WritePasswordJob(kService, this);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(entryKey(profile));
    job->setBinaryData(encode(secrets));
    connect(job, &QKeychain::Job::finished, this, [this, profile](QKeychain::Job *finished) {
        if (finished->error() != QKeychain::NoError)
            Q_EMIT Failed(profile, Operation::Save, reasonOf(*finished), false);
        else
            Q_EMIT Saved(profile);
    });
    job->start();
}

void KeyringSecretStore::remove(const QString &profile)
{
    auto *job = new QKeychain::DeletePasswordJob(kService, this);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(entryKey(profile));
    connect(job, &QKeychain::Job::finished, this, [this, profile](QKeychain::Job *finished) {
        // A missing entry counts as removed, so removing a profile that was never stored still
        // reports Removed.
        if (finished->error() != QKeychain::NoError && finished->error() != QKeychain::EntryNotFound)
            Q_EMIT Failed(profile, Operation::Remove, reasonOf(*finished), false);
        else
            Q_EMIT Removed(profile);
    });
    job->start();
}
