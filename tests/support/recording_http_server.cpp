/*
 * Records HTTP requests and answers them from a table of replies keyed by path. After start(),
 * handleRequest() appends each request to requests_, looks its path up in replies_ with
 * defaultReply_ as the fallback, and either writes the reply or keeps the socket in silentSockets_
 * without a word. The destructor aborts the sockets kept that way.
 */
#include "support/recording_http_server.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    // The key for a POST request is "Post", upper-cased to "POST" as it stands on the wire; a
    // value without a key gives null and is recorded as "UNKNOWN".
    const char* key = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(static_cast<int>(method));
    return key ? QByteArray(key).toUpper() : QByteArray("UNKNOWN");
}

} // namespace

std::optional<QByteArray> RecordingHttpServer::Request::header(QByteArrayView name) const
{
    // When a header is repeated, the first one wins.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

RecordingHttpServer::RecordingHttpServer(QObject* parent)
    : QAbstractHttpServer(parent)
{
}

RecordingHttpServer::~RecordingHttpServer()
{
    for (const QPointer<QTcpSocket>& socket : std::as_const(silentSockets_)) {
        // The pointer is null if the socket was deleted in the meantime.
        if (socket) {
            socket->abort();
        }
    }
}

bool RecordingHttpServer::start()
{
    // Port 0 lets the system pick a free port; listen() returns the one it picked, or 0 on
    // failure.
    port_ = listen(QHostAddress::LocalHost, 0);
    return port_ != 0;
}

QString RecordingHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port_) + path;
}

void RecordingHttpServer::setReply(const QString& path, Reply reply)
{
    replies_.insert(path, std::move(reply));
}

void RecordingHttpServer::setDefaultReply(Reply reply)
{
    defaultReply_ = std::move(reply);
}

bool RecordingHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Request recorded;
    recorded.method = methodName(request.method());
    recorded.path = request.url().path();
    recorded.query = request.url().query(QUrl::FullyEncoded);
    recorded.headers = request.headers();
    recorded.body = request.body();
    // Recorded before the reply is chosen, so requests that are left unanswered are listed too.
    requests_.append(recorded);

    const Reply reply = replies_.value(recorded.path, defaultReply_);
    if (reply.neverAnswer) {
        silentSockets_.append(socket);
        // True reports the request as handled, although nothing was written.
        return true;
    }

    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    for (const auto& [name, value] : reply.extraHeaders) {
        responder.writeHeader(name, value);
    }
    // 204 and 304 answers carry no body by definition.
    if (reply.status == 204 || reply.status == 304) {
        responder.writeBody(QByteArray());
        return true;
    }
    responder.writeHeader("Content-Type", reply.contentType);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
    return true;
}

void RecordingHttpServer::missingHandler(const QHttpServerRequest&, QTcpSocket*)
{
    // handleRequest answers (or deliberately ignores) every request.
}
