#pragma once

#include <QFileDevice>
#include <QString>

// Copies bytes from one open file to the end of another inside the system, without passing them
// through the program (Linux: copy_file_range), where the system can.
namespace file_copy {

enum class Result
{
    copied,
    unsupported, // nothing was copied: the caller copies through a buffer instead
    failed,
};

// Appends the `length` bytes of `source` that start at `offset` to `target` (open for writing, with
// nothing buffered; its position ends up after the copy). On failure `errorText` holds the
// system's description and part of the range may already be appended.
Result appendInSystem(QFileDevice& source, qint64 offset, qint64 length, QFileDevice& target, QString& errorText);

} // namespace file_copy
