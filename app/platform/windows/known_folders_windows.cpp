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

} // namespace known_folders
