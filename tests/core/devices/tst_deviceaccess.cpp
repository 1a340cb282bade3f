// How devices reach their agents: the SNMP version and SNMPv3 credential
// profile of each device, stored in its row, read back, and put on every
// request it makes; databases older than these columns keep their devices
// on the program's version; pass phrases never reach a file.
#include "core/credentials/credentialprofiles.h"
#include "core/credentials/storedcredentials.h"
#include "core/storage/statsdatabase.h"
#include "support/devicebench.h"
#include "support/fakesecretstore.h"

#include <QDirIterator>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <memory>

namespace {

// Three distinct pass phrases, so that a hit in the file scan of passPhrasesNeverWritten shows
// which one was written; every profile built by profileNamed uses kPrivSecret as its privacy
// phrase.
const QByteArray kAuthSecret = "auth-Secret-4711";
const QByteArray kPrivSecret = "priv-Secret-0815";
const QByteArray kOwnSecret = "own-Secret-2718";

// Builds an AuthPriv profile with SHA256 and AES256, where only the name, the user and the auth
// pass phrase vary; shared defaults to true, so callers pass false only for a profile that belongs
// to one device.
CredentialProfile profileNamed(const QString &name, const QString &user, const QByteArray &secret, bool shared = true)
{
    CredentialProfile profile;
    profile.name = name;
    profile.shared = shared;
    profile.security.userName = user;
    profile.security.level = SnmpSecurity::Level::AuthPriv;
    profile.security.auth = SnmpSecurity::Auth::SHA256;
    profile.security.authPassphrase = secret;
    profile.security.privacy = SnmpSecurity::Privacy::AES256;
    profile.security.privPassphrase = kPrivSecret;
    return profile;
}

// A NetDevices table as databases had it before the SNMP version columns.
const char *const kOldSchema[] = {
    "CREATE TABLE NetDevices (NetDeviceID INTEGER PRIMARY KEY AUTOINCREMENT, DeviceType INTEGER, IP TEXT, "
    "Community TEXT, SysObjectID TEXT, SysName TEXT, SysDescr TEXT, SysContact TEXT, SysLocation TEXT, "
    "LastBoot REAL, Processors INTEGER, Vendor TEXT)",
    "CREATE TABLE CPULoad (NetDeviceID INTEGER NOT NULL, Load INTEGER, DateTime REAL NOT NULL)",
    "INSERT INTO NetDevices (DeviceType, IP, Community, SysName) VALUES (3, '127.0.0.21', 'public', 'old ')",
};

} // namespace

// Each slot runs on objects built fresh in init and dropped in cleanup, so no profile, keyring
// entry or device carries over from one test to the next.
class TestDeviceAccess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void requestsCarryTheirDevicesSecurity();
    void missingCredentialsFailAtOnce();
    void olderDatabaseKeepsItsDevices();
    void accessRoundTrip();
    void passPhrasesNeverWritten();
    void ownProfileGoesWithItsDevice();

private:
    // Lives as long as the test object; init only clears its settings and does not rebuild it.
    TestEnvironment mEnv;
    std::unique_ptr<DeviceBench> mBench;
    std::unique_ptr<CredentialProfiles> mProfiles;
    std::unique_ptr<FakeSecretStore> mKeyring;
    // Built from references to *mProfiles and *mKeyring, so both must outlive it; cleanup resets
    // it before them.
    std::unique_ptr<StoredCredentials> mCredentials;
};

void TestDeviceAccess::init()
{
    mEnv.clearSettings();
    mBench = std::make_unique<DeviceBench>(mEnv);
    mProfiles = std::make_unique<CredentialProfiles>();
    mKeyring = std::make_unique<FakeSecretStore>();
    mCredentials = std::make_unique<StoredCredentials>(*mProfiles, *mKeyring);
    // The device list gets a raw pointer, which is why cleanup drops the bench before the
    // credentials it points at.
    mBench->devices().setCredentials(mCredentials.get());
}

void TestDeviceAccess::cleanup()
{
    // The order matters: first the bench, whose devices hold the credentials pointer, then the
    // credentials, and last the keyring and profiles they refer to.
    mBench.reset();
    mCredentials.reset();
    mKeyring.reset();
    mProfiles.reset();
}

void TestDeviceAccess::requestsCarryTheirDevicesSecurity()
{
    // Both profiles exist before any device is added, so the v3 devices can be queried from their
    // very first request.
    mCredentials->saveProfile(profileNamed(QStringLiteral("core"), QStringLiteral("monitor"), kAuthSecret));
    mCredentials->saveProfile(profileNamed(QStringLiteral("edge"), QStringLiteral("edge-ro"), kAuthSecret));
    NetDevices &devices = mBench->devices();
    // Added with no access, so this device follows the program's default version, which the else
    // branch below expects to be v2c.
    NetDevice *plain = devices.Add(QStringLiteral("127.0.0.1"), QStringLiteral("public"), DEVICETYPE_NETSNMP_SERVER);
    NetDevice *core = devices.Add(QStringLiteral("127.0.0.2"), QString(), DEVICETYPE_NETSNMP_SERVER,
                                  {QStringLiteral("3"), QStringLiteral("core")});
    // Version "1" with an empty profile: this device sends its community and no security.
    NetDevice *old = devices.Add(QStringLiteral("127.0.0.3"), QStringLiteral("private"), DEVICETYPE_CISCO_ROUTER,
                                 {QStringLiteral("1"), QString()});
    // Two v3 devices with different users check that each request takes its own device's profile,
    // not the one used just before it.
    NetDevice *edge = devices.Add(QStringLiteral("127.0.0.4"), QString(), DEVICETYPE_WINDOWS_SERVER,
                                  {QStringLiteral("3"), QStringLiteral("edge")});
    QVERIFY(plain && core && old && edge);
    // Answering lets each walk go on; every request is looked at.
    QMap<QString, QString> mib = {{QStringLiteral("1.3.6.1.2.1.1.2.0"), QStringLiteral("1.3.6.1.4.1.8072.3.2.10")},
                                  {QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("host")}};
    mBench->snmp.serve(mib, 200);

    // Counts requests per host; the counts show that all four devices were reached and that the
    // walk of the v3 device went past its first request.
    QHash<QString, int> seen;
    for (const SnmpRequest &request : std::as_const(mBench->snmp.sent)) {
        ++seen[request.host];
        if (request.host == core->IP() || request.host == edge->IP()) {
            QVERIFY2(request.security, qPrintable(request.host + u' ' + request.oid));
            const QString user = request.host == core->IP() ? QStringLiteral("monitor") : QStringLiteral("edge-ro");
            QCOMPARE(request.security->userName, user);
            QCOMPARE(request.security->authPassphrase, kAuthSecret);
            QCOMPARE(request.security->privacy, SnmpSecurity::Privacy::AES256);
        } else {
            // v1 and v2c requests carry no security, whatever came before them.
            QVERIFY2(!request.security, qPrintable(request.host + u' ' + request.oid));
            // Only the device added with "1" is expected on V1; the device added with no access is
            // expected on the default V2c.
            QCOMPARE(request.version, request.host == old->IP() ? SnmpControl::Version::V1 : SnmpControl::Version::V2c);
        }
    }
    QCOMPARE(seen.size(), 4);
    // More than one request for the core device shows that the follow-up requests of its walk keep
    // the security too, not only the first one.
    QVERIFY(seen.value(core->IP()) > 1);
}

void TestDeviceAccess::missingCredentialsFailAtOnce()
{
    NetDevices &devices = mBench->devices();
    // No profile named "later" exists yet, so Add must fail for this device without sending
    // anything.
    NetDevice *device = devices.Add(QStringLiteral("127.0.0.2"), QString(), DEVICETYPE_NETSNMP_SERVER,
                                    {QStringLiteral("3"), QStringLiteral("later")});
    QVERIFY(device);
    // Nothing is sent, so nothing can time out: the reason is there at once.
    QVERIFY(mBench->snmp.sent.isEmpty());
    QVERIFY(!device->SNMPOK());
    // The exact text is compared, so both the IP and the quoted profile name must appear in it.
    QCOMPARE(device->LastError(), QStringLiteral("127.0.0.2 cannot be queried over SNMPv3: there is no SNMPv3 "
                                                 "credential profile named \"later\""));
    QCOMPARE(mBench->snmp.PendingRequestsFor(device->Key()), 0);

    // Once the profile exists the device is asked again, with it.
    mCredentials->saveProfile(profileNamed(QStringLiteral("later"), QStringLiteral("monitor"), kAuthSecret));
    // No Poll is called here: saving the missing profile alone leads the device to query again,
    // this time with the profile's user.
    QVERIFY(!mBench->snmp.requests.isEmpty());
    QCOMPARE(mBench->snmp.requests.constFirst().security->userName, QStringLiteral("monitor"));

    // Without any credential store the device says so too.
    mBench->snmp.requests.clear();
    mBench->snmp.sent.clear();
    // Without any credential store the device must still fail before sending, and give a different
    // reason.
    devices.setCredentials(nullptr);
    device->Poll();
    QVERIFY(mBench->snmp.sent.isEmpty());
    QVERIFY2(device->LastError().contains(QStringLiteral("no SNMPv3 credentials are available")),
             qPrintable(device->LastError()));
}

void TestDeviceAccess::olderDatabaseKeepsItsDevices()
{
    const QString path = mEnv.path(QStringLiteral("older.CPUDB"));
    {
        // A separate named connection writes the old schema without touching the bench's own
        // connection; the inner scope ends db before removeDatabase runs.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        for (const char *statement : kOldSchema) {
            QSqlQuery query(db);
            QVERIFY2(query.exec(QString::fromLatin1(statement)), qPrintable(query.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("older"));

    QString error;
    // Opening the old file must add the access columns, as the hasAccessColumns check right after
    // shows.
    QVERIFY2(mBench->app.OpenDatabase(path, false, &error), qPrintable(error));
    QVERIFY(StatsDatabase::hasAccessColumns(mBench->db()));
    QCOMPARE(mBench->devices().Count(), 1);
    NetDevice *device = mBench->devices().Item(1);
    // The row stores "old " with a trailing space, and the device reports "old", so the name is
    // trimmed when it is read.
    QCOMPARE(device->SysName(), QStringLiteral("old"));
    // An empty SnmpAccess: no version and no profile of its own.
    QCOMPARE(device->Access(), SnmpAccess{});

    // It follows the program's version, as before.
    device->Poll();
    QVERIFY(!mBench->snmp.requests.isEmpty());
    for (const SnmpRequest &request : std::as_const(mBench->snmp.requests)) {
        QVERIFY(!request.security);
        QCOMPARE(request.version, SnmpControl::Version::V2c);
    }
    mBench->snmp.requests.clear();
    // Changing the program's setting moves the device with it, which shows that no version was
    // copied into the device when the columns were added.
    mBench->settings.setSNMPVersion(QStringLiteral("1"));
    device->Poll();
    QCOMPARE(mBench->snmp.requests.constFirst().version, SnmpControl::Version::V1);

    // Its row is left as it was: NULL, not an empty text or a version of its own.
    mBench->devices().Sync();
    const QSqlRecord row = mBench->row(device->ID());
    QVERIFY(row.value(QStringLiteral("SnmpVersion")).isNull());
    QVERIFY(row.value(QStringLiteral("CredentialProfile")).isNull());

    // Opening it again adds nothing twice.
    QVERIFY2(mBench->app.OpenDatabase(path, false, &error), qPrintable(error));
    QCOMPARE(mBench->devices().Count(), 1);
}

void TestDeviceAccess::accessRoundTrip()
{
    NetDevices &devices = mBench->devices();
    NetDevice *v3 = devices.Add(QStringLiteral("127.0.0.2"), QString(), DEVICETYPE_NETSNMP_SERVER,
                                {QStringLiteral("3"), QStringLiteral("core")});
    // "v1" is accepted and read back as "1", and its profile is dropped, as the Access check below
    // shows.
    NetDevice *v1 = devices.Add(QStringLiteral("127.0.0.3"), QStringLiteral("public"), DEVICETYPE_CISCO_ROUTER,
                                {QStringLiteral("v1"), QStringLiteral("ignored for v1")});
    QVERIFY(v3 && v1);
    const qint32 v3Id = v3->ID();
    const qint32 v1Id = v1->ID();
    QCOMPARE(v1->Access(), (SnmpAccess{QStringLiteral("1"), QString()}));

    // There is no Sync before this read: the test expects Add to have written both access columns
    // already.
    const QSqlRecord row = mBench->row(v3Id);
    QCOMPARE(row.value(QStringLiteral("SnmpVersion")).toString(), QStringLiteral("3"));
    QCOMPARE(row.value(QStringLiteral("CredentialProfile")).toString(), QStringLiteral("core"));

    // A change of profile is written like any other change.
    v3->setAccess({QStringLiteral("3"), QStringLiteral("edge")});
    devices.Sync();

    QString error;
    // Reopening the bench's own file reloads every device, so the values below come from the
    // database and not from memory.
    QVERIFY2(mBench->app.OpenDatabase(mBench->path, false, &error), qPrintable(error));
    QCOMPARE(devices.ItemById(v3Id)->Access(), (SnmpAccess{QStringLiteral("3"), QStringLiteral("edge")}));
    QCOMPARE(devices.ItemById(v1Id)->Access(), (SnmpAccess{QStringLiteral("1"), QString()}));
    // devicesUsingProfile goes by each device's current access: the device now counts under edge
    // and no longer under core.
    QCOMPARE(devices.devicesUsingProfile(QStringLiteral("edge")).size(), 1);
    QVERIFY(devices.devicesUsingProfile(QStringLiteral("core")).isEmpty());
}

void TestDeviceAccess::passPhrasesNeverWritten()
{
    mCredentials->saveProfile(profileNamed(QStringLiteral("core"), QStringLiteral("monitor"), kAuthSecret));
    // ownProfileName gives the profile name tied to one IP; the profile is then saved as not
    // shared.
    const QString own = CredentialProfiles::ownProfileName(QStringLiteral("127.0.0.3"));
    mCredentials->saveProfile(profileNamed(own, QStringLiteral("solo"), kOwnSecret, false));
    NetDevices &devices = mBench->devices();
    QVERIFY(devices.Add(QStringLiteral("127.0.0.2"), QString(), DEVICETYPE_NETSNMP_SERVER,
                        {QStringLiteral("3"), QStringLiteral("core")}));
    QVERIFY(devices.Add(QStringLiteral("127.0.0.3"), QString(), DEVICETYPE_NETSNMP_SERVER, {QStringLiteral("3"), own}));
    QMap<QString, QString> mib = {{QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("host")}};
    mBench->snmp.serve(mib, 200);
    // Sync and flushPendingWrites push every pending write to disk before the files are scanned.
    devices.Sync();
    devices.flushPendingWrites();
    // The keyring (here its stand-in) is the one place they go.
    QTRY_COMPARE(mKeyring->entries.size(), 2);
    // Forces this organisation and application's settings to disk, so the scan reads them as they
    // were written.
    QSettings(QStringLiteral("Mirelant"), QStringLiteral("Mirelant")).sync();

    // The database file, its journal and every settings file of the run.
    int files = 0;
    // Hidden files and subdirectories are included, so journals and settings files kept below the
    // test folder are scanned too.
    QDirIterator it(mEnv.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        ++files;
        for (const QByteArray &secret : {kAuthSecret, kPrivSecret, kOwnSecret})
            QVERIFY2(!content.contains(secret), qPrintable(file.fileName() + QStringLiteral(" holds a pass phrase")));
    }
    // At least two files must have been read; an empty scan would pass every check without proving
    // anything.
    QVERIFY(files >= 2);
    // What is stored says which profile a device uses, and nothing more.
    QSqlQuery query(mBench->db());
    // Only the profile name is stored in the row, and exactly one device uses core.
    QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM NetDevices WHERE CredentialProfile = 'core'")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 1);
}

void TestDeviceAccess::ownProfileGoesWithItsDevice()
{
    const QString own = CredentialProfiles::ownProfileName(QStringLiteral("127.0.0.3"));
    mCredentials->saveProfile(profileNamed(own, QStringLiteral("solo"), kOwnSecret, false));
    mCredentials->saveProfile(profileNamed(QStringLiteral("core"), QStringLiteral("monitor"), kAuthSecret));
    NetDevices &devices = mBench->devices();
    NetDevice *solo =
        devices.Add(QStringLiteral("127.0.0.3"), QString(), DEVICETYPE_NETSNMP_SERVER, {QStringLiteral("3"), own});
    NetDevice *first = devices.Add(QStringLiteral("127.0.0.4"), QString(), DEVICETYPE_NETSNMP_SERVER,
                                   {QStringLiteral("3"), QStringLiteral("core")});
    NetDevice *second = devices.Add(QStringLiteral("127.0.0.5"), QString(), DEVICETYPE_NETSNMP_SERVER,
                                    {QStringLiteral("3"), QStringLiteral("core")});
    QVERIFY(solo && first && second);
    // Waits until both profiles are in the keyring before removing anything, so the check after
    // Remove sees a deletion and not a write that has not happened yet.
    QTRY_COMPARE(mKeyring->entries.size(), 2);

    // Removing the device drops its unshared profile from the list at once, and from the keyring
    // later, hence the QTRY below.
    devices.Remove(solo->Key());
    QVERIFY(!mProfiles->contains(own));
    QTRY_VERIFY(!mKeyring->entries.contains(own));
    // Shared profiles stay, used or not.
    devices.Remove(first->Key());
    devices.Remove(second->Key());
    QVERIFY(mProfiles->contains(QStringLiteral("core")));

    // Closing the database is no removal: own profiles stay for its devices.
    mCredentials->saveProfile(profileNamed(own, QStringLiteral("solo"), kOwnSecret, false));
    QVERIFY(devices.Add(QStringLiteral("127.0.0.3"), QString(), DEVICETYPE_NETSNMP_SERVER, {QStringLiteral("3"), own}));
    // Clear empties the device list without counting as removing each device, so the own profile
    // survives.
    devices.Clear();
    QVERIFY(mProfiles->contains(own));
}

QTEST_GUILESS_MAIN(TestDeviceAccess)
#include "tst_deviceaccess.moc"
