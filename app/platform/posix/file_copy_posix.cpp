#include "platform/file_copy.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace file_copy {

Result appendInSystem(QFileDevice& source, qint64 offset, qint64 length, QFileDevice& target, QString& errorText)
{
#if defined(__linux__)
    // In the kernel, from page cache to page cache: a 100 MB logs file costs a fraction of what
    // reading it into the program and writing it out again does.
    if (!target.flush()) {
        errorText = target.errorString();
        return Result::failed;
    }
    const int in = source.handle();
    const int out = target.handle();
    if (in < 0 || out < 0) {
        return Result::unsupported;
    }
    loff_t from = offset;
    qint64 left = length;
    // In slices, each handed to the disk as soon as it is copied: the flush that makes the file
    // durable then waits for the last slice only, not for the whole file.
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
            return Result::unsupported; // not between these files
        }
        errorText = copied < 0 ? qt_error_string(errno) : QStringLiteral("unexpected end of file");
        return Result::failed;
    }
    // The kernel moved the descriptor's position; QFile's own must follow, or it would write over
    // the copy.
    if (!target.seek(target.size())) {
        errorText = target.errorString();
        return Result::failed;
    }
    return Result::copied;
#else
    (void)source;
    (void)offset;
    (void)length;
    (void)target;
    (void)errorText;
    return Result::unsupported;
#endif
}

} // namespace file_copy
