/*
 * Maps the three enums of SnmpSecurity to and from their stored names through three constant
 * tables, and checks whether one set of credentials fits together. Name lookups walk a table entry
 * by entry; parsing ignores case, and the parsers for authentication and privacy take one extra
 * pair of spellings before falling back to their table. problem() checks the fields in the order
 * the level needs them and stops at the first gap.
 */
#include "core/network/snmpsecurity.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<SnmpSecurity::Level, const char16_t *>, 3> kLevels{{
    {SnmpSecurity::Level::NoAuthNoPriv, u"noAuthNoPriv"},
    {SnmpSecurity::Level::AuthNoPriv, u"authNoPriv"},
    {SnmpSecurity::Level::AuthPriv, u"authPriv"},
}};

// The SHA1 entry is stored and shown as "SHA"; authFromName also accepts "SHA-1" and "SHA1" for
// it.
constexpr std::array<std::pair<SnmpSecurity::Auth, const char16_t *>, 7> kAuths{{
    {SnmpSecurity::Auth::None, u"none"},
    {SnmpSecurity::Auth::MD5, u"MD5"},
    {SnmpSecurity::Auth::SHA1, u"SHA"},
    {SnmpSecurity::Auth::SHA224, u"SHA-224"},
    {SnmpSecurity::Auth::SHA256, u"SHA-256"},
    {SnmpSecurity::Auth::SHA384, u"SHA-384"},
    {SnmpSecurity::Auth::SHA512, u"SHA-512"},
}};

constexpr std::array<std::pair<SnmpSecurity::Privacy, const char16_t *>, 7> kPrivacies{{
    {SnmpSecurity::Privacy::None, u"none"},
    {SnmpSecurity::Privacy::DES, u"DES"},
    {SnmpSecurity::Privacy::AES128, u"AES"},
    {SnmpSecurity::Privacy::AES192, u"AES-192"},
    {SnmpSecurity::Privacy::AES256, u"AES-256"},
    {SnmpSecurity::Privacy::AES192Reeder, u"AES-192-Reeder"},
    {SnmpSecurity::Privacy::AES256Reeder, u"AES-256-Reeder"},
}};

// Returns an empty string for a value that is not in the table, such as an enum cast from an
// out-of-range integer.
template <typename Table, typename Enum>
QString nameIn(const Table &table, Enum value)
{
    for (const auto &[entry, name] : table)
        if (entry == value)
            return QString::fromUtf16(name);
    return {};
}

// Returns the first entry whose name matches ignoring case: "sha-256" gives Auth::SHA256 from
// kAuths, and an unknown name gives nullopt.
template <typename Table>
auto valueIn(const Table &table, const QString &name) -> std::optional<typename Table::value_type::first_type>
{
    for (const auto &[entry, text] : table)
        if (name.compare(QString::fromUtf16(text), Qt::CaseInsensitive) == 0)
            return entry;
    return std::nullopt;
}

// Names come out in table order, so each list starts with "none".
template <typename Table>
QStringList namesIn(const Table &table)
{
    QStringList names;
    for (const auto &entry : table)
        names << QString::fromUtf16(entry.second);
    return names;
}

// Compared with QByteArray sizes, so this counts bytes of the pass phrase, not characters.
constexpr qsizetype kShortestPassphrase = 8;

} // namespace

// With NoAuthNoPriv only the user name is checked, even if pass phrases are set. For example,
// AuthPriv with SHA-256, a 10-byte authentication pass phrase and privacy None passes the
// authentication checks and returns the privacy-protocol message.
QString SnmpSecurity::problem() const
{
    if (userName.isEmpty())
        return QStringLiteral("An SNMPv3 user name is needed");
    if (level == Level::NoAuthNoPriv)
        return {};
    if (auth == Auth::None)
        return QStringLiteral("The security level %1 needs an authentication protocol").arg(levelName(level));
    if (authPassphrase.size() < kShortestPassphrase)
        return QStringLiteral("The authentication pass phrase must have at least %1 characters")
            .arg(kShortestPassphrase);
    if (level == Level::AuthNoPriv)
        return {};
    if (privacy == Privacy::None)
        return QStringLiteral("The security level authPriv needs a privacy protocol");
    if (privPassphrase.size() < kShortestPassphrase)
        return QStringLiteral("The privacy pass phrase must have at least %1 characters").arg(kShortestPassphrase);
    return {};
}

QString SnmpSecurity::levelName(Level level)
{
    return nameIn(kLevels, level);
}
QString SnmpSecurity::authName(Auth auth)
{
    return nameIn(kAuths, auth);
}
QString SnmpSecurity::privacyName(Privacy privacy)
{
    return nameIn(kPrivacies, privacy);
}

std::optional<SnmpSecurity::Level> SnmpSecurity::levelFromName(const QString &name)
{
    return valueIn(kLevels, name);
}

std::optional<SnmpSecurity::Auth> SnmpSecurity::authFromName(const QString &name)
{
    // These spellings are not in kAuths, whose SHA1 name is "SHA", so they are matched here first.
    if (name.compare(u"SHA-1", Qt::CaseInsensitive) == 0 || name.compare(u"SHA1", Qt::CaseInsensitive) == 0)
        return Auth::SHA1;
    return valueIn(kAuths, name);
}

std::optional<SnmpSecurity::Privacy> SnmpSecurity::privacyFromName(const QString &name)
{
    if (name.compare(u"AES-128", Qt::CaseInsensitive) == 0 || name.compare(u"AES128", Qt::CaseInsensitive) == 0)
        return Privacy::AES128;
    return valueIn(kPrivacies, name);
}

QStringList SnmpSecurity::authNames()
{
    return namesIn(kAuths);
}
QStringList SnmpSecurity::privacyNames()
{
    return namesIn(kPrivacies);
}
