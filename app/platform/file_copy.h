#pragma once

#include <QFileDevice>
#include <QString>

// Copies bytes from one open file to the end of another without passing them through the
// program where the system can (Linux: copy_file_range), else through a small buffer.
namespace file_copy {

// Appends the `length` bytes of `source` that start at `offset` to `target` (open for writing,
// positioned at its end, with nothing buffered). On failure returns false with the system's
// description in `errorText`; what was already appended stays.
bool appendRange(QFileDevice& source, qint64 offset, qint64 length, QFileDevice& target, QString& errorText);

} // namespace file_copy
