#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// A real OpenSSH server on 127.0.0.1 for one test program, started and stopped through
// scripts/sshd_fixture.sh. It needs root (a throwaway login user is created for it) and sshd.
class SshdFixture
{
public:
    SshdFixture() = default;
    ~SshdFixture();
    SshdFixture(const SshdFixture&) = delete;
    SshdFixture& operator=(const SshdFixture&) = delete;

    // Why the server cannot run on this machine, or an empty text when it can.
    static QString unavailableReason();

    // Starts the server; false when that failed, with error() saying why.
    bool start();
    void stop();

    int port() const;
    QString user() const { return value(QStringLiteral("user")); }
    QString password() const { return value(QStringLiteral("password")); }
    QString homeDirectory() const { return value(QStringLiteral("home")); }
    QString error() const { return error_; }

    // Lets the key of a .pub file's text log in as user().
    bool authorizeKey(const QByteArray& publicKeyLine);
    // The server's host key as "{type} {base64}".
    QByteArray hostPublicKey() const;

    struct KeyPair
    {
        QByteArray privateKey; // the text of the private key file
        QByteArray publicKey;  // "{type} {base64}"
    };
    // A new key pair from ssh-keygen, in `directory`. `type` is an ssh-keygen -t value; `pem`
    // asks for the older PEM form instead of OpenSSH's own.
    static std::optional<KeyPair> generateKeyPair(const QString& directory,
                                                  const QString& name,
                                                  const QString& type,
                                                  const QString& passphrase = {},
                                                  bool pem = false);

private:
    QString value(const QString& key) const { return settings_.value(key); }
    static QString scriptPath();

    QMap<QString, QString> settings_;
    QString error_;
};
