#pragma once

#include "core/credentials/credentials.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

// The collector's credentials file: one profile per section, for example
//
//     # comment
//     [core-routers]
//     user = monitor
//     level = authPriv              (noAuthNoPriv, authNoPriv, authPriv)
//     auth = SHA-256                (MD5, SHA, SHA-224, SHA-256, SHA-384, SHA-512)
//     auth-passphrase = the authentication pass phrase
//     privacy = AES-256             (DES, AES, AES-192, AES-256, AES-192-Reeder, AES-256-Reeder)
//     privacy-passphrase = the privacy pass phrase
//     context =                     (optional)
//
// A value is the rest of its line after the "=", without leading and
// trailing blanks. A missing level is the highest the other fields allow.
// The file holds secrets: it is refused when its group or other users may
// read or write it. Under systemd the files of $CREDENTIALS_DIRECTORY
// (LoadCredential=, private to the service) are read the same way.
namespace CredentialsFile {

using Profiles = QHash<QString, SnmpSecurity>;

// The profiles of `text`; nothing, with the reason (and line) in `error`.
// `source` names the text in messages. No message repeats a pass phrase.
std::optional<Profiles> parse(const QByteArray &text, const QString &source, QString *error);
// Reads the file at `path` after checking that only its owner can read it.
std::optional<Profiles> read(const QString &path, QString *error);
// Reads every file of `folder` (systemd's credentials directory); a profile
// named in two files is refused.
std::optional<Profiles> readFolder(const QString &folder, QString *error);

} // namespace CredentialsFile

// Credentials read once from a credentials file or systemd's credentials directory.
class FileCredentials : public Credentials
{
    Q_OBJECT

public:
    FileCredentials(CredentialsFile::Profiles profiles, QString origin, QObject *parent = nullptr);

    // From `path` when it is not empty, else from $CREDENTIALS_DIRECTORY when
    // that is set; null with the reason in `error` when the file is refused,
    // and null with an empty `error` when neither is given.
    static std::unique_ptr<FileCredentials> open(const QString &path, QString *error);

    SnmpSecurityPtr security(const QString &name, QString *problem) const override;
    QStringList names() const;
    QString origin() const { return mOrigin; }

private:
    QHash<QString, SnmpSecurityPtr> mProfiles;
    QString mOrigin;
};
