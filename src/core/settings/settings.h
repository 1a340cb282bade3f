#pragma once

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

#include "core/settings/settingrules.h"

// Every user option of the program, kept as text values in the per-user settings
// store (organisation and application "Mirelant", group "Settings").
//
// The interval options, the retention and the database path are cached and
// written only when they change; the SNMP options and the column list are read
// from the store on every get and written on every set. Setters clamp, they
// never reject. Every write raises Changed.
//
// Values read from the store are checked against SettingRules: an unreadable
// or out-of-range value is refused, never clamped into range. It stays in the
// store as it is; the option takes its default, and the refusal line (key,
// value, range) is added to Refusals() and raised once through Refused. A
// refused "Statistics Retention" is the exception: no default replaces it,
// since a retention nobody chose could delete history. The retention is held
// (RetentionHeld()): StatRetention() reads the longest retention and the
// archive step deletes nothing until a valid value is set.
class Settings : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *DefaultColumns = "0,16,1,8,7,14,19,15,13";

    // Where the options live: the per-user store, or nowhere but memory (a
    // service configured by its own file; see detachStore()).
    enum class Store { PerUser, Detached };

    explicit Settings(QObject *parent = nullptr);
    explicit Settings(Store store, QObject *parent = nullptr);

    QString DatabaseName() const { return mDatabaseName; }
    QString DatabaseFilename() const { return mDatabaseFilename; }
    void setDatabaseFilename(const QString &filename);
    static QString DefaultDatabaseFilename();

    qint16 StatRetention() const { return mStatRetention; }
    void setStatRetention(qint16 days);
    // True while the stored retention is refused: nothing may be pruned.
    bool RetentionHeld() const { return mRetentionHeld; }

    QDateTime NextArchive() const { return mNextArchive; }
    void setNextArchive(const QDateTime &when) { mNextArchive = when; }

    // Shows the settings dialog modally (the window layer answers ShowRequested).
    void Show();

    QString Columns() const;
    void setColumns(const QString &columns);
    static QString ColumnName(qint16 id);
    static constexpr qint16 ColumnCount = 20;

    qint16 MIBTableRefreshRate() const { return mMIBTableRefreshRate; }
    void setMIBTableRefreshRate(qint16 seconds);
    qint16 PollInterval() const { return mPollInterval; }
    void setPollInterval(qint16 seconds);
    qint16 StatSyncInterval() const { return mStatSyncInterval; }
    void setStatSyncInterval(qint16 minutes);
    qint16 ReDiscoveryInterval() const { return mReDiscoveryInterval; }
    void setReDiscoveryInterval(qint16 seconds);

    qint32 SNMPTimeout() const;
    void setSNMPTimeout(qint32 milliseconds);
    qint16 SNMPRetries() const;
    void setSNMPRetries(qint16 retries);
    // UDP port of the agents (1 to 65535) and protocol version ("2c" or "1").
    quint16 SNMPPort() const;
    void setSNMPPort(qint32 port);
    QString SNMPVersion() const;
    void setSNMPVersion(const QString &version);

    // The stored text of `key`, or `defaultValue` when the key is missing.
    QVariant RetrieveOption(const QString &key, const QVariant &defaultValue) const;
    // Writes the value's text form under `key` and raises Changed.
    void SaveOption(const QString &key, const QVariant &value);
    // A list of texts under `key` (empty when missing), kept as a list.
    QStringList RetrieveList(const QString &key) const;
    void SaveList(const QString &key, const QStringList &values);

    // The stored number under `key` when `rule` accepts it, else `defaultValue`
    // (a missing key silently, a refused value with its refusal recorded).
    qint64 RetrieveNumber(const QString &key, const NumberRule &rule, qint64 defaultValue) const;

    // Loads every cached option from the store.
    void Refresh();

    // Values for this run only (the collector's configuration file and command
    // line): read before the store, and a write of such a key changes the run's
    // value, never the store. Refresh() to load the cached options from them.
    void setRunValues(const QMap<QString, QString> &values);
    // Leaves the per-user store alone from now on: options not given for the
    // run take their defaults, and writes stay in memory.
    void detachStore();

    // Every refusal line of a stored value since construction, oldest first.
    QStringList Refusals() const { return mRefusals; }

Q_SIGNALS:
    void Changed(const QString &key, const QVariant &value);
    void ShowRequested();
    // A stored value was refused (once per key and value).
    void Refused(const QString &line);

private:
    // The stored text under `key`, or none when the key is missing.
    std::optional<QString> storedText(const QString &key) const;
    void recordRefusal(const QString &line) const;
    void setCachedInterval(qint16 &field, qint16 value, const NumberRule &rule, const QString &key);
    void refreshRetention();

    mutable QSettings mStore;
    qint16 mPollInterval = 0;
    qint16 mReDiscoveryInterval = 0;
    qint16 mStatSyncInterval = 0;
    qint16 mStatRetention = 0;
    QDateTime mNextArchive;
    qint16 mMIBTableRefreshRate = 0;
    QString mDatabaseName;
    QString mDatabaseFilename;
    bool mRetentionHeld = false;
    bool mStoreDetached = false;
    QMap<QString, QString> mRunValues;
    QMap<QString, QStringList> mRunLists;
    mutable QStringList mRefusals;
};
