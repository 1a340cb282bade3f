#pragma once

#include <QString>

class QApplication;

// Brings the process-wide objects into being in their fixed order, opens the
// configured statistics database silently and shows the main window. Returns
// the process exit code once the event loop ends: 1 when the vendors file
// cannot be opened. An empty vendorsFile means the one shipped with the program.
int RunMirelant(QApplication &qtApplication, const QString &vendorsFile = QString());
