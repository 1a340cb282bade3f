#pragma once

#include "core/credentials/credentialsfile.h"
#include "core/credentials/secretstore.h"

#include <functional>
#include <optional>

class CredentialProfiles;

// The pass phrases of the credential profiles in Mirelant's own credentials
// file, for a desktop without a keyring. The file is in the collector's
// format (see CredentialsFile): one section per profile with its fields and
// pass phrases, so the same file may be handed to mirelant-collector. It is
// its owner's alone: written whole through a temporary file made readable
// by the owner only, and refused on reading when anyone else may read or
// write it. A missing file holds no profiles. Answers come from the event
// loop, as a keyring's do.
class FileSecretStore : public SecretStore
{
    Q_OBJECT

public:
    // `profiles` gives the fields written beside the pass phrases; it must
    // outlive the store.
    FileSecretStore(const CredentialProfiles &profiles, QString path, QObject *parent = nullptr);

    // "credentials" in the user's configuration folder for Mirelant.
    static QString defaultPath();
    QString path() const { return mPath; }

    void load(const QString &profile) override;
    void save(const QString &profile, const Secrets &secrets) override;
    void remove(const QString &profile) override;
    QString place() const override { return QStringLiteral("Mirelant's credentials file"); }

    // The file's text for `profiles`; nothing, with the reason, when a value
    // cannot be written in the format (a line break, blanks at either end).
    static std::optional<QByteArray> text(const CredentialsFile::Profiles &profiles, QString *error);

private:
    std::optional<CredentialsFile::Profiles> readAll(QString *error) const;
    bool writeAll(const CredentialsFile::Profiles &profiles, QString *error) const;
    // Delivers `answer` from the event loop.
    void later(std::function<void()> answer);

    const CredentialProfiles &mProfiles;
    QString mPath;
};
