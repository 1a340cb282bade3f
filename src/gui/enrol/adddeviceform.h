#pragma once

#include "core/network/icmpcontrol.h"
#include "core/network/snmpcontrol.h"

#include <QDialog>

class Application;
class AutoCompleteCombo;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// "Add Network Device": takes a host name or address and a community, resolves
// the name, refuses duplicates, checks that the host answers a ping and an SNMP
// get of sysObjectID, then probes every family's load object at once and adds
// the device as the family whose object answered (the last answer wins).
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

    explicit AddDeviceForm(Application &application, QWidget *parent = nullptr);
    ~AddDeviceForm() override;

    QLineEdit *Target() const { return mTarget; }
    AutoCompleteCombo *Community() const { return mCommunity; }
    QLabel *Message() const { return mMessage; }
    QPushButton *OKButton() const { return mOK; }
    SnmpControl &SNMP() { return mSNMP; }
    IcmpControl &ICMP() { return mICMP; }

    QString TargetIP() const { return mTargetIP; }
    QString TargetDisplayName() const { return mTargetDisplayName; }
    qint32 DetectedType() const { return mDetectedType; }

    // The family a good answer names by its object identifier; 0 for none.
    static qint32 FamilyOfAnswer(const QString &oid);

    // Prepares the dialog for a new enrolment: reloads the remembered and the
    // monitored communities and applies the SNMP settings to the dialog's controls.
    void prepare();

    // Runs the OK steps. True when the device was added and the dialog closed.
    bool OK_Button_Click();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void reject() override;

private:
    void SNMP_Reply(const QString &host, const QString &oid, int replyCode, const SnmpValue &value,
                    const QString &tag, const QString &status);
    bool failure(const QString &text, QWidget *focus);
    void showProgress(const QString &text);
    void detectFamily();
    void waitForProbes();

    Application &mApplication;
    SnmpControl mSNMP;
    IcmpControl mICMP;
    QLineEdit *mTarget;
    AutoCompleteCombo *mCommunity;
    QLabel *mMessage;
    QPushButton *mOK;
    QPushButton *mCancel;

    QString mTargetIP;
    QString mTargetDisplayName;
    qint32 mDetectedType = 0;
    bool mRunning = false;
    bool mCancelled = false;
};
