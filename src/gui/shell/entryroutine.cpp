#include "gui/shell/entryroutine.h"

#include "core/credentials/storedcredentials.h"
#include "core/credentials/filesecretstore.h"
#include "gui/credentials/keyringsecretstore.h"

#include "core/app/application.h"
#include "gui/help/helpmenufunctions.h"
#include "gui/help/helpwindow.h"
#include "core/common/intervalnames.h"
#include "core/devices/netdevices.h"
#include "core/storage/discoverydb.h"
#include "gui/common/appicons.h"
#include "gui/shell/enrolwindows.h"
#include "gui/mainwindow/mainform.h"
#include "gui/output/exportserver.h"
#include "core/settings/settings.h"
#include "gui/shell/widgetuserinterface.h"

#include <QApplication>
#include <QMessageBox>

int RunMirelant(QApplication &qtApplication, const QString &vendorsFile)
{
    QApplication::setApplicationName(Application::Name());
    QApplication::setOrganizationName(Application::Name());
    QApplication::setApplicationVersion(Application::Version());
    // Every window of the program carries its icon; the desktop matches the
    // running program to its installed entry by this name.
    QApplication::setWindowIcon(AppIcons::application());
    QGuiApplication::setDesktopFileName(QStringLiteral("mirelant"));
    // F1 in any window opens that window's page of the manual.
    HelpWindow::installContextHelp();

    QString discoveryError;
    const bool discoveryOpen = vendorsFile.isEmpty() ? OpenDiscoveryDB(&discoveryError)
                                                     : OpenDiscoveryDBFile(vendorsFile, &discoveryError);
    if (!discoveryOpen) {
        QMessageBox::critical(nullptr, Application::Name(),
                              QStringLiteral("Cannot open TessalyDiscovery.cfg.\r\n\r\n") + discoveryError);
        return 1;
    }

    LoadIntervalNames();

    Settings settings;
    // A refused stored value is told on standard error, now and whenever one is read later.
    for (const QString &line : settings.Refusals())
        qWarning().noquote() << line;
    QObject::connect(&settings, &Settings::Refused, [](const QString &line) { qWarning().noquote() << line; });
    Application application(settings);

    // SNMPv3 credentials: the profiles in the settings, their pass phrases in
    // the user's keyring (or, as the user chose, in Mirelant's owner-only
    // credentials file), read in the background from the start.
    CredentialProfiles credentialProfiles;
    KeyringSecretStore keyring;
    FileSecretStore credentialsFile(credentialProfiles, FileSecretStore::defaultPath());
    SecretStore &passPhrases = credentialProfiles.passPhraseStore() == CredentialProfiles::PassPhraseStore::File
                                   ? static_cast<SecretStore &>(credentialsFile)
                                   : keyring;
    StoredCredentials credentials(credentialProfiles, passPhrases);
    application.NetDevices().setCredentials(&credentials);
    credentials.loadAll();

    // The window and its network controls exist before anything polls; the
    // collection is bound to the controls here. Its load step runs once the
    // configured database has been opened.
    MainForm mainForm(application);
    WidgetUserInterface userInterface(&mainForm, &settings);
    application.setUserInterface(&userInterface);
    userInterface.setApplication(&application);
    EnrolWindows::ConnectMainFormCommands(mainForm, application);
    QObject::connect(&settings, &Settings::ShowRequested, &mainForm,
                     [&userInterface] { userInterface.ShowSettingsDialog(); });

    // The export engine reports through the window layer; pages print upright.
    outputEngine(&userInterface).Orientation = 1;

    // Without a readable database the program starts empty; on the first
    // start the default database is created, so devices can be added at once.
    const QString databaseStatus = application.OpenStartupDatabase();

    mainForm.Load();
    mainForm.show();
    mainForm.showDatabaseStatus(databaseStatus);
    HelpMenuFunctions::ShowTipOfTheDay(QStringLiteral("Kitwells"), false);
    const int result = qtApplication.exec();
    application.setUserInterface(nullptr);
    outputEngine().setUserInterface(nullptr);
    return result;
}
