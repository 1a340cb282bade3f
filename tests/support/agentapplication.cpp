/*
 * Builds the set-up in a fixed order and takes it down in reverse: the clock and fresh settings
 * come before anything that reads them, and the application goes before the controls and settings
 * it was handed.
 */
#include "support/agentapplication.h"

#include "core/app/application.h"
#include "core/devices/netdevices.h"
#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"
#include "core/settings/settings.h"
#include "support/manualclock.h"
#include "support/testagents.h"
#include "support/testenvironment.h"

AgentApplication::AgentApplication(TestEnvironment &env, const QString &database, const QDateTime &start)
{
    env.clearSettings();
    mClock = env.installClock(start);
    mSettings = std::make_unique<Settings>();
    mSnmp = std::make_unique<SnmpControl>();
    // Every simulated agent listens on the same port.
    mSnmp->setPort(TestAgents::agent(TestAgents::CiscoProcess).port);
    mSnmp->setTimeout(2000);
    mSnmp->setRetries(1);
    mIcmp = std::make_unique<IcmpControl>();
    mApp = std::make_unique<Application>(*mSettings);
    const QString path = env.path(database);
    mApp->CreateDatabase(path, true);
    mOpened = mApp->OpenDatabase(path, false);
    mApp->NetDevices().setControls(mSnmp.get(), mIcmp.get());
}

AgentApplication::~AgentApplication()
{
    // Outstanding requests are cancelled first. Then the application, which was built on the
    // settings and whose devices hold the controls' pointers, is dropped before any of them.
    mSnmp->CancelAll();
    mIcmp->CancelAll();
    mApp.reset();
    mIcmp.reset();
    mSnmp.reset();
    mSettings.reset();
}

NetDevices &AgentApplication::devices() const
{
    return mApp->NetDevices();
}
