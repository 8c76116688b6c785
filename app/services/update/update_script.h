#pragma once

#include <QByteArray>
#include <QString>

// The script that finishes an update after the program has exited: it copies the unpacked
// installation over the old one and starts the new program. Both forms are plain text so each can
// be checked on any machine; the update service writes the one for the platform it runs on.
namespace update_script {

struct Paths
{
    QString extractDir; // the unpacked archive
    QString installDir; // the folder of the running executable
    QString executable; // the running executable's full path
};

// Windows: the lines for cmd.exe in UTF-8, each ended by a line feed; the first switches the
// console to UTF-8 so paths with any characters survive. A "%" in a path is doubled so cmd.exe
// reads it as itself rather than as a variable; a path with a double quote or a control character
// (which Windows never gives) fails with AppException.
QByteArray windowsBatch(const Paths& paths);

// POSIX sh: waits (at most about 30 s) until the process `waitForPid` has exited, copies
// "{extract}/." over "{install}/", starts the executable in its own session with its output
// discarded, and deletes `scriptPath`. If the process is still there after the wait, the
// installation is left untouched. Every path is single-quoted, so no character in it is special.
QByteArray posixShell(const Paths& paths, qint64 waitForPid, const QString& scriptPath);

// `text` as one single-quoted sh word.
QString shellQuote(const QString& text);

} // namespace update_script
