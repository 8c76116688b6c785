#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Turns secret texts into storable texts and back: Base64(IV || AES-256-CBC(PKCS#7)) with a fresh
// random 16-byte IV per encryption; the empty text stands for itself.
//
// The key is an installation setting, never a constant of the binary: TIKKARO_SECRET_KEY when set
// (exactly 32 printable ASCII characters), else the key file in the per-user configuration
// directory, created on first use from the CSPRNG and readable by the user only. The entry routine
// resolves it once and hands the one cipher to whoever seals or opens secrets.
//
// Every operation is const and keeps no state between calls, so one cipher serves any thread.
class SecretCipher
{
public:
    static constexpr int kKeyLength = 32;

    // A cipher under `key`, which must be kKeyLength printable ASCII characters (what resolveKey
    // gives). Throws AppException for any other key.
    explicit SecretCipher(QByteArray key);
    // A cipher for a start-up whose key could not be resolved: every encryption fails with
    // `reason` (the message of that failure) and nothing decrypts, so a secret is never sealed
    // under a key that the next start would not have.
    static SecretCipher withoutKey(QString reason);

    SecretCipher(SecretCipher&&) noexcept = default;
    SecretCipher& operator=(SecretCipher&&) noexcept = default;
    SecretCipher(const SecretCipher&) = delete;
    SecretCipher& operator=(const SecretCipher&) = delete;
    ~SecretCipher() = default;

    bool hasKey() const { return !key_.isEmpty(); }

    // Throws AppException when there is no key or the random source or the cipher fails.
    QString encrypt(const QString& plainText) const;
    // Never fails: anything that does not decrypt gives the empty text.
    QString decrypt(const QString& storedText) const;
    // The plain text, or none when a non-empty stored text does not decrypt with this key (the
    // empty text stands for itself). Callers that must not go on with a lost secret use this.
    std::optional<QString> tryDecrypt(const QString& storedText) const;
    // Whether `text` has the shape of a stored secret: standard Base64 with padding of a 16-byte IV
    // followed by at least one whole 16-byte block. Such a text that does not decrypt was sealed
    // under another key; it must be kept as it is, never taken for plain text.
    static bool looksLikeCipherText(const QString& text);

    struct KeyStatus
    {
        // The key file was created by this call: secrets stored earlier under another key (a data
        // directory restored without its configuration directory) cannot be read with it.
        bool created = false;
        QString keyFile; // empty when the key comes from the environment
    };

    // The key as resolved from an environment value and a configuration directory (creating the
    // key file there when there is none; `status` says which). Throws AppException with a clear
    // message.
    static QByteArray resolveKey(const std::optional<QByteArray>& environmentKey,
                                 const QString& configDirectory,
                                 KeyStatus* status = nullptr);
    // This installation's key: resolveKey() of TIKKARO_SECRET_KEY (when set) and the per-user
    // configuration directory.
    static QByteArray installationKey(KeyStatus* status = nullptr);

    static QString keyFileName() { return QStringLiteral("secret.key"); }

private:
    SecretCipher(QByteArray key, QString missingKeyReason);

    QByteArray key_; // empty: no key
    QString missingKeyReason_;
};
