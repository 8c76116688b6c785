#pragma once

#include <QString>

// What the running executable was installed as, told by what lies beside it. Start at login and
// the update page ask this: a package's files belong to the package manager, and a program
// started from its build folder is gone with the next clean build.
namespace installation {

enum class Kind {
    // Installed by the install rules (the Debian package): the marker below lies in the
    // executable's folder. The package manager owns every file there.
    package,
    // A CMake build folder: CMakeCache.txt lies beside the executable.
    buildFolder,
    // Anything else: a folder the user unpacked or copied, which the program may update itself.
    folder,
};

// The marker the install rules place in the installed program's folder, relative to it. The
// package manager removes it with the rest of the package.
inline constexpr const char* kPackageMarker = "data/package-managed";

// The kind of the installation of `executablePath` (an absolute path).
Kind kindOf(const QString& executablePath);

// The program a launcher (start at login) should start: for a package, the command the package
// puts on the search path ({prefix}/bin/tikkaro beside {prefix}/lib/tikkaro/tikkaro) when it
// leads to this very executable, so the entry stays right if a later version moves its private
// folder; else the executable itself.
QString launchPath(const QString& executablePath);

} // namespace installation
