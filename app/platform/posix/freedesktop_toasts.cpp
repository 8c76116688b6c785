#include "platform/posix/freedesktop_toasts.h"

#include <QCoroDBusPendingReply>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A notification server that hangs must not hold up the run that announces its result for the
// bus's default 25 seconds.
constexpr int kCallTimeoutMs = 5000;
constexpr std::size_t kRememberedToasts = 512;

} // namespace

FreedesktopToasts::FreedesktopToasts(QString appName, QDBusConnection bus)
    : appName_(std::move(appName))
    , bus_(std::move(bus))
{
    if (!bus_.isConnected()) {
        return;
    }
    // Any sender: naming the service would make the bus library look its owner up with a
    // blocking call. The ids we keep filter out other programs' toasts.
    bus_.connect(
        QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    bus_.connect(QString(),
                 kPath,
                 kInterface,
                 QStringLiteral("NotificationClosed"),
                 this,
                 SLOT(onNotificationClosed(uint, uint)));
}

QCoro::Task<bool> FreedesktopToasts::show(QString title, QString body, QString payload)
{
    if (!bus_.isConnected()) {
        co_return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QStringList actions{QStringLiteral("default"), QStringLiteral("開く")};
    call << appName_ << uint(0) << QString() << title << body << actions << QVariantMap() << int(-1);
    QDBusPendingReply<uint> reply = bus_.asyncCall(call, kCallTimeoutMs);
    co_await reply;
    if (reply.isError()) {
        co_return false;
    }
    remember(reply.value(), payload);
    co_return true;
}

void FreedesktopToasts::onActionInvoked(uint id, const QString& actionKey)
{
    if (actionKey != QLatin1String("default")) {
        return;
    }
    const auto found = payloads_.constFind(id);
    if (found == payloads_.constEnd()) {
        return;
    }
    // Copied: a slot connected to activated() may show another toast and rehash the table.
    const QString payload = found.value();
    emit activated(payload);
}

void FreedesktopToasts::onNotificationClosed(uint id, uint)
{
    forget(id);
}

void FreedesktopToasts::remember(uint id, const QString& payload)
{
    forget(id);
    payloads_.insert(id, payload);
    order_.push_back(id);
    while (order_.size() > kRememberedToasts) {
        payloads_.remove(order_.front());
        order_.pop_front();
    }
}

void FreedesktopToasts::forget(uint id)
{
    if (payloads_.remove(id) > 0) {
        order_.erase(std::find(order_.begin(), order_.end(), id));
    }
}

std::unique_ptr<DesktopToasts> createDesktopToasts(const QString& appName)
{
    return std::make_unique<FreedesktopToasts>(appName, QDBusConnection::sessionBus());
}
