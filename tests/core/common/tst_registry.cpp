/*
 * Tests the registry functions layered on QSettings by writing through SetRegistryValue or
 * SaveMakerSetting, then checking two things: the raw value in the native QSettings store, which
 * the stored helper reads directly with fallbacks off, and what GetRegistryString or
 * GetMakerSetting reads back. A key path is expected to split into an organisation, an application
 * and a slash-joined group. The CurrentUser hive is expected in user scope and LocalMachine in
 * system scope. init empties every store the tests touch before each test, so each test starts
 * with no values and any default it sees is a true miss.
 */
#include "core/common/registry.h"
#include "support/testenvironment.h"

#include <QDateTime>
#include <QSettings>
#include <QTest>

// The registry layer over QSettings: hives, key paths, value types, defaults.
class TestRegistry : public QObject
{
    Q_OBJECT

private:
    TestEnvironment mEnvironment;

    // Encodes the tests' expectation of where each hive lives: CurrentUser in user scope, and any
    // other hive (LocalMachine here) in system scope.
    static QSettings::Scope scopeOf(RegistryHive hive)
    {
        return hive == RegistryHive::CurrentUser ? QSettings::UserScope : QSettings::SystemScope;
    }
    // Reads a value straight from the native store, bypassing the registry layer, so a test can
    // check where a write really landed rather than only that it round-trips.
    static QVariant stored(RegistryHive hive, const QString &organisation, const QString &application,
                           const QString &key)
    {
        QSettings settings(QSettings::NativeFormat, scopeOf(hive), organisation, application);
        // QSettings otherwise lets a user-scope read fall back to system scope and to the
        // organisation-wide store. A value written only to the machine hive would then seem
        // present in the user hive, and the hive checks could pass wrongly.
        settings.setFallbacksEnabled(false);
        return settings.value(key);
    }

    const QString mKey = QStringLiteral("Software\\Tessaly\\Mirelant\\Settings");

private Q_SLOTS:
    void init()
    {
        // Both scopes are cleared because every test may write to either hive.
        for (auto scope : {QSettings::UserScope, QSettings::SystemScope}) {
            // The empty application is the organisation-wide store, where the "organisation key"
            // row lands. "Registry" is where the "outside Software" row lands. Leaving either
            // uncleared would carry values into later tests.
            for (const QString &application : {QStringLiteral("Mirelant"), QStringLiteral("Registry"), QString()})
                QSettings(QSettings::NativeFormat, scope, QStringLiteral("Tessaly"), application).clear();
        }
    }

    // Each row gives a key path and the organisation, application and group its values are
    // expected to land in.
    void keyPaths_data()
    {
        QTest::addColumn<QString>("keyPath");
        QTest::addColumn<QString>("organisation");
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("group");

        QTest::newRow("maker key") << mKey << "Tessaly" << "Mirelant" << "Settings";
        // A leading separator, forward slashes, doubled separators and a trailing separator must
        // all normalise to the same place as the plain path.
        QTest::newRow("leading separator") << "\\Software\\Tessaly\\Mirelant\\Settings" << "Tessaly" << "Mirelant"
                                           << "Settings";
        QTest::newRow("forward slashes") << "Software/Tessaly/Mirelant/Settings" << "Tessaly" << "Mirelant"
                                         << "Settings";
        QTest::newRow("doubled separators") << "Software\\\\Tessaly\\Mirelant\\\\Settings\\" << "Tessaly"
                                            << "Mirelant" << "Settings";
        // Levels below the group are joined with '/', so two levels give the group "Help/Topics".
        QTest::newRow("deeper group") << "Software\\Tessaly\\Mirelant\\Help\\Topics" << "Tessaly" << "Mirelant"
                                      << "Help/Topics";
        // Software\<org>\<app> with no further level gives an empty group, so the value sits at
        // the top of the application store.
        QTest::newRow("product key itself") << "Software\\Tessaly\\Mirelant" << "Tessaly" << "Mirelant" << "";
        // With only the organisation named, both application and group are empty, which is the
        // organisation-wide store.
        QTest::newRow("organisation key") << "Software\\Tessaly" << "Tessaly" << "" << "";
        // A path not under Software keeps the whole path as its group. It is stored under the same
        // organisation with the application "Registry".
        QTest::newRow("outside Software") << "Control Panel\\Desktop" << "Tessaly" << "Registry"
                                          << "Control Panel/Desktop";
    }

    void keyPaths()
    {
        QFETCH(QString, keyPath);
        QFETCH(QString, organisation);
        QFETCH(QString, application);
        QFETCH(QString, group);
        // Both hives must map the same path the same way; only the QSettings scope differs.
        for (RegistryHive hive : {RegistryHive::CurrentUser, RegistryHive::LocalMachine}) {
            SetRegistryValue(hive, keyPath, QStringLiteral("Value"), QStringLiteral("text"));
            // For example, group "Help/Topics" gives the raw key "Help/Topics/Value", and an empty
            // group gives just "Value".
            const QString key = group.isEmpty() ? QStringLiteral("Value") : group + QStringLiteral("/Value");
            QCOMPARE(stored(hive, organisation, application, key), QVariant(QStringLiteral("text")));
            QCOMPARE(GetRegistryString(hive, keyPath, QStringLiteral("Value")), QStringLiteral("text"));
        }
    }

    void hivesAreSeparate()
    {
        // The machine hive is written first, so a user read that fell back to system scope would
        // return "machine" instead of the default.
        SetRegistryValue(RegistryHive::LocalMachine, mKey, QStringLiteral("Help"), QStringLiteral("machine"));
        QCOMPARE(GetRegistryString(RegistryHive::CurrentUser, mKey, QStringLiteral("Help"), QStringLiteral("none")),
                 QStringLiteral("none"));
        // Once both hives hold a value, each read must return its own hive's value.
        SetRegistryValue(RegistryHive::CurrentUser, mKey, QStringLiteral("Help"), QStringLiteral("user"));
        QCOMPARE(GetRegistryString(RegistryHive::CurrentUser, mKey, QStringLiteral("Help")), QStringLiteral("user"));
        QCOMPARE(GetRegistryString(RegistryHive::LocalMachine, mKey, QStringLiteral("Help")),
                 QStringLiteral("machine"));
    }

    void defaults()
    {
        // A key path with nothing stored under it returns the caller's default.
        QCOMPARE(GetRegistryString(RegistryHive::CurrentUser, QStringLiteral("Software\\Tessaly\\Nothing\\Here"),
                                   QStringLiteral("Value"), QStringLiteral("fallback")),
                 QStringLiteral("fallback"));
        // The key is made to exist, so the next read tests a missing value under a present key
        // rather than a missing key.
        SetRegistryValue(RegistryHive::CurrentUser, mKey, QStringLiteral("Present"), QStringLiteral("x"));
        QCOMPARE(GetRegistryString(RegistryHive::CurrentUser, mKey, QStringLiteral("Absent"), QStringLiteral("d")),
                 QStringLiteral("d"));
        // An empty text is a value, not a missing one.
        SetRegistryValue(RegistryHive::CurrentUser, mKey, QStringLiteral("Empty"), QString());
        // Reading the empty text gives an empty string, not the default "d".
        QCOMPARE(GetRegistryString(RegistryHive::CurrentUser, mKey, QStringLiteral("Empty"), QStringLiteral("d")),
                 QString());
    }

    void textIsCutAtNul()
    {
        // Builds "before", a NUL character, then "after".
        const QString withNul = QStringLiteral("before") + QChar(0) + QStringLiteral("after");
        SetRegistryValue(RegistryHive::CurrentUser, mKey, QStringLiteral("Nul"), withNul);
        // Only the part before the NUL is expected back when read as a string.
        QCOMPARE(GetRegistryString(RegistryHive::CurrentUser, mKey, QStringLiteral("Nul")), QStringLiteral("before"));
    }

    // Columns: the value written, whether anything is stored at all, what the raw store should
    // hold, and whether GetRegistryString should return it as text.
    void valueTypes_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<bool>("readAsText");

        QTest::newRow("text") << QVariant(QStringLiteral("abc")) << true << QVariant(QStringLiteral("abc")) << true;
        // Only text, 16-bit, 32-bit and byte values are expected to be stored. A 16-bit -7 is
        // expected back as the int -7.
        QTest::newRow("16-bit") << QVariant::fromValue(qint16(-7)) << true << QVariant(-7) << false;
        QTest::newRow("32-bit") << QVariant::fromValue(qint32(100000)) << true << QVariant(100000) << false;
        // The bytes include a zero and 0xff, so they check that binary data survives intact.
        QTest::newRow("bytes") << QVariant(QByteArray("\x01\x02\x00\xff", 4)) << true
                               << QVariant(QByteArray("\x01\x02\x00\xff", 4)) << false;
        // 64-bit integers, doubles, bools, dates and an invalid variant are expected to leave no
        // value at all.
        QTest::newRow("64-bit") << QVariant::fromValue(qint64(1) << 40) << false << QVariant() << false;
        QTest::newRow("double") << QVariant(1.5) << false << QVariant() << false;
        QTest::newRow("bool") << QVariant(true) << false << QVariant() << false;
        QTest::newRow("date") << QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4))) << false << QVariant() << false;
        QTest::newRow("nothing") << QVariant() << false << QVariant() << false;
    }

    void valueTypes()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, written);
        QFETCH(QVariant, expected);
        QFETCH(bool, readAsText);
        SetRegistryValue(RegistryHive::CurrentUser, mKey, QStringLiteral("Typed"), value);
        // The raw key is "Settings/Typed" because the group part of mKey is Settings.
        const QVariant back = stored(RegistryHive::CurrentUser, QStringLiteral("Tessaly"), QStringLiteral("Mirelant"),
                                     QStringLiteral("Settings/Typed"));
        // An unwritten type must not leave any value behind, not even a converted one.
        QCOMPARE(back.isValid(), written);
        if (!written)
            return;
        // Integers are compared through toInt because the raw store may return them with another
        // type, such as a string. Comparing whole variants would then fail even though the number
        // matches.
        if (expected.typeId() == QMetaType::Int)
            QCOMPARE(back.toInt(), expected.toInt());
        else
            QCOMPARE(back, expected);
        // Text must read back as text. Bytes must not, so GetRegistryString is expected to return
        // the default "d" for a byte value. Integers are not checked here.
        if (readAsText || expected.typeId() == QMetaType::QByteArray) {
            QCOMPARE(GetRegistryString(RegistryHive::CurrentUser, mKey, QStringLiteral("Typed"), QStringLiteral("d")),
                     readAsText ? expected.toString() : QStringLiteral("d"));
        }
    }

    void makerSettings()
    {
        // Without a hive argument, SaveMakerSetting writes to the user hive under the
        // application's key and the given group.
        SaveMakerSetting(QStringLiteral("Mirelant"), QStringLiteral("Help"), QStringLiteral("Folder"),
                         QStringLiteral("/usr/share/doc"));
        // The raw key is group plus name, here "Help/Folder".
        QCOMPARE(stored(RegistryHive::CurrentUser, QStringLiteral("Tessaly"), QStringLiteral("Mirelant"),
                        QStringLiteral("Help/Folder")),
                 QVariant(QStringLiteral("/usr/share/doc")));
        QCOMPARE(GetMakerSetting(QStringLiteral("Mirelant"), QStringLiteral("Help"), QStringLiteral("Folder")),
                 QStringLiteral("/usr/share/doc"));
        // The machine-wide hive knows nothing of it until written there.
        QCOMPARE(GetMakerSetting(QStringLiteral("Mirelant"), QStringLiteral("Help"), QStringLiteral("Folder"),
                                 QStringLiteral("none"), false),
                 QStringLiteral("none"));
        // A trailing false selects the machine hive for both saving and reading.
        SaveMakerSetting(QStringLiteral("Mirelant"), QStringLiteral("Help"), QStringLiteral("Folder"),
                         QStringLiteral("/opt/help"), false);
        QCOMPARE(stored(RegistryHive::LocalMachine, QStringLiteral("Tessaly"), QStringLiteral("Mirelant"),
                        QStringLiteral("Help/Folder")),
                 QVariant(QStringLiteral("/opt/help")));
        // The user hive still holds its own path, so this read must come from the machine hive.
        QCOMPARE(GetMakerSetting(QStringLiteral("Mirelant"), QStringLiteral("Help"), QStringLiteral("Folder"),
                                 QString(), false),
                 QStringLiteral("/opt/help"));
        // An application with nothing stored gives the default.
        QCOMPARE(GetMakerSetting(QStringLiteral("Other"), QStringLiteral("Help"), QStringLiteral("Folder"),
                                 QStringLiteral("default")),
                 QStringLiteral("default"));
        QCOMPARE(MakerKeyPath(QStringLiteral("Mirelant"), QStringLiteral("Settings")), mKey);
    }
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
