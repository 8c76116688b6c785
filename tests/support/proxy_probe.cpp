/*
 * Listens on a loopback port, gathers the bytes of each connection in its own slot of received_
 * and answers 502 once the headers are complete. Slots follow the order in which connections are
 * taken up, and requestLines() cuts the first line out of each. start() has to come first, since
 * url() and useForThisProcess() ask the listening server for its port.
 */
#include "support/proxy_probe.h"

#include <QTcpSocket>

ProxyProbe::ProxyProbe()
{
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // The slot is remembered by index because a reference could dangle once later
            // connections make the list grow.
            const qsizetype index = received_.size();
            received_.append(QByteArray());
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, index] {
                // Taken before the new bytes are added, so the 502 is sent once, even if the blank
                // line arrives split over two reads.
                const bool headersWereIn = received_[index].contains("\r\n\r\n");
                received_[index] += socket->readAll();
                // Turned away once the request's headers are in, so the client fails at once.
                if (!headersWereIn && received_[index].contains("\r\n\r\n")) {
                    socket->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                }
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

ProxyProbe::~ProxyProbe()
{
    // A probe that never set the application proxy leaves it alone.
    if (usedForThisProcess_) {
        QNetworkProxy::setApplicationProxy(QNetworkProxy());
    }
}

bool ProxyProbe::start()
{
    // The probe itself is reached directly, never through a proxy.
    server_.setProxy(QNetworkProxy::NoProxy);
    return server_.listen(QHostAddress::LocalHost, 0);
}

QString ProxyProbe::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

void ProxyProbe::useForThisProcess()
{
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), server_.serverPort()));
    usedForThisProcess_ = true;
}

QList<QByteArray> ProxyProbe::requestLines() const
{
    QList<QByteArray> lines;
    for (const QByteArray& bytes : received_) {
        const qsizetype end = bytes.indexOf("\r\n");
        lines.append(end < 0 ? bytes : bytes.left(end));
    }
    return lines;
}
