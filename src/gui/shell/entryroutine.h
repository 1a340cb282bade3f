#pragma once

class QApplication;

// Brings the process-wide objects into being in their fixed order, opens the
// configured statistics database silently and shows the main window. Returns
// the process exit code once the event loop ends.
int RunMirelant(QApplication &qtApplication);
