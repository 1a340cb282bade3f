#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// User-based security (SNMPv3) for the requests to one agent: the user, the
// level the agent asks for, and the protocols and pass phrases of that user.
// The pass phrases are secrets: they live in memory only (loaded from the
// keyring or the collector's credentials file) and are never written to the
// statistics database, the settings or the log.
struct SnmpSecurity
{
    enum class Level { NoAuthNoPriv, AuthNoPriv, AuthPriv };
    enum class Auth { None, MD5, SHA1, SHA224, SHA256, SHA384, SHA512 };
    // AES-192 and AES-256 need more key than one hash gives; agents extend the
    // key in one of two ways, and a manager must use the agent's way:
    // Blumenthal (hash the key again) or Reeder (the "Cisco" way: localise
    // the key again). A wrong choice looks like a time-out on many agents.
    enum class Privacy { None, DES, AES128, AES192, AES256, AES192Reeder, AES256Reeder };

    QString userName;
    Level level = Level::NoAuthNoPriv;
    Auth auth = Auth::None;
    QByteArray authPassphrase;
    Privacy privacy = Privacy::None;
    QByteArray privPassphrase;
    QString contextName;

    // Empty when the fields fit together (user named, protocols and pass
    // phrases where the level needs them, pass phrases of 8 bytes or more);
    // otherwise the reason, in words for the user.
    QString problem() const;

    bool operator==(const SnmpSecurity &) const = default;

    // Names as they are stored (settings, credentials file) and shown.
    static QString levelName(Level level); // "noAuthNoPriv", "authNoPriv", "authPriv"
    static QString authName(Auth auth);    // "none", "MD5", "SHA", "SHA-224" ... "SHA-512"
    static QString
    privacyName(Privacy privacy); // "none", "DES", "AES", "AES-192", "AES-256", "AES-192-Reeder", "AES-256-Reeder"
    // Parse the stored names (case-insensitive; "SHA-1" and "AES-128" are also taken).
    static std::optional<Level> levelFromName(const QString &name);
    static std::optional<Auth> authFromName(const QString &name);
    static std::optional<Privacy> privacyFromName(const QString &name);
    static QStringList authNames();
    static QStringList privacyNames();
};

using SnmpSecurityPtr = std::shared_ptr<const SnmpSecurity>;
