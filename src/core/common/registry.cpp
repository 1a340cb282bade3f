/*
 * Maps registry-style key paths onto QSettings stores. openKey splits a path into the
 * organisation, application and group that name a native-format store in the chosen scope, and
 * valueKey joins that group with a value name. The read and write functions open a fresh store on
 * each call, so nothing is cached between calls. The maker helpers only build the
 * "Software\Tessaly\<product>\<section>" path and pick the hive from `perUser`.
 */
#include "core/common/registry.h"

#include <QSettings>
#include <QStringList>

#include <memory>

namespace {

const QString kMaker = QStringLiteral("Tessaly");

struct RegistryKey
{
    std::unique_ptr<QSettings> store;
    QString group;
};

// Example: "Software\Tessaly\Mirelant\Settings" gives organisation "Tessaly", application
// "Mirelant" and group "Settings". "Tools\Ping" gives "Tessaly"/"Registry" with group
// "Tools/Ping". "\Software\Acme" gives organisation "Acme" and an empty application.
RegistryKey openKey(RegistryHive hive, const QString &keyPath)
{
    QString path = keyPath;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Either separator is accepted, and skipping empty parts drops a leading, trailing or doubled
    // one.
    QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    const QSettings::Scope scope =
        hive == RegistryHive::CurrentUser ? QSettings::UserScope : QSettings::SystemScope;

    QString organisation = kMaker;
    QString application = QStringLiteral("Registry");
    if (parts.size() >= 2 && parts.first().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0) {
        parts.removeFirst();
        organisation = parts.takeFirst();
        application = parts.isEmpty() ? QString() : parts.takeFirst();
    }
    RegistryKey key{std::make_unique<QSettings>(QSettings::NativeFormat, scope, organisation, application),
                    parts.join(QLatin1Char('/'))};
    // The two hives are separate stores: the user's never shows machine-wide values.
    key.store->setFallbacksEnabled(false);
    return key;
}

QString valueKey(const RegistryKey &key, const QString &valueName)
{
    return key.group.isEmpty() ? valueName : key.group + QLatin1Char('/') + valueName;
}

} // namespace

QString GetRegistryString(RegistryHive hive, const QString &keyPath, const QString &valueName,
                          const QString &defaultValue)
{
    if (valueName.isEmpty())
        return defaultValue;
    const RegistryKey key = openKey(hive, keyPath);
    const QVariant value = key.store->value(valueKey(key, valueName));
    // An integer or byte value stored under the name is not text here, so it yields the default
    // rather than a converted number.
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return defaultValue;
    QString text = value.toString();
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

void SetRegistryValue(RegistryHive hive, const QString &keyPath, const QString &valueName,
                      const QVariant &value)
{
    if (valueName.isEmpty())
        return;
    QVariant stored;
    // Short and Int both widen to int. Any other type returns before a store is opened, so no key
    // is created for it.
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
        stored = value;
        break;
    case QMetaType::Short:
    case QMetaType::Int:
        stored = value.toInt();
        break;
    default:
        return;
    }
    const RegistryKey key = openKey(hive, keyPath);
    key.store->setValue(valueKey(key, valueName), stored);
    key.store->sync();
}

QString MakerKeyPath(const QString &product, const QString &section)
{
    return QStringLiteral("Software\\") + kMaker + QLatin1Char('\\') + product + QLatin1Char('\\') + section;
}

QString GetMakerSetting(const QString &product, const QString &section, const QString &valueName,
                        const QString &defaultValue, bool perUser)
{
    return GetRegistryString(perUser ? RegistryHive::CurrentUser : RegistryHive::LocalMachine,
                             MakerKeyPath(product, section), valueName, defaultValue);
}

void SaveMakerSetting(const QString &product, const QString &section, const QString &valueName,
                      const QString &value, bool perUser)
{
    SetRegistryValue(perUser ? RegistryHive::CurrentUser : RegistryHive::LocalMachine,
                     MakerKeyPath(product, section), valueName, value);
}
