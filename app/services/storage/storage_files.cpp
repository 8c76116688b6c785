/*
 * Does the blocking file work on single paths: making folders, reading whole files and keeping a
 * copy of a damaged one. Failures become AppException with the path in native form and, for file
 * reads and copies, the system's reason. setAside() leaves the source untouched and returns only
 * after the copy has been synced and closed.
 */
#include "services/storage/storage_files.h"

#include "platform/durable_files.h"
#include "utils/app_exception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace storage_files {
namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

void ensureDirectory(const QString& directory)
{
    if (QFileInfo(directory).isDir()) {
        return;
    }
    if (!QDir().mkpath(directory)) {
        throw AppException(QStringLiteral("データフォルダ %1 を作成できません。").arg(native(directory)));
    }
}

bool entryExists(const QString& path)
{
    // exists() follows links, so a link with a missing target would look like a free name without
    // the second test.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

std::unique_ptr<QFile> openForReading(const QString& path)
{
    if (QFileInfo(path).isDir()) {
        throw AppException(QStringLiteral("%1 はファイルではなくフォルダです。").arg(native(path)));
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        throw AppException(QStringLiteral("ファイル %1 を読み込めません: %2").arg(native(path), file->errorString()));
    }
    return file;
}

QByteArray readFile(const QString& path)
{
    const std::unique_ptr<QFile> file = openForReading(path);
    QByteArray bytes = file->readAll();
    // readAll() returns whatever it got before a failure, so only the error state tells a short
    // read from a whole file.
    if (file->error() != QFileDevice::NoError) {
        throw AppException(QStringLiteral("ファイル %1 を読み込めません: %2").arg(native(path), file->errorString()));
    }
    return bytes;
}

QString setAside(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        return {};
    }
    const QString stem =
        path + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copyPath = stem;
    // Two copies within the same second get different names: the stem itself, then stem-2, stem-3
    // and so on.
    for (int n = 2; entryExists(copyPath); ++n) {
        copyPath = stem + QLatin1Char('-') + QString::number(n);
    }
    QFile source(path);
    QFile copy(copyPath);
    // Always throws, so no step after a call to it runs. The copy is removed only while open: when
    // opening it failed, the file at that name may belong to someone else.
    const auto fail = [&](const QString& reason) {
        if (copy.isOpen()) {
            copy.close();
            copy.remove();
        }
        throw AppException(
            QStringLiteral("読み込めなかった %1 を退避できないため、保存を中止しました: %2").arg(native(path), reason));
    };
    if (!source.open(QIODevice::ReadOnly)) {
        fail(source.errorString());
    }
    // NewOnly: never replace whatever appeared at that name in the meantime.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        fail(copy.errorString());
    }
    constexpr qint64 chunkSize = 1 << 20;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(chunkSize);
        if (source.error() != QFileDevice::NoError) {
            fail(source.errorString());
        }
        if (copy.write(chunk) != chunk.size()) {
            fail(copy.errorString());
        }
    }
    QString reason;
    // Must come before close(), as it needs the open file.
    if (!durable_files::syncToDisk(copy, reason)) {
        fail(reason);
    }
    copy.close();
    if (copy.error() != QFileDevice::NoError) {
        fail(copy.errorString());
    }
    return copyPath;
}

} // namespace storage_files
