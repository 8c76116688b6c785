/*
 * Produces what an update test feeds on: Ed25519 signatures, ZIP archives built in memory, files
 * on disk and a small installation below a temporary root. A signing key makes its pair once, and
 * both the public key text and the signatures come from it, so they match only within one object.
 * The installation writes its program through the file helper and passes its paths on in the
 * service's options. Signing and archiving throw on failure, while the file helpers report it in
 * their return value.
 */
#include "support/update_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <stdexcept>
#include <sys/stat.h>

// Defined here so that the header needs no OpenSSL. It owns the key; EVP_PKEY_free() accepts null,
// so a key that was never generated is fine too.
struct TestSigningKey::Key
{
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

TestSigningKey::TestSigningKey()
    : key_(std::make_unique<Key>())
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    // Key generation allocates the key itself because the pointer starts out null.
    if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key_->pkey) != 1) {
        EVP_PKEY_CTX_free(context);
        // key_ is already constructed at this point, so it is still destroyed when the constructor
        // throws.
        throw std::runtime_error("Ed25519 key generation failed");
    }
    EVP_PKEY_CTX_free(context);
}

// Defaulted here rather than in the header because unique_ptr can delete Key only where the type
// is complete.
TestSigningKey::~TestSigningKey() = default;

QString TestSigningKey::publicKeyBase64() const
{
    QByteArray raw(32, '\0');
    // Goes in as the room available and comes back as the bytes written. The 32 raw bytes become
    // 44 characters of Base64.
    size_t size = static_cast<size_t>(raw.size());
    if (EVP_PKEY_get_raw_public_key(key_->pkey, reinterpret_cast<unsigned char*>(raw.data()), &size) != 1 ||
        size != 32) {
        throw std::runtime_error("cannot read the public key");
    }
    return QString::fromLatin1(raw.toBase64());
}

QByteArray TestSigningKey::sign(const QByteArray& message) const
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    QByteArray signature(64, '\0');
    size_t size = static_cast<size_t>(signature.size());
    // Ed25519 does its own hashing, so no digest is named and the whole message goes in with a
    // single call.
    const bool ok = context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_->pkey) == 1 &&
                    EVP_DigestSign(context,
                                   reinterpret_cast<unsigned char*>(signature.data()),
                                   &size,
                                   reinterpret_cast<const unsigned char*>(message.constData()),
                                   static_cast<size_t>(message.size())) == 1;
    // Freed before the check so that the throw below does not leak it; null is accepted.
    EVP_MD_CTX_free(context);
    if (!ok || size != 64) {
        throw std::runtime_error("signing failed");
    }
    return signature;
}

namespace {

// Write callback of libarchive: `data` is the byte array given to archive_write_open(), and
// returning the full length reports the whole block as taken.
la_ssize_t appendTo(archive*, void* data, const void* buffer, size_t length)
{
    static_cast<QByteArray*>(data)->append(static_cast<const char*>(buffer), static_cast<qsizetype>(length));
    return static_cast<la_ssize_t>(length);
}

} // namespace

QByteArray makeZip(const QList<ZipEntry>& entries)
{
    QByteArray bytes;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    if (archive_write_open(writer, &bytes, nullptr, appendTo, nullptr) != ARCHIVE_OK) {
        throw std::runtime_error(archive_error_string(writer));
    }
    for (const ZipEntry& item : entries) {
        archive_entry* entry = archive_entry_new();
        // The copy variant keeps its own string, which matters because the UTF-8 text is gone
        // after this statement.
        archive_entry_copy_pathname(entry, item.name.toUtf8().constData());
        archive_entry_set_perm(entry, static_cast<mode_t>(item.permissions));
        // A fixed time keeps the clock out of the archive.
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (item.kind) {
        case ZipEntry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, item.content.size());
            break;
        case ZipEntry::Kind::directory:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_size(entry, 0);
            break;
        case ZipEntry::Kind::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            // For a link `content` holds the target, which is stored as part of the entry, so its
            // size is 0 and no data follows.
            archive_entry_copy_symlink(entry, item.content.constData());
            archive_entry_set_size(entry, 0);
            break;
        }
        if (archive_write_header(writer, entry) != ARCHIVE_OK) {
            throw std::runtime_error(archive_error_string(writer));
        }
        // Folders, links and empty files are complete with their header.
        if (item.kind == ZipEntry::Kind::file && !item.content.isEmpty() &&
            archive_write_data(writer, item.content.constData(), static_cast<size_t>(item.content.size())) !=
                item.content.size()) {
            throw std::runtime_error(archive_error_string(writer));
        }
        archive_entry_free(entry);
    }
    // Closing writes the ZIP's central directory through the callback, so `bytes` is a whole
    // archive only after this.
    archive_write_close(writer);
    archive_write_free(writer);
    return bytes;
}

bool writeTestFile(const QString& path, const QByteArray& content, int permissions)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        return false;
    }
    // Closing flushes the content first. The explicit chmod() then sets the exact mode, since the
    // umask does not apply to it: 0755 stays 0755.
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(permissions)) == 0;
}

QByteArray readTestFile(const QString& path)
{
    QFile file(path);
    // The marker tells a file that cannot be opened from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDir dir(folder);
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        // A link to a folder is listed like a file and not followed, so a link that points upwards
        // cannot cause endless recursion.
        if (info.isDir() && !info.isSymLink()) {
            // "app.so" inside "data" comes back as "data/app.so". An empty folder adds no entry.
            for (const QString& inner : filesBelow(info.filePath())) {
                files.append(info.fileName() + QLatin1Char('/') + inner);
            }
        } else {
            files.append(info.fileName());
        }
    }
    // Sorts the joined paths, whose order can differ from that of the folder listing: "a.txt"
    // comes before "a/b" because "." sorts before "/".
    files.sort();
    return files;
}

// Members are initialized in the order the struct declares them, and each path builds on an
// earlier one, so `root` has to stay first.
TestInstallation::TestInstallation(const QString& installName, const QString& tempName)
    : installDir(root.path() + QLatin1Char('/') + installName)
    , tempDir(root.path() + QLatin1Char('/') + tempName)
    , executable(installDir + QStringLiteral("/tikkaro"))
{
    // Also creates the install folder on the way; the temporary folder is only named, not created.
    writeTestFile(executable, oldProgram(), 0755);
}

AppUpdateService::Options TestInstallation::options(const QString& baseUrl, const QString& publicKey)
{
    AppUpdateService::Options o;
    o.baseUrl = baseUrl;
    o.clientKey = clientKey();
    o.productId = productId();
    o.publicKey = publicKey;
    o.temporaryDir = tempDir;
    o.executablePath = executable;
    // Counts the call instead of ending the test program. It captures this object, which therefore
    // has to outlive every copy of the options.
    o.endProcess = [this] {
        ++endCalls;
    };
    return o;
}
