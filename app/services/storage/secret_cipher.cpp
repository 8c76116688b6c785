/*
 * Turns texts into Base64 of a random IV followed by AES-256-CBC ciphertext, and back, using
 * OpenSSL. The key comes from resolveKey(), which prefers the environment value, then an existing
 * key file, then a newly created one. An object can also exist without a key: empty texts still
 * pass through it, but encrypt() throws the stored reason and tryDecrypt() returns none. Key and
 * encryption failures are thrown as AppException, while a text that cannot be decrypted is
 * reported through the return value.
 */
#include "services/storage/secret_cipher.h"

#include "platform/durable_files.h"
#include "utils/app_exception.h"
#include "utils/app_paths.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <utility>

namespace {

constexpr int kIvLength = 16;
constexpr int kBlockLength = 16;

// Counts bytes, and the space is allowed here although randomPrintableKey() never produces one.
// Bytes above 0x7F fail whether char is signed (negative, so below 0x20) or unsigned (above 0x7E).
bool isValidKeyText(const QByteArray& key)
{
    if (key.size() != SecretCipher::kKeyLength) {
        return false;
    }
    for (const char c : key) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

QByteArray randomPrintableKey()
{
    // 94 printable characters from '!' to '~'; rejection sampling keeps every one equally likely.
    QByteArray key;
    while (key.size() < SecretCipher::kKeyLength) {
        unsigned char byte = 0;
        if (RAND_bytes(&byte, 1) != 1) {
            throw AppException(QStringLiteral("乱数の生成に失敗しました。"));
        }
        // 188 is the largest multiple of 94 that fits in a byte. Without the limit, 188 to 255
        // would wrap around and favour the first 68 characters. A byte of 100 gives 100 % 94 = 6,
        // the character six places after '!'.
        if (byte < 94 * 2) {
            key.append(static_cast<char>('!' + byte % 94));
        }
    }
    return key;
}

QByteArray readKeyFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AppException(QStringLiteral("秘密鍵ファイル %1 を読み込めません: %2").arg(path, file.errorString()));
    }
    QByteArray key = file.readAll();
    // A line end added by a text editor does not count, so 32 characters plus a newline are
    // accepted. A trailing space stays and counts as part of the key.
    while (key.endsWith('\n') || key.endsWith('\r')) {
        key.chop(1);
    }
    if (!isValidKeyText(key)) {
        throw AppException(
            QStringLiteral("秘密鍵ファイル %1 の内容が不正です (32文字のASCII文字列が必要です)。").arg(path));
    }
    return key;
}

// Sets `created` only when the key made here ends up under the real name; it is left alone when
// another process's file is used instead.
QByteArray createKeyFile(const QString& directory, const QString& path, bool& created)
{
    if (!QDir().mkpath(directory)) {
        throw AppException(QStringLiteral("設定フォルダ %1 を作成できません。").arg(directory));
    }
    const QByteArray key = randomPrintableKey();
    // Written under a temporary name with owner-only permissions from the start, then renamed, so
    // the key is never readable by others and never half-written under its real name.
    const QString temporary = path + QStringLiteral(".new");
    // NewOnly refuses an existing file, so a leftover from an interrupted run has to go first.
    QFile::remove(temporary);
    QFile file(temporary);
    QString syncError;
    // On disk before it gets its real name: a crash must not leave an empty key behind, which would
    // make every stored secret unreadable.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(key) != key.size() || !file.flush() || !durable_files::syncToDisk(file, syncError)) {
        // Read before close(), which clears the file's error text.
        const QString reason = syncError.isEmpty() ? file.errorString() : syncError;
        file.close();
        QFile::remove(temporary);
        throw AppException(QStringLiteral("秘密鍵ファイル %1 を作成できません: %2").arg(path, reason));
    }
    file.close();
    // QFile::rename does not overwrite an existing target but returns false, which is how a key
    // file created in the meantime is noticed and kept.
    if (!QFile::rename(temporary, path)) {
        QFile::remove(temporary);
        // Someone else created it first: theirs is the key.
        if (QFile::exists(path)) {
            return readKeyFile(path);
        }
        throw AppException(QStringLiteral("秘密鍵ファイル %1 を作成できません。").arg(path));
    }
    created = true;
    return key;
}

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// OpenSSL works on unsigned char. This overload leaves shared data alone, while the non-const one
// below first gives the array its own copy. Either pointer holds only until the array is resized
// or destroyed.
const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

} // namespace

SecretCipher::SecretCipher(QByteArray key)
    : key_(std::move(key))
{
    // The cipher reads exactly kKeyLength bytes from the key: nothing shorter may get this far.
    if (!isValidKeyText(key_)) {
        throw AppException(QStringLiteral("暗号化キーは32文字のASCII文字列である必要があります。"));
    }
}

// Leaves the key unchecked: withoutKey() passes an empty one, which the public check above would
// reject.
SecretCipher::SecretCipher(QByteArray key, QString missingKeyReason)
    : key_(std::move(key))
    , missingKeyReason_(std::move(missingKeyReason))
{
}

SecretCipher SecretCipher::withoutKey(QString reason)
{
    return SecretCipher(QByteArray(), std::move(reason));
}

QByteArray SecretCipher::resolveKey(const std::optional<QByteArray>& environmentKey,
                                    const QString& configDirectory,
                                    KeyStatus* status)
{
    KeyStatus ignored;
    KeyStatus& result = status ? *status : ignored;
    // Clears what an earlier call may have left in a reused status, even if this call throws
    // later.
    result = KeyStatus();
    // A malformed value is an error rather than a reason to fall back to the key file, since
    // secrets would then be sealed under a key other than the configured one.
    if (environmentKey) {
        if (!isValidKeyText(*environmentKey)) {
            throw AppException(
                QStringLiteral("環境変数 TIKKARO_SECRET_KEY は32文字のASCII文字列である必要があります。"));
        }
        return *environmentKey;
    }
    const QString path = QDir(configDirectory).filePath(keyFileName());
    result.keyFile = path;
    if (QFile::exists(path)) {
        return readKeyFile(path);
    }
    return createKeyFile(configDirectory, path, result.created);
}

QByteArray SecretCipher::installationKey(KeyStatus* status)
{
    std::optional<QByteArray> environmentKey;
    // Tests presence, not content: a variable that is set but empty reaches resolveKey() and is
    // rejected there.
    if (qEnvironmentVariableIsSet("TIKKARO_SECRET_KEY")) {
        environmentKey = qgetenv("TIKKARO_SECRET_KEY");
    }
    return resolveKey(environmentKey, app_paths::configDirectory(), status);
}

QString SecretCipher::encrypt(const QString& plainText) const
{
    // Comes before the key check, so an empty text can be stored without a key; tryDecrypt() keeps
    // the same order.
    if (plainText.isEmpty()) {
        return {};
    }
    if (!hasKey()) {
        throw AppException(missingKeyReason_);
    }
    const QByteArray plain = plainText.toUtf8();
    // A new IV each time makes equal texts encrypt differently. It is needed for decryption and is
    // stored in front of the ciphertext.
    QByteArray iv(kIvLength, Qt::Uninitialized);
    if (RAND_bytes(bytes(iv), kIvLength) != 1) {
        throw AppException(QStringLiteral("乱数の生成に失敗しました。"));
    }
    // PKCS#7 padding adds 1 to 16 bytes, so one extra block is always enough: 5 bytes become 16,
    // and 16 become 32.
    QByteArray cipher(plain.size() + kBlockLength, Qt::Uninitialized);
    CipherContext context(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, bytes(key_), bytes(iv)) != 1 ||
        EVP_EncryptUpdate(context.get(), bytes(cipher), &written, bytes(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), bytes(cipher) + written, &finalWritten) != 1) {
        throw AppException(QStringLiteral("暗号化に失敗しました。"));
    }
    // The final call writes behind what the update produced, so the length is the sum. For 20
    // bytes of text the update writes 16 and the final call 16, giving 32 of the 36 reserved.
    cipher.truncate(written + finalWritten);
    return QString::fromLatin1(QByteArray(iv + cipher).toBase64());
}

QString SecretCipher::decrypt(const QString& storedText) const
{
    // An empty result can mean an empty secret as well as a failure; tryDecrypt() tells them
    // apart.
    return tryDecrypt(storedText).value_or(QString());
}

bool SecretCipher::looksLikeCipherText(const QString& text)
{
    // Base64 of 16 + 16k bytes (k >= 1) is a multiple of four characters long, at least 44.
    if (text.size() < 44 || text.size() % 4 != 0) {
        return false;
    }
    // Checked before toLatin1(), which would replace characters outside Latin-1.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool alphabet = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') ||
                              u == u'+' || u == u'/' || u == u'=';
        if (!alphabet) {
            return false;
        }
    }
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // 44 characters ending in one '=' decode to 32 bytes, an IV and one block, and pass. Without
    // padding they decode to 33, leaving 17 after the IV, and fail.
    return decoded && decoded.decoded.size() > kIvLength && (decoded.decoded.size() - kIvLength) % kBlockLength == 0;
}

std::optional<QString> SecretCipher::tryDecrypt(const QString& storedText) const
{
    if (storedText.isEmpty()) {
        return QString();
    }
    if (!hasKey()) {
        return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(storedText.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() <= kIvLength) {
        return std::nullopt;
    }
    const QByteArray data = decoded.decoded;
    const QByteArray iv = data.left(kIvLength);
    const QByteArray cipher = data.mid(kIvLength);
    if (cipher.size() % kBlockLength != 0) {
        return std::nullopt;
    }
    // OpenSSL may write up to one block more than its input while decrypting with padding, hence
    // the extra room.
    QByteArray plain(cipher.size() + kBlockLength, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    CipherContext context(EVP_CIPHER_CTX_new());
    // The final call checks the padding and fails when it is malformed, the usual result of a
    // wrong key.
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, bytes(key_), bytes(iv)) != 1 ||
        EVP_DecryptUpdate(context.get(), bytes(plain), &written, bytes(cipher), static_cast<int>(cipher.size())) != 1 ||
        EVP_DecryptFinal_ex(context.get(), bytes(plain) + written, &finalWritten) != 1) {
        return std::nullopt;
    }
    // Cuts off the padding and the spare room: for 20 bytes of text in 32 of ciphertext, the
    // update gives 16 and the final call 4.
    plain.truncate(written + finalWritten);
    return QString::fromUtf8(plain);
}
