#include "platform/user_temp_dir.h"
#include "utils/app_exception.h"

#include <QDir>

namespace user_temp_dir {

QString path()
{
    // %TEMP% lies inside the user's profile, which only the user (and administrators) can write.
    const QString folder = QDir::cleanPath(QDir::tempPath());
    if (!QDir().mkpath(folder)) {
        throw AppException(QStringLiteral("一時フォルダ %1 を作成できません。").arg(QDir::toNativeSeparators(folder)));
    }
    return folder;
}

} // namespace user_temp_dir
