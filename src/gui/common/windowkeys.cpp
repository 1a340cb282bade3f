/*
 * Binds two close shortcuts to an Exit action, replacing any it had.
 */
#include "gui/common/windowkeys.h"

#include <QAction>
#include <QKeySequence>

void SetCloseKeys(QAction *exitAction)
{
    exitAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)});
}
