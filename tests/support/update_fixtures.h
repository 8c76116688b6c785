#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// What update tests build their updates from: a throwaway Ed25519 signing key and ZIP archives
// written with libarchive, the library the program reads them with.

class TestSigningKey
{
public:
    // A fresh key pair from OpenSSL.
    TestSigningKey();
    ~TestSigningKey();
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    // Base64 of the raw 32-byte public key, the form the program is configured with.
    QString publicKeyBase64() const;
    // The raw 64-byte signature of `message`.
    QByteArray sign(const QByteArray& message) const;

private:
    struct Key;
    std::unique_ptr<Key> key_;
};

struct ZipEntry
{
    enum class Kind
    {
        file,
        directory,
        symlink
    };

    static ZipEntry file(QString name, QByteArray content, int permissions = 0644)
    {
        return ZipEntry{Kind::file, std::move(name), std::move(content), permissions};
    }
    static ZipEntry directory(QString name) { return ZipEntry{Kind::directory, std::move(name), {}, 0755}; }
    // `target` is where the link points.
    static ZipEntry symlink(QString name, QByteArray target)
    {
        return ZipEntry{Kind::symlink, std::move(name), std::move(target), 0777};
    }

    Kind kind = Kind::file;
    QString name; // written as given: "../x", "/abs" and "C:/x" stay as they are
    QByteArray content;
    int permissions = 0644;
};

// The ZIP archive with these entries, in this order.
QByteArray makeZip(const QList<ZipEntry>& entries);

// Writes `content` to `path` (creating folders) and sets the permissions; false on failure.
bool writeTestFile(const QString& path, const QByteArray& content, int permissions = 0644);
QByteArray readTestFile(const QString& path);
