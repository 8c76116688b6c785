#include "platform/user_temp_dir.h"
#include "utils/app_exception.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace user_temp_dir {

QString path()
{
    const QString folder =
        QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/tikkaro-") + QString::number(::geteuid());
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        throw AppException(QStringLiteral("一時フォルダ %1 を作成できません: %2").arg(folder, qt_error_string(errno)));
    }
    // The folder may have been there before us: it counts only if it is a real folder (not a
    // link to somewhere else) that belongs to this user and nobody else can write to.
    struct stat status
    {
    };
    if (::lstat(native.constData(), &status) != 0) {
        throw AppException(QStringLiteral("一時フォルダ %1 を確認できません: %2").arg(folder, qt_error_string(errno)));
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        throw AppException(
            QStringLiteral("一時フォルダ %1 は他のユーザーのものか、フォルダではありません。").arg(folder));
    }
    if ((status.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        throw AppException(
            QStringLiteral("一時フォルダ %1 のアクセス権を制限できません: %2").arg(folder, qt_error_string(errno)));
    }
    return folder;
}

} // namespace user_temp_dir
