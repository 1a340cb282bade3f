#pragma once

#include "core/credentials/secretstore.h"

#include <optional>

// The pass phrases of the credential profiles in the user's keyring (the
// Secret Service, KWallet, the macOS keychain or the Windows credential
// store) through QtKeychain, one entry per profile under the service
// "Mirelant SNMPv3". QtKeychain's jobs are asynchronous and end in the event
// loop; no job ever falls back to a plain file. When no keyring is reachable
// (no session bus, no keyring daemon) every operation fails with the reason.
//
// This lives in the window layer, not in the core: QtKeychain talks to the
// keyring over the session D-Bus, which a headless collector (a system
// service) has not, and the core links only QtCore, QtNetwork and QtSql.
class KeyringSecretStore : public SecretStore
{
    Q_OBJECT

public:
    explicit KeyringSecretStore(QObject *parent = nullptr);

    void load(const QString &profile) override;
    void save(const QString &profile, const Secrets &secrets) override;
    void remove(const QString &profile) override;

    // The entry's bytes for `secrets`, and back (exposed for tests).
    static QByteArray encode(const Secrets &secrets);
    static std::optional<Secrets> decode(const QByteArray &data);
};
