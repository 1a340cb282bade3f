#pragma once

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class ManualClock;

// Keeps every test away from the user's real settings and files: standard
// paths switch to Qt's test mode and QSettings (user and system scope) point
// into a temporary folder that disappears with the test.
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();

    // A scratch folder for the test's own files.
    QString path(const QString &name = QString()) const;
    // Wipes all stored settings (between test functions).
    void clearSettings() const;

    // Installs a manual clock at `start` (owned by Clock) and returns it.
    ManualClock *installClock(const QDateTime &start);

    // Folder of the committed test data.
    static QString fixture(const QString &name);

private:
    QTemporaryDir mDir;
};
