#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <windows.h>

namespace platform {

namespace {

std::function<void()>* requestedAction = nullptr;

BOOL WINAPI consoleHandler(DWORD type)
{
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Runs on a thread of its own: hand the request to the event loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { (*requestedAction)(); }, Qt::QueuedConnection);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void onTerminationRequest(std::function<void()> action)
{
    delete requestedAction;
    requestedAction = new std::function<void()>(std::move(action));
    SetConsoleCtrlHandler(consoleHandler, TRUE);
}

} // namespace platform
