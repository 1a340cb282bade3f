// The shipped systemd units as systemd itself reads them: systemd-analyze
// verify finds nothing to say, and its offline security review rates them
// "OK" or better. They are checked inside a scratch root laid out as the
// package installs them (the units, the collector, its manual page), with the
// host's targets and kill, so nothing depends on what this machine has
// installed. Skipped where systemd-analyze is missing; man must be there
// (the units' Documentation= pages are looked up).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString unitDir = QStringLiteral("/lib/systemd/system");

bool copyInto(const QString &file, const QString &folder)
{
    QDir().mkpath(folder);
    const QString target = folder + u'/' + QFileInfo(file).fileName();
    QFile::remove(target);
    return QFile::copy(file, target);
}

} // namespace

class ServiceUnitsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void verifyFindsNothing_data();
    void verifyFindsNothing();
    void securityIsOkOrBetter_data() { verifyFindsNothing_data(); }
    void securityIsOkOrBetter();

private:
    // systemd-analyze with `arguments` on the scratch root; its output (both channels).
    QString analyze(const QStringList &arguments, int *exitCode);

    QTemporaryDir mRoot;
    QString mAnalyze;
};

void ServiceUnitsTest::initTestCase()
{
    mAnalyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (mAnalyze.isEmpty())
        QSKIP("systemd-analyze is not installed (package systemd): the units are not checked");
    QVERIFY(mRoot.isValid());
    const QString root = mRoot.path();
    const QString source = QStringLiteral(MIRELANT_SERVICE_SOURCE_DIR);
    for (const char *unit : {"mirelant-collector.service", "mirelant-collector@.service"})
        QVERIFY(copyInto(source + u'/' + QLatin1String(unit), root + unitDir));
    QVERIFY(copyInto(QStringLiteral(MIRELANT_COLLECTOR), root + QStringLiteral("/usr/bin")));
    QVERIFY(copyInto(QStringLiteral(MIRELANT_COLLECTOR_MANUAL), root + QStringLiteral("/usr/share/man/man8")));
    // What the units lean on from the system: its targets and slices, and
    // kill for ExecReload.
    const QDir hostUnits(unitDir);
    for (const QString &name :
         hostUnits.entryList({QStringLiteral("*.target"), QStringLiteral("*.slice")}, QDir::Files))
        QVERIFY(copyInto(hostUnits.filePath(name), root + unitDir));
    if (QFileInfo::exists(QStringLiteral("/bin/kill"))) {
        QVERIFY(copyInto(QStringLiteral("/bin/kill"), root + QStringLiteral("/bin")));
    } else {
        // (procps is missing here: verify only needs an executable file.)
        QFile kill(root + QStringLiteral("/bin/kill"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/bin")));
        QVERIFY(kill.open(QIODevice::WriteOnly));
        kill.write("#!/bin/sh\n");
        kill.close();
        QVERIFY(kill.setPermissions(kill.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                                    | QFileDevice::ExeOther));
    }
}

QString ServiceUnitsTest::analyze(const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The Documentation= pages are looked up with man, which must find ours.
    environment.insert(QStringLiteral("MANPATH"), mRoot.filePath(QStringLiteral("usr/share/man")));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(mRoot.path());
    process.start(mAnalyze,
                  QStringList{arguments.front(), QStringLiteral("--root=") + mRoot.path()} + arguments.mid(1));
    if (!process.waitForFinished(120000))
        process.kill();
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll()).trimmed();
}

void ServiceUnitsTest::verifyFindsNothing_data()
{
    QTest::addColumn<QString>("unit");
    QTest::newRow("service") << QStringLiteral("mirelant-collector.service");
    QTest::newRow("template instance") << QStringLiteral("mirelant-collector@site-a.service");
}

void ServiceUnitsTest::verifyFindsNothing()
{
    QFETCH(QString, unit);
    int exitCode = 0;
    // verify also prints (and still exits 0 on) unknown keys and the like:
    // any line at all is a fault.
    const QString output = analyze({QStringLiteral("verify"), unit}, &exitCode);
    QVERIFY2(output.isEmpty(), qPrintable(output));
    QCOMPARE(exitCode, 0);
}

void ServiceUnitsTest::securityIsOkOrBetter()
{
    QFETCH(QString, unit);
    int exitCode = 0;
    const QString output = analyze({QStringLiteral("security"), QStringLiteral("--offline=yes"), unit}, &exitCode);
    QCOMPARE(exitCode, 0);
    static const QRegularExpression overall(QStringLiteral("Overall exposure level for (\\S+): ([0-9.]+) (\\w+)"));
    const QRegularExpressionMatch match = overall.match(output);
    QVERIFY2(match.hasMatch(), qPrintable(output));
    QCOMPARE(match.captured(1), unit);
    // systemd's ratings, best first: PERFECT, SAFE, OK, MEDIUM, EXPOSED, UNSAFE.
    const QStringList acceptable{QStringLiteral("PERFECT"), QStringLiteral("SAFE"), QStringLiteral("OK")};
    QVERIFY2(acceptable.contains(match.captured(3)), qPrintable(match.captured(0)));
    qInfo("%s", qPrintable(match.captured(0)));
}

QTEST_GUILESS_MAIN(ServiceUnitsTest)
#include "tst_serviceunits.moc"
