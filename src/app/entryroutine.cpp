/*
 * Starts the desktop program. It names the application and opens the vendors file; if that fails
 * it shows a critical box and returns 1. It then loads the interval names and builds the settings,
 * the application and the main window, wiring the user interface and the application to each
 * other. Finally it opens the configured database, shows a 900 by 600 window with a tip of the
 * day, and returns the event loop's exit code.
 */
#include "entryroutine.h"

#include "application.h"
#include "common/helpmenufunctions.h"
#include "common/intervalnames.h"
#include "devices/netdevices.h"
#include "enrol/discoverydb.h"
#include "settings.h"
#include "widgetuserinterface.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

int RunMirelant(QApplication &qtApplication)
{
    QApplication::setApplicationName(Application::Name());
    QApplication::setOrganizationName(Application::Name());
    QApplication::setApplicationVersion(Application::Version());

    QString discoveryError;
    if (!OpenDiscoveryDB(&discoveryError)) {
        QMessageBox::critical(nullptr, Application::Name(),
                              QStringLiteral("Cannot open TessalyDiscovery.cfg.\r\n\r\n") + discoveryError);
        return 1;
    }

    LoadIntervalNames();

    Settings settings;
    Application application(settings);

    QMainWindow mainWindow;
    mainWindow.setWindowTitle(Application::Name());
    WidgetUserInterface userInterface(&mainWindow);
    // The settings, application, window and user interface all live on this function's stack, so
    // the event loop has to run inside this function and they go when it returns.
    application.setUserInterface(&userInterface);
    userInterface.setApplication(&application);

    // The result is ignored: without a readable database the program starts empty.
    application.OpenDatabase(settings.DatabaseFilename(), false);

    mainWindow.resize(900, 600);
    mainWindow.show();
    HelpMenuFunctions::ShowTipOfTheDay(QStringLiteral("Kitwells"), false);
    return qtApplication.exec();
}
