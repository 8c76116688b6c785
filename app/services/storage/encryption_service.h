#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Turns secret texts into storable texts and back: Base64(IV || AES-256-CBC(PKCS#7)) with a fresh
// random 16-byte IV per encryption; the empty text stands for itself.
//
// The key is an installation setting, never a constant of the binary: TIKKARO_SECRET_KEY when set
// (exactly 32 printable ASCII characters), else the key file in the per-user configuration
// directory, created on first use from the CSPRNG and readable by the user only.
class EncryptionService
{
public:
    EncryptionService() = delete;

    static QString encrypt(const QString& plainText);
    // Never fails: anything that does not decrypt gives the empty text.
    static QString decrypt(const QString& storedText);
    // The plain text, or none when a non-empty stored text does not decrypt with this key (the
    // empty text stands for itself). Callers that must not go on with a lost secret use this.
    static std::optional<QString> tryDecrypt(const QString& storedText);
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
    // Loads (or creates) the key now, so that a bad key setting is reported at start-up with a
    // clear message instead of at the first secret. Throws AppException.
    static KeyStatus ensureKey();

    // The key as resolved from an environment value and a configuration directory (creating the
    // key file there when there is none; `status` says which). Throws AppException with a clear
    // message.
    static QByteArray resolveKey(const std::optional<QByteArray>& environmentKey,
                                 const QString& configDirectory,
                                 KeyStatus* status = nullptr);

    static constexpr int kKeyLength = 32;
    static QString keyFileName() { return QStringLiteral("secret.key"); }
};
