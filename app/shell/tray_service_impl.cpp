#include "shell/tray_service_impl.h"

#include "shell/window_manager.h"
#include "utils/app_exception.h"
#include "utils/async.h"
#include "utils/diagnostics.h"
#include "utils/process_exit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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
    const QString folder =
        assetFolder_.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/assets") : assetFolder_;
    return QDir(folder).filePath(active ? QStringLiteral("tray_icon_active.ico") : QStringLiteral("tray_icon.ico"));
}

namespace {

QIcon loadIcon(const QString& path)
{
    if (!QFileInfo(path).isFile())
        throw AppException(QStringLiteral("アイコンファイルが見つかりません: %1").arg(QDir::toNativeSeparators(path)));
    QIcon icon(path);
    if (icon.availableSizes().isEmpty())
        throw AppException(QStringLiteral("アイコンファイルを読み込めません: %1").arg(QDir::toNativeSeparators(path)));
    return icon;
}

} // namespace

bool TrayServiceImpl::isAvailable() const
{
    return tray_ && QSystemTrayIcon::isSystemTrayAvailable();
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
        active_ = false;
        tray_->setIcon(loadIcon(iconPath(false)));
        tray_->setToolTip(QString());
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            throw AppException(QStringLiteral("このデスクトップにはシステムトレイがありません。"));
        tray_->show();
    } catch (const std::exception& error) {
        diagnostics::error(QStringLiteral("[TrayService] システムトレイの初期化中にエラーが発生しました"), error);
    }
    co_return;
}

QCoro::Task<> TrayServiceImpl::setTrayIcon(bool active)
{
    try {
        if (tray_) {
            tray_->setIcon(loadIcon(iconPath(active)));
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
