// Databases that open but cannot be trusted with writes: a read-only file and
// a damaged one. Each is told to the user once at open, and the file is left
// exactly as it was.
#include "core/app/application.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "support/devicebench.h"
#include "support/recordinguserinterface.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <functional>
#include <memory>

class TestSickDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void readOnlyIsToldAndKept();
    void damagedIsToldAndKept();
    void deletedIsToldAndCanBeSaved();

private:
    // Two devices and some history in the bench's file; the file is closed,
    // changed by `damage`, and opened again through the File, Open path.
    void prepare(const std::function<void(QByteArray &)> &damage);
    QByteArray fileHash() const;
    // Everything that would write: loads, a sync, an add, a removal.
    void tryToWrite();

    TestEnvironment mEnv;
    std::unique_ptr<DeviceBench> mBench;
    RecordingUserInterface mUi;
};

void TestSickDatabase::init()
{
    mEnv.clearSettings();
    mBench = std::make_unique<DeviceBench>(mEnv);
    mBench->app.setUserInterface(&mUi);
    mUi.messages.clear();
}

void TestSickDatabase::cleanup()
{
    mBench.reset();
}

void TestSickDatabase::prepare(const std::function<void(QByteArray &)> &damage)
{
    NetDevices &devices = mBench->devices();
    for (int i = 1; i <= 2; ++i)
        QVERIFY(devices.Add(QStringLiteral("127.0.0.%1").arg(i), QStringLiteral("public"), DEVICETYPE_CISCO_ROUTER));
    // Enough history for the samples to fill pages of their own.
    QVERIFY(mBench->exec(QStringLiteral("BEGIN")));
    for (int i = 0; i < 3000; ++i) {
        QVERIFY(mBench->exec(QStringLiteral("Insert Into CPULoad (NetDeviceID, Load, DateTime) Values (%1, %2, %3)")
                                 .arg(devices.Item(1)->ID())
                                 .arg(i % 100)
                                 .arg(46000 + i / 1000.0)));
    }
    QVERIFY(mBench->exec(QStringLiteral("COMMIT")));
    mBench->app.CloseDatabase();

    QFile file(mBench->path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray content = file.readAll();
    damage(content);
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(content), content.size());
    file.close();
}

QByteArray TestSickDatabase::fileHash() const
{
    QFile file(mBench->path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

void TestSickDatabase::tryToWrite()
{
    NetDevices &devices = mBench->devices();
    for (NetDevice *device : devices)
        DeviceBench::feedLoad(device, 50);
    for (int tick = 0; tick < 4; ++tick) {
        mBench->clock->advanceSeconds(61);
        devices.Tick();
    }
    if (devices.Count() > 0) {
        NetDevice *device = devices.Item(1);
        device->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("renamed"), QStringLiteral("OK"));
        const int before = devices.Count();
        devices.Remove(device->Key());
        QCOMPARE(devices.Count(), before);
    }
    devices.Sync();
    devices.flushPendingWrites();
    QVERIFY(!devices.Add(QStringLiteral("127.0.0.9"), QStringLiteral("public"), DEVICETYPE_CISCO_ROUTER));
}

void TestSickDatabase::readOnlyIsToldAndKept()
{
    // A write version above the engine's own makes SQLite open the file
    // read-only, whoever runs the test (permissions would not stop root).
    prepare([](QByteArray &content) { content[18] = char(3); });
    const QByteArray before = fileHash();
    QSignalSpy failed(&mBench->devices(), &NetDevices::DatabaseWriteFailed);

    QVERIFY(mBench->app.OpenDatabase(mBench->path, true));
    QCOMPARE(mUi.messages.size(), 1);
    QVERIFY2(mUi.messages.first().text.contains(QStringLiteral("is read-only")), qPrintable(mUi.texts().join(u'|')));
    QCOMPARE(mBench->app.DatabaseProtection(), mUi.messages.first().text);
    QCOMPARE(mBench->devices().Count(), 2);

    tryToWrite();
    // Told once at open; the writes that are not tried fail no further.
    QCOMPARE(mUi.messages.size(), 1);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(mBench->devices().Count(), 2);
    mBench->app.CloseDatabase();
    QCOMPARE(fileHash(), before);
    QVERIFY(mBench->app.DatabaseProtection().isEmpty());
}

void TestSickDatabase::damagedIsToldAndKept()
{
    // The last page (history) is overwritten with noise; the schema page is intact.
    prepare([](QByteArray &content) {
        const int pageSize = (uchar(content.at(16)) << 8) | uchar(content.at(17));
        QVERIFY(content.size() >= 4 * pageSize);
        for (qsizetype i = content.size() - pageSize; i < content.size(); ++i)
            content[i] = char(0xA5 ^ (i & 0x3F));
    });
    const QByteArray before = fileHash();
    QSignalSpy failed(&mBench->devices(), &NetDevices::DatabaseWriteFailed);

    QVERIFY(mBench->app.OpenDatabase(mBench->path, true));
    QCOMPARE(mUi.messages.size(), 1);
    QVERIFY2(mUi.messages.first().text.contains(QStringLiteral("is damaged")), qPrintable(mUi.texts().join(u'|')));
    QVERIFY(!mBench->app.DatabaseProtection().isEmpty());

    tryToWrite();
    QCOMPARE(mUi.messages.size(), 1);
    QCOMPARE(failed.count(), 0);
    mBench->app.CloseDatabase();
    QCOMPARE(fileHash(), before);

    // Opened again at start-up, the status line says why nothing is written.
    mBench->settings.setDatabaseFilename(mBench->path);
    QVERIFY(mBench->app.OpenStartupDatabase().contains(QStringLiteral("is damaged")));
    QCOMPARE(mUi.messages.size(), 1);
}

void TestSickDatabase::deletedIsToldAndCanBeSaved()
{
    NetDevices &devices = mBench->devices();
    for (int i = 1; i <= 2; ++i)
        QVERIFY(devices.Add(QStringLiteral("127.0.0.%1").arg(i), QStringLiteral("public"), DEVICETYPE_CISCO_ROUTER));
    for (NetDevice *device : devices)
        DeviceBench::feedLoad(device, 20);
    mBench->clock->advanceSeconds(61);
    devices.Tick();
    QCOMPARE(mBench->sampleCount(), 2);
    QSignalSpy lost(&devices, &NetDevices::DatabaseFileLost);
    QSignalSpy failed(&devices, &NetDevices::DatabaseWriteFailed);

    QVERIFY(QFile::remove(mBench->path));
    for (int tick = 0; tick < 4; ++tick) {
        mBench->clock->advanceSeconds(61);
        devices.Tick();
    }
    devices.Item(1)->SNMPReply(QStringLiteral("1.3.6.1.2.1.1.5.0"), QStringLiteral("renamed"), QStringLiteral("OK"));
    devices.Sync();
    // Told once, in plain words, not as SQLite's "read-only database".
    QCOMPARE(lost.count(), 1);
    QVERIFY2(lost.first().first().toString().contains(QStringLiteral("was deleted or replaced")),
             qPrintable(lost.first().first().toString()));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), lost.first().first().toString());
    QCOMPARE(devices.Count(), 2);

    // What the open connection still holds goes to a new file, which then opens.
    const QString saved = mEnv.path(QStringLiteral("saved.CPUDB"));
    QFile::remove(saved);
    QString error;
    QVERIFY2(mBench->app.SaveDatabaseCopy(saved, &error), qPrintable(error));
    QVERIFY(!mBench->app.SaveDatabaseCopy(saved, &error)); // never over an existing file
    QVERIFY(mBench->app.OpenDatabase(saved, true));
    QVERIFY(mBench->app.DatabaseProtection().isEmpty());
    QCOMPARE(devices.Count(), 2);
    QCOMPARE(mBench->sampleCount(), 2);
    QCOMPARE(mUi.messages.size(), 0);
    QVERIFY(devices.Add(QStringLiteral("127.0.0.3"), QStringLiteral("public"), DEVICETYPE_CISCO_ROUTER));
    mBench->app.CloseDatabase();
    QFile::remove(saved);
}

QTEST_GUILESS_MAIN(TestSickDatabase)
#include "tst_sickdatabase.moc"
