#include "shell/tray_service_impl.h"

#include "shell/icon_files.h"
#include "shell/window_manager.h"
#include "utils/app_exception.h"
#include "utils/async.h"
#include "utils/diagnostics.h"
#include "utils/process_exit.h"

#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

TrayServiceImpl& TrayServiceImpl::instance()
{
    static TrayServiceImpl tray;
    return tray;
}

TrayServiceImpl::TrayServiceImpl()
    : exitAction_([] { process_exit::endProcess(0); })
{
}

TrayServiceImpl::~TrayServiceImpl()
{
    // The single instance outlives the application object when the process ends normally; the
    // icon and menu cannot be destroyed without it, and the process is going away anyway.
    if (!QCoreApplication::instance()) {
        (void)tray_.release();
        (void)menu_.release();
    }
}

QString TrayServiceImpl::iconPath(bool active) const
{
    const QString folder = assetFolder_.isEmpty() ? icon_files::assetFolder() : assetFolder_;
    return QDir(folder).filePath(active ? QStringLiteral("tray_icon_active.ico") : QStringLiteral("tray_icon.ico"));
}

bool TrayServiceImpl::isAvailable() const
{
    return tray_ && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayServiceImpl::updateAvailability()
{
    const bool now = isAvailable();
    WindowManager::instance().setTrayAvailable(now);
    if (now == available_)
        return;
    available_ = now;
    emit availabilityChanged(now);
}

bool TrayServiceImpl::eventFilter(QObject* watched, QEvent* event)
{
    // On X11 Qt docks a shown icon by itself once a tray appears, and takes it out when the tray
    // goes; the icon's own small window coming and going is the only sign of either. Looked at
    // once Qt is done with it.
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType() &&
        qstrcmp(watched->metaObject()->className(), "QSystemTrayIconSys") == 0)
        QTimer::singleShot(0, this, &TrayServiceImpl::updateAvailability);
    return QObject::eventFilter(watched, event);
}

QCoro::Task<> TrayServiceImpl::initTray()
{
    try {
        if (!tray_) {
            tray_ = std::make_unique<QSystemTrayIcon>();
            menu_ = std::make_unique<QMenu>();
            menu_->addAction(QStringLiteral("Tikkaroを開く"), this, [this] {
                startDetached(toggleWindow(), QStringLiteral("[TrayService] トグル"));
            });
            menu_->addAction(QStringLiteral("終了"), this, [this] { exitAction_(); });
            tray_->setContextMenu(menu_.get());
            connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    handleTrayEvent(QStringLiteral("click"));
                    break;
                case QSystemTrayIcon::Context:
                    // The desktop opens the attached menu itself; nothing more to do.
                    break;
                default:
                    handleTrayEvent(QString());
                    break;
                }
            });
        }
        if (!watchingDock_) {
            QCoreApplication::instance()->installEventFilter(this);
            watchingDock_ = true;
        }
        active_ = false;
        QIcon idle;
        try {
            idle = icon_files::load(iconPath(false));
        } catch (...) {
            // Without an icon there is nothing in the tray to click: it must not count as shown.
            tray_->hide();
            throw;
        }
        tray_->setIcon(idle);
        tray_->setToolTip(QString());
        // Shown even without a tray: where the desktop gets one later (a panel that starts after
        // the program), Qt puts the icon into it then.
        tray_->show();
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            throw AppException(QStringLiteral("このデスクトップにはシステムトレイがありません。"));
    } catch (const std::exception& error) {
        diagnostics::error(QStringLiteral("[TrayService] システムトレイの初期化中にエラーが発生しました"), error);
    }
    updateAvailability();
    co_return;
}

QCoro::Task<> TrayServiceImpl::setTrayIcon(bool active)
{
    try {
        if (tray_) {
            tray_->setIcon(icon_files::load(iconPath(active)));
            active_ = active;
        }
    } catch (const std::exception& error) {
        diagnostics::error(QStringLiteral("[TrayService] アイコンの変更中にエラーが発生しました"), error);
    }
    co_return;
}

void TrayServiceImpl::handleTrayEvent(const QString& eventName)
{
    QTimer::singleShot(0, this, [this, eventName] {
        startDetached(handleTrayEventNow(eventName),
                      QStringLiteral("[TrayService] イベント処理中にエラーが発生しました"));
    });
}

QCoro::Task<> TrayServiceImpl::handleTrayEventNow(QString eventName)
{
    try {
        if (eventName == u"click" || eventName == u"leftMouseDown") {
            co_await toggleWindow();
        } else if (eventName == u"right-click" || eventName == u"rightMouseDown") {
            if (menu_)
                menu_->popup(QCursor::pos());
        }
    } catch (const std::exception& error) {
        diagnostics::error(QStringLiteral("[TrayService] イベント処理中にエラーが発生しました"), error);
    }
    emit trayEventHandled(eventName);
}

QCoro::Task<> TrayServiceImpl::toggleWindow()
{
    if (toggling_)
        co_return;
    toggling_ = true;
    try {
        WindowManager& window = WindowManager::instance();
        if (window.isVisible()) {
            window.hide();
        } else {
            window.show();
            window.focus();
        }
    } catch (const std::exception& error) {
        diagnostics::error(QStringLiteral("[TrayService] ウィンドウのトグル制御中にエラーが発生しました"), error);
    }
    toggling_ = false;
}
