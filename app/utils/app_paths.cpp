/*
 * Resolves the data and configuration directories, each from its environment variable or else from
 * a platform base folder with sanitised company and product folders below it.
 */
#include "utils/app_paths.h"

#include "platform/known_folders.h"

#include <QDir>

#include "build_config.h"

namespace app_paths {
namespace {

QString programFolder(const QString& base)
{
    // cleanPath drops the doubled slash left by a base ending in "/" or a name sanitised to
    // nothing.
    return QDir::cleanPath(base + QLatin1Char('/') + sanitizeFolderName(QString::fromUtf8(build_config::kCompanyName)) +
                           QLatin1Char('/') + sanitizeFolderName(QString::fromUtf8(build_config::kProductName)));
}

} // namespace

QString dataDirectory()
{
    const QString overridden = qEnvironmentVariable("TIKKARO_DATA_DIR");
    // A variable set to an empty text counts as unset.
    if (!overridden.isEmpty()) {
        return QDir::cleanPath(overridden);
    }
    return programFolder(known_folders::applicationDataBase());
}

QString configDirectory()
{
    const QString overridden = qEnvironmentVariable("TIKKARO_CONFIG_DIR");
    if (!overridden.isEmpty()) {
        return QDir::cleanPath(overridden);
    }
    return programFolder(known_folders::configurationBase());
}

QString sanitizeFolderName(const QString& name)
{
    QString result;
    result.reserve(name.size());
    for (const QChar c : name) {
        result += QStringView(u"<>:\"/\\|?*").contains(c) ? QLatin1Char('_') : c;
    }
    // One character goes per pass, so a mixed tail disappears whole: "Acme. ." ends as "Acme", and
    // a name of points alone ends empty.
    while (!result.isEmpty() && (result.back() == QLatin1Char(' ') || result.back() == QLatin1Char('.'))) {
        result.chop(1);
    }
    return result.left(255);
}

} // namespace app_paths
