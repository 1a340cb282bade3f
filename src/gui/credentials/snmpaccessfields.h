#pragma once

#include "core/credentials/credentialprofiles.h"

#include <QWidget>

class CredentialFields;
class QComboBox;
class QGroupBox;

// How the add-device and details dialogs ask for a device's access: the SNMP
// version ("SnmpVersion": SNMPv1, SNMPv2c, SNMPv3) and, for SNMPv3, either
// one of the shared credential profiles or credentials of the device's own
// ("CredentialProfile", first entry "Own credentials"), entered in the
// CredentialFields below it. The credentials group ("SnmpV3Group") is shown
// for SNMPv3 only.
class SnmpAccessFields : public QWidget
{
    Q_OBJECT

public:
    explicit SnmpAccessFields(QWidget *parent = nullptr);

    // Offers the shared profiles of `profiles` (none when null).
    void setProfiles(const CredentialProfiles *profiles);
    // Shows `version` ("1", "2c", "3"), the chosen profile, and for a profile
    // of the device's own its fields (`own`, pass phrases included when known).
    void setAccess(const QString &version, const QString &profile, const std::optional<CredentialProfile> &own);

    QString version() const;
    bool isV3() const { return version() == u"3"; }
    // SNMPv3 with credentials of the device's own (not a shared profile).
    bool usesOwnCredentials() const;
    // The shared profile chosen (empty for own credentials or v1/v2c).
    QString sharedProfile() const;
    SnmpSecurity ownSecurity() const;
    // What keeps the choice from being used, in words; empty when it fits.
    QString problem() const;

    CredentialFields *fields() const { return mFields; }
    QComboBox *versionCombo() const { return mVersion; }
    QComboBox *profileCombo() const { return mProfile; }

Q_SIGNALS:
    void Edited();

private:
    void updateState();

    const CredentialProfiles *mProfiles = nullptr;
    QComboBox *mVersion;
    QGroupBox *mV3Group;
    QComboBox *mProfile;
    CredentialFields *mFields;
};
