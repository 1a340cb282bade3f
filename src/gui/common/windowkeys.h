#pragma once

class QAction;

// The keys that close a window opened from the main window (a graph or a
// drill-down view): Esc and Ctrl+W, given to the window's Exit command so
// the menu shows them.
void SetCloseKeys(QAction *exitAction);
