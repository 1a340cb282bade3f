/*
 * Implements UserInterface for the desktop with message boxes, a single settings dialog and
 * per-device windows. Message boxes are parented to owner(), so they appear over whichever dialog
 * or window is in use. The settings dialog is created on first request and then reused, with
 * ownership split between the parent window and this object. Device windows, tools and enrolment
 * go to EnrolWindows and the view forms, and need setApplication first. Without an application
 * they do nothing, or fall back to the base class.
 */
#include "gui/shell/widgetuserinterface.h"

#include "core/credentials/storedcredentials.h"
#include "core/devices/netdevices.h"

#include "core/app/application.h"
#include "core/monitor/monitor.h"
#include "gui/graphs/cpugraphform.h"
#include "gui/shell/enrolwindows.h"
#include "gui/settings/settingsform.h"
#include "gui/views/ciscoprocsform.h"
#include "gui/views/processorrowsform.h"
#include "gui/views/wingenericform.h"
#include "gui/views/winprocsform.h"

#include <QApplication>
#include <QMessageBox>

WidgetUserInterface::WidgetUserInterface(QWidget *parentWindow, Settings *settings)
    : mParentWindow(parentWindow)
    , mSettings(settings)
{
}

WidgetUserInterface::~WidgetUserInterface() = default;

void WidgetUserInterface::ShowMessage(Icon icon, const QString &text, const QString &title)
{
    QMessageBox::Icon boxIcon = QMessageBox::Warning;
    // Only Critical, Information and None have their own box icons, and every other icon becomes a
    // warning.
    if (icon == Icon::Critical)
        boxIcon = QMessageBox::Critical;
    else if (icon == Icon::Information)
        boxIcon = QMessageBox::Information;
    else if (icon == Icon::None)
        boxIcon = QMessageBox::NoIcon;
    QMessageBox box(boxIcon, title, text, QMessageBox::Ok, owner());
    box.exec();
}

QWidget *WidgetUserInterface::owner() const
{
    // A box stands over the dialog or window the user works in: owned by the
    // main window it would raise that above a graph window and its dialog.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return mParentWindow;
}

bool WidgetUserInterface::AskYesNo(const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, owner());
    // Makes Enter answer No, so a yes needs a deliberate choice.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void WidgetUserInterface::ShowSettingsDialog()
{
    // Without settings there is nothing to edit, so no dialog is shown.
    if (!mSettings)
        return;
    if (!mSettingsForm) {
        auto form = std::make_unique<SettingsForm>(*mSettings, this, mParentWindow);
        mSettingsForm = form.get();
        if (mApplication) {
            // The credentials tab is added only when the collection's credentials object is a
            // StoredCredentials, and qobject_cast gives null otherwise.
            if (auto *stored = qobject_cast<StoredCredentials *>(mApplication->NetDevices().credentials()))
                form->setCredentials(*stored, &mApplication->NetDevices());
        }
        // With a parent window, the parent deletes the form and the QPointer then reads null, so
        // the next request builds a new form.
        if (mParentWindow)
            form.release(); // owned by the parent window from now on
        else
            mOrphanSettingsForm = std::move(form);
    }
    // ShowModal reloads the values from the settings before it shows the dialog.
    mSettingsForm->ShowModal();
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
    if (!mApplication)
        return;
    SnmpControl &snmp = mApplication->monitor().SNMP();
    Settings &settings = mApplication->Settings();
    // Each call opens a window of its own; it deletes itself when closed.
    auto generic = [&] { return new WinGenericForm(device, snmp, settings, mParentWindow); };
    switch (window) {
    case DeviceWindow::DeviceDetails:
        EnrolWindows::ShowDeviceDetails(*mApplication, device, mParentWindow);
        break;
    case DeviceWindow::CiscoProcesses:
        (new CiscoProcsForm(device, snmp, settings, mParentWindow))->ShowProcesses();
        break;
    case DeviceWindow::WindowsProcesses:
        (new WinProcsForm(device, snmp, settings, mParentWindow))->ShowProcesses();
        break;
    case DeviceWindow::Processors:
        // The servers' processor table is read by the window itself; the
        // other devices that come here list the processor rows they read.
        if (device.DeviceType() == DEVICETYPE_WINDOWS_SERVER || device.DeviceType() == DEVICETYPE_NETSNMP_SERVER)
            generic()->ShowProcessors();
        else
            (new ProcessorRowsForm(device, mParentWindow))->show();
        break;
    case DeviceWindow::WindowsPackages:
        generic()->ShowPackages();
        break;
    case DeviceWindow::ClientSessions:
        generic()->ShowSessions();
        break;
    case DeviceWindow::WindowsServices:
        generic()->ShowServices();
        break;
    case DeviceWindow::HistoricalGraph:
        CPUGraphForm::Open(*mApplication, device, mParentWindow);
        break;
    }
}

QString WidgetUserInterface::ShowDeviceTool(DeviceTool tool, NetDevice &device)
{
    // Without an application, the base class's ShowDeviceTool answers.
    if (!mApplication)
        return UserInterface::ShowDeviceTool(tool, device);
    return EnrolWindows::ShowDeviceTool(*mApplication, tool, device, mParentWindow);
}
