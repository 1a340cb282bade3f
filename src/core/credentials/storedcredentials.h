#pragma once

#include "core/credentials/credentialprofiles.h"
#include "core/credentials/credentials.h"
#include "core/credentials/secretstore.h"

#include <QDateTime>
#include <QHash>

// The desktop's credentials: the profiles' fields from the settings
// (CredentialProfiles) joined with their pass phrases from a SecretStore
// (the keyring). loadAll() asks the store for every profile's pass phrases;
// until a profile's answer is in, its devices read "being read from the
// keyring" for a few seconds (KeyringPatienceSeconds, on the program's
// clock): a keyring that has not answered by then is taken as not usable
// and the devices say so, with what to do; an answer that comes later is
// still taken. When the store fails, its reason. ProfileReady follows each
// profile that became usable.
class StoredCredentials : public Credentials
{
    Q_OBJECT

public:
    // Both must outlive this object.
    StoredCredentials(CredentialProfiles &profiles, SecretStore &store, QObject *parent = nullptr);

    SnmpSecurityPtr security(const QString &name, QString *problem) const override;
    // Removes `name` with its pass phrases when it is a device's own profile.
    void releaseOwnProfile(const QString &name) override;

    CredentialProfiles &profiles() const { return mProfiles; }

    // Asks the store for the pass phrases of every profile not yet read.
    void loadAll();
    // Writes the profile's fields to the settings and its pass phrases to the
    // store. Its devices use the new credentials at once; SaveFailed follows
    // when the store refused (the pass phrases then last for this run only).
    void saveProfile(const CredentialProfile &profile);
    // Removes the profile's fields and its stored pass phrases.
    void removeProfile(const QString &name);
    // The complete profile as known in memory (pass phrases included when read).
    std::optional<CredentialProfile> fullProfile(const QString &name) const;

    static constexpr qint64 KeyringPatienceSeconds = 5;

    // Where the pass phrases are kept ("the keyring").
    QString storePlace() const { return mStore.place(); }
    // The profiles whose pass phrases have been read or entered, complete.
    QList<CredentialProfile> knownProfiles() const;

    // Why the store failed last (no keyring, access refused); empty while it works.
    QString storeProblem() const { return mStoreProblem; }

Q_SIGNALS:
    void SaveFailed(const QString &name, const QString &reason);
    // storeProblem() changed.
    void StoreProblemChanged(const QString &problem);

private:
    struct Entry
    {
        enum class State { Loading, Ready, Failed };
        State state = State::Loading;
        SecretStore::Secrets secrets;
        QString reason;
        QDateTime asked;                  // when the load was asked for
        mutable SnmpSecurityPtr security; // built on first use
    };

    void onLoaded(const QString &name, const SecretStore::Secrets &secrets);
    void onFailed(const QString &name, SecretStore::Operation operation, const QString &reason, bool notFound);
    void forgetBuilt();
    // What a device says while the keyring stays silent.
    static QString silentKeyringText();
    void setStoreProblem(const QString &problem);

    CredentialProfiles &mProfiles;
    SecretStore &mStore;
    QHash<QString, Entry> mEntries;
    QString mStoreProblem;
};
