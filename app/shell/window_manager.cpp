#include "shell/window_manager.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

WindowManager& WindowManager::instance()
{
    static WindowManager manager;
    return manager;
}

void WindowManager::prepare(QWidget* window, const Options& options)
{
    window_ = window;
    window->setWindowState(window->windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));

    Qt::WindowFlags flags = Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    if (options.titleBarHidden)
        flags |= Qt::FramelessWindowHint;
    window->setWindowFlags(flags);
    applyTaskbarButton();
    if (!options.icon.isNull())
        window->setWindowIcon(options.icon);
    // A tool window would otherwise hide whenever another program is active (macOS) and be
    // closed together with the last "real" window.
    window->setAttribute(Qt::WA_MacAlwaysShowToolWindow);
    window->setAttribute(Qt::WA_QuitOnClose, false);

    window->setMinimumSize(options.minimumSize);
    window->resize(options.size);
    if (options.center) {
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect available = screen->availableGeometry();
            QRect frame(QPoint(), options.size);
            frame.moveCenter(available.center());
            window->move(frame.topLeft());
        }
    }
}

bool WindowManager::isVisible() const
{
    return window_ && window_->isVisible() && !window_->isMinimized();
}

bool WindowManager::isMaximized() const
{
    return window_ && window_->isMaximized();
}

bool WindowManager::isMinimized() const
{
    return window_ && window_->isMinimized();
}

void WindowManager::show()
{
    if (!window_)
        return;
    if (window_->isMinimized())
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
}

void WindowManager::hide()
{
    if (window_)
        window_->hide();
}

void WindowManager::focus()
{
    if (!window_)
        return;
    window_->raise();
    window_->activateWindow();
}

bool WindowManager::hasTaskbarButton() const
{
    return window_ && window_->windowType() != Qt::Tool;
}

void WindowManager::setTrayAvailable(bool available)
{
    if (available == trayAvailable_)
        return;
    trayAvailable_ = available;
    if (!window_)
        return;
    const bool wasVisible = window_->isVisible();
    const Qt::WindowStates state = window_->windowState();
    applyTaskbarButton();
    if (wasVisible) {
        // Changing the window's kind takes it off the screen: put it back as it was.
        window_->setWindowState(state);
        window_->show();
    } else if (!available) {
        // It was hidden into a tray that is gone: only a taskbar button can bring it back.
        minimize();
    }
}

void WindowManager::applyTaskbarButton()
{
    // A tool window has no taskbar button on Windows and is skipped by X11 taskbars. (Qt::Tool is
    // a window type, not a bit of its own: the type is swapped as a whole.)
    const Qt::WindowType type = trayAvailable_ ? Qt::Tool : Qt::Window;
    if (window_ && window_->windowType() != type)
        window_->setWindowFlags((window_->windowFlags() & ~Qt::WindowType_Mask) | type);
}

void WindowManager::hideToTray()
{
    if (trayAvailable_)
        hide();
    else
        minimize();
}

void WindowManager::minimize()
{
    if (window_)
        window_->showMinimized();
}

void WindowManager::maximize()
{
    if (window_)
        window_->showMaximized();
}

void WindowManager::unmaximize()
{
    if (window_)
        window_->showNormal();
}

void WindowManager::close()
{
    if (window_)
        window_->close();
}

void WindowManager::startDragging()
{
    if (window_ && window_->windowHandle())
        window_->windowHandle()->startSystemMove();
}

void WindowManager::bringToFront()
{
    show();
    focus();
}

void WindowManager::notifyCloseRequest()
{
    emit closeRequested();
}

void WindowManager::notifyStateChange()
{
    const bool nowMaximized = isMaximized();
    if (nowMaximized == wasMaximized_)
        return;
    wasMaximized_ = nowMaximized;
    if (nowMaximized)
        emit maximized();
    else
        emit unmaximized();
}
