/*
 * Collects new content in a ".tmp" file next to the target and puts it in the target's place only
 * in commit(). An error on the way ends in fail(), which removes the temporary file and throws,
 * and a writer destroyed without a commit cleans up the same way.
 */
#include "utils/atomic_file_writer.h"

#include "platform/durable_files.h"
#include "platform/file_copy.h"
#include "utils/app_exception.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

AtomicFileWriter::AtomicFileWriter(QString target)
    : target_(std::move(target))
    , temporary_(target_ + QStringLiteral(".tmp"))
    , file_(temporary_)
{
    if (QFileInfo(temporary_).isDir()) {
        fail(QStringLiteral("%1 がフォルダです。").arg(QDir::toNativeSeparators(temporary_)));
    }
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(file_.errorString());
    }
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (!committed_) {
        discard();
    }
}

void AtomicFileWriter::write(QByteArrayView data)
{
    // A short write counts as a failure too.
    if (file_.write(data.data(), data.size()) != data.size()) {
        fail(file_.errorString());
    }
}

void AtomicFileWriter::appendFrom(QFileDevice& source, qint64 offset, qint64 length)
{
    QString reason;
    switch (file_copy::appendInSystem(source, offset, length, file_, reason)) {
    case file_copy::Result::copied:
        return;
    case file_copy::Result::failed:
        // fail() throws, so control never falls into the next case.
        fail(reason);
    case file_copy::Result::unsupported:
        break;
    }
    if (!source.seek(offset)) {
        fail(source.errorString());
    }
    constexpr qint64 blockSize = qint64(1) << 20;
    // At least one byte and at most 1 MiB: a length of 2.5 MiB is copied in three reads, of 1, 1
    // and 0.5 MiB.
    QByteArray buffer(static_cast<qsizetype>(std::min(blockSize, std::max<qint64>(length, 1))), Qt::Uninitialized);
    while (length > 0) {
        const qint64 read = source.read(buffer.data(), std::min<qint64>(buffer.size(), length));
        // Zero means the source ended before the requested length; without this check the loop
        // would never finish.
        if (read <= 0) {
            fail(read < 0 ? source.errorString() : QStringLiteral("unexpected end of file"));
        }
        write(QByteArrayView(buffer.constData(), read));
        length -= read;
    }
}

void AtomicFileWriter::commit()
{
    QString reason;
    // The data must reach the disk before the replacement, or a crash could leave the target's
    // name on incomplete content.
    if (!durable_files::syncToDisk(file_, reason)) {
        fail(reason);
    }
    file_.close();
    // Closing flushes what is still buffered, so a write error may show up only here.
    if (file_.error() != QFileDevice::NoError) {
        fail(file_.errorString());
    }
    if (!durable_files::replaceFile(temporary_, target_, reason)) {
        fail(reason);
    }
    committed_ = true;
}

void AtomicFileWriter::writeAtomic(const QString& target, QByteArrayView text)
{
    AtomicFileWriter writer(target);
    writer.write(text);
    writer.commit();
}

void AtomicFileWriter::fail(const QString& reason)
{
    // Cleaned up here because the constructor calls fail() too, and a constructor that throws
    // never gets its destructor run.
    discard();
    throw AppException(
        QStringLiteral("ファイル %1 を保存できません: %2").arg(QDir::toNativeSeparators(target_), reason));
}

void AtomicFileWriter::discard()
{
    if (file_.isOpen()) {
        file_.close();
    }
    // Only a file we created goes; a folder in the way stays for the user to see.
    if (QFileInfo(temporary_).isFile()) {
        QFile::remove(temporary_);
    }
    committed_ = true; // nothing left to clean up
}
