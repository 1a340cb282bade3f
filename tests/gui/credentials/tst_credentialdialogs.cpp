// The SNMPv3 parts of the windows, driven as a user would: the version
// choice and credential fields of the add-device and details dialogs, and
// the credential profiles of the settings dialog.
#include "core/app/application.h"
#include "core/credentials/credentialprofiles.h"
#include "core/credentials/credentialsfile.h"
#include "core/credentials/filesecretstore.h"
#include "core/credentials/storedcredentials.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/settings/settings.h"
#include "gui/credentials/credentialfields.h"
#include "gui/credentials/credentialprofiledialog.h"
#include "gui/credentials/snmpaccessfields.h"
#include "gui/enrol/adddeviceform.h"
#include "gui/enrol/autocompletecombo.h"
#include "gui/enrol/editdeviceform.h"
#include "gui/settings/settingsform.h"
#include "support/fakecontrols.h"
#include "support/fakesecretstore.h"
#include "support/recordinguserinterface.h"
#include "support/testenvironment.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QFile>
#include <QTabWidget>
#include <QTest>

namespace {

// Both are longer than the 8 characters the dialogs require of a pass phrase, unlike the "short"
// used for the refusal tests.
const QString kAuthSecret = QStringLiteral("auth-Secret-4711");
const QString kPrivSecret = QStringLiteral("priv-Secret-0815");

template <typename T>
T *child(const QObject *parent, const char *name)
{
    // A missing widget aborts the whole test run with qFatal, because a function that returns a
    // pointer cannot use QVERIFY.
    T *widget = parent->findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// A shared profile "core": user monitor, authNoPriv with SHA1, no pass phrase.
CredentialProfile coreProfile()
{
    CredentialProfile profile;
    profile.name = QStringLiteral("core");
    profile.security.userName = QStringLiteral("monitor");
    profile.security.level = SnmpSecurity::Level::AuthNoPriv;
    profile.security.auth = SnmpSecurity::Auth::SHA1;
    return profile;
}

// Picks the entry of `combo` whose text contains `text` with the keyboard, as a user would.
bool pick(QComboBox *combo, const QString &text)
{
    // Starts at the first entry and steps down at most once per entry, so each entry is tried
    // once. The first entry whose text contains the string wins; if none does, it returns false
    // and the combo stays on the last entry it reached.
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int step = 0; step < combo->count(); ++step) {
        if (combo->currentText().contains(text))
            return true;
        QTest::keyClick(combo, Qt::Key_Down);
    }
    return combo->currentText().contains(text);
}

void type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    // Selecting all and deleting first makes the field hold exactly the new text, whatever it held
    // before. Each character then arrives as its own key event, as typing would deliver it.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Chooses SNMPv3 with credentials of the device's own and types them.
void enterOwnCredentials(const QWidget *dialog, const QString &authPass)
{
    QVERIFY(pick(child<QComboBox>(dialog, "SnmpVersion"), QStringLiteral("SNMPv3")));
    QVERIFY(pick(child<QComboBox>(dialog, "CredentialProfile"), QStringLiteral("Own credentials")));
    type(child<QLineEdit>(dialog, "UserName"), QStringLiteral("monitor"));
    QVERIFY(pick(child<QComboBox>(dialog, "SecurityLevel"), QStringLiteral("authPriv")));
    QVERIFY(pick(child<QComboBox>(dialog, "AuthProtocol"), QStringLiteral("SHA-512")));
    type(child<QLineEdit>(dialog, "AuthPassphrase"), authPass);
    // Picked by the start of the entry's text, since two privacy entries begin with "AES-256" and
    // differ only after it.
    QVERIFY(pick(child<QComboBox>(dialog, "PrivacyProtocol"), QStringLiteral("AES-256 (Reeder")));
    type(child<QLineEdit>(dialog, "PrivPassphrase"), kPrivSecret);
}

} // namespace

class TestCredentialDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void fieldsFollowTheLevel();
    void addDeviceRefusesUnfitCredentials();
    void addDeviceProbesWithTheCredentials();
    void detailsGiveADeviceItsOwnCredentials();
    void settingsAddAProfile();
    void profileInUseIsNotRemovedSilently();
    void missingKeyringIsShown();
    void passPhrasesMoveToTheCredentialsFile();

private:
    TestEnvironment mEnv;
    RecordingUserInterface mUi;
    std::unique_ptr<Settings> mSettings;
    std::unique_ptr<Application> mApplication;
    std::unique_ptr<FakeSnmpControl> mSnmp;
    std::unique_ptr<FakeIcmpControl> mIcmp;
    std::unique_ptr<CredentialProfiles> mProfiles;
    std::unique_ptr<FakeSecretStore> mKeyring;
    std::unique_ptr<StoredCredentials> mCredentials;
};

void TestCredentialDialogs::init()
{
    mEnv.clearSettings();
    mUi.clear();
    mSettings = std::make_unique<Settings>();
    // Nothing listens there: a request the dialog sends ends quickly.
    mSettings->setSNMPPort(9);
    // A timeout of 100 ms with one retry keeps a failed probe short; the 20-second wait further
    // down is only an upper bound.
    mSettings->setSNMPTimeout(100);
    mSettings->setSNMPRetries(1);
    mApplication = std::make_unique<Application>(*mSettings);
    mApplication->setUserInterface(&mUi);
    const QString database = mEnv.path(QStringLiteral("dialogs.CPUDB"));
    mApplication->CreateDatabase(database, true);
    QVERIFY(mApplication->OpenDatabase(database, false));
    mSnmp = std::make_unique<FakeSnmpControl>();
    mIcmp = std::make_unique<FakeIcmpControl>();
    // Devices send through FakeSnmpControl and FakeIcmpControl, which record requests in
    // mSnmp->requests for the tests to inspect.
    mApplication->NetDevices().setControls(mSnmp.get(), mIcmp.get());
    mProfiles = std::make_unique<CredentialProfiles>();
    mKeyring = std::make_unique<FakeSecretStore>();
    // Devices look up their credentials through StoredCredentials, which draws on both the profile
    // list and the keyring.
    mCredentials = std::make_unique<StoredCredentials>(*mProfiles, *mKeyring);
    mApplication->NetDevices().setCredentials(mCredentials.get());
}

void TestCredentialDialogs::cleanup()
{
    // The controls and the user interface are detached before the application is destroyed, and
    // the application goes before the credentials, keyring and controls it was given pointers to.
    mApplication->NetDevices().setControls(nullptr, nullptr);
    mApplication->setUserInterface(nullptr);
    mApplication.reset();
    mCredentials.reset();
    mKeyring.reset();
    mProfiles.reset();
    mSnmp.reset();
    mIcmp.reset();
    mSettings.reset();
}

void TestCredentialDialogs::fieldsFollowTheLevel()
{
    AddDeviceForm form(*mApplication);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *group = child<QGroupBox>(&form, "SnmpV3Group");
    // v2c is the program's version: no credentials asked for, the community is.
    QCOMPARE(child<QComboBox>(&form, "SnmpVersion")->currentText(), QStringLiteral("SNMPv2c"));
    QVERIFY(!group->isVisible());
    QVERIFY(form.Community()->isEnabled());

    QVERIFY(pick(child<QComboBox>(&form, "SnmpVersion"), QStringLiteral("SNMPv3")));
    QVERIFY(group->isVisible());
    QVERIFY(!form.Community()->isEnabled());
    auto *authPass = child<QLineEdit>(&form, "AuthPassphrase");
    auto *privPass = child<QLineEdit>(&form, "PrivPassphrase");
    QCOMPARE(authPass->echoMode(), QLineEdit::Password);
    QCOMPARE(privPass->echoMode(), QLineEdit::Password);

    // The two AES-256 key extensions are told apart by name.
    auto *privacy = child<QComboBox>(&form, "PrivacyProtocol");
    QStringList texts;
    for (int i = 0; i < privacy->count(); ++i)
        texts << privacy->itemText(i);
    QVERIFY(texts.contains(QStringLiteral("AES-256 (Blumenthal key extension)")));
    QVERIFY(texts.contains(QStringLiteral("AES-256 (Reeder key extension, \"Cisco\")")));

    auto *level = child<QComboBox>(&form, "SecurityLevel");
    // The enabled fields widen with the level: noAuthNoPriv needs no pass phrase, authNoPriv the
    // authentication one, and authPriv both.
    QVERIFY(pick(level, QStringLiteral("noAuthNoPriv")));
    QVERIFY(!authPass->isEnabled());
    QVERIFY(!privPass->isEnabled());
    QVERIFY(!child<QComboBox>(&form, "AuthProtocol")->isEnabled());
    QVERIFY(pick(level, QStringLiteral("authNoPriv")));
    QVERIFY(authPass->isEnabled());
    QVERIFY(!privPass->isEnabled());
    QVERIFY(pick(level, QStringLiteral("authPriv")));
    QVERIFY(privPass->isEnabled());

    // What does not fit is shown while it is typed.
    auto *problem = child<QLabel>(&form, "CredentialProblem");
    // With authPriv chosen and every field empty, the first problem reported is the missing user
    // name; the label then shows the next problem as each one is mended, until it is empty.
    QCOMPARE(problem->text(), QStringLiteral("An SNMPv3 user name is needed"));
    type(child<QLineEdit>(&form, "UserName"), QStringLiteral("monitor"));
    type(authPass, QStringLiteral("short"));
    QCOMPARE(problem->text(), QStringLiteral("The authentication pass phrase must have at least 8 characters"));
    type(authPass, kAuthSecret);
    type(privPass, kPrivSecret);
    QVERIFY(problem->text().isEmpty());
}

void TestCredentialDialogs::addDeviceRefusesUnfitCredentials()
{
    AddDeviceForm form(*mApplication);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    type(form.Target(), QStringLiteral("127.0.0.1"));
    enterOwnCredentials(&form, QStringLiteral("short"));
    // The spy is made before the click, and its count is read without waiting, so the refusal must
    // end the enrolment while the click is being handled.
    QSignalSpy ended(&form, &AddDeviceForm::EnrolmentEnded);
    QTest::mouseClick(form.OKButton(), Qt::LeftButton);
    // Refused before anything is sent, with the reason; no community asked for.
    QCOMPARE(ended.count(), 1);
    QCOMPARE(mUi.texts(),
             QStringList({QStringLiteral("The authentication pass phrase must have at least 8 characters")}));
    // The form goes back to idle and stays open, so the user can correct the fields and try again.
    QCOMPARE(form.step(), AddDeviceForm::Step::Idle);
    QVERIFY(form.isVisible());
    QCOMPARE(mApplication->NetDevices().Count(), 0);
}

void TestCredentialDialogs::addDeviceProbesWithTheCredentials()
{
    AddDeviceForm form(*mApplication);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    type(form.Target(), QStringLiteral("127.0.0.1"));
    enterOwnCredentials(&form, kAuthSecret);
    QSignalSpy ended(&form, &AddDeviceForm::EnrolmentEnded);
    QTest::mouseClick(form.OKButton(), Qt::LeftButton);
    // The probe may already have failed during the click; otherwise the test waits up to 20
    // seconds for the end.
    QVERIFY(ended.count() == 1 || ended.wait(20000));
    // Nothing answers on the port: the check fails, and says with whose credentials.
    QCOMPARE(mUi.messages.size(), 1);
    const QString text = mUi.messages.constFirst().text;
    // If the ping check fails first, the message is about PINGs and the credential checks are
    // skipped; either way no device is added and no profile is kept.
    if (!text.contains(QStringLiteral("does not respond to PINGs"))) {
        QVERIFY2(
            text.startsWith(QStringLiteral("127.0.0.1 does not respond to SNMP queries using SNMPv3 user monitor: ")),
            qPrintable(text));
        // The dialog's control carried the typed credentials.
        const SnmpSecurityPtr security = form.SNMP().Security();
        QVERIFY(security);
        QCOMPARE(security->userName, QStringLiteral("monitor"));
        QCOMPARE(security->auth, SnmpSecurity::Auth::SHA512);
        QCOMPARE(security->authPassphrase, kAuthSecret.toUtf8());
        QCOMPARE(security->privacy, SnmpSecurity::Privacy::AES256Reeder);
    }
    QCOMPARE(mApplication->NetDevices().Count(), 0);
    // Nothing was kept for a device that was not added.
    QVERIFY(mProfiles->names().isEmpty());
}

void TestCredentialDialogs::detailsGiveADeviceItsOwnCredentials()
{
    // The device starts at SNMPv2c with a community and an empty SnmpAccess, which the refusal
    // below must leave as it is.
    NetDevice *device = mApplication->NetDevices().Add(QStringLiteral("127.0.0.5"), QStringLiteral("public"),
                                                       DEVICETYPE_NETSNMP_SERVER);
    QVERIFY(device);
    auto *form = new EditDeviceForm(*mApplication);
    // The guard becomes null once the form is deleted, which the final QTRY_VERIFY waits for after
    // close().
    const QPointer<EditDeviceForm> guard(form);
    form->ShowDetails(device);
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QCOMPARE(child<QComboBox>(form, "SnmpVersion")->currentText(), QStringLiteral("SNMPv2c"));

    // Credentials that do not fit: refused, the device unchanged.
    enterOwnCredentials(form, QStringLiteral("short"));
    QTest::mouseClick(form->ApplyChangesButton(), Qt::LeftButton);
    QCOMPARE(mUi.texts().size(), 1);
    QVERIFY(mUi.texts().constFirst().contains(QStringLiteral("at least 8 characters")));
    QCOMPARE(device->Access(), SnmpAccess{});

    type(child<QLineEdit>(form, "AuthPassphrase"), kAuthSecret);
    // Cleared so that only the requests of the rediscovery that Apply starts are inspected.
    mSnmp->requests.clear();
    QTest::mouseClick(form->ApplyChangesButton(), Qt::LeftButton);
    const QString own = CredentialProfiles::ownProfileName(QStringLiteral("127.0.0.5"));
    // Apply sets version "3" and the device's own profile, named after its address by
    // ownProfileName.
    QCOMPARE(device->Access(), (SnmpAccess{QStringLiteral("3"), own}));
    const std::optional<CredentialProfile> profile = mProfiles->profile(own);
    QVERIFY(profile);
    QVERIFY(!profile->shared);
    QCOMPARE(profile->security.userName, QStringLiteral("monitor"));
    // The pass phrase reaches the keyring later than the profile, so the test polls for it.
    QTRY_COMPARE(mKeyring->entries.value(own).authPassphrase, kAuthSecret.toUtf8());
    // The rediscovery after Apply already asks with the new credentials.
    QVERIFY(!mSnmp->requests.isEmpty());
    QCOMPARE(mSnmp->requests.constLast().security->authPassphrase, kAuthSecret.toUtf8());
    // A device's own profile is not offered to the others.
    QCOMPARE(mProfiles->names(true), QStringList());

    // Back to SNMPv2c: no security on its requests any more.
    QVERIFY(pick(child<QComboBox>(form, "SnmpVersion"), QStringLiteral("SNMPv2c")));
    mSnmp->requests.clear();
    QTest::mouseClick(form->ApplyChangesButton(), Qt::LeftButton);
    // Going back to v2c also clears the profile name.
    QCOMPARE(device->Access(), (SnmpAccess{QStringLiteral("2c"), QString()}));
    QVERIFY(!mSnmp->requests.isEmpty());
    QVERIFY(!mSnmp->requests.constLast().security);
    form->close();
    QTRY_VERIFY(!guard);
}

void TestCredentialDialogs::settingsAddAProfile()
{
    SettingsForm form(*mSettings, &mUi);
    form.setCredentials(*mCredentials, &mApplication->NetDevices());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *tabs = child<QTabWidget>(&form, "Tabs");
    const int tab = tabs->indexOf(child<QWidget>(&form, "CredentialProfilesPage"));
    QVERIFY(tab >= 0);
    QCOMPARE(tabs->tabText(tab), QStringLiteral("SNMPv3 Credentials"));
    // The tab is opened by a click on the middle of its tab, as a user would do it.
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(tab).center());
    QCOMPARE(tabs->currentIndex(), tab);

    QTest::mouseClick(child<QPushButton>(&form, "AddProfile_Button"), Qt::LeftButton);
    CredentialProfileDialog *dialog = nullptr;
    // The dialog appears after the click, so the test polls for it; the assignment inside the
    // condition keeps the pointer for the steps that follow.
    QTRY_VERIFY((dialog = form.findChild<CredentialProfileDialog *>()) && dialog->isVisible());
    auto *ok = child<QPushButton>(dialog, "OK_Button");
    // OK stays disabled until the fields are valid, beginning with an empty profile name.
    QVERIFY(!ok->isEnabled());
    type(child<QLineEdit>(dialog, "ProfileName"), QStringLiteral("own:x"));
    // A name starting with "own:" is reported in the name's problem label.
    QVERIFY(child<QLabel>(dialog, "ProfileNameProblem")->text().contains(QStringLiteral("own:")));
    type(child<QLineEdit>(dialog, "ProfileName"), QStringLiteral("core routers"));
    type(child<QLineEdit>(dialog, "UserName"), QStringLiteral("monitor"));
    QVERIFY(pick(child<QComboBox>(dialog, "SecurityLevel"), QStringLiteral("authNoPriv")));
    type(child<QLineEdit>(dialog, "AuthPassphrase"), kAuthSecret);
    QVERIFY(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);

    auto *list = child<QListWidget>(&form, "ProfileList");
    QTRY_COMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("core routers"));
    const std::optional<CredentialProfile> stored = mProfiles->profile(QStringLiteral("core routers"));
    QVERIFY(stored);
    QCOMPARE(stored->security.level, SnmpSecurity::Level::AuthNoPriv);
    // The stored profile holds no pass phrase; it is kept in the keyring only, as checked next.
    QVERIFY(stored->security.authPassphrase.isEmpty());
    QTRY_COMPARE(mKeyring->entries.value(QStringLiteral("core routers")).authPassphrase, kAuthSecret.toUtf8());

    // The add-device dialog now offers it.
    AddDeviceForm add(*mApplication);
    auto *chooser = child<QComboBox>(&add, "CredentialProfile");
    // The new profile is found at index 1, behind the combo's first entry.
    QCOMPARE(chooser->findText(QStringLiteral("core routers")), 1);
}

void TestCredentialDialogs::profileInUseIsNotRemovedSilently()
{
    CredentialProfile profile;
    profile.name = QStringLiteral("core");
    profile.security.userName = QStringLiteral("monitor");
    // The profile has a user name only; this test is about removing it, not about its security
    // level.
    mCredentials->saveProfile(profile);
    NetDevice *device =
        mApplication->NetDevices().Add(QStringLiteral("127.0.0.7"), QString(), DEVICETYPE_NETSNMP_SERVER,
                                       {QStringLiteral("3"), QStringLiteral("core")});
    QVERIFY(device);

    SettingsForm form(*mSettings, &mUi);
    form.setCredentials(*mCredentials, &mApplication->NetDevices());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *list = child<QListWidget>(&form, "ProfileList");
    QCOMPARE(list->count(), 1);
    list->setCurrentRow(0);

    // Asked, naming the device; No keeps the profile.
    mUi.answerYes = false;
    QTest::mouseClick(child<QPushButton>(&form, "RemoveProfile_Button"), Qt::LeftButton);
    QCOMPARE(mUi.questionTexts().size(), 1);
    QVERIFY2(mUi.questionTexts().constFirst().contains(QStringLiteral("used by 1 device(s): 127.0.0.7")),
             qPrintable(mUi.questionTexts().constFirst()));
    QVERIFY(mProfiles->contains(QStringLiteral("core")));
    QCOMPARE(list->count(), 1);

    mUi.answerYes = true;
    QTest::mouseClick(child<QPushButton>(&form, "RemoveProfile_Button"), Qt::LeftButton);
    QVERIFY(!mProfiles->contains(QStringLiteral("core")));
    QCOMPARE(list->count(), 0);
    // The device now says at its next request that its credentials are gone.
    device->Poll();
    QVERIFY2(device->LastError().contains(QStringLiteral("no SNMPv3 credential profile named \"core\"")),
             qPrintable(device->LastError()));
}

void TestCredentialDialogs::missingKeyringIsShown()
{
    mProfiles->save(coreProfile());
    // Setting a reason makes the keyring report itself unavailable with that text.
    mKeyring->unavailable = QStringLiteral("no keyring is available (no session bus)");
    SettingsForm form(*mSettings, &mUi);
    form.setCredentials(*mCredentials, &mApplication->NetDevices());
    form.show();
    auto *problem = child<QLabel>(&form, "StoreProblem");
    // The label stays empty until something tries the keyring; loadAll() below reads the stored
    // profile and runs into the failure, which the label then shows.
    QVERIFY(problem->text().isEmpty());
    mCredentials->loadAll();
    QTRY_VERIFY(problem->text().contains(QStringLiteral("The keyring cannot be used: no keyring is available")));
}

// Without a keyring the user chooses Mirelant's own credentials file: the
// choice holds for the next start, and the pass phrases read so far go there.
void TestCredentialDialogs::passPhrasesMoveToTheCredentialsFile()
{
    CredentialProfile profile = coreProfile();
    profile.security.authPassphrase = kAuthSecret.toUtf8();
    mCredentials->saveProfile(profile);
    const QString file = FileSecretStore::defaultPath();
    // Removing the default credentials file first means its existence below shows the change of
    // choice wrote it.
    QFile::remove(file);

    SettingsForm form(*mSettings, &mUi);
    form.setCredentials(*mCredentials, &mApplication->NetDevices());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *choice = child<QComboBox>(&form, "PassPhraseStore");
    // The choice starts at index 0, before the credentials file is picked.
    QCOMPARE(choice->currentIndex(), 0);
    QVERIFY(pick(choice, QStringLiteral("credentials file")));
    QCOMPARE(mProfiles->passPhraseStore(), CredentialProfiles::PassPhraseStore::File);
    QTRY_VERIFY(QFile::exists(file));
    QString error;
    const std::optional<CredentialsFile::Profiles> written = CredentialsFile::read(file, &error);
    QVERIFY2(written, qPrintable(error));
    QCOMPARE(written->value(QStringLiteral("core")).authPassphrase, kAuthSecret.toUtf8());
    // The note says the choice applies from the next start, while the pass phrases already read
    // are written to the file at once, as checked above.
    QVERIFY(child<QLabel>(&form, "PassPhraseStoreNote")->text().contains(QStringLiteral("from its next start")));
    // Going back to the keyring and removing the file keeps this choice and its file out of later
    // tests.
    mProfiles->setPassPhraseStore(CredentialProfiles::PassPhraseStore::Keyring);
    QFile::remove(file);
}

QTEST_MAIN(TestCredentialDialogs)
#include "tst_credentialdialogs.moc"
