/*
 * Returns every path unchanged, so differences in case stay significant.
 */
#include "platform/path_case.h"

namespace path_case {

QString folded(const QString& path)
{
    return path;
}

} // namespace path_case
