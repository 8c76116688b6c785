#include "shell/icon_files.h"

#include "platform/os_family.h"
#include "utils/app_exception.h"
#include "utils/diagnostics.h"

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace icon_files {

QString assetFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/assets");
}

QIcon load(const QString& path)
{
    if (!QFileInfo(path).isFile())
        throw AppException(QStringLiteral("アイコンファイルが見つかりません: %1").arg(QDir::toNativeSeparators(path)));
    QIcon icon(path);
    if (icon.availableSizes().isEmpty())
        throw AppException(QStringLiteral("アイコンファイルを読み込めません: %1").arg(QDir::toNativeSeparators(path)));
    return icon;
}

QIcon programIcon(const QString& assetFolder)
{
    if constexpr (kHostOsFamily == OsFamily::windows) {
        // The executable carries exactly one icon group (101, made from assets/app_icon.ico), so
        // the shell's icon of the executable is that resource, at every size the shell offers.
        const QIcon embedded = QAbstractFileIconProvider().icon(QFileInfo(QCoreApplication::applicationFilePath()));
        if (!embedded.isNull() && !embedded.availableSizes().isEmpty())
            return embedded;
    }
    return load(QDir(assetFolder).filePath(QStringLiteral("app_icon.ico")));
}

QIcon programIconOrNone()
{
    try {
        return programIcon(assetFolder());
    } catch (const std::exception& error) {
        diagnostics::error(QStringLiteral("ウィンドウアイコンの読み込み中にエラーが発生しました"), error);
        return {};
    }
}

} // namespace icon_files
