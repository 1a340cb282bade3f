#pragma once

#include "core/network/snmpsecurity.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;

// The fields of one set of SNMPv3 credentials: user, security level,
// authentication protocol and pass phrase, privacy protocol and pass phrase.
// The protocol and pass phrase fields are enabled only where the level uses
// them; pass phrases are typed into password fields. What does not fit
// together (SnmpSecurity::problem) is shown below the fields as it is typed.
//
// Object names: UserName, SecurityLevel, AuthProtocol, AuthPassphrase,
// PrivacyProtocol, PrivPassphrase, CredentialProblem.
class CredentialFields : public QWidget
{
    Q_OBJECT

public:
    explicit CredentialFields(QWidget *parent = nullptr);

    SnmpSecurity security() const;
    void setSecurity(const SnmpSecurity &security);
    // Empty when the fields fit together.
    QString problem() const { return security().problem(); }
    // Read-only view of a shared profile's fields (no pass phrases shown).
    void setReadOnly(bool readOnly);

    // How a privacy protocol is shown: the AES-192/256 key extensions are
    // named so that a user can tell them apart.
    static QString privacyText(SnmpSecurity::Privacy privacy);
    static QString authText(SnmpSecurity::Auth auth);

Q_SIGNALS:
    void Edited();

private:
    void updateState();

    QLineEdit *mUser;
    QComboBox *mLevel;
    QComboBox *mAuth;
    QLineEdit *mAuthPass;
    QComboBox *mPrivacy;
    QLineEdit *mPrivPass;
    QLabel *mProblem;
    bool mReadOnly = false;
};
