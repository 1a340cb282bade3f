#pragma once

#include <QDateTime>
#include <QString>

#include <memory>

class Application;
class IcmpControl;
class ManualClock;
class NetDevices;
class Settings;
class SnmpControl;
class TestEnvironment;

// An application whose devices talk to the loopback agents (see
// testagents.h) through real SNMP and ICMP controls of their own, with a
// database of its own open, fresh settings and the manual clock installed:
// the set-up of the tests that drive devices against real agents. Build one
// per test function (init) and drop it in cleanup; it cancels what is still
// outstanding before it goes.
class AgentApplication
{
public:
    // `database`: the file's name in the environment's scratch folder.
    AgentApplication(TestEnvironment &env, const QString &database,
                     const QDateTime &start = QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
    ~AgentApplication();

    // Whether the database was created and opened.
    bool opened() const { return mOpened; }
    ManualClock &clock() const { return *mClock; }
    Settings &settings() const { return *mSettings; }
    SnmpControl &snmp() const { return *mSnmp; }
    IcmpControl &icmp() const { return *mIcmp; }
    Application &app() const { return *mApp; }
    NetDevices &devices() const;

private:
    ManualClock *mClock = nullptr;
    std::unique_ptr<Settings> mSettings;
    std::unique_ptr<SnmpControl> mSnmp;
    std::unique_ptr<IcmpControl> mIcmp;
    std::unique_ptr<Application> mApp;
    bool mOpened = false;
};
