#include "core/settings/settings.h"

#include "core/common/apppaths.h"
#include "core/common/clock.h"

#include <QDir>

#include <algorithm>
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

template<typename T>
T clampTo(qint64 value, qint64 low, qint64 high)
{
    return T(std::clamp(value, low, high));
}
} // namespace

Settings::Settings(QObject *parent)
    : QObject(parent)
    , mStore(QStringLiteral("Mirelant"), QStringLiteral("Mirelant"))
{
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
    const QString path = QDir::toNativeSeparators(filename);
    if (path == mDatabaseFilename)
        return;
    mDatabaseFilename = path;
    SaveOption(kDatabaseFilename, path);
    const qsizetype cut = path.lastIndexOf(QDir::separator());
    if (cut >= 0)
        mDatabaseName = path.mid(cut + 1);
}

void Settings::setStatRetention(qint16 days)
{
    const auto value = clampTo<qint16>(days, 1, 1825);
    if (value != mStatRetention) {
        mStatRetention = value;
        SaveOption(kStatRetention, value);
    }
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
    if (id == alertColumn)
        return QStringLiteral("Alert");
    if (id == profileColumn)
        return QStringLiteral("Device Profile");
    if (id < 0 || id >= ColumnCount)
        return {};
    return QString::fromLatin1(names[std::size_t(id)]);
}

void Settings::setCachedInterval(qint16 &field, qint16 value, qint16 low, qint16 high, const QString &key)
{
    const auto clamped = clampTo<qint16>(value, low, high);
    if (clamped == field)
        return;
    field = clamped;
    SaveOption(key, clamped);
}

void Settings::setMIBTableRefreshRate(qint16 seconds)
{
    setCachedInterval(mMIBTableRefreshRate, seconds, 30, 7200, kMIBTableRefreshRate);
}

void Settings::setPollInterval(qint16 seconds)
{
    setCachedInterval(mPollInterval, seconds, 30, 7200, kPollInterval);
}

void Settings::setStatSyncInterval(qint16 minutes)
{
    setCachedInterval(mStatSyncInterval, minutes, 1, 30, kStatSyncInterval);
}

void Settings::setReDiscoveryInterval(qint16 seconds)
{
    // The upper bound is what the 16-bit field holds (about nine hours).
    setCachedInterval(mReDiscoveryInterval, seconds, 60, 32767, kReDiscoveryInterval);
}

qint32 Settings::SNMPTimeout() const
{
    bool ok = false;
    const qint32 value = RetrieveOption(kSNMPTimeout, 2500).toString().toInt(&ok);
    return ok ? value : 2500;
}

void Settings::setSNMPTimeout(qint32 milliseconds)
{
    SaveOption(kSNMPTimeout, clampTo<qint32>(milliseconds, 100, 5000));
}

qint16 Settings::SNMPRetries() const
{
    return retrieveShort(kSNMPRetries, 2);
}

void Settings::setSNMPRetries(qint16 retries)
{
    SaveOption(kSNMPRetries, clampTo<qint16>(retries, 1, 5));
}

quint16 Settings::SNMPPort() const
{
    bool ok = false;
    const int value = RetrieveOption(kSNMPPort, 161).toString().toInt(&ok);
    return ok && value >= 1 && value <= 65535 ? quint16(value) : quint16(161);
}

void Settings::setSNMPPort(qint32 port)
{
    SaveOption(kSNMPPort, clampTo<qint32>(port, 1, 65535));
}

QString Settings::SNMPVersion() const
{
    const QString value = RetrieveOption(kSNMPVersion, QStringLiteral("2c")).toString().trimmed();
    return value == QLatin1String("1") ? value : QStringLiteral("2c");
}

void Settings::setSNMPVersion(const QString &version)
{
    SaveOption(kSNMPVersion, version.trimmed() == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("2c"));
}

QVariant Settings::RetrieveOption(const QString &key, const QVariant &defaultValue) const
{
    if (!mStore.contains(key))
        return defaultValue;
    return mStore.value(key).toString();
}

void Settings::SaveOption(const QString &key, const QVariant &value)
{
    mStore.setValue(key, value.toString());
    Q_EMIT Changed(key, value);
}

QStringList Settings::RetrieveList(const QString &key) const
{
    return mStore.value(key).toStringList();
}

void Settings::SaveList(const QString &key, const QStringList &values)
{
    mStore.setValue(key, values);
    Q_EMIT Changed(key, values);
}

qint16 Settings::retrieveShort(const QString &key, qint16 defaultValue) const
{
    bool ok = false;
    const qint16 value = RetrieveOption(key, defaultValue).toString().toShort(&ok);
    return ok ? value : defaultValue;
}

void Settings::Refresh()
{
    mPollInterval = retrieveShort(kPollInterval, 120);
    mReDiscoveryInterval = retrieveShort(kReDiscoveryInterval, 3600);
    mStatSyncInterval = retrieveShort(kStatSyncInterval, 2);
    mMIBTableRefreshRate = retrieveShort(kMIBTableRefreshRate, 60);
    setStatRetention(retrieveShort(kStatRetention, 90));
    setDatabaseFilename(RetrieveOption(kDatabaseFilename, DefaultDatabaseFilename()).toString());
}
