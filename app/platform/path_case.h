#pragma once

#include <QString>

// Whether the file system tells paths apart by the case of their letters. Windows' file systems do
// not (C:\Data and c:\data are one folder); POSIX ones do.
namespace path_case {

// `path` in the one form shared by every spelling the file system takes for the same path: its
// letters folded where case does not count, unchanged where it does. For keys derived from a path,
// such as the name of the lock that keeps one program per data directory.
QString folded(const QString& path);

} // namespace path_case
