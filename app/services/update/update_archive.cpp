#include "services/update/update_archive.h"

#include "utils/app_exception.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace {

struct ReadFree
{
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree
{
    void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReadFree>;
using Writer = std::unique_ptr<archive, WriteFree>;

[[noreturn]] void fail(const QString& reason)
{
    throw AppException(QStringLiteral("ZIPの解凍に失敗しました: ") + reason);
}

QString libraryError(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("不明なエラー");
}

Reader openZip(const QString& path)
{
    Reader reader(archive_read_new());
    if (!reader) {
        fail(QStringLiteral("メモリが不足しています。"));
    }
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), 64 * 1024) != ARCHIVE_OK) {
        fail(libraryError(reader.get()));
    }
    return reader;
}

QString entryName(archive_entry* entry)
{
    if (const char* utf8 = archive_entry_pathname_utf8(entry)) {
        return QString::fromUtf8(utf8);
    }
    const char* raw = archive_entry_pathname(entry);
    return raw ? QString::fromLocal8Bit(raw) : QString();
}

// The entry's place below the target folder as "a/b/c" (empty for the folder itself), or the
// reason it is refused. Windows reads "\" as a separator too, so both count here.
struct Placement
{
    QString relativePath;
    QString refusal;
};

Placement place(archive_entry* entry)
{
    const QString name = entryName(entry);
    const auto refused = [&name](const QString& why) {
        return Placement{{}, QStringLiteral("項目 \"%1\" は%2").arg(name, why)};
    };
    if (name.isEmpty()) {
        return Placement{{}, QStringLiteral("名前を読み取れない項目があります。")};
    }
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))) {
        return refused(QStringLiteral("絶対パスです。"));
    }
    // A drive letter ("C:") or an NTFS stream name ("file:stream"); neither belongs in an update.
    if (name.contains(QLatin1Char(':'))) {
        return refused(QStringLiteral("ドライブ名またはコロンを含んでいます。"));
    }
    QStringList parts;
    for (const QString& part : name.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..")) {
            return refused(QStringLiteral("展開先フォルダの外を指しています。"));
        }
        if (part != QLatin1String(".")) {
            parts.append(part);
        }
    }
    if (archive_entry_symlink(entry) || archive_entry_filetype(entry) == AE_IFLNK) {
        return refused(QStringLiteral("シンボリックリンクです。"));
    }
    if (archive_entry_hardlink(entry)) {
        return refused(QStringLiteral("ハードリンクです。"));
    }
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR) {
        return refused(QStringLiteral("通常のファイルでもフォルダでもありません。"));
    }
    if (parts.isEmpty() && type != AE_IFDIR) {
        return refused(QStringLiteral("ファイル名がありません。"));
    }
    return Placement{parts.join(QLatin1Char('/')), {}};
}

// Reads every header first, so that one bad entry refuses the archive before anything is written.
void checkEntries(const QString& archivePath)
{
    const Reader reader = openZip(archivePath);
    archive_entry* entry = nullptr;
    for (;;) {
        const int result = archive_read_next_header(reader.get(), &entry);
        if (result == ARCHIVE_EOF) {
            return;
        }
        if (result < ARCHIVE_WARN) {
            fail(libraryError(reader.get()));
        }
        const Placement placement = place(entry);
        if (!placement.refusal.isEmpty()) {
            fail(placement.refusal);
        }
    }
}

void copyData(archive* reader, archive* writer)
{
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int result = archive_read_data_block(reader, &buffer, &size, &offset);
        if (result == ARCHIVE_EOF) {
            return;
        }
        if (result < ARCHIVE_WARN) {
            fail(libraryError(reader));
        }
        if (archive_write_data_block(writer, buffer, size, offset) < ARCHIVE_WARN) {
            fail(libraryError(writer));
        }
    }
}

} // namespace

void UpdateArchive::extract(const QString& archivePath, const QString& targetDir)
{
    checkEntries(archivePath);

    const Reader reader = openZip(archivePath);
    Writer writer(archive_write_disk_new());
    if (!writer) {
        fail(QStringLiteral("メモリが不足しています。"));
    }
    // A second line of defence behind the checks above. No ARCHIVE_EXTRACT_PERM: permissions
    // come with the umask applied and without set-user or set-group bits. (The "no absolute
    // paths" flag cannot be used: every entry is written under the absolute target folder.)
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    const QString root = QDir::cleanPath(targetDir);
    archive_entry* entry = nullptr;
    for (;;) {
        const int result = archive_read_next_header(reader.get(), &entry);
        if (result == ARCHIVE_EOF) {
            break;
        }
        if (result < ARCHIVE_WARN) {
            fail(libraryError(reader.get()));
        }
        // Checked again: the second reading is what gets written.
        const Placement placement = place(entry);
        if (!placement.refusal.isEmpty()) {
            fail(placement.refusal);
        }
        if (placement.relativePath.isEmpty()) {
            continue; // the target folder itself
        }
        const QString target = root + QLatin1Char('/') + placement.relativePath;
        archive_entry_copy_pathname(entry, QFile::encodeName(target).constData());
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            fail(libraryError(writer.get()));
        }
        if (archive_entry_filetype(entry) == AE_IFREG) {
            copyData(reader.get(), writer.get());
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            fail(libraryError(writer.get()));
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        fail(libraryError(writer.get()));
    }
}
