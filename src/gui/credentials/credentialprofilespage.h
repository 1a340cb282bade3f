#pragma once

#include <QPointer>
#include <QWidget>

class NetDevices;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class StoredCredentials;
class UserInterface;

// The settings dialog's "SNMPv3 Credentials" tab: the shared credential
// profiles ("ProfileList") with "AddProfile_Button", "EditProfile_Button" and
// "RemoveProfile_Button". Adding and editing open a CredentialProfileDialog
// (window-modal, not blocking); what it gives is stored at once, the fields
// in the settings and the pass phrases in the keyring. Removing a profile
// that devices use asks first and names them; a profile is never removed
// from under its devices silently. A keyring that refuses to store the pass
// phrases is reported plainly, and while the keyring cannot be used the
// page says so ("StoreProblem").
class CredentialProfilesPage : public QWidget
{
    Q_OBJECT

public:
    // `devices` tells which devices use a profile (may be null); questions
    // and messages go through `messages` (message boxes when null).
    CredentialProfilesPage(StoredCredentials &credentials, const NetDevices *devices, UserInterface *messages,
                           QWidget *parent = nullptr);

    void reload();
    QListWidget *list() const { return mList; }

private:
    void addProfile();
    void editProfile();
    void removeProfile();
    QString selectedName() const;
    void openDialog(bool editing);
    // The place for the pass phrases was chosen: kept for the next start,
    // with the pass phrases read so far copied there.
    void chooseStore();
    void message(const QString &text);
    bool ask(const QString &text);

    StoredCredentials &mCredentials;
    const NetDevices *mDevices;
    UserInterface *mMessages;
    QListWidget *mList;
    QPushButton *mEdit;
    QPushButton *mRemove;
    QLabel *mStoreProblem;
    QComboBox *mStoreChoice = nullptr;
    QLabel *mStoreNote = nullptr;
};
