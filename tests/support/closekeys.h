#pragma once

#include <QKeySequence>
#include <QTest>
#include <QWidget>

// The keys that close a window opened from the main window, as the rows of
// a data-driven test ("keys"), and their press on the active window.
namespace CloseKeys {

inline void addRows()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Esc") << QKeySequence(Qt::Key_Escape);
    QTest::newRow("Ctrl+W") << QKeySequence(Qt::CTRL | Qt::Key_W);
}

// Makes `window` the active one and presses `keys` there; false when it
// could not be made active.
inline bool press(QWidget *window, const QKeySequence &keys)
{
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    QTest::keySequence(window, keys);
    return true;
}

} // namespace CloseKeys
