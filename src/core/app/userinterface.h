#pragma once

#include <QString>

class NetDevice;

// What the headless core asks of the window layer: message boxes, questions and
// the windows that Application opens. The GUI installs one; without it messages
// go to the log, questions are answered No and no window opens.
class UserInterface
{
public:
    enum class Icon { Exclamation, Critical, Information, None };

    // The windows that are opened for one device.
    enum class DeviceWindow {
        CiscoProcesses,
        WindowsProcesses,
        Processors,
        HistoricalGraph,
        WindowsPackages,
        ClientSessions,
        WindowsServices,
        DeviceDetails,
    };

    virtual ~UserInterface() = default;

    virtual void ShowMessage(Icon icon, const QString &text, const QString &title) = 0;
    // A Yes/No question; true only for Yes.
    virtual bool AskYesNo(const QString &text, const QString &title)
    {
        Q_UNUSED(text)
        Q_UNUSED(title)
        return false;
    }

    virtual void ShowSettingsDialog() {}
    virtual void ShowAddDeviceDialog() {}
    virtual void ShowAboutDialog() {}
    // Opens a new window of the given kind for `device` (several may be open at once).
    virtual void ShowDeviceWindow(DeviceWindow window, NetDevice &device)
    {
        Q_UNUSED(window)
        Q_UNUSED(device)
    }

    // The device tools that need the desktop: the web browser on the device's
    // address and the tools whose output is shown in a window.
    enum class DeviceTool { WebBrowser, TraceRoute, ContinuousPing, SnmpWalk };
    // Starts `tool` for `device`. Returns an empty text, or the message to show.
    virtual QString ShowDeviceTool(DeviceTool tool, NetDevice &device)
    {
        Q_UNUSED(tool)
        Q_UNUSED(device)
        return QStringLiteral("This tool needs the desktop.");
    }
};
