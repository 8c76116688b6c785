#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <chrono>

// An HTTP peer on 127.0.0.1 that answers at its own pace: the status line after a delay, the body
// in chunks with pauses between them, with or without a content length (without one the body ends
// when the connection closes). For what a client does while an answer is still arriving.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        int status = 200;
        QList<QByteArray> chunks;
        std::chrono::milliseconds headDelay{0};  // before the status line and headers
        std::chrono::milliseconds chunkDelay{0}; // before each chunk
        bool contentLength = true;
        // The chunk at this index (and all after it) waits until release(); the connection stays
        // open meanwhile. -1: nothing is held back.
        qsizetype holdBefore = -1;
    };

    explicit ScriptedHttpServer(QObject* parent = nullptr);
    // Releases what is still held, so no answer waits beyond the server.
    ~ScriptedHttpServer() override;

    bool start();
    QString url(const QString& path = {}) const;

    // Requests to `path` get `answer`; other paths get 404.
    void setAnswer(const QString& path, Answer answer);
    // The paths requested so far, in order ("POST /a").
    const QStringList& requests() const { return requests_; }

    // Lets every answer held at its `holdBefore` chunk go on.
    void release() { emit released(); }

signals:
    void released();

private:
    void onConnection();

    QTcpServer server_;
    QHash<QString, Answer> answers_;
    QStringList requests_;
};
