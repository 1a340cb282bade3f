#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Where the pass phrases of the credential profiles are kept, apart from
// everything else: on the desktop the user's keyring. Every operation is
// asynchronous and answers with one signal, so the event loop keeps running
// while a keyring asks the user to unlock it.
//
// There is no fallback: a store without a backend fails every operation with
// its reason, and the profiles' devices report that their credentials are not
// available.
class SecretStore : public QObject
{
    Q_OBJECT

public:
    struct Secrets
    {
        QByteArray authPassphrase;
        QByteArray privPassphrase;
        bool operator==(const Secrets &) const = default;
    };

    using QObject::QObject;

    // Reads the pass phrases of `profile`: Loaded or Failed follows.
    virtual void load(const QString &profile) = 0;
    // Stores them: Saved or Failed follows.
    virtual void save(const QString &profile, const Secrets &secrets) = 0;
    // Forgets them: Removed or Failed follows (a profile without stored
    // pass phrases is removed without failure).
    virtual void remove(const QString &profile) = 0;

    enum class Operation { Load, Save, Remove };

    // Where the pass phrases are, in the words of a sentence ("the keyring").
    virtual QString place() const { return QStringLiteral("the keyring"); }

Q_SIGNALS:
    void Loaded(const QString &profile, const SecretStore::Secrets &secrets);
    void Saved(const QString &profile);
    void Removed(const QString &profile);
    // `notFound`: a load found nothing stored for the profile (not a broken store).
    void Failed(const QString &profile, SecretStore::Operation operation, const QString &reason, bool notFound);
};

Q_DECLARE_METATYPE(SecretStore::Secrets)
