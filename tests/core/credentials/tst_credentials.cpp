// SNMPv3 credentials: the collector's credentials file and systemd's
// credentials directory, the profiles in the settings with their pass
// phrases in a keyring (a stand-in here), and how a request is set up from
// a device's access.
#include "core/credentials/credentialprofiles.h"
#include "core/credentials/credentialsfile.h"
#include "core/credentials/filesecretstore.h"
#include "core/credentials/snmpaccess.h"
#include "core/credentials/storedcredentials.h"
#include "core/network/snmpcontrol.h"
#include "support/fakesecretstore.h"
#include "support/manualclock.h"
#include "support/testenvironment.h"

#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

// Both pass phrases are searched for in error texts and settings files, to prove they never appear
// there.
const QByteArray kAuthSecret = "auth-Secret-4711";
const QByteArray kPrivSecret = "priv-Secret-0815";

// Truncates the file, writes the content, then applies the permissions. It returns false if
// opening or setting permissions fails; the write itself is not checked.
bool writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(content);
    file.close();
    return file.setPermissions(permissions);
}

// Two profiles. The first sets every field, and its privacy pass phrase has blanks at both ends
// and between words. The second sets no level, so its level must come from the fields it has.
// Lines starting with '#' or ';' are comments.
const QByteArray kGoodFile = "# Mirelant collector credentials\n"
                             "[core-routers]\n"
                             "user = monitor\n"
                             "level = authPriv\n"
                             "auth = SHA-256\n"
                             "auth-passphrase = "
                             + kAuthSecret
                             + "\n"
                               "privacy = AES-256-Reeder\n"
                               "privacy-passphrase =   with inner blanks  \n"
                               "\n"
                               "; a second profile, its level taken from what it names\n"
                               "[switches]\n"
                               "user = ro\n"
                               "auth = MD5\n"
                               "auth-passphrase = "
                             + kAuthSecret + "\n";

// Builds a profile for user "monitor". Its level decides what is filled in: an SHA1 authentication
// pass phrase unless the level is NoAuthNoPriv, and an AES128 privacy pass phrase only at
// AuthPriv.
CredentialProfile profileNamed(const QString &name, SnmpSecurity::Level level = SnmpSecurity::Level::AuthPriv)
{
    CredentialProfile profile;
    profile.name = name;
    profile.security.userName = QStringLiteral("monitor");
    profile.security.level = level;
    if (level != SnmpSecurity::Level::NoAuthNoPriv) {
        profile.security.auth = SnmpSecurity::Auth::SHA1;
        profile.security.authPassphrase = kAuthSecret;
    }
    if (level == SnmpSecurity::Level::AuthPriv) {
        profile.security.privacy = SnmpSecurity::Privacy::AES128;
        profile.security.privPassphrase = kPrivSecret;
    }
    return profile;
}

} // namespace

class TestCredentials : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void parsesProfiles();
    void refusesBadFiles_data();
    void refusesBadFiles();
    void filePermissions_data();
    void filePermissions();
    void credentialsDirectory();
    void profilesKeepNoSecrets();
    void keyringAnswersLater();
    void keyringUnavailable();
    void keyringWithoutEntry();
    void silentKeyringSettlesWithinSeconds();
    void credentialsFileKeepsThePassPhrases();
    void credentialsFileRefusesWhatItCannotKeep();
    void savedProfileUsableAtOnce();
    void walkToolConfiguration();
    void accessSetsUpTheControl_data();
    void accessSetsUpTheControl();

private:
    TestEnvironment mEnv;
};

// Settings are cleared and CREDENTIALS_DIRECTORY is unset, so opening with an empty path finds
// nothing unless a test sets the variable itself.
void TestCredentials::init()
{
    mEnv.clearSettings();
    qunsetenv("CREDENTIALS_DIRECTORY");
}

// The variable is unset again so a directory set by one test cannot reach the next.
void TestCredentials::cleanup()
{
    qunsetenv("CREDENTIALS_DIRECTORY");
}

void TestCredentials::parsesProfiles()
{
    QString error;
    // The name "test" is the origin that error messages start with, as in "test:3: ...".
    const auto profiles = CredentialsFile::parse(kGoodFile, QStringLiteral("test"), &error);
    QVERIFY2(profiles, qPrintable(error));
    QCOMPARE(profiles->size(), 2);
    const SnmpSecurity core = profiles->value(QStringLiteral("core-routers"));
    QCOMPARE(core.userName, QStringLiteral("monitor"));
    QCOMPARE(core.level, SnmpSecurity::Level::AuthPriv);
    QCOMPARE(core.auth, SnmpSecurity::Auth::SHA256);
    QCOMPARE(core.authPassphrase, kAuthSecret);
    QCOMPARE(core.privacy, SnmpSecurity::Privacy::AES256Reeder);
    // Blanks around a value go, those inside a pass phrase stay.
    QCOMPARE(core.privPassphrase, QByteArray("with inner blanks"));
    const SnmpSecurity switches = profiles->value(QStringLiteral("switches"));
    // The switches profile sets authentication but no privacy, so its level comes out as
    // AuthNoPriv.
    QCOMPARE(switches.level, SnmpSecurity::Level::AuthNoPriv);
    QCOMPARE(switches.auth, SnmpSecurity::Auth::MD5);
}

void TestCredentials::refusesBadFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");

    // Line numbers in errors count from 1.
    QTest::newRow("setting before a section") << QByteArray("user = x\n") << QStringLiteral("test:1: a setting before");
    // The key is misspelt. The error must name the line but not repeat the secret value.
    QTest::newRow("unknown key keeps its value to itself")
        << QByteArray("[p]\nuser = x\nauth-pasphrase = " + kAuthSecret + "\n") << QStringLiteral("test:3: unknown key");
    QTest::newRow("unknown protocol") << QByteArray("[p]\nuser = x\nauth = SHA-999\n")
                                      << QStringLiteral("test:3: the value of \"auth\" is not one of: ");
    // A pass phrase written on the protocol's line, or on the level's line, is rejected as an
    // unknown choice, again without echoing it.
    QTest::newRow("pass phrase on the protocol's line")
        << QByteArray("[p]\nuser = x\nauth = " + kAuthSecret + "\n")
        << QStringLiteral("test:3: the value of \"auth\" is not one of: ");
    QTest::newRow("pass phrase on the level's line")
        << QByteArray("[p]\nuser = x\nlevel = " + kAuthSecret + "\n")
        << QStringLiteral("test:3: the value of \"level\" is not one of: ");
    QTest::newRow("short pass phrase") << QByteArray("[p]\nuser = x\nauth = SHA\nauth-passphrase = short\n")
                                       << QStringLiteral("test:1: profile \"p\": The authentication pass phrase");
    // Level authPriv with no privacy protocol is refused, even though the level line comes before
    // the fields.
    QTest::newRow("level above the fields")
        << QByteArray("[p]\nuser = x\nlevel = authPriv\nauth = SHA\nauth-passphrase = " + kAuthSecret + "\n")
        << QStringLiteral("needs a privacy protocol");
    QTest::newRow("profile twice") << QByteArray("[p]\nuser = x\n[p]\nuser = y\n")
                                   << QStringLiteral("test:3: profile \"p\" is defined twice");
    QTest::newRow("open section") << QByteArray("[p\nuser = x\n") << QStringLiteral("must end with");
    QTest::newRow("no user") << QByteArray("[p]\nlevel = noAuthNoPriv\n") << QStringLiteral("user name is needed");
}

void TestCredentials::refusesBadFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    QString error;
    QVERIFY(!CredentialsFile::parse(text, QStringLiteral("test"), &error));
    QVERIFY2(error.contains(expected), qPrintable(error));
    // Every refusal is also checked for not containing the authentication secret.
    QVERIFY(!error.contains(QString::fromLatin1(kAuthSecret)));
}

void TestCredentials::filePermissions_data()
{
    // Only permission sets with owner bits alone are expected to be accepted. Any group or world
    // read or write bit leads to refusal.
    QTest::addColumn<int>("permissions");
    QTest::addColumn<bool>("accepted");
    const int owner = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QTest::newRow("0600") << owner << true;
    QTest::newRow("0400") << int(QFileDevice::ReadOwner) << true;
    QTest::newRow("0640 group may read") << (owner | int(QFileDevice::ReadGroup)) << false;
    QTest::newRow("0604 world may read") << (owner | int(QFileDevice::ReadOther)) << false;
    QTest::newRow("0620 group may write") << (owner | int(QFileDevice::WriteGroup)) << false;
}

void TestCredentials::filePermissions()
{
    QFETCH(int, permissions);
    QFETCH(bool, accepted);
    const QString path = mEnv.path(QStringLiteral("collector.credentials"));
    // QFile sets the owner's bits through the user's flags too.
    const auto flags =
        QFile::Permissions(permissions)
        | ((permissions & int(QFileDevice::ReadOwner)) ? QFileDevice::ReadUser : QFileDevice::Permissions())
        | ((permissions & int(QFileDevice::WriteOwner)) ? QFileDevice::WriteUser : QFileDevice::Permissions());
    QVERIFY(writeFile(path, kGoodFile, flags));

    QString error;
    // A null result means refusal, and the error explains why.
    const std::unique_ptr<FileCredentials> credentials = FileCredentials::open(path, &error);
    QCOMPARE(bool(credentials), accepted);
    if (accepted) {
        QVERIFY(error.isEmpty());
        // Names are listed in file order.
        QCOMPARE(credentials->names(), QStringList({QStringLiteral("core-routers"), QStringLiteral("switches")}));
        QString problem;
        const SnmpSecurityPtr security = credentials->security(QStringLiteral("core-routers"), &problem);
        QVERIFY(security);
        QCOMPARE(security->authPassphrase, kAuthSecret);
        QVERIFY(!credentials->security(QStringLiteral("elsewhere"), &problem));
        // A missing profile's problem names the file it was looked up in.
        QVERIFY2(problem.contains(path), qPrintable(problem));
    } else {
        // The refusal must say the file is refused and give the exact "chmod 600 <path>" command.
        QVERIFY2(error.contains(QStringLiteral("is refused")) && error.contains(QStringLiteral("chmod 600 ") + path),
                 qPrintable(error));
    }
}

void TestCredentials::credentialsDirectory()
{
    // Each file in the directory holds one profile and can be read only by its owner.
    const QString folder = mEnv.path(QStringLiteral("credentials.d"));
    QVERIFY(QDir().mkpath(folder));
    const auto owner = QFileDevice::ReadOwner | QFileDevice::ReadUser;
    QVERIFY(writeFile(folder + QStringLiteral("/routers"), "[routers]\nuser = a\nlevel = noAuthNoPriv\n", owner));
    // The second file is kGoodFile from its "[switches]" header to the end.
    QVERIFY(writeFile(folder + QStringLiteral("/switches"), kGoodFile.mid(kGoodFile.indexOf("[switches]")), owner));

    QString error;
    // Neither a file nor the directory: no credentials, and no complaint.
    QVERIFY(!FileCredentials::open(QString(), &error));
    QVERIFY(error.isEmpty());

    // With the variable set, an empty path opens the directory and gathers profiles from all its
    // files. Its origin is the folder.
    qputenv("CREDENTIALS_DIRECTORY", QFile::encodeName(folder));
    std::unique_ptr<FileCredentials> credentials = FileCredentials::open(QString(), &error);
    QVERIFY2(credentials, qPrintable(error));
    QCOMPARE(credentials->names(), QStringList({QStringLiteral("routers"), QStringLiteral("switches")}));
    QCOMPARE(credentials->origin(), folder);

    // A file named on the command line wins over the directory.
    const QString file = mEnv.path(QStringLiteral("own.credentials"));
    QVERIFY(
        writeFile(file, "[own]\nuser = me\n",
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser));
    credentials = FileCredentials::open(file, &error);
    QVERIFY(credentials);
    QCOMPARE(credentials->names(), QStringList({QStringLiteral("own")}));

    // One profile in two files is refused rather than one silently winning.
    QVERIFY(writeFile(folder + QStringLiteral("/again"), "[routers]\nuser = b\n", owner));
    // A profile defined in two files makes the whole open fail, and the error names the profile.
    QVERIFY(!FileCredentials::open(QString(), &error));
    QVERIFY2(error.contains(QStringLiteral("\"routers\" is also defined")), qPrintable(error));
}

void TestCredentials::profilesKeepNoSecrets()
{
    CredentialProfiles profiles;
    // Each save is expected to emit Changed once, so two saves give two signals.
    QSignalSpy changed(&profiles, &CredentialProfiles::Changed);
    CredentialProfile profile = profileNamed(QStringLiteral("core routers"));
    profile.security.contextName = QStringLiteral("vrf-1");
    profiles.save(profile);
    // A device's own profile is named after its host with the prefix "own:". With shared false it
    // is left out of names(true).
    CredentialProfile own = profileNamed(CredentialProfiles::ownProfileName(QStringLiteral("10.0.0.1")));
    own.shared = false;
    profiles.save(own);
    QCOMPARE(changed.count(), 2);

    QCOMPARE(profiles.names(), QStringList({QStringLiteral("core routers"), QStringLiteral("own:10.0.0.1")}));
    QCOMPARE(profiles.names(true), QStringList({QStringLiteral("core routers")}));
    const std::optional<CredentialProfile> read = profiles.profile(QStringLiteral("core routers"));
    QVERIFY(read);
    // The profile read back equals the saved one with both pass phrases cleared, so every other
    // field, such as the context name, is kept in the settings.
    CredentialProfile expected = profile;
    expected.security.authPassphrase.clear();
    expected.security.privPassphrase.clear();
    QCOMPARE(*read, expected);

    // Nothing of the pass phrases in any settings file.
    QSettings settings(QStringLiteral("Mirelant"), QStringLiteral("Mirelant"));
    settings.sync();
    QFile file(settings.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.contains("monitor"));
    QVERIFY(!content.contains(kAuthSecret));
    QVERIFY(!content.contains(kPrivSecret));

    profiles.remove(QStringLiteral("core routers"));
    QCOMPARE(profiles.names(), QStringList({QStringLiteral("own:10.0.0.1")}));
}

void TestCredentials::keyringAnswersLater()
{
    CredentialProfiles profiles;
    profiles.save(profileNamed(QStringLiteral("core")));
    FakeSecretStore keyring;
    keyring.entries.insert(QStringLiteral("core"), {kAuthSecret, kPrivSecret});
    StoredCredentials credentials(profiles, keyring);
    QSignalSpy ready(&credentials, &Credentials::ProfileReady);

    // loadAll asks the store once per profile, which the fake records as "load:core".
    credentials.loadAll();
    QCOMPARE(keyring.operations, QStringList({QStringLiteral("load:core")}));
    // Until the keyring answers the profile cannot be used, and says why.
    QString problem;
    // Until the store answers, security gives null and the problem says the profile is still being
    // read.
    QVERIFY(!credentials.security(QStringLiteral("core"), &problem));
    QVERIFY2(problem.contains(QStringLiteral("still being read from the keyring")), qPrintable(problem));

    // The store answers later, so QTRY_COMPARE runs the event loop until ProfileReady has fired
    // once for "core".
    QTRY_COMPARE(ready.count(), 1);
    QCOMPARE(ready.first().first().toString(), QStringLiteral("core"));
    const SnmpSecurityPtr security = credentials.security(QStringLiteral("core"), &problem);
    QVERIFY(security);
    QCOMPARE(security->userName, QStringLiteral("monitor"));
    QCOMPARE(security->authPassphrase, kAuthSecret);
    QCOMPARE(security->privPassphrase, kPrivSecret);
    // The same security serves every request until the profile changes.
    QCOMPARE(credentials.security(QStringLiteral("core"), nullptr), security);

    QVERIFY(!credentials.security(QStringLiteral("unknown"), &problem));
    QVERIFY2(problem.contains(QStringLiteral("no SNMPv3 credential profile named \"unknown\"")), qPrintable(problem));
}

void TestCredentials::keyringUnavailable()
{
    CredentialProfiles profiles;
    profiles.save(profileNamed(QStringLiteral("core")));
    profiles.save(profileNamed(QStringLiteral("open"), SnmpSecurity::Level::NoAuthNoPriv));
    FakeSecretStore keyring;
    keyring.unavailable = QStringLiteral("no keyring is available (no session bus)");
    StoredCredentials credentials(profiles, keyring);
    credentials.loadAll();

    QString problem;
    // The store reports that it is unavailable asynchronously, so the test waits until the problem
    // text shows it.
    QTRY_VERIFY(!credentials.security(QStringLiteral("core"), &problem)
                && problem.contains(QStringLiteral("are not available: no keyring is available (no session bus)")));
    // No insecure fallback: the pass phrases are nowhere else. A profile
    // without pass phrases still works.
    QVERIFY(credentials.security(QStringLiteral("open"), &problem));

    // Saving into a missing keyring is reported; the pass phrases serve this run.
    QSignalSpy saveFailed(&credentials, &StoredCredentials::SaveFailed);
    CredentialProfile edited = profileNamed(QStringLiteral("core"));
    edited.security.authPassphrase = "a-new-secret-1";
    // Pass phrases from saveProfile can be used at once, even though storing them fails later.
    credentials.saveProfile(edited);
    QVERIFY(credentials.security(QStringLiteral("core"), &problem));
    QTRY_COMPARE(saveFailed.count(), 1);
    // The second argument of SaveFailed carries the store's own reason text.
    QCOMPARE(saveFailed.first().at(1).toString(), keyring.unavailable);
}

void TestCredentials::keyringWithoutEntry()
{
    CredentialProfiles profiles;
    profiles.save(profileNamed(QStringLiteral("core")));
    FakeSecretStore keyring;
    StoredCredentials credentials(profiles, keyring);
    credentials.loadAll();
    QString problem;
    // An answer with no entry gives a different problem text from an unavailable store.
    QTRY_VERIFY(!credentials.security(QStringLiteral("core"), &problem)
                && problem.contains(QStringLiteral("none are stored in the keyring")));
}

// A keyring that never answers (a service that does not come) holds the
// devices only a few seconds; then they say what to do. A late answer counts.
void TestCredentials::silentKeyringSettlesWithinSeconds()
{
    // A manual clock makes the patience period run out without real waiting.
    ManualClock *clock = mEnv.installClock(QDateTime(QDate(2026, 3, 14), QTime(9, 0)));
    CredentialProfiles profiles;
    profiles.save(profileNamed(QStringLiteral("core")));
    FakeSecretStore keyring;
    keyring.silent = true;
    StoredCredentials credentials(profiles, keyring);
    credentials.loadAll();
    QString problem;
    // One second before the patience period ends, the profile is still reported as being read.
    clock->advanceSeconds(StoredCredentials::KeyringPatienceSeconds - 1);
    QVERIFY(!credentials.security(QStringLiteral("core"), &problem));
    QVERIFY2(problem.contains(QStringLiteral("still being read from the keyring")), qPrintable(problem));
    // Once the period is reached, the problem is expected to say the keyring has not answered for
    // 5 seconds and how to unlock it.
    clock->advanceSeconds(1);
    QVERIFY(!credentials.security(QStringLiteral("core"), &problem));
    QVERIFY2(problem.contains(QStringLiteral("are not available: the keyring has not answered for 5 seconds")),
             qPrintable(problem));
    QVERIFY(problem.contains(QStringLiteral("unlock it")));
    QVERIFY(problem.contains(QStringLiteral("gnome-keyring")));

    // An answer that arrives after the timeout still makes the profile usable.
    Q_EMIT keyring.Loaded(QStringLiteral("core"), {kAuthSecret, kPrivSecret});
    QVERIFY(credentials.security(QStringLiteral("core"), &problem));
    // The manual clock is removed so later tests use the real one.
    Clock::install(nullptr);
}

// The owner-only credentials file as the place of the pass phrases: the
// profiles come back from it, and the collector reads the same file.
void TestCredentials::credentialsFileKeepsThePassPhrases()
{
    const QString path = mEnv.path(QStringLiteral("config/credentials"));
    QFile::remove(path);
    CredentialProfiles profiles;
    // Pass phrases go to the keyring unless told otherwise. The choice is stored, so a new
    // CredentialProfiles sees File.
    QCOMPARE(profiles.passPhraseStore(), CredentialProfiles::PassPhraseStore::Keyring);
    profiles.setPassPhraseStore(CredentialProfiles::PassPhraseStore::File);
    QCOMPARE(CredentialProfiles().passPhraseStore(), CredentialProfiles::PassPhraseStore::File);
    {
        // The block ends before the file is checked, so the store and credentials are destroyed
        // once both saves have finished.
        FileSecretStore file(profiles, path);
        StoredCredentials credentials(profiles, file);
        QSignalSpy saved(&file, &SecretStore::Saved);
        credentials.saveProfile(profileNamed(QStringLiteral("core routers")));
        credentials.saveProfile(profileNamed(QStringLiteral("open"), SnmpSecurity::Level::NoAuthNoPriv));
        // Writes are asynchronous, so the test waits for both Saved signals.
        QTRY_COMPARE(saved.count(), 2);
    }
    // Only owner and user read and write bits may remain on the file.
    QCOMPARE(QFile::permissions(path) & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFile::Permissions());
    QString error;
    // The file is in the credentials-file format, so CredentialsFile::read parses it the same way
    // the collector does.
    const std::optional<CredentialsFile::Profiles> read = CredentialsFile::read(path, &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(read->value(QStringLiteral("core routers")).privPassphrase, kPrivSecret);
    QCOMPARE(read->value(QStringLiteral("open")).level, SnmpSecurity::Level::NoAuthNoPriv);

    // The next start reads them back.
    FileSecretStore file(profiles, path);
    StoredCredentials credentials(profiles, file);
    credentials.loadAll();
    QString problem;
    QTRY_VERIFY(credentials.security(QStringLiteral("core routers"), &problem));
    QCOMPARE(credentials.security(QStringLiteral("core routers"), nullptr)->authPassphrase, kAuthSecret);

    // Removing a profile rewrites the file without it, asynchronously.
    credentials.removeProfile(QStringLiteral("core routers"));
    QTRY_VERIFY(!CredentialsFile::read(path, nullptr)->contains(QStringLiteral("core routers")));
    // The stored choice is set back to Keyring.
    profiles.setPassPhraseStore(CredentialProfiles::PassPhraseStore::Keyring);
}

void TestCredentials::credentialsFileRefusesWhatItCannotKeep()
{
    const QString path = mEnv.path(QStringLiteral("config/credentials-refused"));
    QFile::remove(path);
    CredentialProfiles profiles;
    FileSecretStore file(profiles, path);
    StoredCredentials credentials(profiles, file);
    QSignalSpy saveFailed(&credentials, &StoredCredentials::SaveFailed);
    CredentialProfile padded = profileNamed(QStringLiteral("padded"));
    // The file format trims blanks around values, so a pass phrase starting with a blank could not
    // be read back unchanged. Saving it must fail, and the file must not be created.
    padded.security.authPassphrase = " blank at the start";
    credentials.saveProfile(padded);
    QTRY_COMPARE(saveFailed.count(), 1);
    QVERIFY(saveFailed.first().at(1).toString().contains(QStringLiteral("blanks at either end")));
    QVERIFY(!QFile::exists(path));

    // A file others may read is not read.
    QVERIFY(writeFile(path, kGoodFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    profiles.save(profileNamed(QStringLiteral("core-routers")));
    StoredCredentials again(profiles, file);
    again.loadAll();
    QString problem;
    QTRY_VERIFY(!again.security(QStringLiteral("core-routers"), &problem)
                && problem.contains(QStringLiteral("not available")));
}

void TestCredentials::savedProfileUsableAtOnce()
{
    CredentialProfiles profiles;
    FakeSecretStore keyring;
    StoredCredentials credentials(profiles, keyring);
    QSignalSpy ready(&credentials, &Credentials::ProfileReady);
    // ProfileReady fires during saveProfile, counted without waiting. The pass phrases reach the
    // keyring only later.
    credentials.saveProfile(profileNamed(QStringLiteral("new")));
    QCOMPARE(ready.count(), 1);
    QVERIFY(credentials.security(QStringLiteral("new"), nullptr));
    QTRY_VERIFY(keyring.entries.contains(QStringLiteral("new")));
    QCOMPARE(keyring.entries.value(QStringLiteral("new")).privPassphrase, kPrivSecret);

    // Removal drops the profile from the settings at once and from the keyring later.
    credentials.removeProfile(QStringLiteral("new"));
    QVERIFY(!profiles.contains(QStringLiteral("new")));
    QTRY_VERIFY(!keyring.entries.contains(QStringLiteral("new")));
}

void TestCredentials::walkToolConfiguration()
{
    SnmpSecurity security;
    // The user name contains quotes, which must come out escaped with backslashes inside a quoted
    // value.
    security.userName = QStringLiteral("mon \"itor\"");
    security.level = SnmpSecurity::Level::AuthPriv;
    security.auth = SnmpSecurity::Auth::SHA256;
    // The line break is removed from the pass phrase, so its value cannot end the directive early.
    security.authPassphrase = "pass phrase\nwith a break";
    security.privacy = SnmpSecurity::Privacy::AES256Reeder;
    security.privPassphrase = kPrivSecret;
    const QStringList lines = snmpToolConfiguration(security).split(u'\n', Qt::SkipEmptyParts);
    // One directive a line: a line break inside a value cannot start another.
    QCOMPARE(lines, QStringList({QStringLiteral("defVersion 3"), QStringLiteral("defSecurityName \"mon \\\"itor\\\"\""),
                                 QStringLiteral("defSecurityLevel authPriv"), QStringLiteral("defAuthType SHA-256"),
                                 QStringLiteral("defAuthPassphrase \"pass phrasewith a break\""),
                                 QStringLiteral("defPrivType AES-256-C"),
                                 QStringLiteral("defPrivPassphrase \"") + QString::fromLatin1(kPrivSecret) + u'"'}));

    security.level = SnmpSecurity::Level::NoAuthNoPriv;
    // At NoAuthNoPriv, no pass-phrase directive may be written.
    QVERIFY(!snmpToolConfiguration(security).contains(QStringLiteral("Passphrase")));
}

void TestCredentials::accessSetsUpTheControl_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("defaultVersion");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("expectedVersion");
    QTest::addColumn<bool>("secured");

    const int v1 = int(SnmpControl::Version::V1);
    const int v2c = int(SnmpControl::Version::V2c);
    // With no version of its own, the access uses the program's default version.
    QTest::newRow("program's version v2c") << QString() << QStringLiteral("2c") << QString() << true << v2c << false;
    QTest::newRow("program's version v1") << QString() << QStringLiteral("1") << QString() << true << v1 << false;
    // The access's own version wins over the default.
    QTest::newRow("own v1 over program's v2c")
        << QStringLiteral("1") << QStringLiteral("2c") << QString() << true << v1 << false;
    // Version 3 with a known profile is sent with that profile's security. The version column is
    // not checked in secured rows.
    QTest::newRow("v3 with profile") << QStringLiteral("3") << QStringLiteral("2c") << QStringLiteral("core") << true
                                     << v2c << true;
    // Version 3 with an unknown profile, or with no profile, is not sent. It leaves a problem and
    // no security.
    QTest::newRow("v3 unknown profile") << QStringLiteral("3") << QStringLiteral("2c") << QStringLiteral("gone")
                                        << false << v2c << false;
    QTest::newRow("v3 without profile") << QStringLiteral("3") << QStringLiteral("2c") << QString() << false << v2c
                                        << false;
}

void TestCredentials::accessSetsUpTheControl()
{
    QFETCH(QString, version);
    QFETCH(QString, defaultVersion);
    QFETCH(QString, profile);
    QFETCH(bool, sent);
    QFETCH(int, expectedVersion);
    QFETCH(bool, secured);

    CredentialProfiles profiles;
    FakeSecretStore keyring;
    StoredCredentials credentials(profiles, keyring);
    credentials.saveProfile(profileNamed(QStringLiteral("core")));

    SnmpControl snmp;
    // A security left from an earlier request must never stick.
    snmp.setSecurity(credentials.security(QStringLiteral("core"), nullptr));
    QString problem;
    const SnmpAccess access{version, profile};
    QCOMPARE(access.apply(snmp, defaultVersion, &credentials, &problem), sent);
    QCOMPARE(bool(snmp.Security()), secured);
    if (secured)
        QCOMPARE(snmp.Security()->userName, QStringLiteral("monitor"));
    else if (!sent)
        QVERIFY(!problem.isEmpty());
    if (sent && !secured)
        QCOMPARE(int(snmp.SnmpVersion()), expectedVersion);
}

QTEST_GUILESS_MAIN(TestCredentials)
#include "tst_credentials.moc"
