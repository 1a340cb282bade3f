/*
 * Opens the desktop windows for enrolment, device details, the about box and the device tools, and
 * wires the main window's commands to Application. The add-device dialog is a single static
 * instance that is reused, while each details request makes a new window. ShowDeviceTool reports
 * failure as returned text rather than showing it. ConnectMainFormCommands finds existing actions
 * by object name, skipping any it cannot find, and adds five tool actions to the Tools menu. All
 * the tool actions act on the window's current device at the moment they are triggered.
 */
#include "gui/shell/enrolwindows.h"

#include "gui/enrol/adddeviceform.h"
#include "core/app/application.h"
#include "core/settings/settings.h"
#include "gui/help/helpmenufunctions.h"
#include "core/common/toolslauncher.h"
#include "gui/help/toolswindow.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "gui/enrol/editdeviceform.h"
#include "gui/mainwindow/mainform.h"

#include <QAction>
#include <QMenu>

#include <QPointer>
#include <QUrl>

namespace EnrolWindows {

void ShowAddDeviceDialog(Application &application, QWidget *parent)
{
    // The QPointer becomes null if the dialog is destroyed, and then the next call creates it
    // again. The parent given on first use stays the dialog's parent.
    static QPointer<AddDeviceForm> form;
    if (!form) {
        form = new AddDeviceForm(application, parent);
    } else {
        // A reused dialog is reset through prepare before it is shown again.
        form->prepare();
    }
    form->exec();
}

void ShowDeviceDetails(Application &application, NetDevice &device, QWidget *parent)
{
    auto *form = new EditDeviceForm(application, parent);
    // Gives the form a top-level window of its own even though it has a parent.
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
        // The host is checked before it is put into the URL, and a rejected host returns the
        // message.
        if (!ToolsLauncher::IsSafeHostArgument(host))
            return host + QStringLiteral(" is not a valid IP address.");
        HelpMenuFunctions::OpenWebPage(parent, QStringLiteral("http://") + host + QLatin1Char('/'));
        return {};
    case UserInterface::DeviceTool::TraceRoute:
        return ToolsWindow::ShowTraceRoute(host, parent);
    case UserInterface::DeviceTool::ContinuousPing:
        return ToolsWindow::ShowContinuousPing(host, parent);
    case UserInterface::DeviceTool::SnmpWalk: {
        const SnmpAccess access = device.Access();
        // Version 1 and 2c walks use the community, the global port and the device's effective
        // version.
        if (!access.isV3()) {
            return ToolsWindow::ShowSnmpWalk(host, device.Community(), application.Settings().SNMPPort(),
                                             access.effectiveVersion(application.Settings().SNMPVersion()), parent);
        }
        QString problem;
        // SNMPv3 resolves security from the collection's credentials. A failure returns the
        // problem text, and success passes an empty version with the security object.
        const SnmpSecurityPtr security = access.security(device.collection().credentials(), &problem);
        if (!security)
            return host + QStringLiteral(" cannot be walked over SNMPv3: ") + problem;
        return ToolsWindow::ShowSnmpWalk(host, device.Community(), application.Settings().SNMPPort(), QString(), parent,
                                         security.get());
    }
    }
    return {};
}

void ConnectMainFormCommands(MainForm &form, Application &application)
{
    // A missing action is skipped without notice.
    const auto on = [&form](const char *name, auto handler) {
        if (QAction *action = form.findChild<QAction *>(QLatin1String(name)))
            QObject::connect(action, &QAction::triggered, &form, handler);
    };
    on("ContentsSelection", [] { HelpMenuFunctions::ShowHelpContents(); });
    on("HelpSelection", [] { HelpMenuFunctions::ShowProgramHelp(); });
    on("HelpButton", [] { HelpMenuFunctions::ShowProgramHelp(); });
    on("UpdatesSelection", [] { HelpMenuFunctions::ShowUpdatesPage(); });
    on("FAQSelection", [] { HelpMenuFunctions::ShowFAQPage(); });
    on("FeedbackSelection", [] { HelpMenuFunctions::ShowFeedbackPage(); });
    // Plain pointers are captured by value because the connected lambdas outlive this function's
    // references.
    Application *app = &application;
    MainForm *window = &form;
    on("TelnetSelection", [app, window] { app->Telnet(window->currentDevice()); });

    QMenu *tools = form.toolsMenu();
    if (!tools)
        return;
    struct Tool
    {
        const char *name;
        const char *caption;
        void (Application::*command)(NetDevice *);
    };
    // Each entry gives the object name, a menu caption with its & mnemonic, and the Application
    // member the action calls.
    static const Tool deviceTools[] = {
        {"SecureShellSelection", "&SSH ...", &Application::SecureShell},
        {"WebBrowserSelection", "&Web Browser ...", &Application::BrowseDevice},
        {"TraceRouteSelection", "T&race Route ...", &Application::TraceRoute},
        {"ContinuousPingSelection", "&Continuous Ping ...", &Application::ContinuousPing},
        {"SnmpWalkSelection", "SNMP Wal&k ...", &Application::WalkDevice},
    };
    for (const Tool &tool : deviceTools) {
        auto *action = tools->addAction(QLatin1String(tool.caption));
        action->setObjectName(QLatin1String(tool.name));
        // The member pointer is copied into the lambda, so nothing refers back to the static table
        // entry.
        const auto command = tool.command;
        QObject::connect(action, &QAction::triggered, &form,
                         [app, window, command] { (app->*command)(window->currentDevice()); });
    }
}

} // namespace EnrolWindows
