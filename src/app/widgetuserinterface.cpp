/*
 * Shows the core's messages and windows as Qt dialogs whose parent is the window given at
 * construction. ShowMessage and AskYesNo need nothing more. The add-device, details and tool
 * windows go through EnrolWindows and need the Application given by setApplication. Until then
 * they do nothing, or for a tool fall back to the base class's ShowDeviceTool.
 */
#include "widgetuserinterface.h"

#include "enrol/enrolwindows.h"

#include <QMessageBox>

WidgetUserInterface::WidgetUserInterface(QWidget *parentWindow)
    : mParentWindow(parentWindow)
{
}

void WidgetUserInterface::ShowMessage(Icon icon, const QString &text, const QString &title)
{
    // Exclamation, and any icon not matched below, gives a warning box; the box is modal and exec
    // returns only once it is dismissed.
    QMessageBox::Icon boxIcon = QMessageBox::Warning;
    if (icon == Icon::Critical)
        boxIcon = QMessageBox::Critical;
    else if (icon == Icon::Information)
        boxIcon = QMessageBox::Information;
    else if (icon == Icon::None)
        boxIcon = QMessageBox::NoIcon;
    QMessageBox box(boxIcon, title, text, QMessageBox::Ok, mParentWindow);
    box.exec();
}

bool WidgetUserInterface::AskYesNo(const QString &text, const QString &title)
{
    // No is the default button, and any answer but Yes, including closing the box, gives false.
    return QMessageBox::question(mParentWindow, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void WidgetUserInterface::ShowAddDeviceDialog()
{
    if (mApplication)
        EnrolWindows::ShowAddDeviceDialog(*mApplication, mParentWindow);
}

void WidgetUserInterface::ShowAboutDialog()
{
    EnrolWindows::ShowAboutDialog(mParentWindow);
}

void WidgetUserInterface::ShowDeviceWindow(DeviceWindow window, NetDevice &device)
{
    // Only DeviceDetails opens a window here; any other kind is ignored, as is any call before the
    // application is set.
    if (window == DeviceWindow::DeviceDetails && mApplication)
        EnrolWindows::ShowDeviceDetails(*mApplication, device, mParentWindow);
}

QString WidgetUserInterface::ShowDeviceTool(DeviceTool tool, NetDevice &device)
{
    if (!mApplication)
        return UserInterface::ShowDeviceTool(tool, device);
    return EnrolWindows::ShowDeviceTool(*mApplication, tool, device, mParentWindow);
}
