/*
 * Builds Windows command lines as text, with one rule for programs that split their arguments like
 * the C runtime and another for cmd.exe.
 */
#include "utils/windows_command_line.h"

namespace windows_command_line {

QString quoteArgument(const QString& argument)
{
    if (argument.isEmpty()) {
        return QStringLiteral("\"\"");
    }
    if (!argument.contains(QLatin1Char(' ')) && !argument.contains(QLatin1Char('\t')) &&
        !argument.contains(QLatin1Char('"'))) {
        return argument;
    }
    QString quoted(QLatin1Char('"'));
    qsizetype pendingBackslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++pendingBackslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            // Each backslash before a quote is doubled, and one more escapes the quote itself.
            quoted += QString(pendingBackslashes * 2 + 1, QLatin1Char('\\'));
        } else {
            quoted += QString(pendingBackslashes, QLatin1Char('\\'));
        }
        quoted += c;
        pendingBackslashes = 0;
    }
    // Backslashes before the closing quote would escape it unless doubled.
    quoted += QString(pendingBackslashes * 2, QLatin1Char('\\'));
    quoted += QLatin1Char('"');
    return quoted;
}

QString join(const QStringList& arguments)
{
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString& argument : arguments) {
        quoted << quoteArgument(argument);
    }
    return quoted.join(QLatin1Char(' '));
}

QString interpreterCommandLine(const QString& interpreter, const QString& command)
{
    // Only the interpreter's path is quoted by the runtime's rules. With cmd.exe and the command
    // "a b" c the result is cmd.exe /c ""a b" c".
    return quoteArgument(interpreter) + QStringLiteral(" /c \"") + command + QLatin1Char('"');
}

} // namespace windows_command_line
