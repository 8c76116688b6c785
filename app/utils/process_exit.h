#pragma once

// Ends the process at once with the given exit code: the tray's exit entry and the update
// hand-over must not wait for runs in progress or for anything still queued on the event loop.
// Standard output and standard error are flushed first so the last diagnostic lines survive.
// Every file is written atomically (temporary file, then rename), so stopping between two steps
// never leaves a half-written file behind.
#include <functional>

namespace process_exit {
[[noreturn]] void endProcess(int exitCode);
// `action` runs in endProcess() just before the streams are flushed, once: the last short record
// of a program that ends (the moment it was last alive). It replaces the one set before.
void setLastAction(std::function<void()> action);
} // namespace process_exit
