#pragma once

#include <functional>

// A request from the system to end the program (SIGINT/SIGTERM; Ctrl+C, Ctrl+Break or closing the
// console on Windows). The action runs on the main event loop, never inside the signal handler.
namespace platform {

void onTerminationRequest(std::function<void()> action);

} // namespace platform
