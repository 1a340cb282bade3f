#pragma once

#include <QApplication>

// Puts a pointer shape over the whole program for its lifetime: the
// hourglass while long work runs, the normal pointer while a dialog asks
// something in the middle of it. With `onlyOverAnother` it does nothing
// unless another override is already up.
class OverrideCursor
{
public:
    explicit OverrideCursor(Qt::CursorShape shape, bool onlyOverAnother = false)
        : mActive(!onlyOverAnother || QApplication::overrideCursor() != nullptr)
    {
        if (mActive)
            QApplication::setOverrideCursor(shape);
    }
    ~OverrideCursor()
    {
        if (mActive)
            QApplication::restoreOverrideCursor();
    }
    OverrideCursor(const OverrideCursor &) = delete;
    OverrideCursor &operator=(const OverrideCursor &) = delete;

private:
    bool mActive;
};
