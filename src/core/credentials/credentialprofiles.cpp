/*
 * Keeps credential profiles in a QSettings store for organisation and application "Mirelant". The
 * constructor enters the "Credential Profiles" group, so every key used below is relative to it.
 * Each profile is a child group named after the profile. The pass-phrase store choice is a plain
 * key beside those groups, so childGroups never lists it. names and passPhraseStore sync before
 * reading, writers sync after writing, and save and remove raise Changed.
 */
#include "core/credentials/credentialprofiles.h"

#include <algorithm>

namespace {

const QString kGroup = QStringLiteral("Credential Profiles");
const QString kUser = QStringLiteral("User");
const QString kLevel = QStringLiteral("Level");
const QString kAuth = QStringLiteral("Auth");
const QString kPrivacy = QStringLiteral("Privacy");
const QString kContext = QStringLiteral("Context");
const QString kShared = QStringLiteral("Shared");
// Beside the profiles' groups: a key, so no profile can take its place.
const QString kPassPhrases = QStringLiteral("Pass Phrases");

} // namespace

CredentialProfiles::CredentialProfiles(QObject *parent)
    : QObject(parent)
    , mStore(QStringLiteral("Mirelant"), QStringLiteral("Mirelant"))
{
    mStore.beginGroup(kGroup);
}

QStringList CredentialProfiles::names(bool sharedOnly) const
{
    mStore.sync();
    QStringList names;
    const QStringList groups = mStore.childGroups();
    for (const QString &name : groups) {
        // A profile without a Shared value counts as shared.
        if (sharedOnly && !mStore.value(name + u'/' + kShared, true).toBool())
            continue;
        names << name;
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

bool CredentialProfiles::contains(const QString &name) const
{
    // Only a name that passes nameProblem is looked up, so a text with "/" cannot reach a key
    // inside another group. A group without a User value does not count as a profile.
    return !name.isEmpty() && nameProblem(name).isEmpty() && mStore.contains(name + u'/' + kUser);
}

std::optional<CredentialProfile> CredentialProfiles::profile(const QString &name) const
{
    if (!contains(name))
        return std::nullopt;
    // Entered and left within this call because mStore is shared by every method, and its current
    // group is the base for all keys.
    mStore.beginGroup(name);
    CredentialProfile profile;
    profile.name = name;
    profile.security.userName = mStore.value(kUser).toString();
    // A missing or unreadable name falls back: level NoAuthNoPriv, no auth and no privacy.
    profile.security.level =
        SnmpSecurity::levelFromName(mStore.value(kLevel).toString()).value_or(SnmpSecurity::Level::NoAuthNoPriv);
    profile.security.auth =
        SnmpSecurity::authFromName(mStore.value(kAuth).toString()).value_or(SnmpSecurity::Auth::None);
    profile.security.privacy =
        SnmpSecurity::privacyFromName(mStore.value(kPrivacy).toString()).value_or(SnmpSecurity::Privacy::None);
    profile.security.contextName = mStore.value(kContext).toString();
    profile.shared = mStore.value(kShared, true).toBool();
    mStore.endGroup();
    return profile;
}

void CredentialProfiles::save(const CredentialProfile &profile)
{
    // An invalid name is dropped silently, and Changed is not raised.
    if (!nameProblem(profile.name).isEmpty())
        return;
    mStore.beginGroup(profile.name);
    mStore.setValue(kUser, profile.security.userName);
    mStore.setValue(kLevel, SnmpSecurity::levelName(profile.security.level));
    mStore.setValue(kAuth, SnmpSecurity::authName(profile.security.auth));
    mStore.setValue(kPrivacy, SnmpSecurity::privacyName(profile.security.privacy));
    mStore.setValue(kContext, profile.security.contextName);
    mStore.setValue(kShared, profile.shared);
    mStore.endGroup();
    mStore.sync();
    Q_EMIT Changed();
}

void CredentialProfiles::remove(const QString &name)
{
    if (!contains(name))
        return;
    // Removes the profile's whole group with every value in it.
    mStore.remove(name);
    mStore.sync();
    Q_EMIT Changed();
}

QString CredentialProfiles::nameProblem(const QString &name)
{
    // Checks run in order, so " a" reports the blank rule and "a/b" the separator rule.
    if (name.trimmed().isEmpty())
        return QStringLiteral("A credential profile needs a name");
    if (name != name.trimmed())
        return QStringLiteral("A profile name cannot begin or end with a blank");
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(u'[') || name.contains(u']'))
        return QStringLiteral("A profile name cannot contain /, \\, [ or ]");
    for (const QChar ch : name)
        if (ch.category() == QChar::Other_Control)
            return QStringLiteral("A profile name cannot contain control characters");
    return {};
}

QString CredentialProfiles::ownProfileName(const QString &address)
{
    return QStringLiteral("own:") + address.trimmed();
}

CredentialProfiles::PassPhraseStore CredentialProfiles::passPhraseStore() const
{
    mStore.sync();
    // Only the exact text "file" selects File; a missing or any other value means Keyring.
    return mStore.value(kPassPhrases).toString() == u"file" ? PassPhraseStore::File : PassPhraseStore::Keyring;
}

void CredentialProfiles::setPassPhraseStore(PassPhraseStore store)
{
    mStore.setValue(kPassPhrases, store == PassPhraseStore::File ? QStringLiteral("file") : QStringLiteral("keyring"));
    mStore.sync();
}
