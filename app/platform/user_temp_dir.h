#pragma once

#include <QString>

// The user's own temporary folder (without a trailing separator), created when missing. Throws
// AppException when it cannot be made, or on POSIX when it is not the user's alone.
//
// Windows: the per-user %TEMP%. POSIX: the folder "tikkaro-{uid}" below the system's temporary
// folder, open to its owner only. /tmp is shared by every user of the machine, and what the
// update leaves there (the archive, the unpacked files, the hand-over script) is run or copied
// into the installation later: another user must not be able to plant or swap any of it.
namespace user_temp_dir {

QString path();

} // namespace user_temp_dir
