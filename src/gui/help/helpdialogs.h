#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;

// The about box: program name, package, subtitle, version, legal notice and the
// owner's icon.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *owner = nullptr);

    // An empty text shows the program name, " Version " and the dotted version.
    void setVersionText(const QString &text);
    QString versionText() const;

    static QString defaultVersionText();

private:
    QLabel *mVersion;
};

// Tip of the day: one tip at a time, "Next Tip", and the switch that turns the
// tips at start-up on or off. Starts where the previous run stopped.
class TipDialog : public QDialog
{
    Q_OBJECT

public:
    TipDialog(QStringList tips, const QString &section, QWidget *parent = nullptr);

    // Tips of `section` in a text file: one tip a line; "[Section]" lines start a
    // section; tips before the first section belong to every section; lines
    // starting with "#" and blank lines are skipped.
    static QStringList loadTips(const QString &fileName, const QString &section);

    QString currentTip() const;

public Q_SLOTS:
    void showNextTip();

private:
    void showTip(int index);

    QStringList mTips;
    QString mSection;
    int mIndex = 0;
    QLabel *mTip;
    QCheckBox *mShowAtStart;
};
