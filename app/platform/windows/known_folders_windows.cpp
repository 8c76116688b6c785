/*
 * Finds the user's roaming and local application data folders and the full path of cmd.exe. A
 * failed folder lookup gives an empty string.
 */
#include "platform/known_folders.h"

#include <QDir>

#include <shlobj.h>
#include <windows.h>

namespace known_folders {
namespace {

QString knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    QString result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path))) {
        result = QDir::toNativeSeparators(QString::fromWCharArray(path));
    }
    // The shell allocates this buffer and leaves freeing it to us, even after a failure; null is
    // accepted.
    CoTaskMemFree(path);
    return result;
}

} // namespace

QString applicationDataBase()
{
    return knownFolder(FOLDERID_RoamingAppData);
}

QString configurationBase()
{
    return knownFolder(FOLDERID_LocalAppData);
}

QString commandInterpreter()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // A length of MAX_PATH or more is the size needed, with the folder not delivered, so the fixed
    // path takes over.
    if (length == 0 || length >= MAX_PATH) {
        return QStringLiteral("C:\\Windows\\System32\\cmd.exe");
    }
    return QString::fromWCharArray(folder, static_cast<qsizetype>(length)) + QStringLiteral("\\cmd.exe");
}

} // namespace known_folders
