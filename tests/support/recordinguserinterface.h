#pragma once

#include "core/app/userinterface.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class NetDevice;

// A user interface that records what the program shows (messages, questions,
// settings-dialog requests and device windows) and answers questions as told.
class RecordingUserInterface : public UserInterface
{
public:
    struct Message
    {
        Icon icon;
        QString text;
        QString title;
    };

    void ShowMessage(Icon icon, const QString &text, const QString &title) override
    {
        messages.append({icon, text, title});
    }
    bool AskYesNo(const QString &text, const QString &title) override
    {
        questions.append({Icon::None, text, title});
        return answerYes;
    }
    void ShowSettingsDialog() override { ++settingsDialogs; }
    void ShowDeviceWindow(DeviceWindow window, NetDevice &device) override
    {
        windows.append({window, &device});
    }

    // The texts of the messages shown, in order.
    QStringList texts() const { return textsOf(messages); }
    // The icons of the messages shown, in order.
    QList<Icon> icons() const
    {
        QList<Icon> result;
        for (const Message &message : messages)
            result.append(message.icon);
        return result;
    }
    // The texts of the questions asked, in order.
    QStringList questionTexts() const { return textsOf(questions); }

    // Forgets everything recorded and goes back to answering No.
    void clear()
    {
        messages.clear();
        questions.clear();
        answerYes = false;
        settingsDialogs = 0;
        windows.clear();
    }

    QList<Message> messages;
    QList<Message> questions;
    bool answerYes = false;
    int settingsDialogs = 0;
    QList<QPair<DeviceWindow, NetDevice *>> windows;

private:
    static QStringList textsOf(const QList<Message> &list)
    {
        QStringList result;
        for (const Message &message : list)
            result.append(message.text);
        return result;
    }
};
