#pragma once

#include <QString>
#include <QStringList>

// Command lines for Windows, where a child gets one text and splits it itself. Pure text work,
// so it is checked on every platform.
namespace windows_command_line {

// `argument` written so that the Microsoft C runtime reads it back unchanged: an empty argument
// becomes "", one with a space, tab or double quote is enclosed in double quotes with each inner
// quote written as \" and the backslashes before a quote or at the end doubled; anything else is
// written as it is.
QString quoteArgument(const QString& argument);

// The arguments quoted and separated by single spaces.
QString join(const QStringList& arguments);

// The command line that has the interpreter cmd.exe at `interpreter` run `command` as written.
//
// cmd.exe does not read its command with the C runtime's rules: it strips the first and the last
// double quote after /c and takes everything between literally. A command quoted by the C
// runtime's rules would therefore reach it with \" where the user wrote " (a quoted program path
// or argument would break), so the command is enclosed in one pair of quotes and left untouched.
// For a command without double quotes this is the same text the C runtime's quoting gives.
QString interpreterCommandLine(const QString& interpreter, const QString& command);

} // namespace windows_command_line
