#pragma once

#include <QByteArray>
#include <QList>

namespace next_runs_command {

// Whether the command line asks for the next firing times of an expression (--next-runs).
bool isRequested(const QList<QByteArray>& arguments);

// Answers `--next-runs EXPR [--count N] [--from YYYY-MM-DDTHH:MM:SS]` (`arguments` without the
// program name) and returns the exit code: the times on standard output, one local time a line,
// 0; an expression that never fires prints a note on standard error and no time, 0; an
// unreadable expression or option prints what is wrong on standard error, 2. It reads no data
// directory and needs no display or instance lock, so it runs beside a running program.
int run(const QList<QByteArray>& arguments);

} // namespace next_runs_command
