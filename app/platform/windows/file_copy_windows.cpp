#include "platform/file_copy.h"

namespace file_copy {

Result appendInSystem(QFileDevice&, qint64, qint64, QFileDevice&, QString&)
{
    // NTFS has no range copy between open files; the caller's buffer does it.
    return Result::unsupported;
}

} // namespace file_copy
