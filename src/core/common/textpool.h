#pragma once

#include <QSet>
#include <QString>

// Texts that many objects hold with the same content (a community, a vendor
// name, a sysDescr served by a whole fleet of one model), kept once: shared()
// hands back the pool's copy, and every holder shares its characters through
// QString's implicit sharing instead of keeping a buffer of its own.
//
// Texts no holder uses any more are dropped from time to time, so the pool
// stays about as large as the set of distinct texts in use.
class TextPool
{
public:
    // A text equal to `text` that shares its characters with every other
    // holder of that content; empty for an empty text.
    QString shared(const QString &text);
    // Distinct texts held now (in use or waiting to be dropped).
    qsizetype size() const { return mTexts.size(); }

private:
    void dropUnused();

    QSet<QString> mTexts;
    qsizetype mDropAt = 64;
};
