#pragma once

#include "core/devices/deviceprofile.h"

#include <QString>
#include <QStringList>

#include <vector>

// The device profiles the program knows, read from the profile folders in
// order: the shipped ones (beside the executable in a build, else the
// install's share/mirelant/profiles), /etc/mirelant/profiles, then the
// user's config folder. A profile read later replaces one of the same name.
//
// The profiles of the design's six families (those with a family number)
// come first, in the order the add dialog probes the families; the others
// follow by name. Mistakes in the files are kept as problems (file, line,
// reason); the profiles they were in are left out.
class DeviceProfiles
{
public:
    // The folders read by default, in order.
    static QStringList defaultFolders();

    // Reads every "*.yaml" file of the folders (each folder's files by name);
    // a folder that does not exist is skipped.
    void load(const QStringList &folders);
    // Adds the profiles of one text (tests, the shipped fallback).
    void add(const DeviceProfileFile::Result &result);

    const std::vector<DeviceProfilePtr> &all() const { return mProfiles; }
    const std::vector<DeviceProfileFile::Problem> &problems() const { return mProblems; }
    // The profile named `name` (case-insensitive), or null.
    DeviceProfilePtr find(const QString &name) const;
    // The profile of family `type` (1 to 6), or null.
    DeviceProfilePtr family(int type) const;
    // The first profile whose sysObjectID prefixes match, or null.
    DeviceProfilePtr matchObjectID(const QString &sysObjectID) const;

private:
    void sort();

    std::vector<DeviceProfilePtr> mProfiles;
    std::vector<DeviceProfileFile::Problem> mProblems;
};
