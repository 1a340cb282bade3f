/*
 * Builds SNMPv3 security on the desktop from the profile fields in CredentialProfiles and the pass
 * phrases that a SecretStore reads asynchronously. loadAll() records one Entry per profile and
 * asks the store for it. onLoaded() and onFailed() move the entry to Ready or Failed, and
 * security() answers from that state without waiting, caching the built security in the entry.
 * forgetBuilt(), onLoaded() and onFailed() drop the cache so the next request rebuilds it from
 * current fields, and mStoreProblem keeps the last store-wide failure until a load or save
 * succeeds.
 */
#include "core/credentials/storedcredentials.h"

#include "core/common/clock.h"

StoredCredentials::StoredCredentials(CredentialProfiles &profiles, SecretStore &store, QObject *parent)
    : Credentials(parent)
    , mProfiles(profiles)
    , mStore(store)
{
    connect(&mStore, &SecretStore::Loaded, this, &StoredCredentials::onLoaded);
    connect(&mStore, &SecretStore::Failed, this, &StoredCredentials::onFailed);
    // A successful save shows the store works again.
    connect(&mStore, &SecretStore::Saved, this, [this] { setStoreProblem(QString()); });
    // A profile edited elsewhere (another dialog) must not keep a stale security.
    connect(&mProfiles, &CredentialProfiles::Changed, this, &StoredCredentials::forgetBuilt);
}

QString StoredCredentials::silentKeyringText()
{
    return QStringLiteral("the keyring has not answered for %1 seconds. It may be locked (unlock it in your "
                          "desktop's keyring manager) or not running (install and start one, for example "
                          "gnome-keyring); or keep the pass phrases in Mirelant's credentials file (Settings, "
                          "SNMPv3 Credentials)")
        .arg(KeyringPatienceSeconds);
}

void StoredCredentials::loadAll()
{
    const QStringList names = mProfiles.names();
    for (const QString &name : names) {
        // Profiles already asked for, or saved, are skipped, so repeated calls send one load per
        // profile.
        if (mEntries.contains(name))
            continue;
        Entry entry;
        // The time of the request lets security() tell a slow keyring from a silent one.
        entry.asked = Clock::now();
        mEntries.insert(name, entry);
        mStore.load(name);
    }
}

SnmpSecurityPtr StoredCredentials::security(const QString &name, QString *problem) const
{
    const auto fail = [problem](const QString &reason) {
        if (problem)
            *problem = reason;
        return SnmpSecurityPtr();
    };
    // Every request of a v3 device asks: what was built is answered from
    // memory until the profile or its pass phrases change.
    const auto it = mEntries.constFind(name);
    // A cached security is returned before the profile is looked up again.
    if (it != mEntries.cend() && it->security)
        return it->security;
    const std::optional<CredentialProfile> profile = mProfiles.profile(name);
    if (!profile)
        return fail(QStringLiteral("there is no SNMPv3 credential profile named \"%1\"").arg(name));
    // A noAuthNoPriv profile needs no pass phrases and is built even without an entry.
    const bool needsSecrets = profile->security.level != SnmpSecurity::Level::NoAuthNoPriv;
    if (needsSecrets) {
        // No entry means the profile was never asked for. Such a profile, or one still loading, is
        // reported as being read until KeyringPatienceSeconds have passed since its request; after
        // that, security() gives the silent-keyring text instead.
        if (it == mEntries.cend() || it->state == Entry::State::Loading) {
            if (it != mEntries.cend() && it->asked.isValid()
                && it->asked.secsTo(Clock::now()) >= KeyringPatienceSeconds)
                return fail(QStringLiteral("the pass phrases of credential profile \"%1\" are not available: %2")
                                .arg(name, silentKeyringText()));
            return fail(QStringLiteral("the pass phrases of credential profile \"%1\" are still being read from the "
                                       "keyring")
                            .arg(name));
        }
        if (it->state == Entry::State::Failed)
            return fail(QStringLiteral("the pass phrases of credential profile \"%1\" are not available: %2")
                            .arg(name, it->reason));
    }
    SnmpSecurity security = profile->security;
    if (it != mEntries.cend()) {
        security.authPassphrase = it->secrets.authPassphrase;
        security.privPassphrase = it->secrets.privPassphrase;
    }
    // Checked after the pass phrases are merged, so a missing pass phrase is caught here.
    if (const QString reason = security.problem(); !reason.isEmpty())
        return fail(QStringLiteral("credential profile \"%1\": %2").arg(name, reason));
    auto built = std::make_shared<const SnmpSecurity>(std::move(security));
    // Only profiles with an entry are cached; a noAuthNoPriv profile never asked for is rebuilt on
    // every call.
    if (it != mEntries.cend())
        it->security = built;
    return built;
}

// The entry becomes Ready with the new pass phrases before the store answers, so requests work at
// once. A failed save is reported through SaveFailed and leaves this entry in place.
void StoredCredentials::saveProfile(const CredentialProfile &profile)
{
    mProfiles.save(profile);
    Entry entry;
    entry.state = Entry::State::Ready;
    entry.secrets = {profile.security.authPassphrase, profile.security.privPassphrase};
    // Replacing the entry also drops any security cached for the old fields.
    mEntries.insert(profile.name, entry);
    mStore.save(profile.name, entry.secrets);
    Q_EMIT ProfileReady(profile.name);
}

void StoredCredentials::removeProfile(const QString &name)
{
    mProfiles.remove(name);
    mEntries.remove(name);
    mStore.remove(name);
}

void StoredCredentials::releaseOwnProfile(const QString &name)
{
    const std::optional<CredentialProfile> profile = mProfiles.profile(name);
    // Shared profiles stay, and an unknown name does nothing.
    if (profile && !profile->shared)
        removeProfile(name);
}

std::optional<CredentialProfile> StoredCredentials::fullProfile(const QString &name) const
{
    std::optional<CredentialProfile> profile = mProfiles.profile(name);
    const auto it = mEntries.constFind(name);
    // Pass phrases are merged in only when an entry exists; otherwise the profile keeps whatever
    // CredentialProfiles holds.
    if (profile && it != mEntries.cend()) {
        profile->security.authPassphrase = it->secrets.authPassphrase;
        profile->security.privPassphrase = it->secrets.privPassphrase;
    }
    return profile;
}

void StoredCredentials::onLoaded(const QString &name, const SecretStore::Secrets &secrets)
{
    // operator[] creates the entry when none exists.
    Entry &entry = mEntries[name];
    entry.state = Entry::State::Ready;
    entry.secrets = secrets;
    entry.reason.clear();
    entry.security.reset();
    setStoreProblem(QString());
    Q_EMIT ProfileReady(name);
}

void StoredCredentials::setStoreProblem(const QString &problem)
{
    // Emits only when the problem changes.
    if (problem == mStoreProblem)
        return;
    mStoreProblem = problem;
    Q_EMIT StoreProblemChanged(problem);
}

void StoredCredentials::onFailed(const QString &name, SecretStore::Operation operation, const QString &reason,
                                 bool notFound)
{
    // A not-found load concerns one profile, not the store, so it leaves the store problem alone.
    if (!notFound)
        setStoreProblem(reason);
    if (operation == SecretStore::Operation::Save) {
        Q_EMIT SaveFailed(name, reason);
        return;
    }
    // A failed remove only sets the store problem; removeProfile() has already dropped the entry.
    if (operation != SecretStore::Operation::Load)
        return;
    Entry &entry = mEntries[name];
    entry.state = Entry::State::Failed;
    entry.security.reset();
    entry.reason = notFound ? QStringLiteral("none are stored in ") + mStore.place() : reason;
}

// Only Ready entries count: pass phrases that were loaded or saved while this object existed.
QList<CredentialProfile> StoredCredentials::knownProfiles() const
{
    QList<CredentialProfile> known;
    for (auto it = mEntries.cbegin(); it != mEntries.cend(); ++it) {
        if (it->state != Entry::State::Ready)
            continue;
        if (const std::optional<CredentialProfile> profile = fullProfile(it.key()))
            known << *profile;
    }
    return known;
}

// State and secrets stay; only the cached security goes, and the next request rebuilds it.
void StoredCredentials::forgetBuilt()
{
    for (Entry &entry : mEntries)
        entry.security.reset();
}
