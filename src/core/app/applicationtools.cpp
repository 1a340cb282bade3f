// The device tool commands of Application: telnet and the five device tools.
#include "core/app/application.h"

#include "core/common/toolslauncher.h"
#include "core/devices/netdevice.h"

#include <QPointer>

namespace {

// Tells the user `message` unless it is empty.
void report(const Application &application, const QString &message,
            UserInterface::Icon icon = UserInterface::Icon::Exclamation)
{
    if (!message.isEmpty())
        application.showMessage(icon, message);
}

// Reports a session whose terminal ended at once; the terminal may end after
// the application is gone (the program closing).
ToolsLauncher::EarlyEnd earlyEndReport(Application &application, UserInterface::Icon icon)
{
    return [self = QPointer<Application>(&application), icon](const QString &message) {
        if (self)
            report(*self, message, icon);
    };
}

} // namespace

void Application::Telnet(NetDevice *device)
{
    if (!device) {
        showMessage(UserInterface::Icon::Exclamation, noDeviceMessage());
        return;
    }
    // A plain OK box with the program's title.
    report(*this, ToolsLauncher::LaunchTelnet(device->IP(), earlyEndReport(*this, UserInterface::Icon::None)),
           UserInterface::Icon::None);
}

void Application::SecureShell(NetDevice *device)
{
    if (!device) {
        showMessage(UserInterface::Icon::Exclamation, noDeviceMessage());
        return;
    }
    report(*this,
           ToolsLauncher::LaunchSecureShell(device->IP(), earlyEndReport(*this, UserInterface::Icon::Exclamation)));
}

namespace {

void runDeviceTool(Application &application, UserInterface::DeviceTool tool, NetDevice *device)
{
    if (!device) {
        application.showMessage(UserInterface::Icon::Exclamation, Application::noDeviceMessage());
        return;
    }
    UserInterface *ui = application.userInterface();
    if (!ui)
        return;
    report(application, ui->ShowDeviceTool(tool, *device));
}

} // namespace

void Application::BrowseDevice(NetDevice *device)
{
    runDeviceTool(*this, UserInterface::DeviceTool::WebBrowser, device);
}

void Application::TraceRoute(NetDevice *device)
{
    runDeviceTool(*this, UserInterface::DeviceTool::TraceRoute, device);
}

void Application::ContinuousPing(NetDevice *device)
{
    runDeviceTool(*this, UserInterface::DeviceTool::ContinuousPing, device);
}

void Application::WalkDevice(NetDevice *device)
{
    runDeviceTool(*this, UserInterface::DeviceTool::SnmpWalk, device);
}
