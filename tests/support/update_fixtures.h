#pragma once

#include "services/update/app_update_service.h"
#include "utils/app_exception.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "support/wait_for_task.h"

// What update tests build their updates from: a throwaway Ed25519 signing key, ZIP archives
// written with libarchive (the library the program reads them with) and a temporary installation.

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

// The files and folders below `folder`, as sorted relative paths ("data/app.so").
QStringList filesBelow(const QString& folder);

// The error text of a failed operation, or "<no error>".
template <typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        waitForTask(std::move(task));
    } catch (const AppException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

// A temporary installation with the old program ("tikkaro"), and the user's temporary folder
// beside it; the service it configures counts the times it would end the program.
struct TestInstallation
{
    static QString clientKey() { return QStringLiteral("sb_publishable_abcdefghijklmnopqrstuvwxyz01234"); }
    static QString productId() { return QStringLiteral("5f0c6a3e-8d1b-4c2a-9e7f-1a2b3c4d5e6f"); }
    static QByteArray oldProgram() { return "#!/bin/sh\necho old\n"; }

    explicit TestInstallation(const QString& installName = QStringLiteral("install"),
                              const QString& tempName = QStringLiteral("temp"));

    AppUpdateService::Options options(const QString& baseUrl, const QString& publicKey);

    QString archivePath() const { return tempDir + QStringLiteral("/tikkaro_update.zip"); }
    QString extractDir() const { return tempDir + QStringLiteral("/tikkaro_extract"); }
    QString scriptPath() const { return tempDir + QStringLiteral("/tikkaro_update.sh"); }

    QTemporaryDir root;
    QString installDir;
    QString tempDir;
    QString executable;
    int endCalls = 0;
};
