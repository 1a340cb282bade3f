/*
 * Opens the enrolment dialogs and device tools for a device chosen in the user interface, handing
 * each one the application, the device and a parent widget.
 */
#include "enrolwindows.h"

#include "adddeviceform.h"
#include "app/application.h"
#include "app/settings.h"
#include "common/helpmenufunctions.h"
#include "common/toolslauncher.h"
#include "common/toolswindow.h"
#include "devices/netdevice.h"
#include "editdeviceform.h"

#include <QPointer>
#include <QUrl>

namespace EnrolWindows {

void ShowAddDeviceDialog(Application &application, QWidget *parent)
{
    // One add-device form is kept across calls; the QPointer turns null when that form is
    // destroyed, and a new one is then made with the current parent.
    static QPointer<AddDeviceForm> form;
    if (!form) {
        form = new AddDeviceForm(application, parent);
    } else {
        form->prepare();
    }
    form->exec();
}

void ShowDeviceDetails(Application &application, NetDevice &device, QWidget *parent)
{
    auto *form = new EditDeviceForm(application, parent);
    // Qt::Window makes the form a top-level window of its own while it is still owned by parent.
    form->setWindowFlag(Qt::Window);
    form->ShowDetails(&device);
}

void ShowAboutDialog(QWidget *owner)
{
    HelpMenuFunctions::ShowAbout(owner, QString());
}

QString ShowDeviceTool(Application &application, UserInterface::DeviceTool tool, NetDevice &device, QWidget *parent)
{
    const QString host = device.IP();
    switch (tool) {
    case UserInterface::DeviceTool::WebBrowser:
        // The address is checked before it is put into a URL; an empty return means the tool was
        // started, and any other text is the message to show.
        if (!ToolsLauncher::IsSafeHostArgument(host))
            return host + QStringLiteral(" is not a valid IP address.");
        HelpMenuFunctions::OpenWebPage(parent, QStringLiteral("http://") + host + QLatin1Char('/'));
        return {};
    case UserInterface::DeviceTool::TraceRoute:
        return ToolsWindow::ShowTraceRoute(host, parent);
    case UserInterface::DeviceTool::ContinuousPing:
        return ToolsWindow::ShowContinuousPing(host, parent);
    case UserInterface::DeviceTool::SnmpWalk:
        return ToolsWindow::ShowSnmpWalk(host, device.Community(), application.Settings().SNMPPort(),
                                         application.Settings().SNMPVersion(), parent);
    }
    return {};
}

} // namespace EnrolWindows
