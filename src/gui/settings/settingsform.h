#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;
class QComboBox;
class QSlider;
class QSpinBox;
class QTabWidget;
class CredentialProfilesPage;
class NetDevices;
class Settings;
class StoredCredentials;
class UserInterface;

// The modal "CPU Load Settings" dialog: polling options, the grid's columns and
// the statistics options. It reads its start values from Settings each time it
// loads and writes them back only on OK.
class SettingsForm : public QDialog
{
    Q_OBJECT

public:
    // Messages go through `messages` (a QMessageBox when null).
    SettingsForm(Settings &settings, UserInterface *messages, QWidget *parent = nullptr);
    ~SettingsForm() override;

    // Adds the "SNMPv3 Credentials" tab for managing the credential profiles
    // of `credentials` (once; `devices` names the users of a profile). Its
    // changes are stored as they are made, not on OK.
    void setCredentials(StoredCredentials &credentials, const NetDevices *devices);

    // Rebuilds every control from the settings.
    void LoadFromSettings();
    // Loads, then shows the dialog modally; returns the dialog result.
    int ShowModal();

private:
    void addColumn();
    void removeColumn();
    void moveColumn(int step);
    void updateMoveButtons();
    void acceptSettings();
    void showMessage(int icon, const QString &text);
    // Days of retention the slider at `position` stands for: the stored value
    // while the slider is where loading put it, else the position.
    int retentionDays(int position) const;

    Settings &mSettings;
    UserInterface *mMessages;

    QTabWidget *mTabs;
    QSlider *mPollInterval;
    QSlider *mSNMPTimeout;
    QSlider *mSNMPRetries;
    QSpinBox *mSNMPPort;
    QComboBox *mSNMPVersion;
    QSlider *mStatSyncInterval;
    QSlider *mStatRetention;
    QLabel *mStatRetentionLabel = nullptr;
    qint16 mStoredRetention = 0;
    int mRetentionPosition = -1;
    QListWidget *mColumnList;
    QListWidget *mDisplayList;
    QPushButton *mUpButton;
    QPushButton *mDownButton;
    CredentialProfilesPage *mCredentialsPage = nullptr;
};
