#pragma once

#include <QtGlobal>

// The two families of operating system whose conventions the program follows when it builds a
// child's environment and command line. The rules of both are plain data elsewhere, so each can
// be checked on any machine; kHostOsFamily is the family the program was built for.
enum class OsFamily
{
    windows,
    posix
};

#ifdef Q_OS_WIN
inline constexpr OsFamily kHostOsFamily = OsFamily::windows;
#else
inline constexpr OsFamily kHostOsFamily = OsFamily::posix;
#endif
