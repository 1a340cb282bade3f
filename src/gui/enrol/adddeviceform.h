#pragma once

#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"

#include <QDialog>

class Application;
class AutoCompleteCombo;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QWidget;
class SnmpAccessFields;

// "Add Network Device": takes a host name or address and a community, resolves
// the name, refuses duplicates, checks that the host answers a ping and an SNMP
// get of sysObjectID, then probes every family's load object at once and adds
// the device as the family whose object answered (the last answer wins).
//
// The steps run one after the other without blocking the window: the name is
// resolved asynchronously and the ping and SNMP requests are answered through
// the event loop, while a progress text stands in for the inputs. Cancel and
// Escape stop the enrolment at any step; nothing is added then, and no request
// of it is left to answer. Every run ends with EnrolmentEnded.
//
// The SNMP version is chosen per device; for SNMPv3 the check and the probes
// carry the chosen credentials: a shared profile, or credentials of the
// device's own, which become its own profile (named "own:" + its address)
// once it is added. Credentials that do not fit together are shown while
// they are typed and refused by OK before anything is sent.
//
// The dialog has its own SNMP and ICMP controls, so enrolment traffic never
// mixes with the monitoring on the main window's pair.
class AddDeviceForm : public QDialog
{
    Q_OBJECT

public:
    // A family probe: request tag, object identifier and whether it is a get-next.
    struct Probe
    {
        const char *tag;
        const char *oid;
        bool next;
    };
    static const Probe Probes[8];

    // Where a running enrolment is.
    enum class Step { Idle, LookingUp, Pinging, CheckingSnmp, DetectingType, MatchingProfile };

    explicit AddDeviceForm(Application &application, QWidget *parent = nullptr);
    ~AddDeviceForm() override;

    QLineEdit *Target() const { return mTarget; }
    AutoCompleteCombo *Community() const { return mCommunity; }
    SnmpAccessFields *Access() const { return mAccess; }
    QLabel *Message() const { return mMessage; }
    QPushButton *OKButton() const { return mOK; }
    QPushButton *CancelButton() const { return mCancel; }
    SnmpControl &SNMP() { return mSNMP; }
    IcmpControl &ICMP() { return mICMP; }

    QString TargetIP() const { return mTargetIP; }
    QString TargetDisplayName() const { return mTargetDisplayName; }
    qint32 DetectedType() const { return mDetectedType; }
    // The device profile the last enrolment matched (a family's own profile
    // when a family probe answered); empty when none matched.
    QString MatchedProfile() const { return mMatchedProfile; }
    Step step() const { return mStep; }

    // The family a good answer names by its object identifier; 0 for none.
    static qint32 FamilyOfAnswer(const QString &oid);

    // Prepares the dialog for a new enrolment: reloads the remembered and the
    // monitored communities and applies the SNMP settings to the dialog's controls.
    void prepare();

    // Starts the OK steps (the OK button). The first two checks answer at once;
    // the rest follow from the event loop and end with EnrolmentEnded.
    void OK_Button_Click();

Q_SIGNALS:
    // An enrolment ended: added (the dialog closed), refused (a message was
    // shown and the dialog stays open) or cancelled.
    void EnrolmentEnded(bool added);

protected:
    void reject() override;

private:
    void SNMP_Reply(const QString &host, const QString &oid, int replyCode, const SnmpValue &value,
                    const QString &tag, const QString &status);
    void ICMP_Reply(const QString &host, qint32 milliseconds, int failed, const QString &tag);
    void failure(const QString &text, QWidget *focus);
    void showProgress(Step step, const QString &text);
    void endRun();
    void stopRequests();
    void addressResolved(const QString &address);
    void ping();
    void checkSnmp();
    void detectFamily();
    void familyDetected();
    // Takes the version and credentials of the run; false after a refusal.
    bool takeAccess();
    void setUpRequest(const QString &tag, const QString &oid);

    Application &mApplication;
    SnmpControl mSNMP;
    IcmpControl mICMP;
    QStackedWidget *mPages;
    QWidget *mInputs;
    QLineEdit *mTarget;
    AutoCompleteCombo *mCommunity;
    SnmpAccessFields *mAccess;
    QLabel *mMessage;
    QPushButton *mOK;
    QPushButton *mCancel;
    QTimer *mProbeDeadline;

    // The running enrolment.
    Step mStep = Step::Idle;
    QString mTargetText;
    QString mCommunityText;
    QString mVersion;
    SnmpSecurityPtr mSecurity;
    QString mAccessText; // "community public" or "SNMPv3 user monitor", for messages
    int mLookupId = -1;
    int mProbeAnswers = 0;
    QString mTargetIP;
    QString mTargetDisplayName;
    qint32 mDetectedType = 0;
    QString mMatchedProfile;
    QString mSysObjectID;
};
