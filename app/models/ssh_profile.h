#pragma once

#include "models/enums.h"
#include "models/json.h"

#include <QString>

#include <optional>

// A stored SSH connection. Credentials are secret-value ciphertext, decrypted only for a connection.
class SshProfile
{
public:
    struct Fields
    {
        QString id;
        QString name;
        QString host;
        qint64 port = 22; // as stored: the connection checks its range
        QString username;
        AuthType authType = AuthType::password;
        std::optional<QString> encryptedPassword;
        std::optional<QString> encryptedPrivateKey;
        std::optional<QString> encryptedPassphrase;
    };

    SshProfile() = default;
    explicit SshProfile(Fields fields)
        : f_(std::move(fields))
    {
    }

    const Fields& fields() const { return f_; }

    const QString& id() const { return f_.id; }
    const QString& name() const { return f_.name; }
    const QString& host() const { return f_.host; }
    qint64 port() const { return f_.port; }
    const QString& username() const { return f_.username; }
    AuthType authType() const { return f_.authType; }
    const std::optional<QString>& encryptedPassword() const { return f_.encryptedPassword; }
    const std::optional<QString>& encryptedPrivateKey() const { return f_.encryptedPrivateKey; }
    const std::optional<QString>& encryptedPassphrase() const { return f_.encryptedPassphrase; }

    static SshProfile fromJson(const Json& json);
    // Absent credentials are left out, not written as null.
    Json toJson() const;

private:
    Fields f_;
};
