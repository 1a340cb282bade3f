#pragma once

#include "core/credentials/credentialprofiles.h"

#include <QDialog>

class CredentialFields;
class QLabel;
class QLineEdit;
class QPushButton;

// "Credential Profile": the name and fields of one shared SNMPv3 credential
// profile, for adding a new one or editing one (whose name then stays). OK
// is enabled only while the name is free and the fields fit together; the
// reason is shown while it is not.
class CredentialProfileDialog : public QDialog
{
    Q_OBJECT

public:
    // `existing`: the profile to edit (pass phrases included when known);
    // none to add a profile. `profiles` tells names in use.
    CredentialProfileDialog(const CredentialProfiles &profiles, const std::optional<CredentialProfile> &existing,
                            QWidget *parent = nullptr);

    // The profile as entered (shared).
    CredentialProfile profile() const;
    // Empty when OK may be pressed.
    QString problem() const;

private:
    void updateState();

    const CredentialProfiles &mProfiles;
    bool mEditing;
    QLineEdit *mName;
    CredentialFields *mFields;
    QLabel *mNameProblem;
    QPushButton *mOK;
};
