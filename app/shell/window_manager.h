#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

// The main window as the rest of the program controls it: show, hide, focus, minimise, maximise,
// drag. The tray, the title bar and the desktop toasts all go through this one object, so the
// window's behaviour is decided in one place.
//
// Listeners connect to its signals: closeRequested() replaces closing (close interception),
// maximized()/unmaximized() follow the window's state.
class WindowManager : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QSize size{1150, 768};
        QSize minimumSize{1100, 600};
        bool center = true;
        bool skipTaskbar = true;
        bool titleBarHidden = true;
    };

    static WindowManager& instance();

    // Prepares `window` with the options before it is first shown: leaves full-screen,
    // maximised or minimised state, applies size, minimum size and position (centred on the
    // display under the pointer, else the primary display), taskbar skipping and the hidden system
    // title bar. Close interception is off until setPreventClose(true).
    void prepare(QWidget* window, const Options& options);

    QWidget* window() const { return window_; }
    bool hasWindow() const { return !window_.isNull(); }

    bool isVisible() const;
    bool isMaximized() const;
    bool isMinimized() const;
    void show();
    void hide();
    void focus();
    void minimize();
    void maximize();
    void unmaximize();
    // Asks the window to close; with close interception on it only emits closeRequested().
    void close();
    // Moves the window with the pointer (the system's own move, so snapping keeps working).
    void startDragging();
    // Shows the window (restoring it when minimised), raises it and gives it the focus.
    void bringToFront();

    // Where the desktop has no tray, a hidden window could never be reached again: it is
    // minimised instead (and keeps its taskbar button).
    void setTrayAvailable(bool available) { trayAvailable_ = available; }
    bool isTrayAvailable() const { return trayAvailable_; }
    void hideToTray();

    void setPreventClose(bool prevent) { preventClose_ = prevent; }
    bool isPreventClose() const { return preventClose_; }

    // Called by the window itself.
    void notifyCloseRequest();
    void notifyStateChange();

signals:
    void closeRequested();
    void maximized();
    void unmaximized();

private:
    WindowManager() = default;

    QPointer<QWidget> window_;
    bool preventClose_ = false;
    bool trayAvailable_ = true;
    bool wasMaximized_ = false;
};
