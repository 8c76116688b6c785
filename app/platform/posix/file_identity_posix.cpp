/*
 * Builds file stamps from stat data, for an open descriptor or for a path. Both ways share one
 * conversion, so their stamps can be compared.
 */
#include "platform/file_identity.h"

#include <QFile>

#include <sys/stat.h>

namespace file_identity {
namespace {

Stamp fromStat(const struct stat& info)
{
    Stamp stamp;
    stamp.size = static_cast<qint64>(info.st_size);
    // Joins seconds and nanoseconds into one count: 2 s and 5 ns give 2000000005. The cast makes
    // the product 64-bit.
    stamp.modified = static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changed = static_cast<qint64>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp.file = static_cast<quint64>(info.st_ino);
    stamp.volume = static_cast<quint64>(info.st_dev);
    return stamp;
}

} // namespace

std::optional<Stamp> of(QFileDevice& openFile)
{
    struct stat info
    {
    };
    const int descriptor = openFile.handle();
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0) {
        return std::nullopt;
    }
    return fromStat(info);
}

std::optional<Stamp> of(const QString& path)
{
    struct stat info
    {
    };
    // stat follows a symbolic link, so the stamp describes the file it points to.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return fromStat(info);
}

} // namespace file_identity
