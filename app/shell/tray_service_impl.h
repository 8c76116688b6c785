#pragma once

#include "services/desktop/tray_service.h"

#include <QObject>
#include <QString>

#include <memory>

class QMenu;
class QSystemTrayIcon;

// The notification-area icon: its idle and active looks, the click that shows or hides the main
// window, and the context menu ("Tikkaroを開く", "終了"). One per process.
//
// Every operation reports its own errors on standard error and never passes them on: the program
// keeps running (and scheduling) without a tray.
//
// It tells the WindowManager whether the icon is on screen, so the window hides into the tray only
// when the user can find it there: not when the icon file could not be read, not before a tray
// exists (a panel that starts after the program), and no longer once the tray has gone.
class TrayServiceImpl : public QObject, public TrayService
{
    Q_OBJECT

public:
    static TrayServiceImpl& instance();
    ~TrayServiceImpl() override;

    // Creates the icon with the idle look, no title and no tooltip, installs the click handling
    // and builds the context menu. Fails (reported, not thrown) where the icon file cannot be read
    // or the desktop has no tray yet; in the second case the icon appears once a tray does.
    QCoro::Task<> initTray();
    QCoro::Task<> setTrayIcon(bool active) override;
    QCoro::Task<> toggleWindow();

    // True while the icon initTray made is shown in a tray that exists.
    bool isAvailable() const;
    bool isToggling() const { return toggling_; }
    bool isActiveLook() const { return active_; }
    QMenu* contextMenu() const { return menu_.get(); }
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }

    // A tray event by name, as the desktop delivers it: "click"/"leftMouseDown" toggle the window,
    // "right-click"/"rightMouseDown" open the menu; anything else is ignored. Handled after the
    // current event (zero-delay deferral).
    void handleTrayEvent(const QString& eventName);

    // Folder of the icon files ("assets" beside the executable unless set, for tests).
    void setAssetFolder(const QString& folder) { assetFolder_ = folder; }
    QString iconPath(bool active) const;

    // What "終了" does (ends the process at once with exit code 0); tests replace it.
    void setExitAction(std::function<void()> action) { exitAction_ = std::move(action); }

signals:
    // The icon came onto the screen or went away (isAvailable() changed).
    void availabilityChanged(bool available);
    // A tray event given to handleTrayEvent() has been handled.
    void trayEventHandled(const QString& eventName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TrayServiceImpl();
    QCoro::Task<> handleTrayEventNow(QString eventName);
    void updateAvailability();

    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> menu_;
    bool toggling_ = false;
    bool active_ = false;
    bool available_ = false;
    bool watchingDock_ = false;
    QString assetFolder_;
    std::function<void()> exitAction_;
};
