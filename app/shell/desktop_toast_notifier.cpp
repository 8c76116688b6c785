/*
 * Shows a toast through the desktop's service, or as a tray balloon when there is no service or it
 * reports failure, and ties it to its click action by a token. show() files the action before
 * anything appears, and activate() takes it out when the token comes back. order_ lists the tokens
 * by age, so the oldest actions can be dropped.
 */
#include "shell/desktop_toast_notifier.h"

#include "platform/desktop_toasts.h"
#include "shell/tray_service_impl.h"
#include "shell/window_manager.h"
#include "utils/app_exception.h"

#include <QSystemTrayIcon>

namespace {
// Click actions of toasts the user never clicked are forgotten after this many newer toasts.
constexpr qsizetype kRememberedToasts = 200;
} // namespace

DesktopToastNotifier::DesktopToastNotifier(std::unique_ptr<DesktopToasts> toasts, QObject* parent)
    : QObject(parent)
    , toasts_(std::move(toasts))
{
    if (!toasts_)
        toasts_ = createDesktopToasts(QStringLiteral("Tikkaro"));
    if (toasts_)
        connect(toasts_.get(), &DesktopToasts::activated, this, &DesktopToastNotifier::activate);
}

DesktopToastNotifier::~DesktopToastNotifier() = default;

void DesktopToastNotifier::setUp(const QString& applicationName, bool createShortcutWhenMissing)
{
    // The tray's toasts and the freedesktop service need no registration or Start-menu shortcut.
    Q_UNUSED(createShortcutWhenMissing);
    applicationName_ = applicationName;
}

void DesktopToastNotifier::remember(const QString& token, std::function<void()> onClick)
{
    clickActions_.insert(token, std::move(onClick));
    order_.append(token);
    while (order_.size() > kRememberedToasts)
        clickActions_.remove(order_.takeFirst());
}

QCoro::Task<>
DesktopToastNotifier::show(const QString& id, const QString& title, const QString& body, std::function<void()> onClick)
{
    Q_UNUSED(id);
    const QString token = QString::number(nextToken_++);
    // The referenced strings may be gone when the coroutine resumes after co_await, and the
    // balloon below still needs both texts.
    const QString titleCopy = title;
    const QString bodyCopy = body;
    remember(token, std::move(onClick));

    if (toasts_) {
        const bool shown = co_await toasts_->show(titleCopy, bodyCopy, token);
        if (shown)
            co_return;
    }
    QSystemTrayIcon* tray = TrayServiceImpl::instance().trayIcon();
    if (!tray || !TrayServiceImpl::instance().isAvailable()) {
        clickActions_.remove(token);
        throw AppException(
            QStringLiteral("デスクトップ通知を表示できません: 通知サービスもシステムトレイもありません。"));
    }
    // A balloon reports no identity when clicked: the latest one is the one on screen.
    if (lastBalloonToken_.isEmpty())
        connect(tray, &QSystemTrayIcon::messageClicked, this, [this] { activate(lastBalloonToken_); });
    // Set after the check above, which takes an empty value to mean "not connected yet" and so
    // connects once. The lambda reads the member at click time: after balloons "3" and "4", a
    // click activates "4".
    lastBalloonToken_ = token;
    tray->showMessage(titleCopy, bodyCopy, QSystemTrayIcon::Information);
}

void DesktopToastNotifier::activate(const QString& token)
{
    // take() removes the action before it runs, so a second report of the same token does nothing.
    // An unknown token, or a toast given no action, yields an empty function and the window stays
    // as it is.
    const auto action = clickActions_.take(token);
    order_.removeOne(token);
    if (!action)
        return;
    WindowManager::instance().bringToFront();
    action();
}
