/*
 * Plays back prepared HTTP answers on a loopback port, paced by timers and a signal. A connection
 * collects bytes until the blank line that ends the request head, records method and path, looks
 * up the answer and hands the socket to a detached coroutine. Each coroutine drives its own
 * connection, so several can be at different stages on one event loop. An answer is copied when
 * its request arrives, so setAnswer() has to come before that.
 */
#include "support/scripted_http_server.h"

#include "utils/async.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

QCoro::Task<> pause(std::chrono::milliseconds delay)
{
    if (delay.count() > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(delay);
        co_await timer;
    }
}

// The reply is taken by value so that it lives in the coroutine frame; socket and server are
// guarded pointers because either may be destroyed during a wait.
QCoro::Task<> answer(QPointer<QTcpSocket> socket, ScriptedHttpServer::Answer reply, QPointer<ScriptedHttpServer> server)
{
    co_await pause(reply.headDelay);
    if (!socket) {
        co_return;
    }
    // Counts every chunk, also those held back: chunks of 2 and 3 bytes announce 5 from the start.
    qsizetype length = 0;
    for (const QByteArray& chunk : std::as_const(reply.chunks)) {
        length += chunk.size();
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n" +
                      "Content-Type: application/octet-stream\r\nConnection: close\r\n";
    if (reply.contentLength) {
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    socket->write(head + "\r\n");
    socket->flush();
    for (qsizetype i = 0; i < reply.chunks.size(); ++i) {
        const QByteArray& chunk = reply.chunks.at(i);
        // The signal is not remembered: a release() emitted before the coroutine waits here does
        // not let this chunk through.
        if (i == reply.holdBefore && server) {
            co_await qCoro(server.data(), &ScriptedHttpServer::released);
        }
        co_await pause(reply.chunkDelay);
        // One check covers both waits above, since a client that hangs up gets its socket deleted.
        if (!socket) {
            co_return;
        }
        socket->write(chunk);
        socket->flush();
    }
    // Closes only after pending bytes are written, and so marks the end of a body without a
    // length.
    socket->disconnectFromHost();
}

} // namespace

ScriptedHttpServer::ScriptedHttpServer(QObject* parent)
    : QObject(parent)
{
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedHttpServer::onConnection);
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    release();
}

bool ScriptedHttpServer::start()
{
    // Port 0 lets the system pick a free port; url() reads it back, so it needs a successful
    // start() first.
    return server_.listen(QHostAddress::LocalHost, 0);
}

QString ScriptedHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()) + path;
}

void ScriptedHttpServer::setAnswer(const QString& path, Answer answer)
{
    answers_.insert(path, std::move(answer));
}

void ScriptedHttpServer::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Shared by all calls of the lambda for this socket, as a request head may arrive in
        // pieces.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            // Only the request line matters; a request body (a few bytes of JSON) is ignored.
            const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
            buffer->clear();
            const QString method = QString::fromLatin1(requestLine.value(0));
            const QString path = QString::fromLatin1(requestLine.value(1));
            requests_.append(method + QLatin1Char(' ') + path);
            Answer reply;
            reply.status = 404;
            reply.chunks = {"not found"};
            // The path must match exactly, query included; otherwise the 404 prepared above is
            // sent.
            reply = answers_.value(path, reply);
            startDetached(answer(QPointer<QTcpSocket>(socket), reply, QPointer<ScriptedHttpServer>(this)),
                          QStringLiteral("test server"));
            // One answer per connection: bytes that arrive later are not taken for a second
            // request.
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        });
    }
}
