/*
 * Declares the desktop user interface. It keeps a parent window for its dialogs and a pointer to
 * the Application, which it never deletes. The pointer starts null and has to be set before the
 * add-device, details and tool windows do anything.
 */
#pragma once

#include "userinterface.h"

class Application;
class QWidget;

// Message boxes and windows for the desktop.
class WidgetUserInterface : public UserInterface
{
public:
    explicit WidgetUserInterface(QWidget *parentWindow = nullptr);

    void setParentWindow(QWidget *window) { mParentWindow = window; }
    void ShowMessage(Icon icon, const QString &text, const QString &title) override;

    // Enrolment, details, about box and device tools.
    void setApplication(Application *application) { mApplication = application; }
    bool AskYesNo(const QString &text, const QString &title) override;
    void ShowAddDeviceDialog() override;
    void ShowAboutDialog() override;
    void ShowDeviceWindow(DeviceWindow window, NetDevice &device) override;
    QString ShowDeviceTool(DeviceTool tool, NetDevice &device) override;

private:
    // May be null, and then the dialogs open without a parent.
    QWidget *mParentWindow;
    Application *mApplication = nullptr;
};
