#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

// Replaces a file without ever leaving it half written: the new content goes to {file}.tmp, is
// forced onto the disk and then renamed over the file in one step. Until commit() succeeds the
// file is untouched; a writer destroyed without commit() removes its temporary file.
//
// Every failure throws AppException "ファイル {file} を保存できません: {reason}".
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter(QString target);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(QByteArrayView data);
    // Appends `length` bytes of the open file `source` from `offset`, copied by the system where it
    // can (the bytes need not pass through the program).
    void appendFrom(QFileDevice& source, qint64 offset, qint64 length);
    void commit();

    // The whole job for content already in memory.
    static void writeAtomic(const QString& target, QByteArrayView text);

private:
    [[noreturn]] void fail(const QString& reason);
    void discard();

    QString target_;
    QString temporary_;
    QFile file_;
    bool committed_ = false;
};
