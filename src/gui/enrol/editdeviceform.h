#pragma once

#include <QDialog>
#include <QPointer>

#include "core/devices/netdevice.h"

class Application;
class NetDevice;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class SnmpAccessFields;

// Everything the program knows about one device. The address and community
// are kept by the program; system name, contact and location are written to
// the device itself with SNMP sets (after a confirmation). For Cisco routers and
// Windows servers the details grid follows the device while the dialog is open.
class EditDeviceForm : public QDialog
{
    Q_OBJECT

public:
    explicit EditDeviceForm(Application &application, QWidget *parent = nullptr);
    ~EditDeviceForm() override;

    // Keeps the device, fills the dialog and shows it (not modal).
    void ShowDetails(NetDevice *device);
    // Fills the five text boxes from the device, then rebuilds the grid.
    void RefreshDetails();

    // Applies the edits; true when the dialog may close at once. When system
    // texts were written to the device the result is false: the dialog waits
    // for the agent's answers ("Writing to the device ..."), shows a refusal
    // and stays open, or, all accepted, closes itself if OK asked for it.
    bool ApplyChanges();
    // True while the answers to the sets are awaited.
    bool isWriting() const { return !mAwaitedSets.isEmpty(); }

    void CopySelection();
    void CopyAll();

    // The grid's rows as (name, value) for the device.
    static QList<QPair<QString, QString>> DetailRows(const NetDevice &device);
    static QString ConfirmationText();

    NetDevice *device() const { return mDevice; }
    QLineEdit *SysName() const { return mSysName; }
    QLineEdit *IP() const { return mIP; }
    QLineEdit *Community() const { return mCommunity; }
    SnmpAccessFields *Access() const { return mAccess; }
    QLineEdit *SysContact() const { return mSysContact; }
    QLineEdit *SysLocation() const { return mSysLocation; }
    QTableWidget *Table() const { return mTable; }
    QPushButton *OKButton() const { return mOK; }
    QPushButton *ApplyChangesButton() const { return mApply; }
    QPushButton *CancelButton() const { return mCancel; }

private:
    void rebuildGrid();
    // Applies the chosen version and credentials to the device; false, with
    // a message, when they do not fit together (nothing is changed then).
    bool applyAccess();
    // OK and Apply Changes; `closeAfter` for OK.
    void apply(bool closeAfter);
    void onSetAnswered(const QString &oid, bool accepted, const QString &status);
    void finishWriting();
    // The selected cells: tab between cells, CR between rows.
    QString selectedText() const;

    Application &mApplication;
    QPointer<NetDevice> mDevice;
    // Set only for the families whose details follow the device.
    QPointer<NetDevice> mCiscoRouter;
    QPointer<NetDevice> mWindowsServer;

    QLineEdit *mSysName;
    QLineEdit *mIP;
    QLineEdit *mCommunity;
    QLineEdit *mSysContact;
    QLineEdit *mSysLocation;
    SnmpAccessFields *mAccess;
    QTableWidget *mTable;
    QPushButton *mOK;
    QPushButton *mCancel;
    QPushButton *mApply;
    QMenu *mCopyMenu;
    QLabel *mProgress;

    // Sets sent and not yet answered, the refusals so far, and whether OK
    // closes the dialog once everything was accepted.
    QStringList mAwaitedSets;
    QStringList mRefusals;
    bool mCloseWhenWritten = false;
};
