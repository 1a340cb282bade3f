// The Debian package, built with CPack from this build tree (under /usr, as
// scripts/package builds it) and checked as an administrator meets it: the
// files dpkg-deb lists, its control data (dependencies found from the shared
// libraries, the conffile, the maintainer script that makes the service's
// user), lintian, and the files it unpacks into a scratch root. Skipped where
// the Debian packaging tools are missing.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// exitCode stays -1 when the program does not end normally, for example when it crashes or is
// killed.
struct Result
{
    int exitCode = -1;
    QString output;
};

// Runs `program` to its end (both output channels in `output`).
Result run(const QString &program, const QStringList &arguments, const QString &folder = QString())
{
    // Both channels are merged, so the output keeps errors in order with the rest. A program still
    // running after 10 minutes is killed, and readAll then takes whatever it wrote.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(600000))
        process.kill();
    Result result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

// An empty array stands for both an unreadable file and an empty one, so callers that need the
// file to exist check for emptiness themselves.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file under `folder`, as paths relative to it.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    // QDir::Files leaves directories out; with folder /s, the file /s/a/b.yaml comes back as
    // a/b.yaml.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    return files;
}

// A line of `key=value` settings (a unit file, a control file) read by key.
QString field(const QString &text, const QString &key, QChar separator)
{
    // The first line that begins with key plus separator wins; the separator in the prefix keeps
    // "User" from matching a "UserName" line. The value is the trimmed rest after a one-character
    // separator, e.g. "ExecStart= /usr/bin/x" gives "/usr/bin/x". A missing key gives a null
    // string, and continuation lines are not joined.
    for (const QString &line : text.split(u'\n'))
        if (line.startsWith(key + separator))
            return line.mid(key.size() + 1).trimmed();
    return QString();
}

// The files the package holds besides the profiles and help pages.
struct PackagedFile
{
    const char *what;
    const char *path;
    // The permission string exactly as dpkg-deb prints it.
    const char *mode;
};
// The expected permissions differ by kind: programs are executable, and the vendors file is
// read-only for everyone.
const PackagedFile packagedFiles[] = {
    {"window program", "usr/bin/mirelant", "-rwxr-xr-x"},
    {"collector", "usr/bin/mirelant-collector", "-rwxr-xr-x"},
    {"desktop entry", "usr/share/applications/mirelant.desktop", "-rw-r--r--"},
    {"icon", "usr/share/icons/hicolor/scalable/apps/mirelant.svg", "-rw-r--r--"},
    {"database template", "usr/share/mirelant/Mirelant.Template", "-rw-r--r--"},
    {"vendors file", "usr/share/mirelant/TessalyDiscovery.cfg", "-r--r--r--"},
    {"tips", "usr/share/mirelant/tips.txt", "-rw-r--r--"},
    {"manual of the window program", "usr/share/man/man1/mirelant.1.gz", "-rw-r--r--"},
    {"manual of the collector", "usr/share/man/man8/mirelant-collector.8.gz", "-rw-r--r--"},
    {"unit", "lib/systemd/system/mirelant-collector.service", "-rw-r--r--"},
    {"template unit", "lib/systemd/system/mirelant-collector@.service", "-rw-r--r--"},
    {"configuration", "etc/mirelant/collector.conf", "-rw-r--r--"},
    {"copyright", "usr/share/doc/mirelant/copyright", "-rw-r--r--"},
    {"changelog", "usr/share/doc/mirelant/changelog.gz", "-rw-r--r--"},
};

} // namespace

class PackageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void listsEveryFile_data();
    void listsEveryFile();
    void listsEveryProfileAndHelpPage();
    void holdsNothingElse();
    void dependsOnTheLibrariesItLinks();
    void keepsTheConfigurationAsConffile();
    void makesTheServiceUser();
    void lintianFindsNoError();
    void unpacksAsShipped_data();
    void unpacksAsShipped();
    void unitStartsTheShippedProgram();

private:
    QString source(const QString &name) const { return QStringLiteral(MIRELANT_SOURCE_DIR) + u'/' + name; }
    QString unpacked(const QString &name) const { return mRoot + u'/' + name; }
    // The device profiles and help pages, where the package puts them.
    QStringList shippedData() const;

    // Holds the built package, the unpacked root and the control files; all of them go when the
    // test object is destroyed.
    QTemporaryDir mScratch;
    QString mPackage;
    QString mRoot;
    QString mControl;
    // Path (without "./") -> "mode owner" of every entry dpkg-deb lists.
    QHash<QString, QString> mEntries;
};

// Builds and unpacks the package once. Every later test reads only mEntries, mRoot and mControl,
// and a QSKIP here skips them all.
void PackageTest::initTestCase()
{
    // (CPack finds the programs among the files with `file`, and their
    // dependencies with dpkg-shlibdeps.)
    for (const char *tool : {"dpkg-deb", "dpkg-shlibdeps", "dpkg", "file"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(
                QStringLiteral("%1 is not installed (packages dpkg, dpkg-dev, file): the package is not built")
                    .arg(QLatin1String(tool))));
    }
    QVERIFY(mScratch.isValid());
    const QString out = mScratch.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    // cpack installs the build tree into its own staging folder under `out`:
    // the build tree itself is left as it is.
    const Result built = run(QStringLiteral(MIRELANT_CPACK),
                             {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                              QStringLiteral(MIRELANT_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out},
                             QStringLiteral(MIRELANT_BUILD_DIR));
    QVERIFY2(built.exitCode == 0, qPrintable(built.output));

    // dpkg names the architecture that becomes part of the package file name, for example amd64.
    const QString architecture = run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).output.trimmed();
    mPackage = out + QStringLiteral("/mirelant_" MIRELANT_VERSION "_") + architecture + QStringLiteral(".deb");
    QVERIFY2(QFileInfo::exists(mPackage), qPrintable(mPackage + QStringLiteral(" not made:\n") + built.output));

    const Result listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), mPackage});
    QCOMPARE(listing.exitCode, 0);
    // "-rw-r--r-- root/root      1234 2026-12-13 18:00 ./usr/bin/mirelant"
    static const QRegularExpression entry(QStringLiteral("^(\\S+) (\\S+)\\s+\\d+ \\S+ \\S+ \\./(.*)$"));
    for (const QString &line : listing.output.split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = entry.match(line);
        // Any line in another format fails the setup, so a change in dpkg-deb's listing shows up
        // here rather than as files missing later.
        QVERIFY2(match.hasMatch(), qPrintable(line));
        // Stored as, for example, "-rw-r--r-- root/root", the form listsEveryFile compares
        // against.
        mEntries.insert(match.captured(3), match.captured(1) + u' ' + match.captured(2));
    }

    mRoot = mScratch.filePath(QStringLiteral("root"));
    // The files go under root and the control data (control, conffiles, postinst) under control.
    QCOMPARE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("--extract"), mPackage, mRoot}).exitCode, 0);
    mControl = mScratch.filePath(QStringLiteral("control"));
    QCOMPARE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("--control"), mPackage, mControl}).exitCode, 0);
}

void PackageTest::listsEveryFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mode");
    for (const PackagedFile &file : packagedFiles)
        QTest::newRow(file.what) << QString::fromLatin1(file.path) << QString::fromLatin1(file.mode);
}

void PackageTest::listsEveryFile()
{
    QFETCH(QString, path);
    QFETCH(QString, mode);
    // Checked on its own first, so a missing file reports its path rather than a comparison with
    // an empty value.
    QVERIFY2(mEntries.contains(path), qPrintable(path + QStringLiteral(" is not in the package")));
    QCOMPARE(mEntries.value(path), mode + QStringLiteral(" root/root"));
}

void PackageTest::listsEveryProfileAndHelpPage()
{
    const QStringList shipped = shippedData();
    // If the source folders were gone, shippedData would be empty and the loop below would pass
    // without checking anything.
    QVERIFY(shipped.size() > 2);
    for (const QString &path : shipped)
        QVERIFY2(mEntries.contains(path), qPrintable(path + QStringLiteral(" is not in the package")));
}

void PackageTest::holdsNothingElse()
{
    QStringList expected = shippedData();
    for (const PackagedFile &file : packagedFiles)
        expected.append(QString::fromLatin1(file.path));
    for (auto it = mEntries.cbegin(); it != mEntries.cend(); ++it) {
        // Directories are checked only for their mode and owner; every other entry, symbolic links
        // included, must be on the expected list.
        if (it.value().startsWith(u'd'))
            QVERIFY2(it.value() == QStringLiteral("drwxr-xr-x root/root"), qPrintable(it.key() + u' ' + it.value()));
        else
            QVERIFY2(expected.contains(it.key()), qPrintable(it.key() + QStringLiteral(" should not be packaged")));
    }
}

QStringList PackageTest::shippedData() const
{
    QStringList paths;
    // Mirrors the source folders, so a profile or help page added to the source tree is expected
    // in the package too.
    for (const QString &profile : filesUnder(source(QStringLiteral("data/profiles"))))
        paths.append(QStringLiteral("usr/share/mirelant/profiles/") + profile);
    for (const QString &page : filesUnder(source(QStringLiteral("Help"))))
        paths.append(QStringLiteral("usr/share/mirelant/Help/") + page);
    return paths;
}

void PackageTest::dependsOnTheLibrariesItLinks()
{
    const QString control = QString::fromUtf8(contents(mControl + QStringLiteral("/control")));
    QCOMPARE(field(control, QStringLiteral("Package"), u':'), QStringLiteral("mirelant"));
    QCOMPARE(field(control, QStringLiteral("Version"), u':'), QStringLiteral(MIRELANT_VERSION));
    // Splitting on ", " keeps alternatives such as "a | b" together as one entry.
    const QStringList depends = field(control, QStringLiteral("Depends"), u':').split(QStringLiteral(", "));
    // Found by dpkg-shlibdeps from the programs' shared libraries, with versions.
    for (const char *library : {"libc6", "libqt6core6", "libqt6widgets6", "libsnmp40", "libprometheus-cpp-pull1.0",
                                "libsystemd0", "libyaml-cpp0.7"}) {
        const QString name = QLatin1String(library);
        const bool found = std::any_of(depends.cbegin(), depends.cend(), [&](const QString &dependency) {
            // A library counts as found either with a minimum version or as a bare name.
            return dependency.startsWith(name + QStringLiteral(" (>= ")) || dependency == name;
        });
        QVERIFY2(found, qPrintable(name + QStringLiteral(" missing from: ") + depends.join(QStringLiteral(", "))));
    }
    // What no library link shows: the SQLite driver (a plugin Qt loads) and
    // what the maintainer script runs.
    QVERIFY(depends.contains(QStringLiteral("libqt6sql6-sqlite")));
    QVERIFY(depends.contains(QStringLiteral("adduser")));
    // The driver for a database server, which not every machine needs.
    QCOMPARE(field(control, QStringLiteral("Recommends"), u':'), QStringLiteral("libqt6sql6-psql"));
}

void PackageTest::keepsTheConfigurationAsConffile()
{
    const QStringList conffiles =
        QString::fromUtf8(contents(mControl + QStringLiteral("/conffiles"))).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(conffiles, QStringList{QStringLiteral("/etc/mirelant/collector.conf")});
}

void PackageTest::makesTheServiceUser()
{
    const QFileInfo postinst(mControl + QStringLiteral("/postinst"));
    QVERIFY(postinst.exists());
    QVERIFY(postinst.isExecutable());
    // The user and group the unit runs as are the ones the script creates.
    const QString unit =
        QString::fromUtf8(contents(unpacked(QStringLiteral("lib/systemd/system/mirelant-collector.service"))));
    const QString user = field(unit, QStringLiteral("User"), u'=');
    const QString group = field(unit, QStringLiteral("Group"), u'=');
    QVERIFY(!user.isEmpty());
    // The script's commands, continuation lines joined.
    const QString script = QString::fromUtf8(contents(postinst.filePath())).replace(QStringLiteral("\\\n"), QString());
    // The group name must end the addgroup line.
    QVERIFY2(script.contains(QStringLiteral("addgroup --system --quiet ") + group + u'\n'), qPrintable(script));
    const QRegularExpression addUser(
        QStringLiteral("adduser --system [^\\n]*--ingroup %1 [^\\n]* %2\\n").arg(group, user));
    QVERIFY2(addUser.match(script).hasMatch(), qPrintable(script));
    // sh -n parses the script without running it.
    QCOMPARE(run(QStringLiteral("sh"), {QStringLiteral("-n"), postinst.filePath()}).exitCode, 0);
}

void PackageTest::lintianFindsNoError()
{
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    if (lintian.isEmpty())
        QSKIP("lintian is not installed (package lintian)");
    // A tag display limit of 0 shows every tag, and --fail-on error gives a nonzero exit when
    // there are errors; both the E: lines and the exit code are checked.
    const Result checked = run(lintian, {QStringLiteral("--tag-display-limit"), QStringLiteral("0"),
                                         QStringLiteral("--fail-on"), QStringLiteral("error"), mPackage});
    QStringList errors;
    for (const QString &line : checked.output.split(u'\n'))
        if (line.startsWith(QStringLiteral("E: ")))
            errors.append(line);
    // Output is logged even on success, so warnings appear in the test log.
    if (!checked.output.trimmed().isEmpty())
        qInfo("lintian:\n%s", qPrintable(checked.output.trimmed()));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    QCOMPARE(checked.exitCode, 0);
}

void PackageTest::unpacksAsShipped_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shipped");
    QTest::newRow("unit") << "lib/systemd/system/mirelant-collector.service"
                          << "service/mirelant-collector.service";
    QTest::newRow("template unit") << "lib/systemd/system/mirelant-collector@.service"
                                   << "service/mirelant-collector@.service";
    QTest::newRow("configuration") << "etc/mirelant/collector.conf"
                                   << "service/collector.conf";
    QTest::newRow("desktop entry") << "usr/share/applications/mirelant.desktop"
                                   << "data/mirelant.desktop";
    QTest::newRow("a profile") << "usr/share/mirelant/profiles/01-cisco.yaml"
                               << "data/profiles/01-cisco.yaml";
}

void PackageTest::unpacksAsShipped()
{
    QFETCH(QString, path);
    QFETCH(QString, shipped);
    const QByteArray unpackedFile = contents(unpacked(path));
    // contents is empty for a missing file, so this check tells a file that was not unpacked apart
    // from one whose contents differ.
    QVERIFY2(!unpackedFile.isEmpty(), qPrintable(path + QStringLiteral(" not unpacked")));
    QCOMPARE(unpackedFile, contents(source(shipped)));
}

void PackageTest::unitStartsTheShippedProgram()
{
    // ExecStart names the packaged collector and the packaged configuration.
    const QString unit =
        QString::fromUtf8(contents(unpacked(QStringLiteral("lib/systemd/system/mirelant-collector.service"))));
    // Split on spaces, the line must be exactly the program, --config and a path.
    const QStringList command = field(unit, QStringLiteral("ExecStart"), u'=').split(u' ', Qt::SkipEmptyParts);
    QCOMPARE(command.size(), 3);
    // The unit's absolute paths are appended to the scratch root; the doubled slash this makes is
    // accepted by the filesystem.
    QVERIFY(QFileInfo(unpacked(command.at(0))).isExecutable());
    QCOMPARE(command.at(1), QStringLiteral("--config"));
    QVERIFY(QFileInfo(unpacked(command.at(2))).isFile());
    // The packaged collector runs (its libraries resolve) and accepts the shipped configuration.
    const Result checked = run(unpacked(command.at(0)),
                               {QStringLiteral("--config"), unpacked(command.at(2)), QStringLiteral("--check-config")});
    QVERIFY2(checked.exitCode == 0, qPrintable(checked.output));
}

QTEST_GUILESS_MAIN(PackageTest)
#include "tst_package.moc"
