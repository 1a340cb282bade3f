/*
 * Edits an AlertRule in a form of spin boxes, each preset from the given rule, with an optional
 * "Use the global levels" box for a device. rule() reads the boxes back into a fresh AlertRule,
 * and ownRule() says whether that rule should be kept. accept() first checks the warning level and
 * the margin, showing the reason in a hidden hint row under the field and focusing it. It then
 * applies the rule's own isValid(), and only a rule passing both closes the dialog with Accepted.
 */
#include "gui/alerts/alertruledialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <utility>

namespace {

QDoubleSpinBox *percentBox(const char *name, double value, QWidget *parent)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // Whole percentages from 0 to 100; the margin box later swaps the suffix for points.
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

// "1 sample", "2 samples": the unit follows the number.
void countUnit(QSpinBox *box, const QString &one, const QString &many)
{
    // The box is the connection's context, so the update ends with it; the first call sets the
    // unit for the starting value, so a box starting at 3 reads " samples".
    const auto apply = [box, one, many](int value) { box->setSuffix(value == 1 ? one : many); };
    QObject::connect(box, &QSpinBox::valueChanged, box, apply);
    apply(box->value());
}

// The place for what is wrong with a field, as a row of its own below it
// across the dialog, so the words wrap there instead of widening it.
void addHintRow(QFormLayout *form, QLabel *hint)
{
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #b00020"));
    form->addRow(hint);
    // Hidden until accept() finds something to say.
    form->setRowVisible(hint, false);
}

} // namespace

AlertRuleDialog::AlertRuleDialog(const QString &title, const AlertRule &rule, bool perDevice, bool own, QWidget *parent)
    : QDialog(parent)
    , mWarning(percentBox("WarningLevel", rule.warningLevel, this))
    , mCritical(percentBox("CriticalLevel", rule.criticalLevel, this))
    , mMargin(percentBox("ClearMargin", rule.clearMargin, this))
    , mSamples(countBox("DurationSamples", 1, 1000, rule.durationSamples, " samples", this))
    , mMinutes(countBox("DurationMinutes", 0, 1440, rule.durationMinutes, " min", this))
    , mRenotify(countBox("RenotifyMinutes", 0, 1440, rule.renotifyMinutes, " min", this))
    , mRenotifyMax(countBox("RenotifyMax", 0, 100, rule.renotifyMax, " times", this))
    , mUnreachable(countBox("UnreachableCount", 1, 100, rule.unreachableCount, " pings", this))
    , mWarningProblem(new QLabel(this))
    , mMarginProblem(new QLabel(this))
{
    setObjectName(QStringLiteral("AlertRuleDialog"));
    setWindowTitle(title);
    // The margin is a distance below a level, so it is counted in points rather than percent.
    mMargin->setSuffix(QStringLiteral(" points"));
    // A box at its minimum, 0 here, shows the special text instead of the number.
    mMinutes->setSpecialValueText(QStringLiteral("count samples"));
    mRenotify->setSpecialValueText(QStringLiteral("never"));
    // These replace the fixed suffixes countBox set, so the unit follows the number.
    countUnit(mSamples, QStringLiteral(" sample"), QStringLiteral(" samples"));
    countUnit(mRenotifyMax, QStringLiteral(" time"), QStringLiteral(" times"));
    countUnit(mUnreachable, QStringLiteral(" ping"), QStringLiteral(" pings"));
    mWarningProblem->setObjectName(QStringLiteral("WarningLevelProblem"));
    mMarginProblem->setObjectName(QStringLiteral("ClearMarginProblem"));

    auto *form = new QFormLayout;
    mForm = form;
    form->addRow(QStringLiteral("&Warning at or above:"), mWarning);
    addHintRow(form, mWarningProblem);
    form->addRow(QStringLiteral("&Critical at or above:"), mCritical);
    form->addRow(QStringLiteral("Clear &below the level by:"), mMargin);
    addHintRow(form, mMarginProblem);
    form->addRow(QStringLiteral("For &consecutive samples:"), mSamples);
    form->addRow(QStringLiteral("Or for &minutes:"), mMinutes);
    form->addRow(QStringLiteral("&Repeat the notice every:"), mRenotify);
    form->addRow(QStringLiteral("Repeat at &most:"), mRenotifyMax);
    form->addRow(QStringLiteral("&Not responding after:"), mUnreachable);

    auto *layout = new QVBoxLayout(this);
    // Only the per-device dialog has the check box; otherwise mUseGlobal stays null and ownRule()
    // is always true.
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
        // Run once so the fields start disabled when the global levels are in use.
        enable(!own);
    }
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &AlertRuleDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AlertRuleDialog::reject);
    layout->addWidget(buttons);
}

AlertRule AlertRuleDialog::rule() const
{
    // Reads every box even while the global levels are in use; the caller asks ownRule() whether
    // to keep the result.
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
    // Each refusal stands by the field to change, in a few words.
    QString warning;
    QString margin;
    // With the global levels in use nothing is checked, since the device keeps no rule of its own.
    if (ownRule()) {
        const AlertRule levels = rule();
        if (levels.warningLevel <= 0.0)
            warning = QStringLiteral("The warning level must be above 0 %.");
        else if (levels.warningLevel > levels.criticalLevel)
            warning = QStringLiteral("The warning level must not be above the critical level (%1 %).")
                          .arg(levels.criticalLevel);
        // The margin is only judged against a warning level already accepted: with warning 80,
        // critical 90 and margin 80, the hint says the margin must be less than 80 %.
        if (levels.clearMargin >= levels.warningLevel && warning.isEmpty())
            margin = QStringLiteral("The margin must be less than the warning level (%1 %).").arg(levels.warningLevel);
    }
    // Each pass sets both hints, so the hint for a problem now fixed is hidden again.
    for (const auto &[label, text] : {std::pair{mWarningProblem, warning}, std::pair{mMarginProblem, margin}}) {
        label->setText(text);
        mForm->setRowVisible(label, !text.isEmpty());
    }
    // Focus goes to the first field with a problem, top to bottom.
    if (!warning.isEmpty()) {
        mWarning->setFocus();
        return;
    }
    if (!margin.isEmpty()) {
        mMargin->setFocus();
        return;
    }
    // AlertRule's own check comes last; when it refuses, the dialog simply stays open.
    if (ownRule() && !rule().isValid())
        return;
    QDialog::accept();
}
