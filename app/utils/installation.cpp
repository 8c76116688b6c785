#include "utils/installation.h"

#include <QDir>
#include <QFileInfo>

namespace installation {

Kind kindOf(const QString& executablePath)
{
    const QDir folder = QFileInfo(executablePath).absoluteDir();
    if (QFileInfo(folder.filePath(QString::fromLatin1(kPackageMarker))).isFile()) {
        return Kind::package;
    }
    if (QFileInfo(folder.filePath(QStringLiteral("CMakeCache.txt"))).isFile()) {
        return Kind::buildFolder;
    }
    return Kind::folder;
}

QString launchPath(const QString& executablePath)
{
    if (kindOf(executablePath) != Kind::package) {
        return executablePath;
    }
    const QFileInfo executable(executablePath);
    // {prefix}/lib/tikkaro/tikkaro -> {prefix}/bin/tikkaro
    const QString command =
        QDir::cleanPath(executable.absolutePath() + QStringLiteral("/../../bin/") + executable.fileName());
    const QString target = QFileInfo(command).canonicalFilePath();
    // Only a command that really starts us: anything else under that name is not ours to name.
    if (target.isEmpty() || target != executable.canonicalFilePath()) {
        return executablePath;
    }
    return command;
}

} // namespace installation
