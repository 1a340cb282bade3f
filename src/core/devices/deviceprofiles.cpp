/*
 * Gathers device profiles from folders into one list that is kept sorted for lookups. load reads
 * each folder's YAML files by name and hands each parsed result to add, which replaces any profile
 * of the same name (case-insensitive), keeps every problem and re-sorts. The lookups scan that
 * sorted list, so the first match wins.
 */
#include "core/devices/deviceprofiles.h"

#include "core/common/apppaths.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>

QStringList DeviceProfiles::defaultFolders()
{
    QStringList folders;
    // Only one of the two shipped locations is used: the folder beside the program, when it
    // exists, hides the installed resources.
    const QString beside = AppPaths::join(AppPaths::programFolder(), QStringLiteral("profiles"));
    if (QDir(beside).exists())
        folders << beside;
    else
        folders << AppPaths::resourcePath(QStringLiteral("profiles"));
    folders << QStringLiteral("/etc/mirelant/profiles");
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // With no config location, no user folder is added.
    if (!config.isEmpty())
        folders << AppPaths::join(AppPaths::join(config, QStringLiteral("mirelant")), QStringLiteral("profiles"));
    return folders;
}

void DeviceProfiles::load(const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        const QStringList files =
            dir.entryList({QStringLiteral("*.yaml"), QStringLiteral("*.yml")}, QDir::Files, QDir::Name);
        for (const QString &file : files)
            add(DeviceProfileFile::read(dir.filePath(file)));
    }
}

void DeviceProfiles::add(const DeviceProfileFile::Result &result)
{
    for (const DeviceProfilePtr &profile : result.profiles) {
        const auto same = std::find_if(mProfiles.begin(), mProfiles.end(), [&profile](const DeviceProfilePtr &p) {
            return p->name.compare(profile->name, Qt::CaseInsensitive) == 0;
        });
        // A later profile of the same name takes the earlier one's slot; sort then gives it its
        // place.
        if (same != mProfiles.end())
            *same = profile;
        else
            mProfiles.push_back(profile);
    }
    // Problems only accumulate; nothing here clears them.
    mProblems.insert(mProblems.end(), result.problems.begin(), result.problems.end());
    sort();
}

void DeviceProfiles::sort()
{
    // Example: families 5 and 2 and names "beta" and "Alpha" end up as 2, 5, Alpha, beta. Being
    // stable, two profiles with one family number keep the order they were added in.
    std::stable_sort(mProfiles.begin(), mProfiles.end(), [](const DeviceProfilePtr &a, const DeviceProfilePtr &b) {
        const bool aFamily = a->family != 0;
        const bool bFamily = b->family != 0;
        if (aFamily != bFamily)
            return aFamily;
        if (aFamily) // the family numbers follow the order of the probes
            return a->family < b->family;
        return a->name.compare(b->name, Qt::CaseInsensitive) < 0;
    });
}

DeviceProfilePtr DeviceProfiles::find(const QString &name) const
{
    for (const DeviceProfilePtr &profile : mProfiles) {
        if (profile->name.compare(name, Qt::CaseInsensitive) == 0)
            return profile;
    }
    return nullptr;
}

DeviceProfilePtr DeviceProfiles::family(int type) const
{
    for (const DeviceProfilePtr &profile : mProfiles) {
        if (profile->family == type)
            return profile;
    }
    return nullptr;
}

// Family profiles sort first, so they win where prefixes overlap.
DeviceProfilePtr DeviceProfiles::matchObjectID(const QString &sysObjectID) const
{
    for (const DeviceProfilePtr &profile : mProfiles) {
        if (profile->matchesObjectID(sysObjectID))
            return profile;
    }
    return nullptr;
}
