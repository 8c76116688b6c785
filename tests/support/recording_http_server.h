#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <optional>

// An HTTP peer on 127.0.0.1 for tests: it records every request exactly as it arrived and answers
// with a reply chosen per path, or never answers at all.
class RecordingHttpServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method; // "POST", "GET", ...
        QString path;      // decoded path, e.g. "/api/notify"
        QString query;     // without '?', empty when none
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body; // the raw bytes

        // The value of a header, its name compared without regard to case.
        std::optional<QByteArray> header(QByteArrayView name) const;
    };

    struct Reply
    {
        int status = 200;
        QByteArray body = "ok";
        QByteArray contentType = "text/plain";
        QList<QPair<QByteArray, QByteArray>> extraHeaders;
        // Read the request and then say nothing, keeping the connection open.
        bool neverAnswer = false;
    };

    explicit RecordingHttpServer(QObject* parent = nullptr);
    ~RecordingHttpServer() override;

    // Listens on 127.0.0.1 at a free port. False when that is not possible.
    bool start();
    quint16 port() const { return port_; }
    // "http://127.0.0.1:{port}{path}"
    QString url(const QString& path = {}) const;

    // The reply for requests to `path`; other paths get the default reply (200 "ok").
    void setReply(const QString& path, Reply reply);
    void setDefaultReply(Reply reply);

    const QList<Request>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    quint16 port_ = 0;
    QList<Request> requests_;
    QHash<QString, Reply> replies_;
    Reply defaultReply_;
    QList<QPointer<QTcpSocket>> silentSockets_;
};
