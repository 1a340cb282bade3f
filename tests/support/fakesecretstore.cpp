/*
 * An in-memory secret store whose load, save and remove record the request in `operations` at
 * once, then answer through a zero-delay timer, so each result signal arrives only after control
 * returns to the event loop.
 */
#include "support/fakesecretstore.h"

#include <QTimer>

void FakeSecretStore::load(const QString &profile)
{
    operations << QStringLiteral("load:") + profile;
    // A silent store records the load but never schedules an answer.
    if (silent)
        return;
    QTimer::singleShot(0, this, [this, profile] {
        // A missing profile fails with the last flag true; an unavailable store fails with it
        // false.
        if (!unavailable.isEmpty())
            Q_EMIT Failed(profile, Operation::Load, unavailable, false);
        else if (!entries.contains(profile))
            Q_EMIT Failed(profile, Operation::Load, QStringLiteral("not found"), true);
        else
            Q_EMIT Loaded(profile, entries.value(profile));
    });
}

void FakeSecretStore::save(const QString &profile, const Secrets &secrets)
{
    operations << QStringLiteral("save:") + profile;
    QTimer::singleShot(0, this, [this, profile, secrets] {
        // Nothing is stored while unavailable is set.
        if (!unavailable.isEmpty()) {
            Q_EMIT Failed(profile, Operation::Save, unavailable, false);
            return;
        }
        entries.insert(profile, secrets);
        Q_EMIT Saved(profile);
    });
}

void FakeSecretStore::remove(const QString &profile)
{
    operations << QStringLiteral("remove:") + profile;
    QTimer::singleShot(0, this, [this, profile] {
        if (!unavailable.isEmpty()) {
            Q_EMIT Failed(profile, Operation::Remove, unavailable, false);
            return;
        }
        entries.remove(profile);
        Q_EMIT Removed(profile);
    });
}
