/*
 * Builds the access part of the add-device and details dialogs. It has a version combo and, inside
 * a group shown only for SNMPv3, a profile combo above a CredentialFields; the profile combo's
 * first entry, with empty data, stands for own credentials. setProfiles fills the profile combo,
 * setAccess puts a device's choice in, and the getters and problem read the choice back. Every
 * change of either combo and every call of the two setters runs updateState, which shows or hides
 * the group, locks the fields for a shared profile and emits Edited.
 */
#include "gui/credentials/snmpaccessfields.h"

#include "core/credentials/snmpaccess.h"
#include "gui/credentials/credentialfields.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

SnmpAccessFields::SnmpAccessFields(QWidget *parent)
    : QWidget(parent)
    , mVersion(new QComboBox(this))
    , mV3Group(new QGroupBox(QStringLiteral("SNMPv3 Credentials"), this))
    , mProfile(new QComboBox(mV3Group))
    , mFields(new CredentialFields(mV3Group))
{
    mVersion->setObjectName(QStringLiteral("SnmpVersion"));
    mV3Group->setObjectName(QStringLiteral("SnmpV3Group"));
    mProfile->setObjectName(QStringLiteral("CredentialProfile"));
    for (const QString &version : SnmpAccess::versions())
        mVersion->addItem(QStringLiteral("SNMPv") + version, version);

    auto *profileRow = new QFormLayout;
    profileRow->setContentsMargins(0, 0, 0, 0);
    profileRow->addRow(QStringLiteral("Credential Profile"), mProfile);
    auto *groupLayout = new QVBoxLayout(mV3Group);
    groupLayout->addLayout(profileRow);
    groupLayout->addWidget(mFields);

    auto *versionRow = new QFormLayout;
    versionRow->setContentsMargins(0, 0, 0, 0);
    versionRow->addRow(QStringLiteral("SNMP Version"), mVersion);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(versionRow);
    layout->addWidget(mV3Group);

    // Fills in only the own-credentials entry until a caller offers profiles; this runs before any
    // of the connections below exist.
    setProfiles(nullptr);
    connect(mVersion, &QComboBox::currentIndexChanged, this, &SnmpAccessFields::updateState);
    connect(mProfile, &QComboBox::currentIndexChanged, this, &SnmpAccessFields::updateState);
    connect(mFields, &CredentialFields::Edited, this, &SnmpAccessFields::Edited);
    updateState();
}

void SnmpAccessFields::setProfiles(const CredentialProfiles *profiles)
{
    mProfiles = profiles;
    // Read before the combo is cleared so the chosen profile survives a refill; a profile that is
    // gone falls back to index 0, own credentials.
    const QString current = sharedProfile();
    // Keeps clear and addItem from running updateState on every change; it runs once at the end
    // instead.
    const QSignalBlocker blocker(mProfile);
    mProfile->clear();
    mProfile->addItem(QStringLiteral("Own credentials (entered below)"), QString());
    if (mProfiles) {
        const QStringList names = mProfiles->names(true);
        for (const QString &name : names)
            mProfile->addItem(name, name);
    }
    const int index = mProfile->findData(current);
    mProfile->setCurrentIndex(index < 0 ? 0 : index);
    updateState();
}

void SnmpAccessFields::setAccess(const QString &version, const QString &profile,
                                 const std::optional<CredentialProfile> &own)
{
    const int versionIndex = mVersion->findData(SnmpAccess::normalVersion(version));
    // A version that is not offered selects the second entry of the combo.
    mVersion->setCurrentIndex(versionIndex < 0 ? 1 : versionIndex);
    // A device's own profile that is missing is still shown as own credentials.
    const bool shared = own ? own->shared : !(profile.isEmpty() || profile.startsWith(u"own:"));
    int profileIndex = shared ? mProfile->findData(profile) : 0;
    if (shared && profileIndex < 0) {
        // A shared profile removed since: still shown, so the choice is visible.
        mProfile->addItem(profile, profile);
        profileIndex = mProfile->count() - 1;
    }
    mProfile->setCurrentIndex(profileIndex);
    // For a shared profile, updateState replaces these fields with the profile's security; the
    // fresh defaults stay only when no profile data is found or own credentials are chosen.
    if (own && !own->shared) {
        mFields->setSecurity(own->security);
    } else {
        // New credentials start at the level most agents are set up for.
        SnmpSecurity fresh;
        fresh.level = SnmpSecurity::Level::AuthPriv;
        fresh.auth = SnmpSecurity::Auth::SHA256;
        fresh.privacy = SnmpSecurity::Privacy::AES128;
        mFields->setSecurity(fresh);
    }
    updateState();
}

QString SnmpAccessFields::version() const
{
    return mVersion->currentData().toString();
}

bool SnmpAccessFields::usesOwnCredentials() const
{
    // The own-credentials entry is the only one whose data is empty.
    return isV3() && mProfile->currentData().toString().isEmpty();
}

QString SnmpAccessFields::sharedProfile() const
{
    return isV3() ? mProfile->currentData().toString() : QString();
}

SnmpSecurity SnmpAccessFields::ownSecurity() const
{
    return mFields->security();
}

QString SnmpAccessFields::problem() const
{
    if (!isV3())
        return {};
    if (usesOwnCredentials())
        return mFields->problem();
    // When no profiles were offered, no name can be checked, so a shared choice then counts as
    // fitting.
    if (mProfiles && !mProfiles->contains(sharedProfile()))
        return QStringLiteral("There is no credential profile named \"%1\" any more").arg(sharedProfile());
    return {};
}

void SnmpAccessFields::updateState()
{
    mV3Group->setVisible(isV3());
    const bool own = usesOwnCredentials();
    // Own credentials can be edited; a shared profile's fields are read-only.
    mFields->setReadOnly(!own);
    if (!own && mProfiles) {
        // A shared profile's fields are shown for reference; its pass phrases are not.
        if (const auto profile = mProfiles->profile(sharedProfile()))
            mFields->setSecurity(profile->security);
    }
    // Emitted on every state change, including those made by setProfiles and setAccess, so that
    // listeners can re-read isV3 and problem.
    Q_EMIT Edited();
}
