/*
 * Resolves a path to a folder, turns that into a local-file URL and asks the desktop to open it,
 * logging an error when either step fails.
 */
#include "views/components/open_folder.h"

#include "utils/diagnostics.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

QString folderToOpen(const QString& path)
{
    const QFileInfo info(path);
    // A path that does not exist is no directory either, so a deleted file still yields its
    // parent.
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

void openFolder(const QString& path)
{
    const QString folder = folderToOpen(path);
    const QUrl url = QUrl::fromLocalFile(folder);
    if (path.isEmpty() || !url.isValid()) {
        diagnostics::error(QStringLiteral("フォルダ起動中にエラーが発生しました: ") + QDir::toNativeSeparators(path));
        return;
    }
    if (!QDesktopServices::openUrl(url)) {
        diagnostics::error(QStringLiteral("フォルダ起動中にエラーが発生しました: ") +
                           QStringLiteral("%1 を開けません").arg(QDir::toNativeSeparators(folder)));
    }
}
