/*
 * Works out the per-user base folders from the XDG variables, falling back to folders below the
 * home directory; it creates none of them.
 */
#include "platform/known_folders.h"

#include <QDir>
#include <QProcessEnvironment>

namespace known_folders {
namespace {

QString xdgFolder(const char* variable, const QString& fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    // XDG says a relative value is invalid and must be ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
        return value;
    }
    // With XDG_CONFIG_HOME unset, empty or relative and the home /home/u, configurationBase()
    // gives /home/u/.config.
    return QDir::homePath() + QLatin1Char('/') + fallbackBelowHome;
}

} // namespace

QString applicationDataBase()
{
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString configurationBase()
{
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString commandInterpreter()
{
    return QStringLiteral("/bin/sh");
}

} // namespace known_folders
