/*
 * Keeps the program's options as text in a QSettings group, with a layer of run values that is
 * read before the store and takes the writes of its own keys, or of every key once the store is
 * detached. Refresh loads the cached intervals, retention and database path through RetrieveNumber
 * and RetrieveOption, both of which read through storedText. A value the rules refuse takes its
 * default and is reported once per line through recordRefusal. Setters clamp into the same
 * NumberRule ranges, and every write goes through SaveOption or SaveList, which raise Changed.
 */
#include "core/settings/settings.h"

#include "core/common/apppaths.h"
#include "core/common/clock.h"

#include <QDir>

#include <array>

namespace {
const QString kPollInterval = QStringLiteral("Poll Interval");
const QString kReDiscoveryInterval = QStringLiteral("ReDiscovery Interval");
const QString kStatSyncInterval = QStringLiteral("Stat Sync Interval");
const QString kMIBTableRefreshRate = QStringLiteral("MIB Table Refresh Rate");
const QString kStatRetention = QStringLiteral("Statistics Retention");
const QString kSNMPTimeout = QStringLiteral("SNMP Timeout");
const QString kSNMPRetries = QStringLiteral("SNMP Retries");
const QString kSNMPPort = QStringLiteral("SNMP Port");
const QString kSNMPVersion = QStringLiteral("SNMP Version");
const QString kColumns = QStringLiteral("Columns");
const QString kDatabaseFilename = QStringLiteral("Database Filename");
} // namespace

Settings::Settings(QObject *parent)
    : Settings(Store::PerUser, parent)
{
}

Settings::Settings(Store store, QObject *parent)
    : QObject(parent)
    , mStore(QStringLiteral("Mirelant"), QStringLiteral("Mirelant"))
    , mStoreDetached(store == Store::Detached)
{
    // The group is entered before Refresh so that every key is read from and written under
    // "Settings".
    mStore.beginGroup(QStringLiteral("Settings"));
    Refresh();
}

QString Settings::DefaultDatabaseFilename()
{
    return AppPaths::join(AppPaths::dataFolder(), QStringLiteral("Mirelant.CPUDB"));
}

void Settings::setDatabaseFilename(const QString &filename)
{
    // The stored path uses the native separator. Where that is a backslash, a
    // "/" becomes one; elsewhere a backslash is an ordinary character of a
    // file or folder name and stays.
    // A server's address (postgresql://...) stays as it is, and is named
    // without its options.
    const bool address = filename.contains(QStringLiteral("://"));
    const QString path = address ? filename : QDir::toNativeSeparators(filename);
    // On the first Refresh the cached path is still empty, so even the default path gets written
    // to the store and raises Changed.
    if (path == mDatabaseFilename)
        return;
    mDatabaseFilename = path;
    SaveOption(kDatabaseFilename, path);
    // For a file path the name is the last part after the native separator; a path with no
    // separator leaves mDatabaseName as it was. For an address, everything from the first "?" on
    // is dropped.
    const qsizetype cut = path.lastIndexOf(QDir::separator());
    if (address)
        mDatabaseName = path.section(u'?', 0, 0);
    else if (cut >= 0)
        mDatabaseName = path.mid(cut + 1);
}

void Settings::setStatRetention(qint16 days)
{
    const auto value = qint16(SettingRules::StatRetention.clamp(days));
    // While the retention is held, even an equal value is written, so setting it clears the hold
    // and replaces the refused text in the store.
    if (value != mStatRetention || mRetentionHeld) {
        mRetentionHeld = false;
        mStatRetention = value;
        SaveOption(kStatRetention, value);
    }
    // Every call, changed or not, moves the next archive an hour out.
    mNextArchive = Clock::now().addSecs(3600);
}

void Settings::Show()
{
    Q_EMIT ShowRequested();
}

QString Settings::Columns() const
{
    return RetrieveOption(kColumns, QString::fromLatin1(DefaultColumns)).toString();
}

void Settings::setColumns(const QString &columns)
{
    SaveOption(kColumns, columns);
}

QString Settings::ColumnName(qint16 id)
{
    // Indexed by column id; the 20 names match ColumnCount.
    static const std::array<const char *, ColumnCount> names = {
        "IP Address",
        "System Name",
        "System Description",
        "System Contact",
        "System Location",
        "Time since last reboot",
        "Date/Time of last reboot",
        "Machine Type",
        "Machine Type Icon",
        "Current CPU Load",
        "Processor Number",
        "Number of Processors",
        "System OID",
        "Last Error",
        "Response Time",
        "Maximum CPU Load Today",
        "Device Status Icon",
        "SNMP Community String",
        "Date/Time of next poll",
        "CPU Load BarGraph",
    };
    // The device's alert and profile columns come after the others.
    constexpr qint16 alertColumn = 20;
    constexpr qint16 profileColumn = 21;
    // Ids 20 and 21 lie beyond ColumnCount and would fail the range check below, so they are
    // answered first.
    if (id == alertColumn)
        return QStringLiteral("Alert");
    if (id == profileColumn)
        return QStringLiteral("Device Profile");
    if (id < 0 || id >= ColumnCount)
        return {};
    return QString::fromLatin1(names[std::size_t(id)]);
}

void Settings::setCachedInterval(qint16 &field, qint16 value, const NumberRule &rule, const QString &key)
{
    const auto clamped = qint16(rule.clamp(value));
    // An unchanged value writes nothing and raises no Changed.
    if (clamped == field)
        return;
    field = clamped;
    SaveOption(key, clamped);
}

void Settings::setMIBTableRefreshRate(qint16 seconds)
{
    setCachedInterval(mMIBTableRefreshRate, seconds, SettingRules::MIBTableRefreshRate, kMIBTableRefreshRate);
}

void Settings::setPollInterval(qint16 seconds)
{
    setCachedInterval(mPollInterval, seconds, SettingRules::PollInterval, kPollInterval);
}

void Settings::setStatSyncInterval(qint16 minutes)
{
    setCachedInterval(mStatSyncInterval, minutes, SettingRules::StatSyncInterval, kStatSyncInterval);
}

void Settings::setReDiscoveryInterval(qint16 seconds)
{
    setCachedInterval(mReDiscoveryInterval, seconds, SettingRules::ReDiscoveryInterval, kReDiscoveryInterval);
}

qint32 Settings::SNMPTimeout() const
{
    // Read from the store on every call; 2500 ms when missing or refused.
    return qint32(RetrieveNumber(kSNMPTimeout, SettingRules::SNMPTimeout, 2500));
}

void Settings::setSNMPTimeout(qint32 milliseconds)
{
    SaveOption(kSNMPTimeout, qint32(SettingRules::SNMPTimeout.clamp(milliseconds)));
}

qint16 Settings::SNMPRetries() const
{
    return qint16(RetrieveNumber(kSNMPRetries, SettingRules::SNMPRetries, 2));
}

void Settings::setSNMPRetries(qint16 retries)
{
    SaveOption(kSNMPRetries, qint16(SettingRules::SNMPRetries.clamp(retries)));
}

quint16 Settings::SNMPPort() const
{
    // The rule keeps the value within 1 to 65535, so the narrowing keeps it whole.
    return quint16(RetrieveNumber(kSNMPPort, SettingRules::SNMPPort, 161));
}

void Settings::setSNMPPort(qint32 port)
{
    SaveOption(kSNMPPort, qint32(SettingRules::SNMPPort.clamp(port)));
}

QString Settings::SNMPVersion() const
{
    const QString fallback = SettingRules::snmpVersions().constFirst();
    const std::optional<QString> text = storedText(kSNMPVersion);
    if (!text)
        return fallback;
    QString error;
    const std::optional<QString> version =
        SettingRules::readChoice(kSNMPVersion, *text, SettingRules::snmpVersions(), &error);
    if (version)
        return *version;
    // The refusal ends with "Using 2c." and is recorded once.
    recordRefusal(error + QStringLiteral(" Using ") + fallback + QLatin1Char('.'));
    return fallback;
}

void Settings::setSNMPVersion(const QString &version)
{
    // Any text but "1" is stored as "2c", so this setter never stores a value the getter would
    // refuse.
    SaveOption(kSNMPVersion, version.trimmed() == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("2c"));
}

std::optional<QString> Settings::storedText(const QString &key) const
{
    // Run values win over the store even when the store is attached.
    if (const auto run = mRunValues.constFind(key); run != mRunValues.constEnd())
        return *run;
    // When detached, keys not given for the run read as missing, so their defaults apply.
    if (mStoreDetached || !mStore.contains(key))
        return std::nullopt;
    return mStore.value(key).toString();
}

void Settings::setRunValues(const QMap<QString, QString> &values)
{
    mRunValues = values;
}

void Settings::detachStore()
{
    mStoreDetached = true;
}

QVariant Settings::RetrieveOption(const QString &key, const QVariant &defaultValue) const
{
    const std::optional<QString> text = storedText(key);
    return text ? QVariant(*text) : defaultValue;
}

qint64 Settings::RetrieveNumber(const QString &key, const NumberRule &rule, qint64 defaultValue) const
{
    const std::optional<QString> text = storedText(key);
    if (!text)
        return defaultValue;
    QString error;
    if (const std::optional<qint64> value = SettingRules::readNumber(key, *text, rule, &error))
        return *value;
    recordRefusal(error + QStringLiteral(" Using %1.").arg(defaultValue));
    return defaultValue;
}

void Settings::recordRefusal(const QString &line) const
{
    // The getters that read the store are const; a refusal is news, not a change of an option.
    // Run values were checked where they were given; what is refused here comes from the store.
    const QString located = mStore.fileName() + QStringLiteral(": ") + line;
    // The line holds the store's file name, key and value, so the same refused value is reported
    // once however often it is read.
    if (mRefusals.contains(located))
        return;
    mRefusals.append(located);
    // Emitting a signal needs a non-const object; the getters that find refusals are const.
    Q_EMIT const_cast<Settings *>(this)->Refused(located);
}

void Settings::SaveOption(const QString &key, const QVariant &value)
{
    // A key that is a run value keeps taking its writes in memory, even while the store is
    // attached.
    if (mStoreDetached || mRunValues.contains(key))
        mRunValues.insert(key, value.toString());
    else
        mStore.setValue(key, value.toString());
    Q_EMIT Changed(key, value);
}

QStringList Settings::RetrieveList(const QString &key) const
{
    // Lists have no run values; only a detached store keeps them in memory.
    if (mStoreDetached)
        return mRunLists.value(key);
    return mStore.value(key).toStringList();
}

void Settings::SaveList(const QString &key, const QStringList &values)
{
    if (mStoreDetached)
        mRunLists.insert(key, values);
    else
        mStore.setValue(key, values);
    Q_EMIT Changed(key, values);
}

void Settings::Refresh()
{
    // Defaults when missing or refused: poll 120 s, rediscovery 3600 s, stat sync 2 minutes, table
    // refresh 60 s.
    mPollInterval = qint16(RetrieveNumber(kPollInterval, SettingRules::PollInterval, 120));
    mReDiscoveryInterval = qint16(RetrieveNumber(kReDiscoveryInterval, SettingRules::ReDiscoveryInterval, 3600));
    mStatSyncInterval = qint16(RetrieveNumber(kStatSyncInterval, SettingRules::StatSyncInterval, 2));
    mMIBTableRefreshRate = qint16(RetrieveNumber(kMIBTableRefreshRate, SettingRules::MIBTableRefreshRate, 60));
    refreshRetention();
    setDatabaseFilename(RetrieveOption(kDatabaseFilename, DefaultDatabaseFilename()).toString());
}

void Settings::refreshRetention()
{
    const std::optional<QString> text = storedText(kStatRetention);
    QString error;
    const std::optional<qint64> days =
        text ? SettingRules::readNumber(kStatRetention, *text, SettingRules::StatRetention, &error) : 90;
    if (days) {
        setStatRetention(qint16(*days));
        return;
    }
    // The stored text stays as it is; nothing younger than the longest retention goes.
    mRetentionHeld = true;
    // The hold does not write the store: the refused text stays, and StatRetention reads 1825 days
    // until a valid value is set.
    mStatRetention = qint16(SettingRules::StatRetention.high);
    mNextArchive = Clock::now().addSecs(3600);
    recordRefusal(error
                  + QStringLiteral(" The stored value is kept and no load samples are deleted until it is "
                                   "set to a valid number of days."));
}
