#pragma once

#include "core/app/userinterface.h"

#include <QString>

class Application;
class MainForm;
class NetDevice;
class QWidget;

// The windows of enrolment, details, help and the device tools, for whichever
// window layer implements UserInterface.
namespace EnrolWindows {

// Shows the one add-device dialog modally (created on first use, then reused).
void ShowAddDeviceDialog(Application &application, QWidget *parent);
// A new details dialog for the device (several may be open).
void ShowDeviceDetails(Application &application, NetDevice &device, QWidget *parent);
// The about box owned by `owner`, with an empty extra text.
void ShowAboutDialog(QWidget *owner);
// Starts a desktop device tool; empty text on success, else the message to show.
QString ShowDeviceTool(Application &application, UserInterface::DeviceTool tool, NetDevice &device, QWidget *parent);

// Connects the main window's help commands (Contents, Help on Mirelant, the web
// pages, the toolbar's Help button) and its Telnet entry, and adds the five
// device tools to its Tools menu. The tool commands act on the window's current device.
void ConnectMainFormCommands(MainForm &form, Application &application);

} // namespace EnrolWindows
