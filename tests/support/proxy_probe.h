#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QTcpServer>

// Stands where an HTTP proxy would, on 127.0.0.1: made the proxy of this process (or of a child,
// through http_proxy and https_proxy), it sees every request that would leave, whatever host it
// names, even one no name server knows. It records the start of each and turns it away (502), so
// every request fails at once.
class ProxyProbe : public QObject
{
    Q_OBJECT

public:
    ProxyProbe();
    ~ProxyProbe() override;

    // Listens on 127.0.0.1 at a free port. False when that is not possible.
    bool start();
    // "http://127.0.0.1:{port}", for http_proxy and https_proxy.
    QString url() const;

    // Makes the probe the proxy of every request of this process until the probe is gone.
    void useForThisProcess();

    // The first line of every request that arrived ("POST http://host/path HTTP/1.1",
    // "CONNECT host:443 HTTP/1.1"), in order; empty for a connection that sent nothing yet.
    QList<QByteArray> requestLines() const;
    qsizetype connections() const { return received_.size(); }

private:
    QTcpServer server_;
    QList<QByteArray> received_;
    bool usedForThisProcess_ = false;
};
