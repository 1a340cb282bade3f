/*
 * Builds an SNMPv3 credential form whose combo boxes hold each enum as int item data, so select
 * and selected convert between widget and SnmpSecurity by value rather than by row. security()
 * reads the widgets into an SnmpSecurity and setSecurity writes one back. Every edit, load or
 * read-only switch runs updateState, which enables the fields the level uses, refreshes the
 * problem text and emits Edited.
 */
#include "gui/credentials/credentialfields.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

// The order of these arrays is the order shown in each combo, and the first entry is what select
// falls back to.
constexpr SnmpSecurity::Auth kAuths[] = {SnmpSecurity::Auth::MD5,    SnmpSecurity::Auth::SHA1,
                                         SnmpSecurity::Auth::SHA224, SnmpSecurity::Auth::SHA256,
                                         SnmpSecurity::Auth::SHA384, SnmpSecurity::Auth::SHA512};
constexpr SnmpSecurity::Privacy kPrivacies[] = {
    SnmpSecurity::Privacy::DES,    SnmpSecurity::Privacy::AES128,       SnmpSecurity::Privacy::AES192,
    SnmpSecurity::Privacy::AES256, SnmpSecurity::Privacy::AES192Reeder, SnmpSecurity::Privacy::AES256Reeder};
constexpr SnmpSecurity::Level kLevels[] = {SnmpSecurity::Level::NoAuthNoPriv, SnmpSecurity::Level::AuthNoPriv,
                                           SnmpSecurity::Level::AuthPriv};

// Picks the item whose data equals value; an unlisted value selects the first item, e.g. an
// unlisted level selects NoAuthNoPriv and an unlisted auth selects MD5.
template <typename Enum>
void select(QComboBox *combo, Enum value)
{
    const int index = combo->findData(int(value));
    combo->setCurrentIndex(index < 0 ? 0 : index);
}

// Casts the current item's int data back to the enum, which is meaningful only because every item
// was added with int(enum) as its data.
template <typename Enum>
Enum selected(const QComboBox *combo)
{
    return Enum(combo->currentData().toInt());
}

} // namespace

// SHA-1 gets its hyphen here; every other protocol uses SnmpSecurity's own name.
QString CredentialFields::authText(SnmpSecurity::Auth auth)
{
    return auth == SnmpSecurity::Auth::SHA1 ? QStringLiteral("SHA-1") : SnmpSecurity::authName(auth);
}

// DES and any protocol not listed below fall back to SnmpSecurity's name.
QString CredentialFields::privacyText(SnmpSecurity::Privacy privacy)
{
    switch (privacy) {
    case SnmpSecurity::Privacy::AES128:
        return QStringLiteral("AES-128");
    case SnmpSecurity::Privacy::AES192:
        return QStringLiteral("AES-192 (Blumenthal key extension)");
    case SnmpSecurity::Privacy::AES256:
        return QStringLiteral("AES-256 (Blumenthal key extension)");
    case SnmpSecurity::Privacy::AES192Reeder:
        return QStringLiteral("AES-192 (Reeder key extension, \"Cisco\")");
    case SnmpSecurity::Privacy::AES256Reeder:
        return QStringLiteral("AES-256 (Reeder key extension, \"Cisco\")");
    default:
        return SnmpSecurity::privacyName(privacy);
    }
}

CredentialFields::CredentialFields(QWidget *parent)
    : QWidget(parent)
    , mUser(new QLineEdit(this))
    , mLevel(new QComboBox(this))
    , mAuth(new QComboBox(this))
    , mAuthPass(new QLineEdit(this))
    , mPrivacy(new QComboBox(this))
    , mPrivPass(new QLineEdit(this))
    , mProblem(new QLabel(this))
{
    mUser->setObjectName(QStringLiteral("UserName"));
    mLevel->setObjectName(QStringLiteral("SecurityLevel"));
    mAuth->setObjectName(QStringLiteral("AuthProtocol"));
    mAuthPass->setObjectName(QStringLiteral("AuthPassphrase"));
    mPrivacy->setObjectName(QStringLiteral("PrivacyProtocol"));
    mPrivPass->setObjectName(QStringLiteral("PrivPassphrase"));
    mProblem->setObjectName(QStringLiteral("CredentialProblem"));
    mProblem->setWordWrap(true);
    // Room for a reason of two lines, so the dialog does not jump or cut it.
    mProblem->setMinimumHeight(2 * mProblem->fontMetrics().lineSpacing() + 2);
    mProblem->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mProblem->setStyleSheet(QStringLiteral("color: #b00000;"));

    for (const SnmpSecurity::Level level : kLevels)
        mLevel->addItem(SnmpSecurity::levelName(level), int(level));
    for (const SnmpSecurity::Auth auth : kAuths)
        mAuth->addItem(authText(auth), int(auth));
    for (const SnmpSecurity::Privacy privacy : kPrivacies)
        mPrivacy->addItem(privacyText(privacy), int(privacy));
    // Defaults for a new profile; setSecurity keeps these protocol choices when the stored value
    // is None.
    select(mLevel, SnmpSecurity::Level::AuthPriv);
    select(mAuth, SnmpSecurity::Auth::SHA256);
    select(mPrivacy, SnmpSecurity::Privacy::AES128);
    mAuthPass->setEchoMode(QLineEdit::Password);
    mPrivPass->setEchoMode(QLineEdit::Password);

    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(QStringLiteral("User Name"), mUser);
    form->addRow(QStringLiteral("Security Level"), mLevel);
    form->addRow(QStringLiteral("Authentication"), mAuth);
    form->addRow(QStringLiteral("Authentication Pass Phrase"), mAuthPass);
    form->addRow(QStringLiteral("Privacy"), mPrivacy);
    form->addRow(QStringLiteral("Privacy Pass Phrase"), mPrivPass);
    form->addRow(mProblem);

    // Connected only after the combos are filled and the defaults chosen, so updateState never
    // reads half-built fields; the call below sets the first state.
    for (QLineEdit *edit : {mUser, mAuthPass, mPrivPass})
        connect(edit, &QLineEdit::textChanged, this, &CredentialFields::updateState);
    for (QComboBox *combo : {mLevel, mAuth, mPrivacy})
        connect(combo, &QComboBox::currentIndexChanged, this, &CredentialFields::updateState);
    updateState();
}

// Auth and privacy are copied only when the chosen level uses them, so a disabled field's text
// never reaches the result and those members keep SnmpSecurity's defaults. The user name is
// trimmed; pass phrases are taken as typed, as UTF-8.
SnmpSecurity CredentialFields::security() const
{
    SnmpSecurity security;
    security.userName = mUser->text().trimmed();
    security.level = selected<SnmpSecurity::Level>(mLevel);
    if (security.level != SnmpSecurity::Level::NoAuthNoPriv) {
        security.auth = selected<SnmpSecurity::Auth>(mAuth);
        security.authPassphrase = mAuthPass->text().toUtf8();
    }
    if (security.level == SnmpSecurity::Level::AuthPriv) {
        security.privacy = selected<SnmpSecurity::Privacy>(mPrivacy);
        security.privPassphrase = mPrivPass->text().toUtf8();
    }
    return security;
}

void CredentialFields::setSecurity(const SnmpSecurity &security)
{
    mUser->setText(security.userName);
    select(mLevel, security.level);
    // None is not in the combo, so skipping it keeps the earlier choice instead of falling back to
    // the first item.
    if (security.auth != SnmpSecurity::Auth::None)
        select(mAuth, security.auth);
    if (security.privacy != SnmpSecurity::Privacy::None)
        select(mPrivacy, security.privacy);
    mAuthPass->setText(QString::fromUtf8(security.authPassphrase));
    mPrivPass->setText(QString::fromUtf8(security.privPassphrase));
    // Runs once more after all fields are set, whichever change signals the setters emitted.
    updateState();
}

void CredentialFields::setReadOnly(bool readOnly)
{
    mReadOnly = readOnly;
    updateState();
}

void CredentialFields::updateState()
{
    // Read-only disables every field; otherwise AuthNoPriv enables only the auth pair and AuthPriv
    // enables both pairs.
    const auto level = selected<SnmpSecurity::Level>(mLevel);
    const bool auth = level != SnmpSecurity::Level::NoAuthNoPriv;
    const bool privacy = level == SnmpSecurity::Level::AuthPriv;
    mUser->setEnabled(!mReadOnly);
    mLevel->setEnabled(!mReadOnly);
    mAuth->setEnabled(!mReadOnly && auth);
    mAuthPass->setEnabled(!mReadOnly && auth);
    mPrivacy->setEnabled(!mReadOnly && privacy);
    mPrivPass->setEnabled(!mReadOnly && privacy);
    // A shared profile's pass phrases are not shown: they stay where the
    // profiles keep them (a keyring, or the credentials file).
    const QString hint =
        mReadOnly ? QStringLiteral("kept with the profile, not shown") : QStringLiteral("at least 8 characters");
    mAuthPass->setPlaceholderText(hint);
    mPrivPass->setPlaceholderText(hint);
    // A read-only view shows no problem, since its pass phrases are hidden and cannot be corrected
    // there.
    mProblem->setText(mReadOnly ? QString() : problem());
    // Emitted on every refresh, including setSecurity and setReadOnly, not only on typing; during
    // construction nothing is connected yet.
    Q_EMIT Edited();
}
