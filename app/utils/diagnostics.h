#pragma once

#include <QString>

#include <exception>
#include <functional>

// The program's diagnostic lines. There is no log file of our own and no log levels: information
// goes to standard output, failures to standard error, one line each. Tests install a sink to see
// the lines; the sink is called from whichever thread wrote the line.
namespace diagnostics {

enum class Stream
{
    out,
    err
};

using Sink = std::function<void(Stream, const QString&)>;

void info(const QString& line);
void error(const QString& line);
// "{description}: {error}" on standard error, for background failures that must not stop anything.
void error(const QString& description, const std::exception& failure);

// Replaces the sink (an empty function restores the standard streams); returns the previous one.
Sink setSink(Sink sink);

} // namespace diagnostics
