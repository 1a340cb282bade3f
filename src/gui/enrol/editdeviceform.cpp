/*
 * Shows one device's stored fields, its SNMP access settings and a read-only grid of polled
 * details, and writes the user's edits back. OK and Apply Changes both go through apply, which
 * calls ApplyChanges. The address, community and access settings are stored on the device straight
 * away. Changed system name, contact and location are sent as SNMP sets, but only after a yes/no
 * question. The OIDs of the sets that went out are collected in mAwaitedSets, and each SetAnswered
 * signal removes one. When the list is empty, finishWriting re-enables the buttons, asks the
 * device to rediscover, and then closes the dialog or reports the refusals.
 */
#include "gui/enrol/editdeviceform.h"

#include "core/credentials/storedcredentials.h"
#include "core/devices/netdevices.h"
#include "core/settings/settings.h"
#include "gui/credentials/snmpaccessfields.h"

#include "core/common/commonfunctions.h"

#include "core/app/application.h"
#include "core/common/commonfunctions.h"
#include "core/common/ipfunctions.h"
#include "core/devices/netdevice.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

EditDeviceForm::EditDeviceForm(Application &application, QWidget *parent)
    : QDialog(parent)
    , mApplication(application)
    , mSysName(new QLineEdit(this))
    , mIP(new QLineEdit(this))
    , mCommunity(new QLineEdit(this))
    , mSysContact(new QLineEdit(this))
    , mSysLocation(new QLineEdit(this))
    , mAccess(new SnmpAccessFields(this))
    , mTable(new QTableWidget(this))
    , mOK(new QPushButton(QStringLiteral("OK"), this))
    , mCancel(new QPushButton(QStringLiteral("Cancel"), this))
    , mApply(new QPushButton(QStringLiteral("Apply Changes"), this))
    , mCopyMenu(new QMenu(this))
    , mProgress(new QLabel(this))
{
    setObjectName(QStringLiteral("EditDeviceForm"));
    // Closing deletes the dialog. Code that runs after an event loop (the yes/no question, the
    // refusal message) therefore checks a QPointer to itself before touching members.
    setAttribute(Qt::WA_DeleteOnClose);
    mSysName->setObjectName(QStringLiteral("SysName"));
    mIP->setObjectName(QStringLiteral("IP"));
    mCommunity->setObjectName(QStringLiteral("Community"));
    mSysContact->setObjectName(QStringLiteral("SysContact"));
    mSysLocation->setObjectName(QStringLiteral("SysLocation"));
    mTable->setObjectName(QStringLiteral("Table"));
    mOK->setObjectName(QStringLiteral("OK_Button"));
    mCancel->setObjectName(QStringLiteral("Cancel_Button"));
    mApply->setObjectName(QStringLiteral("ApplyChanges_Button"));
    mCopyMenu->setObjectName(QStringLiteral("CopyMenu"));

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("System Name"), mSysName);
    fields->addRow(QStringLiteral("IP Address"), mIP);
    fields->addRow(QStringLiteral("SNMP Community"), mCommunity);
    fields->addRow(QStringLiteral("System Contact"), mSysContact);
    fields->addRow(QStringLiteral("System Location"), mSysLocation);
    fields->addRow(mAccess);
    // The community box is only used without SNMPv3. Each edit of the access fields disables it
    // when they are switched to version 3 and enables it again otherwise.
    connect(mAccess, &SnmpAccessFields::Edited, this, [this] { mCommunity->setEnabled(!mAccess->isV3()); });

    mTable->setColumnCount(2);
    // The names keep their width; the values take the rest of the dialog as
    // it grows, and long values scroll rather than being cut.
    mTable->horizontalHeader()->setStretchLastSection(true);
    mTable->horizontalHeader()->hide();
    mTable->verticalHeader()->hide();
    // Row height is the font's line height plus 6 pixels. Eight of these rows set the table's
    // minimum height further down.
    mTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Only one rectangular block can be selected, because selectedText reads just the first
    // selected range.
    mTable->setSelectionMode(QAbstractItemView::ContiguousSelection);
    mTable->setWordWrap(false);
    mTable->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area the request position is in viewport coordinates, so it is mapped from the
    // viewport to place the menu under the cursor.
    connect(mTable, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { mCopyMenu->popup(mTable->viewport()->mapToGlobal(at)); });
    mCopyMenu->addAction(QStringLiteral("Copy &Selection"), this, &EditDeviceForm::CopySelection);
    mCopyMenu->addAction(QStringLiteral("Copy &All"), this, &EditDeviceForm::CopyAll);

    mProgress->setObjectName(QStringLiteral("Progress"));
    // The progress text stays hidden until ApplyChanges starts waiting for the answers to the
    // sets.
    mProgress->hide();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mProgress);
    buttons->addStretch(1);
    buttons->addWidget(mOK);
    buttons->addWidget(mCancel);
    buttons->addWidget(mApply);
    // OK is the default button, so Enter in any text box applies the changes and closes the
    // dialog.
    mOK->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(mTable, 1);
    layout->addLayout(buttons);

    // OK and Apply Changes differ only in closeAfter. Cancel closes without storing anything.
    connect(mOK, &QPushButton::clicked, this, [this] { apply(true); });
    connect(mApply, &QPushButton::clicked, this, [this] { apply(false); });
    connect(mCancel, &QPushButton::clicked, this, &QWidget::close);

    const QFontMetrics metrics(font());
    // The two runs of X are the widths rebuildGrid gives the name and value columns. The minimum
    // width adds both frame borders and 24 pixels to them.
    const int width = metrics.horizontalAdvance(QStringLiteral("XXXXXXXXXXXXXXXXXX"))
        + metrics.horizontalAdvance(QStringLiteral("XXXXXXXXXXXXXXXXXXXXXXX"));
    mTable->setMinimumWidth(width + 2 * mTable->frameWidth() + 24);
    mTable->setMinimumHeight(8 * mTable->verticalHeader()->defaultSectionSize());
    // The layout decides the starting width; the starting height is 480, with room for the grid.
    resize(sizeHint().width(), 480);
}

EditDeviceForm::~EditDeviceForm() = default;

void EditDeviceForm::ShowDetails(NetDevice *device)
{
    // The family pointers are cleared first, so only the one that matches this device is set. With
    // a null device the dialog keeps nothing and is not shown.
    mDevice = device;
    mCiscoRouter = nullptr;
    mWindowsServer = nullptr;
    if (!device)
        return;
    // Only these two device types get their Changed signal connected to rebuildGrid. Any other
    // device's grid is a snapshot until RefreshDetails runs again.
    if (device->DeviceType() == DEVICETYPE_CISCO_ROUTER)
        mCiscoRouter = device;
    else if (device->DeviceType() == DEVICETYPE_WINDOWS_SERVER)
        mWindowsServer = device;
    if (mCiscoRouter)
        connect(mCiscoRouter, &NetDevice::Changed, this, &EditDeviceForm::rebuildGrid);
    if (mWindowsServer)
        connect(mWindowsServer, &NetDevice::Changed, this, &EditDeviceForm::rebuildGrid);
    // A device removed from the collection takes its details window with it.
    connect(device, &QObject::destroyed, this, &QWidget::close);
    // Every set's verdict arrives here. onSetAnswered ignores any OID that is not in mAwaitedSets.
    connect(device, &NetDevice::SetAnswered, this, &EditDeviceForm::onSetAnswered);

    setWindowTitle(device->Name() + QStringLiteral(" details ..."));
    RefreshDetails();
    // The SNMPv3 credentials take room of their own: the grid keeps its share.
    resize(width(), std::max(height(), sizeHint().height()));
    // show rather than exec: the dialog is not modal, and ShowDetails returns at once.
    show();
}

void EditDeviceForm::RefreshDetails()
{
    if (!mDevice)
        return;
    mSysName->setText(mDevice->SysName());
    mIP->setText(mDevice->IP());
    mCommunity->setText(mDevice->Community());
    mSysContact->setText(mDevice->SysContact());
    mSysLocation->setText(mDevice->SysLocation());
    // The credential store is used only when it is a StoredCredentials. Otherwise the access
    // fields get no profile list, and no SNMPv3 profile is loaded.
    const auto *stored = qobject_cast<const StoredCredentials *>(mDevice->collection().credentials());
    mAccess->setProfiles(stored ? &stored->profiles() : nullptr);
    const SnmpAccess access = mDevice->Access();
    // effectiveVersion resolves the device's own version against the program's setting, so a
    // device that has no version of its own shows the program's. The full profile is looked up
    // only for an SNMPv3 device with a store.
    mAccess->setAccess(access.effectiveVersion(mApplication.Settings().SNMPVersion()), access.profile,
                       stored && access.isV3() ? stored->fullProfile(access.profile) : std::nullopt);
    rebuildGrid();
}

bool EditDeviceForm::applyAccess()
{
    // A non-empty problem text means the version and credentials do not fit together. The user is
    // told, focus moves to the fields, and the device is left unchanged.
    if (const QString problem = mAccess->problem(); !problem.isEmpty()) {
        mApplication.showMessage(UserInterface::Icon::Exclamation, problem);
        mAccess->setFocus();
        return false;
    }
    const SnmpAccess before = mDevice->Access();
    SnmpAccess after{mAccess->version(), mAccess->sharedProfile()};
    // A device that follows the program's version keeps doing so while the
    // version shown is left as it was.
    if (before.version.isEmpty() && after.version == before.effectiveVersion(mApplication.Settings().SNMPVersion()))
        after.version.clear();
    if (mAccess->usesOwnCredentials()) {
        auto *stored = qobject_cast<StoredCredentials *>(mDevice->collection().credentials());
        // Without a StoredCredentials store this returns before setAccess, so neither the device
        // nor any profile is changed.
        if (!stored) {
            mApplication.showMessage(UserInterface::Icon::Exclamation,
                                     QStringLiteral("SNMPv3 credentials cannot be kept: no credential store is "
                                                    "available."));
            return false;
        }
        const std::optional<CredentialProfile> current =
            before.isV3() ? stored->fullProfile(before.profile) : std::nullopt;
        // A device keeps the name of its own profile; a first one is named after its address.
        const bool hadOwn = before.isV3() && (current ? !current->shared : before.profile.startsWith(u"own:"));
        // A new profile is named after the address the device holds now. ApplyChanges calls this
        // before setIP, so an address edited in the same step is not yet in place.
        after.profile = hadOwn ? before.profile : CredentialProfiles::ownProfileName(mDevice->IP());
        const CredentialProfile own{after.profile, mAccess->ownSecurity(), false};
        // The profile is written only when it is new or differs from the stored one. Reapplying
        // unchanged credentials therefore writes nothing.
        if (!current || *current != own)
            stored->saveProfile(own);
    }
    mDevice->setAccess(after);
    return true;
}

QList<QPair<QString, QString>> EditDeviceForm::DetailRows(const NetDevice &device)
{
    QList<QPair<QString, QString>> rows;
    rows.append({QStringLiteral("Description"), device.SysDescription()});
    rows.append({QStringLiteral("Machine Type"), device.Vendor()});
    rows.append({QStringLiteral("Profile"), device.DeviceProfileName()});
    rows.append({QStringLiteral("Response Time"), device.ResponseTimeString()});
    rows.append({QStringLiteral("Current CPU Load"), FormatLoad(device.CurrentLoad())});
    const qint16 processors = device.Processors();
    rows.append({QStringLiteral("Processors"), QString::number(processors)});
    // Per-processor rows appear only for two or more processors, numbered from 1. With 4
    // processors, rows "Load on Processor #1" to "#4" follow the count; with 1 or 0 there is only
    // the count row.
    if (processors > 1) {
        for (qint16 n = 1; n <= processors; ++n) {
            qint16 processor = n;
            rows.append({QStringLiteral("Load on Processor #") + QString::number(n),
                         FormatLoad(device.ProcessorLoad(processor))});
        }
    }
    rows.append({QStringLiteral("Last ReBoot"), FormatShortDateTime(device.LastBoot())});
    rows.append({QStringLiteral("Last Error"), device.LastError()});
    rows.append({QStringLiteral("Next Poll"), FormatShortDateTime(device.NextPoll())});
    rows.append({QStringLiteral("System OID"), device.SysObjectID()});
    return rows;
}

void EditDeviceForm::rebuildGrid()
{
    // Items and rows are dropped before every rebuild, and the two column widths are set again to
    // the same runs of X as the constructor's minimum width. Without a device the grid stays
    // empty.
    mTable->clearContents();
    mTable->setRowCount(0);
    mTable->setColumnCount(2);
    const QFontMetrics metrics(font());
    mTable->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("XXXXXXXXXXXXXXXXXX")));
    mTable->setColumnWidth(1, metrics.horizontalAdvance(QStringLiteral("XXXXXXXXXXXXXXXXXXXXXXX")));
    if (!mDevice)
        return;
    const auto rows = DetailRows(*mDevice);
    for (const auto &[name, value] : rows) {
        // The table grows by one row per entry, so row numbers follow the order DetailRows gives.
        const int row = mTable->rowCount();
        mTable->setRowCount(row + 1);
        mTable->setItem(row, 0, new QTableWidgetItem(name));
        auto *valueItem = new QTableWidgetItem(value);
        valueItem->setToolTip(value); // long descriptions do not fit the column
        mTable->setItem(row, 1, valueItem);
    }
}

QString EditDeviceForm::ConfirmationText()
{
    // The parts are joined with CRLF line breaks, and a blank line comes before the question.
    return QStringLiteral("Changes to \"System Name\", \"System Contact\", and \"System Location\" are written to "
                          "the Network Device.")
        + QStringLiteral("\r\n") + QStringLiteral("You MUST be using a SNMP Read/Write Community string to make these changes.")
        + QStringLiteral("\r\n\r\n") + QStringLiteral("Are you sure you want to change the Network Device ?");
}

bool EditDeviceForm::ApplyChanges()
{
    // With no device there is nothing to store, and true lets OK close the dialog.
    if (!mDevice)
        return true;
    const QString sysName = mSysName->text();
    const QString contact = mSysContact->text();
    const QString location = mSysLocation->text();
    // The edited texts are compared with the device's values before anything is stored. This
    // decides whether SNMP sets and the question are needed at all.
    const bool systemChanged = sysName != mDevice->SysName() || contact != mDevice->SysContact()
        || location != mDevice->SysLocation();

    // The address must be a dotted address before it is kept: the device is
    // polled at it and the tools are started with it.
    const QString ip = mIP->text().trimmed();
    // The trimmed text is checked, but the message quotes the text as typed. The check comes
    // before applyAccess, so a bad address leaves the access settings unchanged too.
    if (!IsValidIPAddress(ip)) {
        mApplication.showMessage(UserInterface::Icon::Exclamation, mIP->text() + QStringLiteral(" is not a valid IP address."));
        mIP->setFocus();
        return false;
    }
    // A failure here returns before setIP and setCommunity, so nothing at all is stored.
    if (!applyAccess())
        return false;
    // Address and community are stored without confirmation, and before the question about the
    // system texts.
    mDevice->setIP(ip);
    mDevice->setCommunity(mCommunity->text());

    if (systemChanged) {
        UserInterface *ui = mApplication.userInterface();
        // The question runs an event loop: the device may be removed meanwhile,
        // and this dialog closes (and is deleted) with it.
        const QPointer<EditDeviceForm> self(this);
        // Without a user interface the answer counts as no. The address, community and access stay
        // stored, but the system texts are not sent and no rediscovery starts.
        const bool yes = ui && ui->AskYesNo(ConfirmationText(), Application::Name());
        // The question runs an event loop, so the dialog or the device may be gone after it. In
        // that case this returns at once without touching either.
        if (!self || !mDevice || !yes)
            return false;
        // Refusals left from an earlier write are dropped, so the next message lists only this
        // attempt's refusals.
        mRefusals.clear();
        mDevice->SetSysName(sysName);
        mDevice->SetContact(contact);
        mDevice->SetLocation(location);
        // Wait for the agent's verdict on each set that went out; the
        // rediscovery runs once they are in, so it reads what the device kept.
        mAwaitedSets.clear();
        for (const QString &oid : {NetDevice::SysNameOID(), NetDevice::SysContactOID(), NetDevice::SysLocationOID()}) {
            // An OID that the device does not report as awaiting an answer is not waited for.
            if (mDevice->AwaitsSet(oid))
                mAwaitedSets << oid;
        }
        // While answers are pending, OK and Apply are disabled so no second write can start. The
        // result is false, and finishWriting later rediscovers and closes or reports. If no answer
        // is pending, execution falls through to the rediscovery below.
        if (isWriting()) {
            mProgress->setText(QStringLiteral("Writing to the device ..."));
            mProgress->show();
            mOK->setEnabled(false);
            mApply->setEnabled(false);
            return false;
        }
    }
    mDevice->ReDiscover();
    return true;
}

void EditDeviceForm::apply(bool closeAfter)
{
    // Ignored while sets are still unanswered; the buttons are disabled then as well.
    if (isWriting())
        return;
    // Kept for finishWriting, which decides about closing once the last answer is in.
    mCloseWhenWritten = closeAfter;
    // The dialog closes only when OK was used and ApplyChanges says it may close now.
    if (ApplyChanges() && closeAfter)
        close();
}

void EditDeviceForm::onSetAnswered(const QString &oid, bool accepted, const QString &status)
{
    // removeOne fails for an OID that was never awaited or was already answered, so stray or
    // repeated answers are ignored.
    if (!mAwaitedSets.removeOne(oid))
        return;
    if (!accepted && mDevice)
        mRefusals << mDevice->SetRefusalText(oid, status);
    // The last awaited answer finishes the write.
    if (!isWriting())
        finishWriting();
}

void EditDeviceForm::finishWriting()
{
    // The buttons come back even when the device is gone, so the dialog can still be closed.
    mProgress->hide();
    mOK->setEnabled(true);
    mApply->setEnabled(true);
    if (!mDevice)
        return;
    // Rediscovery runs only after every answer is in, so it reads the values the device kept.
    mDevice->ReDiscover();
    if (mRefusals.isEmpty()) {
        if (mCloseWhenWritten)
            close();
        return;
    }
    // Refused: say so, and keep the dialog open with the user's texts so the
    // change can be retried with a read-write community.
    const QPointer<EditDeviceForm> self(this);
    mApplication.showMessage(UserInterface::Icon::Exclamation,
                             mRefusals.join(QStringLiteral("\r\n"))
                                 + QStringLiteral("\r\n\r\nThe refused values were not written. These changes need a "
                                                  "read-write SNMP community string."));
    if (self)
        mRefusals.clear();
}

QString EditDeviceForm::selectedText() const
{
    const auto ranges = mTable->selectedRanges();
    // Nothing selected gives an empty string.
    if (ranges.isEmpty())
        return {};
    // Only the first selected range is read. Missing items give empty cells, so every line has the
    // same number of tabs. Example: two rows by two columns gives "a\tb\rc\td".
    const QTableWidgetSelectionRange range = ranges.first();
    QStringList lines;
    for (int row = range.topRow(); row <= range.bottomRow(); ++row) {
        QStringList cells;
        for (int column = range.leftColumn(); column <= range.rightColumn(); ++column) {
            const QTableWidgetItem *item = mTable->item(row, column);
            cells << (item ? item->text() : QString());
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\r'));
}

void EditDeviceForm::CopySelection()
{
    QString text = selectedText();
    // Each row separator becomes CRLF for the clipboard.
    text.replace(QLatin1Char('\r'), QStringLiteral("\r\n"));
    QGuiApplication::clipboard()->setText(text);
}

void EditDeviceForm::CopyAll()
{
    if (!mDevice)
        return;
    // Every row in both columns is selected so that selectedText returns the whole grid. The
    // selection stays visible afterwards.
    mTable->clearSelection();
    if (mTable->rowCount() > 0)
        mTable->setRangeSelected(QTableWidgetSelectionRange(0, 0, mTable->rowCount() - 1, 1), true);
    QString text;
    // The header lines use the device's stored values, not the edit boxes, so unsaved edits are
    // not copied.
    const QList<QPair<QString, QString>> header = {
        {QStringLiteral("System Name"), mDevice->SysName()},
        {QStringLiteral("IP Address"), mDevice->IP()},
        {QStringLiteral("SNMP Community"), mDevice->Community()},
        {QStringLiteral("System Contact"), mDevice->SysContact()},
        {QStringLiteral("System Location"), mDevice->SysLocation()},
    };
    // Each header line ends with CRLF, so the grid follows on its own line. The grid's last line
    // has no trailing break.
    for (const auto &[name, value] : header)
        text += name + QLatin1Char('\t') + value + QStringLiteral("\r\n");
    QString grid = selectedText();
    grid.replace(QLatin1Char('\r'), QStringLiteral("\r\n"));
    QGuiApplication::clipboard()->setText(text + grid);
}
