#include "gui/alerts/alertruledialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QDoubleSpinBox *percentBox(const char *name, double value, QWidget *parent)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(0.0, 100.0);
    box->setDecimals(0);
    box->setSuffix(QStringLiteral(" %"));
    box->setValue(value);
    return box;
}

QSpinBox *countBox(const char *name, int minimum, int maximum, int value, const char *suffix, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(minimum, maximum);
    box->setSuffix(QString::fromLatin1(suffix));
    box->setValue(value);
    return box;
}

} // namespace

AlertRuleDialog::AlertRuleDialog(const QString &title, const AlertRule &rule, bool perDevice, bool own,
                                 QWidget *parent)
    : QDialog(parent)
    , mWarning(percentBox("WarningLevel", rule.warningLevel, this))
    , mCritical(percentBox("CriticalLevel", rule.criticalLevel, this))
    , mMargin(percentBox("ClearMargin", rule.clearMargin, this))
    , mSamples(countBox("DurationSamples", 1, 1000, rule.durationSamples, " samples", this))
    , mMinutes(countBox("DurationMinutes", 0, 1440, rule.durationMinutes, " min", this))
    , mRenotify(countBox("RenotifyMinutes", 0, 1440, rule.renotifyMinutes, " min", this))
    , mRenotifyMax(countBox("RenotifyMax", 0, 100, rule.renotifyMax, " times", this))
    , mUnreachable(countBox("UnreachableCount", 1, 100, rule.unreachableCount, " pings", this))
    , mProblem(new QLabel(this))
{
    setObjectName(QStringLiteral("AlertRuleDialog"));
    setWindowTitle(title);
    mMargin->setSuffix(QStringLiteral(" points"));
    mMinutes->setSpecialValueText(QStringLiteral("count samples"));
    mRenotify->setSpecialValueText(QStringLiteral("never"));
    mProblem->setObjectName(QStringLiteral("RuleProblem"));
    mProblem->setStyleSheet(QStringLiteral("color: #b00020"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Warning at or above:"), mWarning);
    form->addRow(QStringLiteral("&Critical at or above:"), mCritical);
    form->addRow(QStringLiteral("Clear &below the level by:"), mMargin);
    form->addRow(QStringLiteral("For &consecutive samples:"), mSamples);
    form->addRow(QStringLiteral("Or for &minutes:"), mMinutes);
    form->addRow(QStringLiteral("&Repeat the notice every:"), mRenotify);
    form->addRow(QStringLiteral("Repeat at &most:"), mRenotifyMax);
    form->addRow(QStringLiteral("&Not responding after:"), mUnreachable);

    auto *layout = new QVBoxLayout(this);
    if (perDevice) {
        mUseGlobal = new QCheckBox(QStringLiteral("Use the &global levels"), this);
        mUseGlobal->setObjectName(QStringLiteral("UseGlobalLevels"));
        mUseGlobal->setChecked(!own);
        layout->addWidget(mUseGlobal);
        const auto enable = [this](bool global) {
            for (QWidget *box : {static_cast<QWidget *>(mWarning), static_cast<QWidget *>(mCritical),
                                 static_cast<QWidget *>(mMargin), static_cast<QWidget *>(mSamples),
                                 static_cast<QWidget *>(mMinutes), static_cast<QWidget *>(mRenotify),
                                 static_cast<QWidget *>(mRenotifyMax), static_cast<QWidget *>(mUnreachable)})
                box->setEnabled(!global);
        };
        connect(mUseGlobal, &QCheckBox::toggled, this, enable);
        enable(!own);
    }
    layout->addLayout(form);
    layout->addWidget(mProblem);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &AlertRuleDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AlertRuleDialog::reject);
    layout->addWidget(buttons);
}

AlertRule AlertRuleDialog::rule() const
{
    AlertRule rule;
    rule.warningLevel = mWarning->value();
    rule.criticalLevel = mCritical->value();
    rule.clearMargin = mMargin->value();
    rule.durationSamples = mSamples->value();
    rule.durationMinutes = mMinutes->value();
    rule.renotifyMinutes = mRenotify->value();
    rule.renotifyMax = mRenotifyMax->value();
    rule.unreachableCount = mUnreachable->value();
    return rule;
}

bool AlertRuleDialog::ownRule() const
{
    return !mUseGlobal || !mUseGlobal->isChecked();
}

void AlertRuleDialog::accept()
{
    if (ownRule() && !rule().isValid()) {
        mProblem->setText(QStringLiteral("The warning level must be above zero and not above the critical level, "
                                         "the critical level at most 100 %, and the clear margin below the "
                                         "warning level."));
        return;
    }
    QDialog::accept();
}
