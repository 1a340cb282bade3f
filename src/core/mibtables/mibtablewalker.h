#pragma once

#include "core/credentials/credentials.h"
#include "core/credentials/snmpaccess.h"
#include "core/mibtables/mibobjects.h"
#include "core/network/snmpcontrol.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

// Reads columns of one SNMP table of one agent through an SnmpControl that
// others may share (the monitor's): requests carry a tag of this walker's
// own, every other answer on the control is left alone, and the control's
// transport settings (port, time-out, retries) are used as they are. The
// version and, for SNMPv3, the security are set for every request from the
// agent's access (setAccess), as the devices do on the same control.
//
// Start() walks every given column at once, with GetBulk over v2c and
// GetNext over v1, each column until its answers leave the column. When
// every column is done, Finished() hands over the rows; a failed request ends
// the whole job with Failed() and words that say why. A column of which the
// agent serves no row is read again from its stand-in (the newer revision of
// the same table), and the result says which object was read.
//
// A new Start() or Cancel() supersedes the job in progress: its late answers
// are dropped. The walker may be deleted from inside its own signals.
class MibTableWalker : public QObject
{
    Q_OBJECT

public:
    struct Cell {
        QString text;
        QVariant raw;
    };
    struct Column {
        const MibObjects::MibObject *object = nullptr; // the object asked for
        const MibObjects::MibObject *read = nullptr;   // the object read (its stand-in, or itself)
        QHash<QString, Cell> rows;                     // by table index ("1.325")
    };
    struct Result {
        QStringList indices; // every index found in any column, in the agent's order
        QList<Column> columns;
    };

    explicit MibTableWalker(SnmpControl &snmp, QObject *parent = nullptr);
    ~MibTableWalker() override;

    QString HostAddress() const { return mHostAddress; }
    void setHostAddress(const QString &address) { mHostAddress = address; }
    QString Community() const { return mCommunity; }
    void setCommunity(const QString &community) { mCommunity = community; }
    // The agent's version and SNMPv3 profile; `defaultVersion` stands in for
    // an empty version, `credentials` (may be null) resolves the profile. A
    // v3 agent whose credentials are missing fails the job with the reason.
    void setAccess(const SnmpAccess &access, const QString &defaultVersion, const Credentials *credentials)
    {
        mAccess = access;
        mDefaultVersion = defaultVersion;
        mCredentials = credentials;
    }
    SnmpAccess Access() const { return mAccess; }
    // Most rows to read per column; 0 reads the whole table.
    int RowLimit() const { return mRowLimit; }
    void setRowLimit(int rows) { mRowLimit = rows < 0 ? 0 : rows; }

    // Starts reading `objects` (none: fails at once, from the event loop).
    void Start(const QList<const MibObjects::MibObject *> &objects);
    void Cancel();
    bool IsBusy() const { return !mWalks.empty(); }

    // Orders table indices as the agent does ("1.2" before "1.10").
    static bool indexLess(const QString &a, const QString &b);

Q_SIGNALS:
    void Finished(const MibTableWalker::Result &result);
    void Failed(const QString &text);

private:
    struct Walk;

    void startWalk(Walk &walk, const MibObjects::MibObject *object);
    void sendNext(Walk &walk);
    void onBulkReply(const QString &host, const QString &tag, int code, const QString &status,
                     const QList<SnmpControl::VarBind> &bindings);
    void walkDone(Walk &walk);
    void finish();
    void fail(const QString &text);
    QString tagOf(const Walk &walk) const;

    QPointer<SnmpControl> mSnmp;
    QString mHostAddress, mCommunity;
    SnmpAccess mAccess;
    QString mDefaultVersion;
    QPointer<const Credentials> mCredentials;
    int mRowLimit = 0;
    const quint64 mWalkerId;
    quint64 mGeneration = 0;
    std::vector<std::unique_ptr<Walk>> mWalks;
};
