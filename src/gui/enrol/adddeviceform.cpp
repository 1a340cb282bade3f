#include "gui/enrol/adddeviceform.h"

#include "core/app/application.h"
#include "core/settings/settings.h"
#include "gui/enrol/autocompletecombo.h"
#include "gui/output/overridecursor.h"
#include "core/common/ipfunctions.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"

#include <QApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>

const AddDeviceForm::Probe AddDeviceForm::Probes[8] = {
    {"CiscoRouter", "1.3.6.1.4.1.9.2.1.58.0", false},
    {"CiscoRouter", "1.3.6.1.4.1.9.9.109.1.1.1.1.5.", true},
    {"CiscoRouter", "1.3.6.1.4.1.9.9.109.1.1.1.1.8", true},
    {"WindowsServer", "1.3.6.1.2.1.25.3.3.1.2.", true},
    {"NetSNMPAgent", "1.3.6.1.4.1.2021.11.11.0", false},
    {"Foundry", "1.3.6.1.4.1.1991.1.1.2.1.52.0", false},
    {"RapidCity", "1.3.6.1.4.1.2272.1.1.20.0", false},
    {"Extreme", "1.3.6.1.4.1.1916.1.1.1.28.0", false},
};

AddDeviceForm::AddDeviceForm(Application &application, QWidget *parent)
    : QDialog(parent)
    , mApplication(application)
    , mTarget(new QLineEdit(this))
    , mCommunity(new AutoCompleteCombo(this))
    , mMessage(new QLabel(QStringLiteral("Determining Device Type"), this))
    , mOK(new QPushButton(QStringLiteral("OK"), this))
    , mCancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("AddDeviceForm"));
    setWindowTitle(QStringLiteral("Add Network Device"));
    setModal(true);

    auto *label1 = new QLabel(QStringLiteral("IP Address or Hostname"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setBuddy(mTarget);
    mTarget->setObjectName(QStringLiteral("Target"));
    auto *label2 = new QLabel(QStringLiteral("SNMP Community String"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setBuddy(mCommunity);
    mCommunity->setObjectName(QStringLiteral("Community"));
    mOK->setObjectName(QStringLiteral("OK_Button"));
    mOK->setDefault(true);
    mCancel->setObjectName(QStringLiteral("Cancel_Button"));

    auto *fields = new QGridLayout;
    fields->addWidget(label1, 0, 0);
    fields->addWidget(mTarget, 0, 1);
    fields->addWidget(label2, 1, 0);
    fields->addWidget(mCommunity, 1, 1);
    fields->setColumnStretch(1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(mOK);
    buttons->addWidget(mCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addStretch(1);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    // The progress panel covers the whole dialog while it is shown.
    mMessage->setObjectName(QStringLiteral("Message"));
    mMessage->setFrameShape(QFrame::Panel);
    mMessage->setFrameShadow(QFrame::Raised);
    mMessage->setAlignment(Qt::AlignCenter);
    mMessage->setWordWrap(true);
    mMessage->setAutoFillBackground(true);
    mMessage->hide();

    connect(mOK, &QPushButton::clicked, this, [this] { OK_Button_Click(); });
    connect(mCancel, &QPushButton::clicked, this, &AddDeviceForm::reject);
    connect(&mSNMP, &SnmpControl::Reply, this, &AddDeviceForm::SNMP_Reply);

    prepare();
}

AddDeviceForm::~AddDeviceForm()
{
    mSNMP.CancelAll();
    mICMP.CancelAll();
}

void AddDeviceForm::prepare()
{
    // Opens empty, like a freshly loaded dialog.
    mTarget->clear();
    mCommunity->setEditText(QString());
    mTarget->setFocus();
    mCommunity->setStore(Application::Name(), QStringLiteral("Community"));
    mCommunity->Load();
    for (NetDevice *device : mApplication.NetDevices())
        mCommunity->AddItem(device->Community(), false);

    const class Settings &settings = mApplication.Settings();
    mSNMP.setTimeout(settings.SNMPTimeout());
    mSNMP.setRetries(settings.SNMPRetries());
    mSNMP.setPort(settings.SNMPPort());
    mSNMP.setSnmpVersion(settings.SNMPVersion() == QLatin1String("1") ? SnmpControl::Version::V1
                                                                      : SnmpControl::Version::V2c);
    mSNMP.setAsync(false);
    mICMP.setAsync(false);
    mCancelled = false;
}

void AddDeviceForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    mMessage->setGeometry(0, 0, width(), height());
}

void AddDeviceForm::reject()
{
    // Cancel during the wait for the probes ends the wait; nothing is added.
    mCancelled = true;
    QDialog::reject();
}

bool AddDeviceForm::failure(const QString &text, QWidget *focus)
{
    mMessage->hide();
    QApplication::restoreOverrideCursor();
    mApplication.showMessage(UserInterface::Icon::Exclamation, text, Application::Name());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    focus->setFocus();
    return false;
}

void AddDeviceForm::showProgress(const QString &text)
{
    mMessage->setText(text);
    mMessage->setGeometry(0, 0, width(), height());
    mMessage->raise();
    mMessage->show();
    mMessage->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool AddDeviceForm::OK_Button_Click()
{
    if (mRunning)
        return false;
    mRunning = true;
    mCancelled = false;
    const OverrideCursor waitCursor(Qt::WaitCursor); // the normal pointer comes back however OK ends
    const auto done = qScopeGuard([this] {
        mRunning = false;
        mMessage->hide();
    });

    const QString target = mTarget->text().trimmed();
    const QString community = mCommunity->currentText().trimmed();
    if (target.isEmpty())
        return failure(QStringLiteral("You must enter a Hostname or IP Address"), mTarget);
    if (community.isEmpty())
        return failure(QStringLiteral("You must enter an SNMP Community String"), mCommunity);

    if (!IsValidIPAddress(target)) {
        showProgress(QStringLiteral("Looking up IP address for ") + target + QStringLiteral(" ..."));
        const QString address = mICMP.ResolveAddress(target);
        if (!IsValidIPAddress(address))
            return failure(QStringLiteral("Cannot lookup IP address of ") + target, mTarget);
        mTargetIP = address;
        mTargetDisplayName = target + QStringLiteral(" (") + address + QStringLiteral(")");
    } else {
        mTargetIP = target;
        mTargetDisplayName = target;
    }

    for (const NetDevice *device : mApplication.NetDevices()) {
        if (device->IP() == mTargetIP)
            return failure(target + QStringLiteral(" is already being monitored."), mTarget);
    }

    mICMP.setAsync(false);
    mICMP.Ping(mTargetIP);
    if (mICMP.LostCount() > 0)
        return failure(mTargetDisplayName + QStringLiteral(" does not respond to PINGs"), mTarget);
    if (mCancelled)
        return false;

    showProgress(QStringLiteral("Determining type of device ..."));
    mSNMP.setAsync(false);
    mSNMP.setCommunity(community);
    mSNMP.setRequestTag(QString());
    mSNMP.setValue(QString());
    mSNMP.setOID(QStringLiteral("1.3.6.1.2.1.1.2.0"));
    mSNMP.Get(mTargetIP);
    if (mSNMP.Value().isEmpty())
        return failure(mTargetDisplayName + QStringLiteral(" does not respond to SNMP queries using ") + community,
                       mCommunity);
    if (mCancelled)
        return false;

    detectFamily();
    if (mCancelled)
        return false;

    if (mDetectedType != 0) {
        if (!mApplication.NetDevices().Add(mTargetIP, community, mDetectedType)) {
            // Without a statistics database the device has nowhere to be kept.
            return failure(mTargetDisplayName
                               + QStringLiteral(" could not be added: the statistics database is not open or "
                                                "refused the new device."),
                           mTarget);
        }
        mCommunity->AddItem(community);
        mCommunity->Save();
        accept();
        return true;
    }

    return failure(mTargetDisplayName + QStringLiteral(" is not supported.") + QStringLiteral("\r\n")
                       + QStringLiteral("This version of Mirelant supports Windows, Unix (Net-SNMP), Foundry, "
                                        "Extreme, and Cisco routers and switches.")
                       + QStringLiteral("\r\n"),
                   mTarget);
}

void AddDeviceForm::detectFamily()
{
    mDetectedType = 0;
    mSNMP.setAsync(true);
    const QString community = mCommunity->currentText().trimmed();
    for (const Probe &probe : Probes) {
        mSNMP.setRequestTag(QLatin1String(probe.tag));
        mSNMP.setOID(QLatin1String(probe.oid));
        mSNMP.setCommunity(community);
        if (probe.next)
            mSNMP.GetNext(mTargetIP);
        else
            mSNMP.Get(mTargetIP);
    }
    waitForProbes();
    // Probes still out (the wait was cancelled or ran out) are forgotten, so a
    // late answer cannot count for the next device the dialog enrols.
    mSNMP.CancelAll();
    mSNMP.setAsync(false);
}

void AddDeviceForm::waitForProbes()
{
    QCoreApplication::processEvents();
    if (mSNMP.PendingRequests() < 1 || mCancelled)
        return;

    // A local event loop instead of sleeping: it ends when the last probe is
    // answered or timed out, on Cancel, or at the latest when the control's own
    // time-out and retries have run out for every probe (plus a margin).
    QEventLoop loop;
    QTimer check;
    check.setInterval(20);
    connect(&check, &QTimer::timeout, &loop, [this, &loop] {
        if (mSNMP.PendingRequests() < 1 || mCancelled)
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &QDialog::rejected, &loop, &QEventLoop::quit);
    check.start();
    deadline.start(mSNMP.Timeout() * (mSNMP.Retries() + 1) + 1000);
    loop.exec();
}

qint32 AddDeviceForm::FamilyOfAnswer(const QString &oid)
{
    if (oid.startsWith(QLatin1String("1.3.6.1.4.1.9.2.1.58.0"))
        || oid.startsWith(QLatin1String("1.3.6.1.4.1.9.9.109.1.1.1.1.5."))
        || oid.startsWith(QLatin1String("1.3.6.1.4.1.9.9.109.1.1.1.1.8")))
        return DEVICETYPE_CISCO_ROUTER;
    if (oid.startsWith(QLatin1String("1.3.6.1.2.1.25.3.3.1.2.")))
        return DEVICETYPE_WINDOWS_SERVER;
    if (oid.startsWith(QLatin1String("1.3.6.1.4.1.2021.11.11.0")))
        return DEVICETYPE_NETSNMP_SERVER;
    if (oid.startsWith(QLatin1String("1.3.6.1.4.1.1991.1.1.2.1.52.0")))
        return DEVICETYPE_FOUNDRY_ROUTER;
    if (oid.startsWith(QLatin1String("1.3.6.1.4.1.2272.1.1.20.0")))
        return DEVICETYPE_RAPID_CITY_ROUTER;
    if (oid.startsWith(QLatin1String("1.3.6.1.4.1.1916.1.1.1.28.0")))
        return DEVICETYPE_EXTREME_ROUTER;
    return DEVICETYPE_UNKNOWN;
}

void AddDeviceForm::SNMP_Reply(const QString &host, const QString &oid, int replyCode, const SnmpValue &value,
                               const QString &tag, const QString &status)
{
    Q_UNUSED(host)
    Q_UNUSED(tag)
    Q_UNUSED(status)
    if (replyCode != SnmpControl::ReplyCodeOK || value.text().isEmpty())
        return;
    // Every counting answer overwrites the family: the last one handled wins.
    if (const qint32 family = FamilyOfAnswer(oid); family != DEVICETYPE_UNKNOWN)
        mDetectedType = family;
}
