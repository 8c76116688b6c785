#pragma once

#include <QIcon>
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
        bool titleBarHidden = true;
        // The window's (and taskbar button's) icon; none: the desktop's default.
        QIcon icon;
    };

    static WindowManager& instance();

    // Prepares `window` with the options before it is first shown: leaves full-screen,
    // maximised or minimised state, applies size, minimum size and position (centred on the
    // display under the pointer, else the primary display), the icon, the hidden system title bar
    // and the taskbar button (see setTrayAvailable). Close interception is off until
    // setPreventClose(true).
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

    // Whether the tray icon is on screen, as the tray reports it. With it the window has no
    // taskbar button and hides into the tray. Without it (none yet, or the icon could not be
    // shown) a hidden window could never be reached again: the window keeps a taskbar button and
    // is minimised instead of hidden, and a window hidden when the tray goes away comes back
    // minimised. Nothing is hidden into a tray before the tray says it is there.
    void setTrayAvailable(bool available);
    bool isTrayAvailable() const { return trayAvailable_; }
    bool hasTaskbarButton() const;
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
    void applyTaskbarButton();

    QPointer<QWidget> window_;
    bool preventClose_ = false;
    bool trayAvailable_ = false;
    bool wasMaximized_ = false;
};
