/*
 * Forces a written file onto the disk and renames it over its target with POSIX calls. The sync
 * has to come before the rename, or a crash could leave the target's name on incomplete data.
 */
#include "platform/durable_files.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace durable_files {

bool syncToDisk(QFileDevice& file, QString& errorText)
{
    // fsync covers only what the kernel already has, so Qt's own buffer must be emptied first.
    if (!file.flush()) {
        errorText = file.errorString();
        return false;
    }
    const int descriptor = file.handle();
    if (descriptor < 0) {
        errorText = QStringLiteral("file is not open");
        return false;
    }
    int result = 0;
    do {
        result = ::fsync(descriptor);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        errorText = qt_error_string(errno);
        return false;
    }
    return true;
}

bool replaceFile(const QString& source, const QString& target, QString& errorText)
{
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
        errorText = qt_error_string(errno);
        return false;
    }
    return true;
}

bool replacesOpenFiles()
{
    return true;
}

} // namespace durable_files
