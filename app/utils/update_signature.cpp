/*
 * Checks an Ed25519 signature through OpenSSL's EVP interface and reports each failure it detects
 * as an AppException with a message for that step; returning normally is the only sign of success.
 * The file variant tests the key, then the presence and size of the signature file, and only then
 * reads both files whole and passes them to the in-memory check. That check decodes the key again,
 * so either entry point can be called alone. No state is kept between calls.
 */
#include "utils/update_signature.h"

#include "utils/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <openssl/evp.h>

namespace {

// Deleter for std::unique_ptr, so that the key is released on the throwing paths as well.
struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Returns the raw key bytes or throws. Surrounding white space is tolerated, and a text of nothing
// but white space counts as no key at all. 32 bytes are 44 Base64 characters including one "=" of
// padding.
QByteArray decodePublicKey(const QString& publicKeyBase64)
{
    const QString trimmed = publicKeyBase64.trimmed();
    if (trimmed.isEmpty()) {
        throw AppException(QStringLiteral("アップデートの署名を検証する公開鍵が設定されていません。"));
    }
    // Without the abort option Qt skips characters that are not Base64, and a damaged text could
    // still decode to some other key.
    const auto decoded = QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != UpdateSignature::kPublicKeySize) {
        throw AppException(QStringLiteral("アップデートの署名を検証する公開鍵の形式が不正です "
                                          "(32バイトのEd25519公開鍵のBase64が必要です)。"));
    }
    return decoded.decoded;
}

QByteArray readWhole(const QString& path, const QString& what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AppException(
            QStringLiteral("%1 %2 を読み込めません: %3").arg(what, QDir::toNativeSeparators(path), file.errorString()));
    }
    QByteArray content = file.readAll();
    // readAll() returns whatever it got before a failure, so only the file's error state tells a
    // partial read from a complete one.
    if (file.error() != QFileDevice::NoError) {
        throw AppException(
            QStringLiteral("%1 %2 を読み込めません: %3").arg(what, QDir::toNativeSeparators(path), file.errorString()));
    }
    return content;
}

} // namespace

void UpdateSignature::verify(const QByteArray& message, const QByteArray& signature, const QString& publicKeyBase64)
{
    const QByteArray rawKey = decodePublicKey(publicKeyBase64);
    if (signature.size() != kSignatureSize) {
        throw AppException(QStringLiteral("アップデートの署名の形式が不正です (64バイトのEd25519署名が必要です)。"));
    }
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519,
                                    nullptr,
                                    reinterpret_cast<const unsigned char*>(rawKey.constData()),
                                    static_cast<size_t>(rawKey.size())));
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    // The digest argument must be null for Ed25519, which does its own hashing. The null tests
    // come first so that initialisation gets a real key and context.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        throw AppException(QStringLiteral("アップデートの署名を検証できません (公開鍵を読み込めません)。"));
    }
    // Ed25519 signs the message itself, so the whole archive goes through in one call.
    const int result = EVP_DigestVerify(context.get(),
                                        reinterpret_cast<const unsigned char*>(signature.constData()),
                                        static_cast<size_t>(signature.size()),
                                        reinterpret_cast<const unsigned char*>(message.constData()),
                                        static_cast<size_t>(message.size()));
    // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative value for other
    // errors, so a plain test for non-zero would accept an error.
    if (result != 1) {
        throw AppException(QStringLiteral("アップデートの署名が正しくありません。"
                                          "ダウンロードしたファイルは公開元のものではないか、破損しています。"));
    }
}

void UpdateSignature::verifyFile(const QString& path, const QString& signaturePath, const QString& publicKeyBase64)
{
    // The key is checked first: without one, a missing signature file is not the problem to report.
    decodePublicKey(publicKeyBase64);
    if (!QFile::exists(signaturePath)) {
        throw AppException(QStringLiteral("アップデートの署名ファイル %1 がありません。")
                               .arg(QDir::toNativeSeparators(signaturePath)));
    }
    // A signature is 64 bytes; anything else is refused before it is read into memory.
    if (QFileInfo(signaturePath).size() != kSignatureSize) {
        throw AppException(QStringLiteral("アップデートの署名の形式が不正です (64バイトのEd25519署名が必要です)。"));
    }
    const QByteArray signature = readWhole(signaturePath, QStringLiteral("署名ファイル"));
    const QByteArray message = readWhole(path, QStringLiteral("アップデートファイル"));
    verify(message, signature, publicKeyBase64);
}
