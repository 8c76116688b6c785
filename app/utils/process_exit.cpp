/*
 * Keeps one replaceable closing action and runs it before flushing the streams and ending the
 * process.
 */
#include "utils/process_exit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace process_exit {

namespace {
std::function<void()>& lastAction()
{
    static std::function<void()> action;
    return action;
}
} // namespace

void setLastAction(std::function<void()> action)
{
    lastAction() = std::move(action);
}

void endProcess(int exitCode)
{
    // Taken out before it runs, so an action that itself calls endProcess() does not recurse.
    if (const std::function<void()> action = std::exchange(lastAction(), nullptr)) {
        action();
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

} // namespace process_exit
