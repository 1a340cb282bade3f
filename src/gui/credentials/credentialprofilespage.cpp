/*
 * Lists the shared credential profiles and opens a CredentialProfileDialog to add or edit one,
 * handing its result to StoredCredentials, which stores the fields and pass phrases. After each
 * save or removal, reload rebuilds the list and keeps the selected name. A combo box records where
 * pass phrases are kept and copies the ones already read into the new store at once. Store
 * problems, failed saves and removal questions go through message and ask. These use the given
 * UserInterface, or plain message boxes when there is none.
 */
#include "gui/credentials/credentialprofilespage.h"

#include "core/app/userinterface.h"
#include "core/credentials/filesecretstore.h"
#include "core/credentials/storedcredentials.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "gui/credentials/credentialprofiledialog.h"
#include "gui/credentials/keyringsecretstore.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kTitle = QStringLiteral("SNMPv3 Credentials");

// Capitalises the first character so a place such as "the desktop keyring" can open a sentence as
// "The desktop keyring"; empty text is returned unchanged.
QString firstUpper(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}
}

CredentialProfilesPage::CredentialProfilesPage(StoredCredentials &credentials, const NetDevices *devices,
                                               UserInterface *messages, QWidget *parent)
    : QWidget(parent)
    , mCredentials(credentials)
    , mDevices(devices)
    , mMessages(messages)
    , mList(new QListWidget(this))
    , mStoreProblem(new QLabel(this))
{
    setObjectName(QStringLiteral("CredentialProfilesPage"));
    mList->setObjectName(QStringLiteral("ProfileList"));
    auto *note = new QLabel(
        QStringLiteral("Credential profiles hold the SNMPv3 user, security level and protocols that many devices "
                       "share. Their pass phrases are kept in %1, never in the settings or the database.")
            .arg(mCredentials.storePlace()),
        this);
    note->setWordWrap(true);

    // The keyring, or for a desktop without one the owner-only file in the
    // collector's format.
    mStoreChoice = new QComboBox(this);
    mStoreChoice->setObjectName(QStringLiteral("PassPhraseStore"));
    mStoreChoice->addItem(QStringLiteral("the desktop keyring"), int(CredentialProfiles::PassPhraseStore::Keyring));
    mStoreChoice->addItem(QStringLiteral("Mirelant's credentials file (readable by you only)"),
                          int(CredentialProfiles::PassPhraseStore::File));
    mStoreChoice->setCurrentIndex(mStoreChoice->findData(int(mCredentials.profiles().passPhraseStore())));
    auto *storeLabel = new QLabel(QStringLiteral("Keep pass &phrases in:"), this);
    storeLabel->setBuddy(mStoreChoice);
    mStoreNote = new QLabel(this);
    mStoreNote->setObjectName(QStringLiteral("PassPhraseStoreNote"));
    mStoreNote->setWordWrap(true);
    mStoreNote->setVisible(false);
    // activated fires only on a user's choice, so setting the current index above does not run
    // chooseStore.
    connect(mStoreChoice, &QComboBox::activated, this, &CredentialProfilesPage::chooseStore);
    auto *storeRow = new QHBoxLayout;
    storeRow->addWidget(storeLabel);
    storeRow->addWidget(mStoreChoice, 1);
    auto *add = new QPushButton(QStringLiteral("&Add ..."), this);
    add->setObjectName(QStringLiteral("AddProfile_Button"));
    mEdit = new QPushButton(QStringLiteral("&Edit ..."), this);
    mEdit->setObjectName(QStringLiteral("EditProfile_Button"));
    mRemove = new QPushButton(QStringLiteral("&Remove"), this);
    mRemove->setObjectName(QStringLiteral("RemoveProfile_Button"));

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(mEdit);
    buttons->addWidget(mRemove);
    buttons->addStretch();
    auto *row = new QHBoxLayout;
    row->addWidget(mList, 1);
    row->addLayout(buttons);
    mStoreProblem->setObjectName(QStringLiteral("StoreProblem"));
    mStoreProblem->setWordWrap(true);
    mStoreProblem->setStyleSheet(QStringLiteral("color: #b00000;"));
    // Called once here and again on every StoreProblemChanged; an empty problem clears and hides
    // the label.
    const auto showStoreProblem = [this](const QString &problem) {
        mStoreProblem->setText(problem.isEmpty()
                                   ? QString()
                                   : QStringLiteral("%1 cannot be used: %2. Pass phrases can be neither read "
                                                    "nor stored; SNMPv3 devices report that their credentials are "
                                                    "not available.")
                                         .arg(firstUpper(mCredentials.storePlace()), problem));
        mStoreProblem->setVisible(!problem.isEmpty());
    };
    showStoreProblem(mCredentials.storeProblem());
    connect(&mCredentials, &StoredCredentials::StoreProblemChanged, this, showStoreProblem);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(storeRow);
    layout->addWidget(mStoreNote);
    layout->addWidget(mStoreProblem);
    layout->addLayout(row, 1);

    connect(add, &QPushButton::clicked, this, &CredentialProfilesPage::addProfile);
    connect(mEdit, &QPushButton::clicked, this, &CredentialProfilesPage::editProfile);
    connect(mList, &QListWidget::itemDoubleClicked, this, &CredentialProfilesPage::editProfile);
    connect(mRemove, &QPushButton::clicked, this, &CredentialProfilesPage::removeProfile);
    // Edit and Remove need a selected profile.
    connect(mList, &QListWidget::currentRowChanged, this, [this] {
        mEdit->setEnabled(!selectedName().isEmpty());
        mRemove->setEnabled(!selectedName().isEmpty());
    });
    connect(&mCredentials, &StoredCredentials::SaveFailed, this, [this](const QString &name, const QString &reason) {
        message(QStringLiteral("The pass phrases of credential profile \"%1\" could not be stored: %2.\r\n"
                               "They are used until Mirelant ends; its devices will report missing credentials "
                               "after the next start.")
                    .arg(name, reason));
    });
    // Fills the list and sets the buttons' enabled state.
    reload();
}

void CredentialProfilesPage::chooseStore()
{
    const auto chosen = CredentialProfiles::PassPhraseStore(mStoreChoice->currentData().toInt());
    CredentialProfiles &profiles = mCredentials.profiles();
    // Choosing the store already in use does nothing, so nothing is copied twice.
    if (chosen == profiles.passPhraseStore())
        return;
    profiles.setPassPhraseStore(chosen);
    // The pass phrases read so far go along, so nothing has to be typed again;
    // the program reads from the new place from its next start. The store
    // lives as long as the credentials, so its answers are not lost.
    SecretStore *target =
        chosen == CredentialProfiles::PassPhraseStore::File
            ? static_cast<SecretStore *>(new FileSecretStore(profiles, FileSecretStore::defaultPath(), &mCredentials))
            : new KeyringSecretStore(&mCredentials);
    const QList<CredentialProfile> known = mCredentials.knownProfiles();
    // Failures are reported one profile at a time; the last flag of Failed is ignored here.
    connect(target, &SecretStore::Failed, this,
            [this](const QString &name, SecretStore::Operation, const QString &reason, bool) {
                message(QStringLiteral("The pass phrases of credential profile \"%1\" could not be copied: %2.")
                            .arg(name, reason));
            });
    // The keyring store finishes its saves later, so the note below can appear before any failure
    // message.
    for (const CredentialProfile &profile : known)
        target->save(profile.name, {profile.security.authPassphrase, profile.security.privPassphrase});
    mStoreNote->setText(QStringLiteral("Mirelant keeps the pass phrases in %1 from its next start; those it has "
                                       "read are copied there now.")
                            .arg(target->place()));
    mStoreNote->setVisible(true);
}

void CredentialProfilesPage::reload()
{
    // Remembers the selected name rather than the row, so the same profile stays selected after
    // others are added or removed; if it is gone, nothing is selected and Edit and Remove are
    // disabled.
    const QString current = selectedName();
    mList->clear();
    const QStringList names = mCredentials.profiles().names(true);
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(name, mList);
        if (name == current)
            mList->setCurrentItem(item);
    }
    mEdit->setEnabled(!selectedName().isEmpty());
    mRemove->setEnabled(!selectedName().isEmpty());
}

QString CredentialProfilesPage::selectedName() const
{
    const QListWidgetItem *item = mList->currentItem();
    // With no current item the name is empty, which every caller treats as no selection.
    return item ? item->text() : QString();
}

void CredentialProfilesPage::addProfile()
{
    openDialog(false);
}

void CredentialProfilesPage::editProfile()
{
    // Guards both the double-click path and the button path against an empty selection.
    if (!selectedName().isEmpty())
        openDialog(true);
}

void CredentialProfilesPage::openDialog(bool editing)
{
    // When fullProfile finds nothing, existing is empty and the dialog opens as it would for a new
    // profile.
    const std::optional<CredentialProfile> existing =
        editing ? mCredentials.fullProfile(selectedName()) : std::optional<CredentialProfile>();
    auto *dialog = new CredentialProfileDialog(mCredentials.profiles(), existing, this);
    // The dialog is window-modal and opened with open(), so this returns at once; because it
    // deletes itself on close, it is used only inside the accepted handler.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const CredentialProfile profile = dialog->profile();
        // Stored at once; reload then rebuilds the list, and the saved profile is selected again
        // by its exact name.
        mCredentials.saveProfile(profile);
        reload();
        const QList<QListWidgetItem *> found = mList->findItems(profile.name, Qt::MatchExactly);
        if (!found.isEmpty())
            mList->setCurrentItem(found.constFirst());
    });
    dialog->open();
}

void CredentialProfilesPage::removeProfile()
{
    const QString name = selectedName();
    if (name.isEmpty())
        return;
    QStringList users;
    // Only device names are collected; with no NetDevices given, every profile counts as unused.
    if (mDevices) {
        const QList<NetDevice *> devices = mDevices->devicesUsingProfile(name);
        for (const NetDevice *device : devices)
            users << device->Name();
    }
    QString question;
    if (users.isEmpty()) {
        question = QStringLiteral("Remove the credential profile \"%1\" and its pass phrases?").arg(name);
    } else {
        // For example, two devices A and B give "used by 2 device(s): A, B".
        question = QStringLiteral("The credential profile \"%1\" is used by %2 device(s): %3.\r\n"
                                  "Without it they cannot be queried and report that their credentials are "
                                  "missing.\r\n\r\nRemove it anyway?")
                       .arg(name)
                       .arg(users.size())
                       .arg(users.join(QStringLiteral(", ")));
    }
    // Nothing changes unless the answer is yes.
    if (!ask(question))
        return;
    mCredentials.removeProfile(name);
    reload();
}

void CredentialProfilesPage::message(const QString &text)
{
    // Goes through the UserInterface when one was given, otherwise through a warning box parented
    // to this page.
    if (mMessages)
        mMessages->ShowMessage(UserInterface::Icon::Exclamation, text, kTitle);
    else
        QMessageBox::warning(this, kTitle, text);
}

bool CredentialProfilesPage::ask(const QString &text)
{
    if (mMessages)
        return mMessages->AskYesNo(text, kTitle);
    // The box defaults to No, so pressing Enter removes nothing.
    return QMessageBox::question(this, kTitle, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}
