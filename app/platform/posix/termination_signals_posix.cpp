/*
 * Turns SIGINT and SIGTERM into a call on the event loop through a pipe: the signal handler writes
 * one byte, a QSocketNotifier sees the read end become readable, and its slot runs the action. The
 * pipe has to exist before the handlers are installed, because the handler writes to it at once.
 */
#include "platform/termination_signals.h"

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

int wakeupPipe[2] = {-1, -1};

extern "C" void forwardSignal(int signalNumber)
{
    // Only async-signal-safe work here: one byte into the pipe the event loop watches.
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(wakeupPipe[1], &byte, 1);
}

} // namespace

void onTerminationRequest(std::function<void()> action)
{
    if (wakeupPipe[0] == -1) {
        if (::pipe(wakeupPipe) != 0)
            return;
        for (const int fd : wakeupPipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    }
    auto* notifier = new QSocketNotifier(wakeupPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [action = std::move(action)] {
        char byte = 0;
        // Emptying the pipe first lets several queued signals lead to one action; O_NONBLOCK makes
        // the loop end when nothing is left.
        while (::read(wakeupPipe[0], &byte, 1) == 1) {
        }
        action();
    });

    struct sigaction handler = {};
    handler.sa_handler = forwardSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &handler, nullptr);
    ::sigaction(SIGTERM, &handler, nullptr);
}

} // namespace platform
