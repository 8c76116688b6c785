#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

// Desktop toasts. The engine decides what a toast says and what a click does; the window side
// implements this (D-Bus notifications on Linux, the tray's toasts on Windows), because the engine
// links no widgets.
class DesktopNotifier
{
public:
    virtual ~DesktopNotifier() = default;

    // Registers the program with the desktop's notification service under `applicationName`.
    // Windows only shows toasts of a program that has a Start-menu shortcut: with
    // `createShortcutWhenMissing` the implementation creates it when it is missing.
    virtual void setUp(const QString& applicationName, bool createShortcutWhenMissing) = 0;

    // Shows one toast. `id` identifies it (it may be empty: a run that failed before any process
    // started has a log without id). When the user clicks the toast, the implementation shows the
    // main window, brings it to the front and gives it focus, then calls `onClick`. An empty
    // `onClick` means the toast has no click action at all.
    // Completes once the desktop has taken the toast; errors of the desktop's service are thrown.
    // The texts are only valid until the first suspension: copy what you keep.
    virtual QCoro::Task<>
    show(const QString& id, const QString& title, const QString& body, std::function<void()> onClick) = 0;
};
