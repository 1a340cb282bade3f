#include "widgetuserinterface.h"

#include <QMessageBox>

WidgetUserInterface::WidgetUserInterface(QWidget *parentWindow)
    : mParentWindow(parentWindow)
{
}

void WidgetUserInterface::ShowMessage(Icon icon, const QString &text, const QString &title)
{
    QMessageBox::Icon boxIcon = QMessageBox::Warning;
    if (icon == Icon::Critical)
        boxIcon = QMessageBox::Critical;
    else if (icon == Icon::Information)
        boxIcon = QMessageBox::Information;
    QMessageBox box(boxIcon, title, text, QMessageBox::Ok, mParentWindow);
    box.exec();
}
