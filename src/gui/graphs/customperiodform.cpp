/*
 * Runs the custom period dialog. SelectPeriod fills the fields from a graph's current range and
 * interval and blocks in exec(). OK goes through onOK, which reads both times with readField,
 * checks their order and the sample count, writes the range into the graph and accepts. Cancel,
 * Esc and closing the window go through the overridden reject, which marks the run cancelled.
 * mGraph is set only while SelectPeriod runs, so onOK changes a graph only during that call.
 */
#include "gui/graphs/customperiodform.h"

#include "core/app/application.h"
#include "core/common/clock.h"
#include "core/common/intervalnames.h"
#include "core/history/graphperiod.h"
#include "core/history/userdatetime.h"
#include "gui/graphs/cpugraph.h"
#include "gui/help/helpmenufunctions.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Inclusive bounds on the bucket count of an accepted range: 2 is the fewest samples OK takes and
// 3000 the most.
constexpr qint64 kFewestSamples = 2;
constexpr qint64 kMostSamples = 3000;
} // namespace

CustomPeriodForm::CustomPeriodForm(Application &application, QWidget *parent)
    : QDialog(parent)
    , mApplication(application)
    , mStartDate(new QLineEdit(this))
    , mEndDate(new QLineEdit(this))
    , mUnits(new QComboBox(this))
    , mOK(new QPushButton(QStringLiteral("OK"), this))
    , mCancel(new QPushButton(QStringLiteral("Cancel"), this))
    , mHelp(new QPushButton(QStringLiteral("&Help"), this))
{
    setObjectName(QStringLiteral("CustomPeriodForm"));
    setWindowTitle(QStringLiteral("Custom Chart Period"));
    mStartDate->setObjectName(QStringLiteral("StartDate"));
    mEndDate->setObjectName(QStringLiteral("EndDate"));
    mUnits->setObjectName(QStringLiteral("Units"));
    mOK->setObjectName(QStringLiteral("OK_Button"));
    mCancel->setObjectName(QStringLiteral("Cancel_Button"));
    mHelp->setObjectName(QStringLiteral("HelpButton"));
    mOK->setDefault(true);

    // Each entry keeps its interval length in minutes as item data; SelectPeriod finds the graph's
    // entry by that number and onOK reads it back.
    LoadIntervalNames();
    for (const IntervalName &interval : IntervalNames())
        mUnits->addItem(interval.Name, int(interval.Minutes));

    // The placeholder gives the current time as an example, in the same short form the fields are
    // parsed and written back in.
    const QString example = UserDateTime::FormatShort(Clock::now(), QLocale());
    mStartDate->setPlaceholderText(example);
    mEndDate->setPlaceholderText(example);
    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("&Start:"), mStartDate);
    fields->addRow(QStringLiteral("&End:"), mEndDate);
    fields->addRow(QStringLiteral("&Sample interval:"), mUnits);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(mOK);
    buttons->addWidget(mCancel);
    buttons->addWidget(mHelp);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(mOK, &QPushButton::clicked, this, &CustomPeriodForm::onOK);
    connect(mCancel, &QPushButton::clicked, this, &CustomPeriodForm::reject);
    connect(mHelp, &QPushButton::clicked, this, [] { HelpMenuFunctions::ShowGraphHelp(); });
}

bool CustomPeriodForm::SelectPeriod(CPUGraph &graph)
{
    mGraph = &graph;
    // Reset on every run, because reject sets it and the same dialog object may be shown again.
    mCancelled = false;
    mStartDate->setText(UserDateTime::FormatShort(graph.PlotBegin(), QLocale()));
    mEndDate->setText(UserDateTime::FormatShort(graph.PlotEnd(), QLocale()));
    // findData gives -1 when the graph's interval is not in the table; the combo then has no
    // selection, its data reads as 0, and OK reports too few samples until an interval is chosen.
    mUnits->setCurrentIndex(mUnits->findData(int(graph.PeriodSize().count())));
    exec();
    mGraph = nullptr;
    return !mCancelled;
}

void CustomPeriodForm::reject()
{
    mCancelled = true;
    QDialog::reject();
}

bool CustomPeriodForm::readField(QLineEdit *field, const QString &message, QDateTime &value)
{
    const auto parsed = UserDateTime::Parse(field->text(), QLocale(), Clock::now().date());
    if (!parsed) {
        mApplication.showMessage(UserInterface::Icon::Exclamation, message);
        field->setFocus();
        field->selectAll();
        return false;
    }
    value = *parsed;
    // The normalised text written back here is what onOK parses again, so the graph gets the range
    // the user sees.
    field->setText(UserDateTime::FormatShort(value, QLocale()));
    return true;
}

void CustomPeriodForm::onOK()
{
    QDateTime start;
    QDateTime end;
    if (!readField(mStartDate, QStringLiteral("Invalid Start Date / Time"), start)
        || !readField(mEndDate, QStringLiteral("Invalid End Date / Time"), end))
        return;
    // Both ends as the fields now show them, to the minute.
    start = UserDateTime::Parse(mStartDate->text(), QLocale(), start.date()).value_or(start);
    end = UserDateTime::Parse(mEndDate->text(), QLocale(), end.date()).value_or(end);
    // Equal ends pass this check; the sample count then decides whether the range can be used.
    if (end < start) {
        mApplication.showMessage(UserInterface::Icon::Exclamation,
                                 QStringLiteral("The End Date / Time is before the Start Date / Time."));
        mEndDate->setFocus();
        mEndDate->selectAll();
        return;
    }
    // Example: an interval of 60 over one day gives about 24 samples, inside 2 to 3000; an
    // interval of 1 over three days gives about 4320 and is refused as too many.
    const std::chrono::minutes interval(mUnits->currentData().toInt());
    const qint64 samples = GraphPeriod::RoundedSampleCount(start, end, interval);
    QString problem;
    // A zero or negative interval counts as too few samples, so a missing selection never reaches
    // the graph.
    if (interval.count() <= 0 || samples < kFewestSamples)
        problem = QStringLiteral("Not enough samples selected.\rYou should generate samples closer together.");
    else if (samples > kMostSamples)
        problem = QStringLiteral("Too many samples selected.\rYou should generate samples farther apart.");
    if (!problem.isEmpty()) {
        mApplication.showMessage(UserInterface::Icon::Exclamation, problem);
        mUnits->setFocus();
        return;
    }
    if (mGraph) {
        mGraph->setPlotBegin(start);
        mGraph->setPlotEnd(end);
        mGraph->setPeriodSize(interval);
        // The name joins the two written-back texts with " to ", so it shows the range in the
        // user's short form.
        mGraph->setPeriodName(mStartDate->text() + QStringLiteral(" to ") + mEndDate->text());
    }
    accept();
}
