/*
 * Edits one credential profile's name above a CredentialFields form. Each name edit or Edited
 * signal runs updateState, which asks problem() for the first reason and enables OK only when
 * there is none. A new profile's name is checked against the naming rules, the reserved "own:"
 * prefix and the names already in mProfiles. An edited profile's name is not checked, because it
 * is read-only.
 */
#include "gui/credentials/credentialprofiledialog.h"

#include "gui/credentials/credentialfields.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// mProfiles is held by reference, so the profiles must outlive the dialog.
CredentialProfileDialog::CredentialProfileDialog(const CredentialProfiles &profiles,
                                                 const std::optional<CredentialProfile> &existing, QWidget *parent)
    : QDialog(parent)
    , mProfiles(profiles)
    , mEditing(existing.has_value())
    , mName(new QLineEdit(this))
    , mFields(new CredentialFields(this))
    , mNameProblem(new QLabel(this))
{
    setObjectName(QStringLiteral("CredentialProfileDialog"));
    setWindowTitle(QStringLiteral("Credential Profile"));
    mName->setObjectName(QStringLiteral("ProfileName"));
    mNameProblem->setObjectName(QStringLiteral("ProfileNameProblem"));
    mNameProblem->setStyleSheet(QStringLiteral("color: #b00000;"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    mOK = buttons->button(QDialogButtonBox::Ok);
    mOK->setObjectName(QStringLiteral("OK_Button"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("Cancel_Button"));

    auto *nameRow = new QFormLayout;
    nameRow->addRow(QStringLiteral("Profile Name"), mName);
    nameRow->addRow(mNameProblem);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addWidget(mFields);
    layout->addWidget(buttons);

    if (existing) {
        mName->setText(existing->name);
        mName->setReadOnly(true);
        mFields->setSecurity(existing->security);
    }
    connect(mName, &QLineEdit::textChanged, this, &CredentialProfileDialog::updateState);
    connect(mFields, &CredentialFields::Edited, this, &CredentialProfileDialog::updateState);
    // Checked again here so that accept() never runs while a problem stands.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (problem().isEmpty())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    updateState();
    setMinimumWidth(460);
}

CredentialProfile CredentialProfileDialog::profile() const
{
    // Uses the trimmed name, which is the same one problem() checked.
    return CredentialProfile{mName->text().trimmed(), mFields->security(), true};
}

QString CredentialProfileDialog::problem() const
{
    const QString name = mName->text().trimmed();
    // The order decides which reason is shown: the naming rules, then the prefix, then duplicates,
    // then the fields.
    if (!mEditing) {
        if (const QString nameProblem = CredentialProfiles::nameProblem(name); !nameProblem.isEmpty())
            return nameProblem;
        if (name.startsWith(QStringLiteral("own:")))
            return QStringLiteral("Names beginning with \"own:\" are kept for the credentials of single devices");
        if (mProfiles.contains(name))
            return QStringLiteral("A credential profile named \"%1\" exists already").arg(name);
    }
    return mFields->problem();
}

void CredentialProfileDialog::updateState()
{
    const QString reason = problem();
    // The fields show their own problem; the name's is shown above them.
    mNameProblem->setText(reason == mFields->problem() ? QString() : reason);
    mNameProblem->setVisible(!mNameProblem->text().isEmpty());
    mOK->setEnabled(reason.isEmpty());
}
