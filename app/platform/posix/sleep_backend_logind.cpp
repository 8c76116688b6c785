#include "platform/sleep_backend.h"
#include "utils/app_exception.h"

#include <QCoroDBusPendingReply>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

namespace {

// logind's inhibitor locks: Inhibit("sleep", ...) hands back a file descriptor, and the lock is
// held exactly as long as that descriptor stays open.
class LogindSleepBackend final : public SleepBackend
{
public:
    LogindSleepBackend()
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            setupError_ = QStringLiteral("システムD-Busに接続できません: ") + bus.lastError().message();
            return;
        }
        const QString service = QStringLiteral("org.freedesktop.login1");
        if (!bus.interface() || !bus.interface()->isServiceRegistered(service)) {
            setupError_ = QStringLiteral("org.freedesktop.login1 が見つかりません。");
        }
    }

    QString platformName() const override { return QStringLiteral("Linux"); }
    std::optional<QString> setupError() const override { return setupError_; }
    QString unavailableMessage() const override
    {
        return QStringLiteral("Linux: logind の抑止ロックを利用できないため、スリープを防止できません。");
    }

    QCoro::Task<QString> acquire() override
    {
        // A plain method call: a QDBusInterface would first ask the object to describe itself,
        // a blocking round trip on the event loop.
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                           QStringLiteral("/org/freedesktop/login1"),
                                                           QStringLiteral("org.freedesktop.login1.Manager"),
                                                           QStringLiteral("Inhibit"));
        call.setArguments({QStringLiteral("sleep"),
                           QStringLiteral("Tikkaro"),
                           QStringLiteral("有効なタスクの実行を待っています"),
                           QStringLiteral("block")});
        QDBusPendingReply<QDBusUnixFileDescriptor> reply = QDBusConnection::systemBus().asyncCall(call);
        co_await reply;
        if (reply.isError()) {
            throw AppException(reply.error().message());
        }
        lock_ = reply.value();
        co_return QString::number(lock_.fileDescriptor());
    }

    QString release() override
    {
        const int descriptor = lock_.fileDescriptor();
        // Dropping our copy of the descriptor closes it, which releases the lock.
        lock_ = QDBusUnixFileDescriptor();
        return QString::number(descriptor);
    }

private:
    std::optional<QString> setupError_;
    QDBusUnixFileDescriptor lock_;
};

} // namespace

std::unique_ptr<SleepBackend> SleepBackend::createForPlatform()
{
    return std::make_unique<LogindSleepBackend>();
}
