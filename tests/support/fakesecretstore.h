#pragma once

#include "core/credentials/secretstore.h"

#include <QHash>
#include <QStringList>

// A keyring stand-in: pass phrases in memory, every answer delivered later
// from the event loop as a real keyring's would be. With `unavailable` set
// every operation fails with that reason, as when no keyring is reachable.
class FakeSecretStore : public SecretStore
{
    Q_OBJECT

public:
    using SecretStore::SecretStore;

    void load(const QString &profile) override;
    void save(const QString &profile, const Secrets &secrets) override;
    void remove(const QString &profile) override;

    QHash<QString, Secrets> entries;
    QString unavailable;
    // A keyring that never answers a load (one waiting on a service that
    // does not come).
    bool silent = false;
    // "load:name", "save:name", "remove:name" in the order asked.
    QStringList operations;
};
