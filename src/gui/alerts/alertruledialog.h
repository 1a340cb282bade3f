#pragma once

#include "core/alerts/alertrule.h"

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QSpinBox;

// Edits one alert rule: the global levels, or a device's own levels (then a
// "Use the global levels" box gives the device back to the default). OK is
// refused while the levels do not make sense, the rule that failed shown
// below its field ("WarningLevelProblem", "ClearMarginProblem").
class AlertRuleDialog : public QDialog
{
    Q_OBJECT

public:
    // `perDevice`: show the "Use the global levels" box, ticked when `own` is false.
    AlertRuleDialog(const QString &title, const AlertRule &rule, bool perDevice, bool own, QWidget *parent = nullptr);

    AlertRule rule() const;
    // False when a device was given back to the global levels.
    bool ownRule() const;

    void accept() override;

private:
    QCheckBox *mUseGlobal = nullptr;
    QDoubleSpinBox *mWarning;
    QDoubleSpinBox *mCritical;
    QDoubleSpinBox *mMargin;
    QSpinBox *mSamples;
    QSpinBox *mMinutes;
    QSpinBox *mRenotify;
    QSpinBox *mRenotifyMax;
    QSpinBox *mUnreachable;
    // What is wrong with a field, shown below it.
    QLabel *mWarningProblem;
    QLabel *mMarginProblem;
    QFormLayout *mForm = nullptr;
};
