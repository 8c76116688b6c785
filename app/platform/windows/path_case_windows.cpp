/*
 * Folds a whole path to lower case, independent of the locale.
 */
#include "platform/path_case.h"

namespace path_case {

QString folded(const QString& path)
{
    return path.toLower();
}

} // namespace path_case
