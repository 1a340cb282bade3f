#pragma once

#include "userinterface.h"

class QWidget;

// Message boxes and windows for the desktop.
class WidgetUserInterface : public UserInterface
{
public:
    explicit WidgetUserInterface(QWidget *parentWindow = nullptr);

    void setParentWindow(QWidget *window) { mParentWindow = window; }
    void ShowMessage(Icon icon, const QString &text, const QString &title) override;

private:
    QWidget *mParentWindow;
};
