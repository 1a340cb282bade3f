#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>

#include "core/network/snmpsecurity.h"

#include <optional>

// A named set of SNMPv3 credentials. `shared` profiles are offered to every
// device; a device given its own credentials gets a profile of its own,
// named ownProfileName(address) and not offered to others.
struct CredentialProfile
{
    QString name;
    SnmpSecurity security;
    bool shared = true;
    bool operator==(const CredentialProfile &) const = default;
};

// The profiles' fields that are no secret (user, level, protocols,
// context), kept in the program's settings under "Credential Profiles". The
// pass phrases are never written here: save() drops them.
class CredentialProfiles : public QObject
{
    Q_OBJECT

public:
    explicit CredentialProfiles(QObject *parent = nullptr);

    // Every profile's name, sorted; only the shared ones with `sharedOnly`.
    QStringList names(bool sharedOnly = false) const;
    bool contains(const QString &name) const;
    // The stored profile (its pass phrases empty), or nothing.
    std::optional<CredentialProfile> profile(const QString &name) const;
    // Writes the profile's fields other than its pass phrases; raises Changed.
    void save(const CredentialProfile &profile);
    void remove(const QString &name);

    // Empty when `name` can name a profile; otherwise why not.
    static QString nameProblem(const QString &name);
    // The profile of a device with credentials of its own: "own:" + its address
    // when it was added.
    static QString ownProfileName(const QString &address);

    // Where the pass phrases are kept: the desktop keyring (the default) or
    // Mirelant's own credentials file. Read when the program starts.
    enum class PassPhraseStore { Keyring, File };
    PassPhraseStore passPhraseStore() const;
    void setPassPhraseStore(PassPhraseStore store);

Q_SIGNALS:
    void Changed();

private:
    mutable QSettings mStore;
};
