#include "platform/file_copy.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace file_copy {
namespace {

bool copyThroughBuffer(QFileDevice& source, qint64 offset, qint64 length, QFileDevice& target, QString& errorText)
{
    if (!source.seek(offset)) {
        errorText = source.errorString();
        return false;
    }
    constexpr qint64 blockSize = qint64(1) << 20;
    QByteArray buffer(static_cast<qsizetype>(std::min(blockSize, std::max<qint64>(length, 1))), Qt::Uninitialized);
    while (length > 0) {
        const qint64 read = source.read(buffer.data(), std::min<qint64>(buffer.size(), length));
        if (read <= 0) {
            errorText = read < 0 ? source.errorString() : QStringLiteral("unexpected end of file");
            return false;
        }
        if (target.write(buffer.constData(), read) != read) {
            errorText = target.errorString();
            return false;
        }
        length -= read;
    }
    return true;
}

} // namespace

bool appendRange(QFileDevice& source, qint64 offset, qint64 length, QFileDevice& target, QString& errorText)
{
#if defined(__linux__)
    // In the kernel, from page cache to page cache: a 100 MB logs file costs a fraction of what
    // reading it into the program and writing it out again does.
    if (!target.flush()) {
        errorText = target.errorString();
        return false;
    }
    const int in = source.handle();
    const int out = target.handle();
    if (in >= 0 && out >= 0) {
        loff_t from = offset;
        qint64 left = length;
        // In slices, each handed to the disk as soon as it is copied: the flush that makes the
        // file durable then waits for the last slice only, not for the whole file.
        constexpr qint64 kSlice = qint64(16) << 20;
        const qint64 start = target.pos();
        qint64 handedOver = 0;
        while (left > 0) {
            const ssize_t copied =
                ::copy_file_range(in, &from, out, nullptr, static_cast<size_t>(std::min(left, kSlice)), 0);
            if (copied > 0) {
                left -= copied;
                ::sync_file_range(out, start + handedOver, length - left - handedOver, SYNC_FILE_RANGE_WRITE);
                handedOver = length - left;
                continue;
            }
            if (copied < 0 && errno == EINTR) {
                continue;
            }
            if (copied < 0 && left == length &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF)) {
                // Not possible between these files: the buffer does it.
                return copyThroughBuffer(source, offset, length, target, errorText);
            }
            errorText = copied < 0 ? qt_error_string(errno) : QStringLiteral("unexpected end of file");
            return false;
        }
        // The kernel moved the descriptor's position; QFile must not write over the copy.
        if (!target.seek(target.size())) {
            errorText = target.errorString();
            return false;
        }
        return true;
    }
#endif
    return copyThroughBuffer(source, offset, length, target, errorText);
}

} // namespace file_copy
