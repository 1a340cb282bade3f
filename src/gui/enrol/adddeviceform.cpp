/*
 * Runs the add-device enrolment as a chain of steps, each started by the answer to the one before.
 * OK_Button_Click checks the inputs and takes the access. A name is resolved in addressResolved,
 * and ping leads to ICMP_Reply. checkSnmp's sysObjectID get leads to SNMP_Reply, detectFamily
 * sends all probes at once, and familyDetected settles the family or a device profile and adds the
 * device. mStep records where the run is; each callback checks it (and the tag) first, so answers
 * of a cancelled or finished run are dropped. failure, reject and a successful add all end the run
 * through stopRequests and endRun and emit EnrolmentEnded.
 */
#include "gui/enrol/adddeviceform.h"

#include "core/app/application.h"
#include "core/settings/settings.h"
#include "gui/enrol/autocompletecombo.h"
#include "core/common/ipfunctions.h"
#include "core/devices/devicedetector.h"
#include "core/devices/netdevice.h"
#include "core/devices/netdevices.h"
#include "core/network/hostaddress.h"
#include "core/credentials/storedcredentials.h"
#include "gui/credentials/snmpaccessfields.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <iterator>

// All of these are sent together by detectFamily. Entries with `next` set are get-next requests,
// whose answer carries the following object's identifier, so FamilyOfAnswer matches answers by
// prefix. The array's size is also the number of answers that SNMP_Reply waits for.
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

namespace {

// Request tags of the checks before the family probes.
const QString pingTag = QStringLiteral("AddDevice");
// Tag of the get that checkSnmp sends; SNMP_Reply accepts a reply with this tag only in the
// CheckingSnmp step.
const QString sysObjectIDTag = QStringLiteral("SysObjectID");
const QString sysObjectID = QStringLiteral("1.3.6.1.2.1.1.2.0");

} // namespace

AddDeviceForm::AddDeviceForm(Application &application, QWidget *parent)
    : QDialog(parent)
    , mApplication(application)
    , mPages(new QStackedWidget(this))
    , mInputs(new QWidget)
    , mTarget(new QLineEdit(mInputs))
    , mCommunity(new AutoCompleteCombo(mInputs))
    , mAccess(new SnmpAccessFields(mInputs))
    , mMessage(new QLabel(QStringLiteral("Determining Device Type")))
    , mOK(new QPushButton(QStringLiteral("OK"), this))
    , mCancel(new QPushButton(QStringLiteral("Cancel"), this))
    , mProbeDeadline(new QTimer(this))
{
    setObjectName(QStringLiteral("AddDeviceForm"));
    setWindowTitle(QStringLiteral("Add Network Device"));
    setModal(true);

    auto *label1 = new QLabel(QStringLiteral("IP Address or Hostname"), mInputs);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setBuddy(mTarget);
    mTarget->setObjectName(QStringLiteral("Target"));
    auto *label2 = new QLabel(QStringLiteral("SNMP Community String"), mInputs);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setBuddy(mCommunity);
    mCommunity->setObjectName(QStringLiteral("Community"));
    mOK->setObjectName(QStringLiteral("OK_Button"));
    mOK->setDefault(true);
    mCancel->setObjectName(QStringLiteral("Cancel_Button"));

    auto *fields = new QGridLayout(mInputs);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->addWidget(label1, 0, 0);
    fields->addWidget(mTarget, 0, 1);
    fields->addWidget(label2, 1, 0);
    fields->addWidget(mCommunity, 1, 1);
    fields->addWidget(mAccess, 2, 0, 1, 2);
    fields->setColumnStretch(1, 1);
    fields->setRowStretch(3, 1);
    // The community is no part of an SNMPv3 request.
    connect(mAccess, &SnmpAccessFields::Edited, this, [this, label2] {
        label2->setEnabled(!mAccess->isV3());
        mCommunity->setEnabled(!mAccess->isV3());
    });

    // While an enrolment runs, the progress text stands in for the inputs; the
    // buttons stay in sight, so Cancel can always be reached.
    mMessage->setObjectName(QStringLiteral("Message"));
    mMessage->setFrameShape(QFrame::Panel);
    mMessage->setFrameShadow(QFrame::Raised);
    mMessage->setAlignment(Qt::AlignCenter);
    mMessage->setWordWrap(true);
    mPages->addWidget(mInputs);
    mPages->addWidget(mMessage);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(mOK);
    buttons->addWidget(mCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mPages, 1);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    mProbeDeadline->setSingleShot(true);
    // Guards the probes of detectFamily: when it fires, the family is settled with whatever
    // answers have come in so far.
    connect(mProbeDeadline, &QTimer::timeout, this, [this] {
        // The control answers every probe within its own time-out and
        // retries; this only guards against an answer that never comes.
        if (mStep == Step::DetectingType)
            familyDetected();
    });

    connect(mOK, &QPushButton::clicked, this, &AddDeviceForm::OK_Button_Click);
    connect(mCancel, &QPushButton::clicked, this, &AddDeviceForm::reject);
    connect(&mSNMP, &SnmpControl::Reply, this, &AddDeviceForm::SNMP_Reply);
    connect(&mICMP, &IcmpControl::Reply, this, &AddDeviceForm::ICMP_Reply);

    prepare();
}

AddDeviceForm::~AddDeviceForm()
{
    // Cancels the look-up and any outstanding requests of a run that is still going when the
    // dialog is destroyed.
    stopRequests();
}

void AddDeviceForm::prepare()
{
    // Opens empty, like a freshly loaded dialog.
    mTarget->clear();
    mCommunity->setEditText(QString());
    mPages->setCurrentWidget(mInputs);
    mTarget->setFocus();
    // Load reads the remembered communities. The communities of the monitored devices are then
    // added without remembering, so they are offered but Save does not write them.
    mCommunity->setStore(Application::Name(), QStringLiteral("Community"));
    mCommunity->Load();
    for (NetDevice *device : mApplication.NetDevices())
        mCommunity->AddItem(device->Community(), false);

    const class Settings &settings = mApplication.Settings();
    mSNMP.setTimeout(settings.SNMPTimeout());
    mSNMP.setRetries(settings.SNMPRetries());
    mSNMP.setPort(settings.SNMPPort());
    // Only a StoredCredentials store has profiles to offer; any other store, or none, leaves only
    // own credentials.
    const auto *stored = qobject_cast<const StoredCredentials *>(mApplication.NetDevices().credentials());
    mAccess->setProfiles(stored ? &stored->profiles() : nullptr);
    // Each enrolment starts at the version from the settings, with own credentials set to the
    // fresh defaults.
    mAccess->setAccess(settings.SNMPVersion(), QString(), std::nullopt);
    // In asynchronous mode the controls answer through the Reply signals connected in the
    // constructor.
    mSNMP.setAsync(true);
    mICMP.setAsync(true);
}

void AddDeviceForm::reject()
{
    // Cancel and Escape stop a running enrolment wherever it is: the look-up
    // is abandoned and outstanding requests are forgotten, so nothing of it
    // can arrive later and nothing is added.
    const bool wasRunning = mStep != Step::Idle;
    stopRequests();
    endRun();
    QDialog::reject();
    if (wasRunning)
        Q_EMIT EnrolmentEnded(false);
}

void AddDeviceForm::stopRequests()
{
    mICMP.CancelResolve(mLookupId);
    // Reset so that a later stop has no look-up id left to cancel.
    mLookupId = -1;
    mProbeDeadline->stop();
    mICMP.CancelAll();
    mSNMP.CancelAll();
}

void AddDeviceForm::endRun()
{
    mStep = Step::Idle;
    mPages->setCurrentWidget(mInputs);
    mOK->setEnabled(true);
    unsetCursor();
}

// Ends the run and shows `text`. It is also used for input errors found before any step started,
// and those still emit EnrolmentEnded(false).
void AddDeviceForm::failure(const QString &text, QWidget *focus)
{
    stopRequests();
    endRun();
    mApplication.showMessage(UserInterface::Icon::Exclamation, text, Application::Name());
    // Focus goes to the input to correct, e.g. mTarget for a host that cannot be looked up.
    focus->setFocus();
    Q_EMIT EnrolmentEnded(false);
}

void AddDeviceForm::showProgress(Step step, const QString &text)
{
    mStep = step;
    mMessage->setText(text);
    mPages->setCurrentWidget(mMessage);
}

void AddDeviceForm::OK_Button_Click()
{
    // Ignores a second OK while a run is going; the button is disabled then, but the method is
    // public.
    if (mStep != Step::Idle)
        return;
    mTargetText = mTarget->text().trimmed();
    mCommunityText = mCommunity->currentText().trimmed();
    if (mTargetText.isEmpty())
        return failure(QStringLiteral("You must enter a Hostname or IP Address"), mTarget);
    // SNMPv3 ignores the community, so only v1 and v2c require one.
    if (!mAccess->isV3() && mCommunityText.isEmpty())
        return failure(QStringLiteral("You must enter an SNMP Community String"), mCommunity);
    // Digits and dots make no host name: such a text that is no address is
    // not handed to the resolver.
    if (!InvalidHostReason(mTargetText).isEmpty())
        return failure(mTargetText + QStringLiteral(" is not a valid IP address."), mTarget);
    // takeAccess shows its own refusal, so nothing more is needed here.
    if (!takeAccess())
        return;

    // From here on the window stays live: the steps continue from the event loop.
    mOK->setEnabled(false);
    mCancel->setFocus();
    setCursor(Qt::BusyCursor);
    // A literal address skips the look-up; both paths meet in ping with mTargetIP set.
    if (!IsValidIPAddress(mTargetText)) {
        showProgress(Step::LookingUp, QStringLiteral("Looking up IP address for ") + mTargetText + QStringLiteral(" ..."));
        mLookupId = mICMP.ResolveAddressAsync(mTargetText, this,
                                              [this](const QString &address) { addressResolved(address); });
        return;
    }
    mTargetIP = mTargetText;
    mTargetDisplayName = mTargetText;
    ping();
}

void AddDeviceForm::addressResolved(const QString &address)
{
    mLookupId = -1;
    // A look-up that finishes after a cancel or failure finds mStep no longer at LookingUp and is
    // dropped.
    if (mStep != Step::LookingUp)
        return;
    if (!IsValidIPAddress(address))
        return failure(QStringLiteral("Cannot lookup IP address of ") + mTargetText, mTarget);
    mTargetIP = address;
    mTargetDisplayName = mTargetText + QStringLiteral(" (") + address + QStringLiteral(")");
    ping();
}

void AddDeviceForm::ping()
{
    // The same agent may be written in several ways (127.0.0.051 is
    // 127.0.0.51): compare the addresses, not their texts.
    const QHostAddress target = ParseAddressLiteral(mTargetIP);
    for (const NetDevice *device : mApplication.NetDevices()) {
        // The text comparison also catches entries that do not parse; target is null when
        // mTargetIP is not an address literal.
        if (device->IP() == mTargetIP || (!target.isNull() && ParseAddressLiteral(device->IP()) == target))
            return failure(mTargetText + QStringLiteral(" is already being monitored."), mTarget);
    }
    showProgress(Step::Pinging, QStringLiteral("Pinging ") + mTargetDisplayName + QStringLiteral(" ..."));
    // The tag lets ICMP_Reply tell this ping apart from other replies on the control.
    mICMP.setRequestTag(pingTag);
    mICMP.Ping(mTargetIP);
}

void AddDeviceForm::ICMP_Reply(const QString &host, qint32 milliseconds, int failed, const QString &tag)
{
    Q_UNUSED(host)
    Q_UNUSED(milliseconds)
    if (mStep != Step::Pinging || tag != pingTag)
        return;
    // Any non-zero value of failed counts as no answer.
    if (failed != 0)
        return failure(mTargetDisplayName + QStringLiteral(" does not respond to PINGs"), mTarget);
    checkSnmp();
}

bool AddDeviceForm::takeAccess()
{
    mVersion = mAccess->version();
    // Reset on each run so that a v1/v2c run after an SNMPv3 one carries no security.
    mSecurity.reset();
    mAccessText = QStringLiteral("community ") + mCommunityText;
    if (!mAccess->isV3())
        return true;
    // problem covers unfit own credentials and a shared profile that no longer exists.
    if (const QString problem = mAccess->problem(); !problem.isEmpty()) {
        failure(problem, mAccess);
        return false;
    }
    const auto *stored = qobject_cast<const StoredCredentials *>(mApplication.NetDevices().credentials());
    if (!stored) {
        failure(QStringLiteral("SNMPv3 devices cannot be added: no credential store is available."), mAccess);
        return false;
    }
    if (mAccess->usesOwnCredentials()) {
        mSecurity = std::make_shared<const SnmpSecurity>(mAccess->ownSecurity());
    } else {
        QString problem;
        // On a null result, security puts the reason into problem, and that reason is shown.
        mSecurity = stored->security(mAccess->sharedProfile(), &problem);
        if (!mSecurity) {
            failure(QStringLiteral("The credentials cannot be used: ") + problem, mAccess);
            return false;
        }
    }
    // From here on the messages name the user instead of the community.
    mAccessText = QStringLiteral("SNMPv3 user ") + mSecurity->userName;
    return true;
}

void AddDeviceForm::setUpRequest(const QString &tag, const QString &oid)
{
    // v1/v2c: the community and no security; v3: the run's credentials.
    mSNMP.setSnmpVersion(mVersion == u"1" ? SnmpControl::Version::V1 : SnmpControl::Version::V2c);
    // A null mSecurity, as in every v1/v2c run, leaves the request on the community.
    mSNMP.setSecurity(mSecurity);
    mSNMP.setCommunity(mCommunityText);
    mSNMP.setRequestTag(tag);
    mSNMP.setOID(oid);
}

void AddDeviceForm::checkSnmp()
{
    showProgress(Step::CheckingSnmp, QStringLiteral("Checking SNMP on ") + mTargetDisplayName + QStringLiteral(" ..."));
    setUpRequest(sysObjectIDTag, sysObjectID);
    mSNMP.Get(mTargetIP);
}

void AddDeviceForm::detectFamily()
{
    showProgress(Step::DetectingType, QStringLiteral("Determining type of device ..."));
    // Reset on each run so that a family or profile from the previous device does not carry over.
    mDetectedType = 0;
    mMatchedProfile.clear();
    mProbeAnswers = 0;
    for (const Probe &probe : Probes) {
        setUpRequest(QLatin1String(probe.tag), QLatin1String(probe.oid));
        if (probe.next)
            mSNMP.GetNext(mTargetIP);
        else
            mSNMP.Get(mTargetIP);
    }
    // The deadline allows one full set of tries per probe plus a second: a timeout of 2000 with 2
    // retries gives 2000 × 3 + 1000 = 7000 ms.
    mProbeDeadline->start(mSNMP.Timeout() * (mSNMP.Retries() + 1) + 1000);
}

void AddDeviceForm::familyDetected()
{
    // Probes still out (the deadline passed) are forgotten, so a late answer
    // cannot count for the next device the dialog enrols.
    stopRequests();
    NetDevices &devices = mApplication.NetDevices();
    // A family that was found keeps its type and takes the name of that family's device profile,
    // if the profiles hold one.
    if (mDetectedType != 0) {
        if (const DeviceProfilePtr profile = devices.deviceProfiles().family(mDetectedType))
            mMatchedProfile = profile->name;
    } else {
        // No family of the design: the device profiles get their turn.
        showProgress(Step::MatchingProfile, QStringLiteral("Matching device profiles ..."));
        DeviceDetector detector(mSNMP, devices.deviceProfiles());
        // Uses the dialog's own SNMP control and the sysObjectID stored by SNMP_Reply.
        const DeviceDetector::Result found = detector.matchProfiles(mTargetIP, mSysObjectID);
        if (mStep != Step::MatchingProfile)
            return; // cancelled meanwhile
        // Without a family, the device is kept as a profile device whether or not a profile
        // matched.
        mDetectedType = DEVICETYPE_PROFILE;
        mMatchedProfile = found.profile;
        if (found.type == 0) {
            UserInterface *ui = mApplication.userInterface();
            const QString question = mTargetDisplayName
                                     + QStringLiteral(" answers SNMP but matches no device profile, so its load "
                                                      "cannot be read.\r\nAdd it with its load unknown?");
            // Without a user interface there is no one to ask, so the device is refused.
            if (!ui || !ui->AskYesNo(question, Application::Name())) {
                return failure(mTargetDisplayName + QStringLiteral(" is not supported.") + QStringLiteral("\r\n")
                                   + QStringLiteral("This version of Mirelant supports Windows, Unix (Net-SNMP), "
                                                    "Foundry, Extreme, and Cisco routers and switches.")
                                   + QStringLiteral("\r\n"),
                               mTarget);
            }
        } else {
            mMessage->setText(mTargetDisplayName + QStringLiteral(" matches the device profile ") + found.profile);
        }
    }
    // v1/v2c devices are added with no profile.
    SnmpAccess access{mVersion, QString()};
    if (mSecurity) {
        access.profile = mAccess->sharedProfile();
        if (mAccess->usesOwnCredentials()) {
            // The device's own credentials become a profile of its own.
            auto *stored = qobject_cast<StoredCredentials *>(mApplication.NetDevices().credentials());
            // e.g. "own:" followed by the address. It is saved as not shared, which setAccess
            // later reads as own credentials.
            access.profile = CredentialProfiles::ownProfileName(mTargetIP);
            if (stored)
                stored->saveProfile(CredentialProfile{access.profile, *mSecurity, false});
        }
    }
    // On a refusal the dialog stays open with its inputs, so the user can try again.
    if (!devices.Add(mTargetIP, mCommunityText, mDetectedType, access, mMatchedProfile)) {
        const QString protection = mApplication.DatabaseProtection();
        if (!protection.isEmpty())
            return failure(mTargetDisplayName + QStringLiteral(" could not be added. ") + protection, mTarget);
        // Without a statistics database the device has nowhere to be kept.
        return failure(mTargetDisplayName
                           + QStringLiteral(" could not be added: the statistics database is not open or "
                                            "refused the new device."),
                       mTarget);
    }
    // Only community runs remember the community; an SNMPv3 run never used it.
    if (!mSecurity) {
        mCommunity->AddItem(mCommunityText);
        mCommunity->Save();
    }
    // endRun comes before accept so that the step is Idle by the time EnrolmentEnded(true) is
    // handled.
    endRun();
    accept();
    Q_EMIT EnrolmentEnded(true);
}

qint32 AddDeviceForm::FamilyOfAnswer(const QString &oid)
{
    // Matched by prefix because get-next answers extend the probed identifier; the order of the
    // checks decides which family an identifier matching several prefixes gets.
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
    if (mStep == Step::CheckingSnmp && tag == sysObjectIDTag) {
        // An empty sysObjectID counts as no answer. SNMPv3 failures add the control's status and
        // focus the access fields, while v1/v2c failures name the community and focus it.
        if ((replyCode != SnmpControl::ReplyCodeOK || value.text().isEmpty()) && mSecurity) {
            // SNMPv3 failures name their cause (wrong pass phrase, unknown user ...).
            return failure(mTargetDisplayName + QStringLiteral(" does not respond to SNMP queries using ") + mAccessText
                               + QStringLiteral(": ") + status,
                           mAccess);
        }
        if (replyCode != SnmpControl::ReplyCodeOK || value.text().isEmpty())
            return failure(mTargetDisplayName + QStringLiteral(" does not respond to SNMP queries using ")
                               + mCommunityText,
                           mCommunity);
        // Kept for DeviceDetector in case no family probe answers.
        mSysObjectID = value.text();
        return detectFamily();
    }
    // Every reply in this step counts as a probe answer, whatever its tag.
    if (mStep != Step::DetectingType)
        return;
    // Every counting answer overwrites the family: the last one handled wins.
    if (replyCode == SnmpControl::ReplyCodeOK && !value.text().isEmpty()) {
        if (const qint32 family = FamilyOfAnswer(oid); family != DEVICETYPE_UNKNOWN)
            mDetectedType = family;
    }
    // Each probe gets exactly one answer, good or not.
    if (++mProbeAnswers >= int(std::size(Probes)))
        familyDetected();
}
