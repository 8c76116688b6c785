#pragma once

#include <QCoreApplication>
#include <QCoroTask>

#include <memory>

class DesktopNotifier;
class Engine;
class TrayService;

// The window side of the program: the main window, the tray icon, desktop toasts and the update
// state that only the window shows. Only the build with a window (CMake option TIKKARO_GUI) has
// it; without it the factories below give nothing and the program runs headless only.
//
// The entry routine asks it for each step at its place in the start-up order.
class WindowFront
{
public:
    virtual ~WindowFront() = default;

    // The application object of a program with a window; null in a build without one.
    static std::unique_ptr<QCoreApplication> createApplication(int& argc, char** argv);
    // Prepares the main window (not shown yet: it shows once it has content). Null in a build
    // without a window. `hidden` starts in the tray without showing the window.
    static std::unique_ptr<WindowFront> create(bool hidden);

    // Desktop toasts for the notification service.
    virtual std::shared_ptr<DesktopNotifier> desktopNotifier() const = 0;
    // The tray icon; its failures are reported by itself and never stop the start-up.
    virtual QCoro::Task<TrayService*> initTray() = 0;
    // Mounts the user interface over the engine's state and shows the window (or, hidden, leaves
    // it in the tray).
    virtual void mount(Engine& engine) = 0;
    // Everything is loaded: the silent update check starts.
    virtual void afterLoad() = 0;
    // A second start asked for the window.
    virtual void bringToFront() = 0;
};
