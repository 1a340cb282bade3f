/*
 * Finds shipped files and a writable folder for the program's own files, answering paths with the
 * platform's separators.
 */
#include "core/common/apppaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef MIRELANT_SHARE_DIR
#define MIRELANT_SHARE_DIR "/usr/local/share/mirelant"
#endif

namespace AppPaths {

QString programFolder()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString resourcePath(const QString &name)
{
    // Looked up in order: beside the executable, the compiled-in share folder, then share/mirelant
    // one level above the executable's folder; when none exists, the path beside the executable is
    // returned.
    const QString beside = join(programFolder(), name);
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = join(QDir::toNativeSeparators(QStringLiteral(MIRELANT_SHARE_DIR)), name);
    if (QFileInfo::exists(installed))
        return installed;
    const QString relativeShare = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                                  + QStringLiteral("/../share/mirelant/") + name);
    if (QFileInfo::exists(relativeShare))
        return QDir::toNativeSeparators(relativeShare);
    return beside;
}

namespace {

bool &programFolderReadOnly()
{
    // Function-local static, changed only through setProgramFolderReadOnly().
    static bool readOnly = false;
    return readOnly;
}

} // namespace

void setProgramFolderReadOnly(bool readOnly)
{
    programFolderReadOnly() = readOnly;
}

QString userDataFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // mkpath runs on every call, so the folder exists when its path is returned.
    QDir().mkpath(data);
    return QDir::toNativeSeparators(data);
}

QString dataFolder()
{
    const QFileInfo program(QCoreApplication::applicationDirPath());
    // Checked on each call, so a folder that stops being writable sends later answers to the
    // user's folder.
    if (!programFolderReadOnly() && program.isDir() && program.isWritable())
        return programFolder();
    return userDataFolder();
}

QString join(const QString &folder, const QString &name)
{
    if (folder.endsWith(QDir::separator()))
        return folder + name;
    return folder + QDir::separator() + name;
}

} // namespace AppPaths
