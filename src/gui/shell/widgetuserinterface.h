#pragma once

#include "core/app/userinterface.h"

#include <QPointer>

#include <memory>

class Application;
class QWidget;
class Settings;
class SettingsForm;

// Message boxes, questions and windows for the desktop.
class WidgetUserInterface : public UserInterface
{
public:
    explicit WidgetUserInterface(QWidget *parentWindow = nullptr, Settings *settings = nullptr);
    ~WidgetUserInterface() override;

    void setParentWindow(QWidget *window) { mParentWindow = window; }
    void setSettings(Settings *settings) { mSettings = settings; }

    void ShowMessage(Icon icon, const QString &text, const QString &title) override;
    bool AskYesNo(const QString &text, const QString &title) override;
    // The one settings dialog, created on first use and reused.
    void ShowSettingsDialog() override;

    // Enrolment, details, about box and device tools.
    void setApplication(Application *application) { mApplication = application; }
    void ShowAddDeviceDialog() override;
    void ShowAboutDialog() override;
    void ShowDeviceWindow(DeviceWindow window, NetDevice &device) override;
    QString ShowDeviceTool(DeviceTool tool, NetDevice &device) override;

private:
    // The window a message box belongs to: the open modal dialog, else the
    // active window, else the main window.
    QWidget *owner() const;

    QPointer<QWidget> mParentWindow;
    Settings *mSettings;
    // The settings dialog belongs to the parent window when there is one;
    // without a parent window this object owns it.
    QPointer<SettingsForm> mSettingsForm;
    std::unique_ptr<SettingsForm> mOrphanSettingsForm;
    Application *mApplication = nullptr;
};
