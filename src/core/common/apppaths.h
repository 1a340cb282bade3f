#pragma once

#include <QString>

// Where the program finds what it ships (template, vendors file, help pages)
// and where it writes its own files.
namespace AppPaths {

// The folder of the running executable.
QString programFolder();

// Path of a shipped resource: beside the executable, else in the install
// prefix's share folder. Returns the path beside the executable when neither exists.
QString resourcePath(const QString &name);

// Folder for files the program writes by default: the program's folder when it
// is writable, otherwise the user's data folder (created on demand).
QString dataFolder();

// The user's own data folder (created on demand), whether or not the program's
// folder is writable.
QString userDataFolder();

// Tests: treat the program's folder as not writable (as in an installed
// program), so that dataFolder() answers the user's data folder.
void setProgramFolderReadOnly(bool readOnly);

// Joins a folder and a file name with the platform's separator.
QString join(const QString &folder, const QString &name);

} // namespace AppPaths
