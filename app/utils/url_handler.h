#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// What the platforms share when they hand a web address to the desktop's handler.
namespace url_handler {

// The address in its fully encoded form, when it is an http or https address with a host, without
// a user name or password, and made only of characters that no command interpreter reads as
// anything but part of one argument. Throws AppException otherwise.
//
// The address reaches cmd.exe on Windows, which would run whatever follows an "&" or "|" as a
// command of its own and expand "%NAME%": an address taken from the configuration must not be able
// to start programs. Percent escapes are refused for that reason too; the addresses the program
// opens (the update archive's) need none.
QString checkedAddress(const QString& address);

// Runs the handler program with its arguments (no shell between) and waits for it to end.
// Throws AppException when it cannot be started or ends with an exit code other than 0.
QCoro::Task<> run(QString program, QStringList arguments);

} // namespace url_handler
