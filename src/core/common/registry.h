#pragma once

#include <QString>
#include <QVariant>

// A small registry layer on QSettings. The current user's hive is the user
// scope, the machine-wide hive the system scope. A key path
// "Software\<Organisation>\<Application>\<Group>\..." (either separator, a
// leading one ignored) names the QSettings store of that organisation and
// application and the group inside it, exactly as Qt lays its own settings
// into the Windows registry; any other key path is kept in the store
// "Tessaly"/"Registry" under its full path.

enum class RegistryHive {
    CurrentUser,
    LocalMachine,
};

// The text value `valueName` under `keyPath`, cut at the first NUL character;
// `defaultValue` when the key or the value is missing or the value is not text.
QString GetRegistryString(RegistryHive hive, const QString &keyPath, const QString &valueName,
                          const QString &defaultValue = QString());

// Writes `value` under `keyPath` (created when needed): text as text, a 16-bit
// or 32-bit integer as a number, a byte array as raw bytes. Values of any other
// type are not written. Failures are silent.
void SetRegistryValue(RegistryHive hive, const QString &keyPath, const QString &valueName,
                      const QVariant &value);

// Text value under "Software\Tessaly\<product>\<section>", in the current
// user's hive when `perUser` is true, else in the machine-wide hive.
QString GetMakerSetting(const QString &product, const QString &section, const QString &valueName,
                        const QString &defaultValue = QString(), bool perUser = true);
void SaveMakerSetting(const QString &product, const QString &section, const QString &valueName,
                      const QString &value, bool perUser = true);

// The key path of a maker setting: "Software\Tessaly\" + product + "\" + section.
QString MakerKeyPath(const QString &product, const QString &section);
