#pragma once

#include <QDialog>

class Application;
class CPUGraph;
class QComboBox;
class QLineEdit;
class QPushButton;

// "Custom Chart Period": a start, an end (in the user's short date and time) and
// a sample interval from the interval table. OK checks both times and that the
// range holds 2 to 3000 samples, then hands the range to the graph; with a
// mistake it says what is wrong and keeps the dialog open on the field to
// correct. Cancel leaves the graph's range as it was.
class CustomPeriodForm : public QDialog
{
    Q_OBJECT

public:
    explicit CustomPeriodForm(Application &application, QWidget *parent = nullptr);

    // Shows the dialog modally on `graph`'s current range and interval. True
    // when the user confirmed a valid range: the graph then holds the new
    // PlotBegin, PlotEnd, PeriodSize and PeriodName.
    bool SelectPeriod(CPUGraph &graph);

    QLineEdit *StartDate() const { return mStartDate; }
    QLineEdit *EndDate() const { return mEndDate; }
    QComboBox *Units() const { return mUnits; }

public Q_SLOTS:
    void reject() override;

private:
    void onOK();
    // Reads one field (a time alone taken on today) and writes it back in the
    // short form; on a mistake shows `message` and puts the focus there.
    bool readField(QLineEdit *field, const QString &message, QDateTime &value);

    Application &mApplication;
    CPUGraph *mGraph = nullptr;
    bool mCancelled = false;
    QLineEdit *mStartDate;
    QLineEdit *mEndDate;
    QComboBox *mUnits;
    QPushButton *mOK;
    QPushButton *mCancel;
    QPushButton *mHelp;
};
