/*
 * Builds the about box and the tip-of-the-day dialog. AboutDialog lays out an icon beside a column
 * of selectable labels and fills the version label through setVersionText, which falls back to the
 * built-in version text when given an empty string. TipDialog shows one entry of a list of tips.
 * showTip wraps the index around the list and stores, per section, the index to start from next
 * time, which the constructor reads back, so successive dialogs step through the tips in order.
 * loadTips reads the list from a text file divided into sections.
 */
#include "gui/help/helpdialogs.h"

#include "core/app/application.h"
#include "gui/help/helpmenufunctions.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTextStream>
#include <QVBoxLayout>

AboutDialog::AboutDialog(QWidget *owner)
    : QDialog(owner)
    , mVersion(new QLabel(this))
{
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(QStringLiteral("About ") + Application::Name());

    auto *icon = new QLabel(this);
    // Uses the owner's window icon when it has one, and otherwise the style's computer icon.
    const QIcon ownerIcon = owner ? owner->windowIcon() : QIcon();
    const QIcon shown = ownerIcon.isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : ownerIcon;
    icon->setPixmap(shown.pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);

    auto *name = new QLabel(QStringLiteral("<b style=\"font-size:large\">") + Application::Name()
                                + QStringLiteral("</b>"),
                            this);
    name->setObjectName(QStringLiteral("ProgramName"));
    auto *package = new QLabel(QStringLiteral("Tessaly Kitwell Network Monitoring Tools"), this);
    auto *subtitle = new QLabel(QStringLiteral("Real-time processor load of routers, switches and servers over SNMP"),
                                this);
    mVersion->setObjectName(QStringLiteral("VersionText"));
    auto *copyright = new QLabel(Application::Copyright(), this);
    copyright->setWordWrap(true);
    auto *libraries = new QLabel(QStringLiteral("Built with Qt ") + QString::fromLatin1(qVersion())
                                     + QStringLiteral(" and Net-SNMP."),
                                 this);

    auto *text = new QVBoxLayout;
    // Every text line can be selected with the mouse, so it can be copied.
    for (QLabel *label : {name, package, subtitle, mVersion, copyright, libraries}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->addWidget(label);
    }
    auto *top = new QHBoxLayout;
    top->addWidget(icon);
    top->addLayout(text, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    // An empty text puts the default version text in place until a caller sets its own.
    setVersionText(QString());
}

QString AboutDialog::defaultVersionText()
{
    // For example, with version parts 2, 1 and 0 the text is the program name followed by "
    // Version 2.1.0".
    return Application::Name() + QStringLiteral(" Version ")
        + QStringLiteral("%1.%2.%3").arg(MIRELANT_VERSION_MAJOR).arg(MIRELANT_VERSION_MINOR).arg(MIRELANT_VERSION_PATCH);
}

void AboutDialog::setVersionText(const QString &text)
{
    mVersion->setText(text.isEmpty() ? defaultVersionText() : text);
}

QString AboutDialog::versionText() const
{
    return mVersion->text();
}

TipDialog::TipDialog(QStringList tips, const QString &section, QWidget *parent)
    : QDialog(parent)
    , mTips(std::move(tips))
    , mSection(section)
    , mTip(new QLabel(this))
    , mShowAtStart(new QCheckBox(QStringLiteral("&Show tips at startup"), this))
{
    setObjectName(QStringLiteral("TipDialog"));
    setWindowTitle(QStringLiteral("Tip of the Day"));

    auto *heading = new QLabel(QStringLiteral("<b>Did you know...</b>"), this);
    mTip->setObjectName(QStringLiteral("TipText"));
    mTip->setWordWrap(true);
    mTip->setMinimumSize(380, 110);
    mTip->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    mTip->setFrameShape(QFrame::StyledPanel);
    mTip->setMargin(8);

    mShowAtStart->setObjectName(QStringLiteral("ShowAtStartup"));
    // The box starts from the stored switch and writes each change back at once, so the choice
    // holds however the dialog is closed.
    mShowAtStart->setChecked(HelpMenuFunctions::TipsEnabled());
    connect(mShowAtStart, &QCheckBox::toggled, this, [](bool on) { HelpMenuFunctions::SetTipsEnabled(on); });

    auto *next = new QPushButton(QStringLiteral("&Next Tip"), this);
    next->setObjectName(QStringLiteral("NextTip"));
    connect(next, &QPushButton::clicked, this, &TipDialog::showNextTip);
    auto *close = new QPushButton(QStringLiteral("&Close"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mShowAtStart);
    buttons->addStretch(1);
    buttons->addWidget(next);
    buttons->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(mTip, 1);
    layout->addLayout(buttons);

    // Continue where the previous run stopped.
    const QSettings store(QSettings::UserScope, QStringLiteral("Tessaly"), QStringLiteral("Tessaly 2003"));
    // The stored value is the index of the next tip; showTip wraps it, so a value left from a
    // longer list still lands on a valid tip.
    showTip(store.value(QStringLiteral("Common/TipIndex_") + mSection, 0).toInt());
}

QStringList TipDialog::loadTips(const QString &fileName, const QString &section)
{
    QFile file(fileName);
    // A missing or unreadable file gives an empty list, and ShowTipOfTheDay then shows nothing.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList tips;
    QString current;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // A bare "[]" line gives an empty name, so the lines after it count for every section
            // again.
            current = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        // Section names match without regard to case.
        if (current.isEmpty() || current.compare(section, Qt::CaseInsensitive) == 0)
            tips << line;
    }
    return tips;
}

QString TipDialog::currentTip() const
{
    return mTip->text();
}

void TipDialog::showNextTip()
{
    showTip(mIndex + 1);
}

void TipDialog::showTip(int index)
{
    // With no tips the label stays empty and mIndex stays 0; this guard also keeps the modulo
    // below from dividing by zero.
    if (mTips.isEmpty())
        return;
    // Wraps in both directions: with 5 tips, index 5 becomes 0 and index -1 becomes 4.
    mIndex = ((index % mTips.size()) + mTips.size()) % mTips.size();
    mTip->setText(mTips.at(mIndex));
    // The next dialog starts with the tip after this one.
    QSettings store(QSettings::UserScope, QStringLiteral("Tessaly"), QStringLiteral("Tessaly 2003"));
    store.setValue(QStringLiteral("Common/TipIndex_") + mSection, (mIndex + 1) % mTips.size());
}
