#pragma once

#include <QString>

// What the headless core asks of the window layer: message boxes now, and the
// windows that Application opens. The GUI installs one; without it messages go
// to the log.
class UserInterface
{
public:
    enum class Icon { Exclamation, Critical, Information };

    virtual ~UserInterface() = default;

    virtual void ShowMessage(Icon icon, const QString &text, const QString &title) = 0;
};
