/*
 * Settles which process serves a data directory, with a lock file and a local socket that share
 * the name from keyFor. claim tries the lock: the winner keeps it in lock_ and opens the socket in
 * listen, the loser sends one line through askRunningInstance. The winner's event loop reads that
 * line, emits activationRequested and hangs up, which ends the loser's wait.
 */
#include "services/desktop/single_instance.h"

#include "platform/path_case.h"
#include "utils/app_paths.h"
#include "utils/diagnostics.h"

#include <QCoroLocalSocket>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

namespace {

constexpr QByteArrayView kShowRequest = "show\n";

QString currentUser()
{
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? qEnvironmentVariable("USERNAME") : user;
}

} // namespace

SingleInstance::SingleInstance(QString dataDirectory, QObject* parent)
    : QObject(parent)
    , key_(keyFor(dataDirectory))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::keyFor(const QString& dataDirectory)
{
    const QFileInfo info(dataDirectory);
    // canonicalFilePath resolves symbolic links but is empty for a path that does not exist, so a
    // missing directory uses its cleaned absolute path.
    const QString path =
        path_case::folded(info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath()));
    const QByteArray digest =
        QCryptographicHash::hash((currentUser() + u'\n' + path).toUtf8(), QCryptographicHash::Sha256).toHex();
    // 24 hex digits keep 96 bits of the digest, and the name stays 32 characters long whatever the
    // path's length.
    return QStringLiteral("tikkaro-") + QString::fromLatin1(digest.left(24));
}

QCoro::Task<bool> SingleInstance::claim(std::chrono::milliseconds contactLimit)
{
    const QDir lockFolder(QDir(app_paths::configDirectory()).filePath(QStringLiteral("instances")));
    if (!QDir().mkpath(lockFolder.path())) {
        // Without a place for the lock the program still runs; it only cannot tell a second start.
        diagnostics::error(QStringLiteral("起動中のインスタンスを確認できません: フォルダ %1 を作成できません。")
                               .arg(QDir::toNativeSeparators(lockFolder.path())));
        listen();
        co_return true;
    }
    lock_ = std::make_unique<QLockFile>(lockFolder.filePath(key_ + QStringLiteral(".lock")));
    // Only a dead owner makes a lock stale, however old it is.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        listen();
        co_return true;
    }
    lock_.reset();
    co_await askRunningInstance(contactLimit);
    co_return false;
}

void SingleInstance::listen()
{
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket of that name can only be left over from a crashed process.
    QLocalServer::removeServer(key_);
    if (!server_->listen(key_)) {
        diagnostics::error(QStringLiteral("二重起動の通知を受け付けられません: %1").arg(server_->errorString()));
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // The line may arrive in parts, such as "sh" and then "ow\n"; the bytes stay
                // buffered until the newline is there.
                if (!socket->canReadLine())
                    return;
                const QByteArray line = socket->readLine(64);
                if (line == kShowRequest)
                    emit activationRequested();
                // Also reached for an unknown line, so the peer is not left waiting and the socket
                // gets deleted.
                socket->disconnectFromServer();
            });
        }
    });
}

QCoro::Task<bool> SingleInstance::askRunningInstance(std::chrono::milliseconds contactLimit)
{
    // The running program may still be starting and not listen yet: try again for a while.
    const QDeadlineTimer deadline(contactLimit);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(key_);
        // Expiry is tested only after a failed attempt, so even a limit of 0 gets one try, with a
        // wait of 1 ms.
        const bool connected = co_await qCoro(socket).waitForConnected(
            std::chrono::milliseconds(qMax<qint64>(1, deadline.remainingTime())));
        if (connected) {
            socket.write(kShowRequest.data(), kShowRequest.size());
            // Keeps the socket alive while the event loop sends the bytes. The outcome is ignored:
            // true means the request was written, not that a window appeared.
            co_await qCoro(socket).waitForDisconnected(std::chrono::milliseconds(1000));
            co_return true;
        }
        if (deadline.hasExpired())
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
}
