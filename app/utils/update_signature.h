#pragma once

#include <QByteArray>
#include <QString>

// Ed25519 signatures of update archives. The publisher signs the archive file as it is (no
// pre-hashing) and publishes the 64-byte signature, raw, next to it; the program carries the
// 32-byte public key as Base64. Safe to call from a worker thread.
class UpdateSignature
{
public:
    static constexpr qsizetype kSignatureSize = 64;
    static constexpr qsizetype kPublicKeySize = 32;

    // Throws AppException unless `signature` is a valid signature of `message` by the key.
    // An empty key is refused with its own message: a build without a key installs no update.
    static void verify(const QByteArray& message, const QByteArray& signature, const QString& publicKeyBase64);

    // The same for the file `path`, its signature read from `signaturePath`.
    static void verifyFile(const QString& path, const QString& signaturePath, const QString& publicKeyBase64);
};
