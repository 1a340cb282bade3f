#include "app/application.h"
#include "app/settings.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

class TestApplication : public QObject
{
    Q_OBJECT

    TestEnvironment mEnv;

private Q_SLOTS:
    void identity()
    {
        QCOMPARE(Application::Name(), QStringLiteral("Mirelant"));
        // The version must read exactly like "Version 1.2.3": three dot-separated number groups,
        // with nothing before or after them.
        QVERIFY(QRegularExpression(QStringLiteral("^Version \\d+\\.\\d+\\.\\d+$"))
                    .match(Application::Version())
                    .hasMatch());
        QVERIFY(!Application::Copyright().isEmpty());
    }

    void unloadWritesEveryDeviceRowWhilePollsAreOutstanding()
    {
        Settings settings;
        const QString path = mEnv.path(QStringLiteral("unload.CPUDB"));
        {
            // The Application lives only inside this block, so it is destroyed before the probe
            // process starts on the same file.
            Application app(settings);
            app.CreateDatabase(path, true);
        }
        QProcess probe;
        // The probe runs as its own process and gets the database path and a settings path of its
        // own; the 30 s wait keeps a hang from stalling the test.
        probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/unload_probe"),
                    {path, mEnv.path(QStringLiteral("probe-settings"))});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);

        auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        {
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT Community, DeviceType FROM NetDevices")));
            // Exactly one device row must exist, carrying the community and type the probe is
            // expected to have stored before it exited.
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("changed-before-exit"));
            QCOMPARE(q.value(1).toInt(), 1);
            QVERIFY(!q.next());
        }
        // The handle has to be released before removeDatabase, or Qt warns that the connection is
        // still in use.
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }
};

QTEST_GUILESS_MAIN(TestApplication)
#include "tst_application.moc"
