/*
 * Isolates a test from the real user environment. The constructor turns on Qt's standard-path test
 * mode, fixes the organisation and application names, and points both settings formats, in user
 * and system scope, at folders inside the temporary directory. The destructor removes whatever
 * clock a test installed.
 */
#include "support/manualclock.h"
#include "testenvironment.h"

#include "core/common/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

TestEnvironment::TestEnvironment()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Mirelant"));
    QCoreApplication::setApplicationName(QStringLiteral("Mirelant"));
    const QString settingsDir = path(QStringLiteral("settings"));
    QDir().mkpath(settingsDir);
    // Both formats are redirected, so INI-format settings land in the same scratch folders as
    // native ones.
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, settingsDir + QStringLiteral("/user"));
        QSettings::setPath(format, QSettings::SystemScope, settingsDir + QStringLiteral("/system"));
    }
}

TestEnvironment::~TestEnvironment()
{
    // Installing null removes a manual clock from installClock, so it does not outlive this
    // environment.
    Clock::install(nullptr);
}

QString TestEnvironment::path(const QString &name) const
{
    return name.isEmpty() ? mDir.path() : mDir.filePath(name);
}

void TestEnvironment::clearSettings() const
{
    QSettings(QStringLiteral("Mirelant"), QStringLiteral("Mirelant")).clear();
    QSettings(QStringLiteral("Tessaly"), QStringLiteral("Mirelant")).clear();
}

ManualClock *TestEnvironment::installClock(const QDateTime &start)
{
    return ManualClock::installNew(start);
}

QString TestEnvironment::fixture(const QString &name)
{
    return QStringLiteral(MIRELANT_FIXTURES_DIR "/") + name;
}
