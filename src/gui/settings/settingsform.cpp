/*
 * Builds the modal settings dialog and moves values between it and Settings. The constructor
 * creates every control at once: an SNMP polling tab of sliders, a port spin box and a version
 * combo, a column chooser of two lists, and an archive tab of two sliders. It then loads the
 * stored values. LoadFromSettings fills the controls again each time ShowModal runs, so a form
 * that is reused starts from the stored state. acceptSettings writes the values back only when OK
 * is pressed, and Cancel writes nothing. Column items carry their numeric id in Qt::UserRole, and
 * the order of the displayed list becomes the comma-separated Columns setting. The retention
 * slider pairs with mStoredRetention and mRetentionPosition so that a stored value outside the
 * slider's range is kept.
 */
#include "gui/settings/settingsform.h"

#include "gui/credentials/credentialprofilespage.h"

#include "core/settings/settings.h"
#include "core/app/userinterface.h"
#include "gui/common/gridcolumns.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QComboBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// One slider with its caption and a value text that follows every change.
QSlider *addSlider(QGridLayout *grid, int row, const QString &objectName, const QString &caption, int minimum,
                   int maximum, int singleStep, int pageStep, const std::function<QString(int)> &valueText,
                   QLabel **valueLabel = nullptr)
{
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(objectName);
    slider->setRange(minimum, maximum);
    slider->setSingleStep(singleStep);
    slider->setPageStep(pageStep);
    slider->setTickPosition(QSlider::TicksBelow);
    // About ten ticks across the range. For 30..7200 the interval is 7170 / 10 = 717. For 1..5 the
    // division gives 0, and std::max raises it to 1.
    slider->setTickInterval(std::max(1, (maximum - minimum) / 10));
    auto *value = new QLabel;
    // The label's name takes the part before the first underscore. For example,
    // "PollInterval_Slider" gives "PollInterval_Label".
    value->setObjectName(objectName.section(QLatin1Char('_'), 0, 0) + QStringLiteral("_Label"));
    // Reserves the width of the longest value text, so the label keeps at least that width while
    // its text length changes.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("0000 milliseconds")));
    QObject::connect(slider, &QSlider::valueChanged, value,
                     [value, valueText](int v) { value->setText(valueText(v)); });
    // valueChanged fires only on a change, so the first text is set here by hand.
    value->setText(valueText(slider->value()));
    if (valueLabel)
        *valueLabel = value;
    // The sentence form uses two grid rows per logical row: row 0 takes grid rows 0 and 1, and row
    // 1 takes rows 2 and 3. The caption form uses `row` directly in three columns.
    if (caption.isEmpty()) {
        // A slider whose value text is a sentence: the sentence above, the slider below.
        grid->addWidget(value, row * 2, 0);
        grid->addWidget(slider, row * 2 + 1, 0);
        return slider;
    }
    grid->addWidget(new QLabel(caption), row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(value, row, 2);
    return slider;
}

// The display text comes from Settings::ColumnName. The lists compare and save items by the id in
// Qt::UserRole, never by their text.
QListWidgetItem *columnItem(qint16 id)
{
    auto *item = new QListWidgetItem(Settings::ColumnName(id));
    item->setData(Qt::UserRole, int(id));
    return item;
}

} // namespace

// Every control must exist before LoadFromSettings runs at the end. That includes
// mStatRetentionLabel, which the addSlider call for retention fills in.
SettingsForm::SettingsForm(Settings &settings, UserInterface *messages, QWidget *parent)
    : QDialog(parent)
    , mSettings(settings)
    , mMessages(messages)
{
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QStringLiteral("CPU Load Settings"));
    setModal(true);

    mTabs = new QTabWidget;
    mTabs->setObjectName(QStringLiteral("Tabs"));

    // SNMP polling.
    auto *polling = new QWidget;
    auto *pollingLayout = new QVBoxLayout(polling);
    pollingLayout->addWidget(new QLabel(QStringLiteral("These settings apply to all devices being monitored by Mirelant")));
    auto *pollingGrid = new QGridLayout;
    // The poll interval runs from 30 to 7200 seconds, with arrow steps of 5 and page steps of 30.
    mPollInterval = addSlider(pollingGrid, 0, QStringLiteral("PollInterval_Slider"),
                              QStringLiteral("CPU Load Poll Interval"), 30, 7200, 5, 30,
                              [](int v) -> QString { return QString::number(v) + QStringLiteral(" seconds"); });
    mSNMPTimeout = addSlider(pollingGrid, 1, QStringLiteral("SNMPTimeout_Slider"), QStringLiteral("SNMP Timeout"), 100,
                             5000, 100, 100,
                             [](int v) -> QString { return QString::number(v) + QStringLiteral(" milliseconds"); });
    mSNMPRetries = addSlider(pollingGrid, 2, QStringLiteral("SNMPRetries_Slider"), QStringLiteral("SNMP Retries"), 1,
                             5, 1, 1, [](int v) -> QString { return QString::number(v) + QStringLiteral(" retries"); });
    mSNMPRetries->setTickInterval(1);
    // Where and how the agents are asked: UDP port and protocol version.
    mSNMPPort = new QSpinBox;
    mSNMPPort->setObjectName(QStringLiteral("SNMPPort_Spin"));
    // Covers every nonzero UDP port number.
    mSNMPPort->setRange(1, 65535);
    auto *portLabel = new QLabel(QStringLiteral("SNMP &Port"));
    portLabel->setBuddy(mSNMPPort);
    pollingGrid->addWidget(portLabel, 3, 0);
    pollingGrid->addWidget(mSNMPPort, 3, 1, Qt::AlignLeft);
    mSNMPVersion = new QComboBox;
    mSNMPVersion->setObjectName(QStringLiteral("SNMPVersion_Combo"));
    // The text and the data are the same string. LoadFromSettings looks the stored version up by
    // data, and acceptSettings reads currentData.
    mSNMPVersion->addItem(QStringLiteral("1"), QStringLiteral("1"));
    mSNMPVersion->addItem(QStringLiteral("2c"), QStringLiteral("2c"));
    auto *versionLabel = new QLabel(QStringLiteral("SNMP &Version"));
    versionLabel->setBuddy(mSNMPVersion);
    pollingGrid->addWidget(versionLabel, 4, 0);
    pollingGrid->addWidget(mSNMPVersion, 4, 1, Qt::AlignLeft);
    // Only the middle column stretches, so the sliders take the spare width and the captions and
    // value labels keep their size.
    pollingGrid->setColumnStretch(1, 1);
    pollingLayout->addLayout(pollingGrid);
    pollingLayout->addStretch();
    mTabs->addTab(polling, QStringLiteral("SNMP Polling"));

    // Display columns.
    auto *columns = new QWidget;
    auto *columnsGrid = new QGridLayout(columns);
    columnsGrid->addWidget(new QLabel(QStringLiteral("All Columns ...")), 0, 0);
    columnsGrid->addWidget(new QLabel(QStringLiteral("Displayed Columns ...")), 0, 2);
    mColumnList = new QListWidget;
    mColumnList->setObjectName(QStringLiteral("ColumnList"));
    mDisplayList = new QListWidget;
    mDisplayList->setObjectName(QStringLiteral("DisplayList"));
    columnsGrid->addWidget(mColumnList, 1, 0);
    columnsGrid->addWidget(mDisplayList, 1, 2);
    auto *middle = new QVBoxLayout;
    auto *addButton = new QPushButton(QStringLiteral("-->"));
    addButton->setObjectName(QStringLiteral("Add_Button"));
    auto *removeButton = new QPushButton(QStringLiteral("<--"));
    removeButton->setObjectName(QStringLiteral("Remove_Button"));
    middle->addStretch();
    middle->addWidget(addButton);
    middle->addWidget(removeButton);
    middle->addStretch();
    columnsGrid->addLayout(middle, 1, 1);
    auto *moves = new QVBoxLayout;
    mUpButton = new QPushButton;
    mUpButton->setObjectName(QStringLiteral("Up_Button"));
    mUpButton->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    mUpButton->setToolTip(QStringLiteral("Move up"));
    mDownButton = new QPushButton;
    mDownButton->setObjectName(QStringLiteral("Down_Button"));
    mDownButton->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    mDownButton->setToolTip(QStringLiteral("Move down"));
    moves->addStretch();
    moves->addWidget(mUpButton);
    moves->addWidget(mDownButton);
    moves->addStretch();
    columnsGrid->addLayout(moves, 1, 3);
    mTabs->addTab(columns, QStringLiteral("Display Columns"));

    // Database archive.
    auto *archive = new QWidget;
    auto *archiveLayout = new QVBoxLayout(archive);
    auto *heading = new QLabel(QStringLiteral("Statistics Retention"));
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    archiveLayout->addWidget(heading);
    auto *note = new QLabel(QStringLiteral(
        "Mirelant can retain historical statistics for a very long time. The longer you retain historical "
        "statistics, the larger the database will become."));
    note->setWordWrap(true);
    archiveLayout->addWidget(note);
    auto *archiveGrid = new QGridLayout;
    // The interval runs from 1 to 30 minutes, and one page step spans the whole range.
    mStatSyncInterval = addSlider(archiveGrid, 0, QStringLiteral("StatSyncInterval_Slider"), QString(), 1, 30, 5, 30,
                                  [](int v) -> QString {
                                      return QStringLiteral("Log Current CPU Load to Database every ")
                                          + QString::number(v) + QStringLiteral(" minutes");
                                  });
    // The value text goes through retentionDays. The first call happens inside addSlider, while
    // mRetentionPosition is still -1, so that text shows the raw position. The label pointer is
    // kept so LoadFromSettings can write the text itself.
    mStatRetention = addSlider(
        archiveGrid, 1, QStringLiteral("StatRetention_Slider"), QString(), 1, 1500, 5, 30,
        [this](int v) -> QString {
            return QStringLiteral("Retain statistics for ") + QString::number(retentionDays(v))
                + QStringLiteral(" days");
        },
        &mStatRetentionLabel);
    archiveGrid->setColumnStretch(0, 1);
    archiveLayout->addLayout(archiveGrid);
    archiveLayout->addStretch();
    mTabs->addTab(archive, QStringLiteral(" Database Archive"));

    auto *buttons = new QDialogButtonBox;
    auto *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OK_Button"));
    // Makes Enter in the dialog press OK.
    ok->setDefault(true);
    auto *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Cancel_Button"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mTabs);
    layout->addWidget(buttons);

    connect(addButton, &QPushButton::clicked, this, &SettingsForm::addColumn);
    connect(removeButton, &QPushButton::clicked, this, &SettingsForm::removeColumn);
    connect(mUpButton, &QPushButton::clicked, this, [this] { moveColumn(-1); });
    connect(mDownButton, &QPushButton::clicked, this, [this] { moveColumn(1); });
    // OK writes through acceptSettings, which calls accept only after every value is stored.
    connect(ok, &QPushButton::clicked, this, &SettingsForm::acceptSettings);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    LoadFromSettings();
}

SettingsForm::~SettingsForm() = default;

void SettingsForm::setCredentials(StoredCredentials &credentials, const NetDevices *devices)
{
    // A second call does nothing, so the credentials tab is added at most once, after the three
    // fixed tabs.
    if (mCredentialsPage)
        return;
    mCredentialsPage = new CredentialProfilesPage(credentials, devices, mMessages);
    mTabs->addTab(mCredentialsPage, QStringLiteral("SNMPv3 Credentials"));
}

// Also brings back the first tab.
void SettingsForm::LoadFromSettings()
{
    mTabs->setCurrentIndex(0);
    mPollInterval->setValue(mSettings.PollInterval());
    mSNMPTimeout->setValue(mSettings.SNMPTimeout());
    mSNMPRetries->setValue(mSettings.SNMPRetries());
    mSNMPPort->setValue(mSettings.SNMPPort());
    // A version not among the items gives findData -1, and setCurrentIndex(-1) leaves no item
    // selected.
    mSNMPVersion->setCurrentIndex(mSNMPVersion->findData(mSettings.SNMPVersion()));
    // The slider ends below the longest retention the settings accept: a
    // stored value beyond it stays as it is until the user moves the slider.
    mStoredRetention = mSettings.StatRetention();
    // Example: a stored 2000 puts the slider at 1500 but keeps 2000 as the meaning of that
    // position. Moving to 1495 means 1495 days, and moving back to 1500 means 2000 again. A stored
    // 0 clamps to position 1.
    mRetentionPosition = std::clamp(int(mStoredRetention), mStatRetention->minimum(), mStatRetention->maximum());
    mStatRetention->setValue(mRetentionPosition);
    // setValue emits valueChanged only when the position changes, so the label is written directly
    // with the stored figure.
    mStatRetentionLabel->setText(QStringLiteral("Retain statistics for ") + QString::number(mStoredRetention)
                                 + QStringLiteral(" days"));
    mStatSyncInterval->setValue(mSettings.StatSyncInterval());

    // The columns the grid's column menu offers, less the bar graph.
    mColumnList->clear();
    for (const int id : GridColumns::settingsColumnIds())
        mColumnList->addItem(columnItem(qint16(id)));

    mDisplayList->clear();
    // Example: "3, 7,,12" skips the empty part and trims each entry, giving ids 3, 7 and 12. Text
    // that is not a number converts to id 0.
    const QStringList ids = mSettings.Columns().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &id : ids)
        mDisplayList->addItem(columnItem(qint16(id.trimmed().toInt())));
    updateMoveButtons();
}

// The dialog may be reused, so loading first drops edits left from an earlier showing that was
// cancelled.
int SettingsForm::ShowModal()
{
    LoadFromSettings();
    return exec();
}

void SettingsForm::showMessage(int icon, const QString &text)
{
    if (mMessages) {
        mMessages->ShowMessage(UserInterface::Icon(icon), text, windowTitle());
        return;
    }
    // Without a UserInterface, None maps to no icon and every other icon maps to a warning.
    QMessageBox box(icon == int(UserInterface::Icon::None) ? QMessageBox::NoIcon : QMessageBox::Warning,
                    windowTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

void SettingsForm::addColumn()
{
    QListWidgetItem *selected = mColumnList->currentItem();
    // A list can have a current item that is not selected, so both checks are needed before
    // acting.
    if (!selected || !selected->isSelected()) {
        showMessage(int(UserInterface::Icon::Exclamation), QStringLiteral("You must select a column first."));
        mColumnList->setFocus();
        return;
    }
    const int id = selected->data(Qt::UserRole).toInt();
    // Refuses a second copy of the same id. A new column is appended at the end of the displayed
    // list.
    for (int i = 0; i < mDisplayList->count(); ++i) {
        if (mDisplayList->item(i)->data(Qt::UserRole).toInt() == id) {
            showMessage(int(UserInterface::Icon::Exclamation),
                        selected->text() + QStringLiteral(" is already in the \"Displayed Columns\" list."));
            return;
        }
    }
    mDisplayList->addItem(columnItem(qint16(id)));
    updateMoveButtons();
}

void SettingsForm::removeColumn()
{
    QListWidgetItem *selected = mDisplayList->currentItem();
    if (!selected || !selected->isSelected()) {
        showMessage(int(UserInterface::Icon::Exclamation), QStringLiteral("Yout must select a column first."));
        mDisplayList->setFocus();
        return;
    }
    // takeItem only detaches the item, so it is deleted here.
    delete mDisplayList->takeItem(mDisplayList->row(selected));
    updateMoveButtons();
}

void SettingsForm::moveColumn(int step)
{
    // A step of -1 moves the item up and +1 moves it down.
    QListWidgetItem *selected = mDisplayList->currentItem();
    if (!selected || !selected->isSelected()) {
        showMessage(int(UserInterface::Icon::None), QStringLiteral("You must select a field first"));
        return;
    }
    const int row = mDisplayList->row(selected);
    const int target = row + step;
    // Moving past either end is ignored without a message. For example, step -1 on row 0 gives
    // target -1.
    if (target < 0 || target >= mDisplayList->count())
        return;
    QListWidgetItem *item = mDisplayList->takeItem(row);
    mDisplayList->insertItem(target, item);
    // Keeps the moved item current, so repeated clicks go on moving the same item.
    mDisplayList->setCurrentItem(item);
    updateMoveButtons();
}

int SettingsForm::retentionDays(int position) const
{
    return position == mRetentionPosition ? mStoredRetention : position;
}

void SettingsForm::updateMoveButtons()
{
    // The buttons depend only on the count, not on the selection or the position of the item.
    const bool movable = mDisplayList->count() >= 2;
    mUpButton->setEnabled(movable);
    mDownButton->setEnabled(movable);
}

void SettingsForm::acceptSettings()
{
    mSettings.setSNMPTimeout(mSNMPTimeout->value());
    mSettings.setSNMPRetries(qint16(mSNMPRetries->value()));
    // Port and version are written only when they changed: every write makes
    // the monitor re-address its requests.
    if (mSNMPPort->value() != mSettings.SNMPPort())
        mSettings.setSNMPPort(mSNMPPort->value());
    if (const QString version = mSNMPVersion->currentData().toString(); version != mSettings.SNMPVersion())
        mSettings.setSNMPVersion(version);
    mSettings.setPollInterval(qint16(mPollInterval->value()));
    mSettings.setStatSyncInterval(qint16(mStatSyncInterval->value()));
    // The value goes through retentionDays, so an untouched slider writes back the stored figure
    // rather than the clamped position.
    mSettings.setStatRetention(qint16(retentionDays(mStatRetention->value())));

    QStringList ids;
    // Ids are joined in display order, for example "3,7,12". An empty list stores an empty string.
    for (int i = 0; i < mDisplayList->count(); ++i)
        ids << QString::number(mDisplayList->item(i)->data(Qt::UserRole).toInt());
    mSettings.setColumns(ids.join(QLatin1Char(',')));
    accept();
}
