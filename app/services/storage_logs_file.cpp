#include "services/storage_logs_file.h"

#include "services/atomic_file_writer.h"
#include "services/storage_files.h"
#include "services/storage_format.h"
#include "services/storage_log_reader.h"
#include "utils/app_exception.h"

#include <QFile>

#include <functional>

namespace storage_logs {
namespace {

using storage_format::LogArrayWriter;
using storage_format::LogsText;

std::optional<KnownText> knownFrom(const LogsText& text)
{
    return text.bracketed ? std::optional<KnownText>(KnownText{text.content, text.empty}) : std::nullopt;
}

// "[" + the new log + ("," unless the array was empty) + the old text after its "[": the old text
// streams through a small buffer into the replacement while its fingerprint is checked, so the cost
// is a copy of the file and memory use stays flat. Returns the new text, or nothing, leaving the
// file untouched, when the file no longer holds `known`.
std::optional<KnownText> prependUnread(const QString& path, const KnownText& known, const QByteArray& encodedLog)
{
    QFile source(path);
    if (known.content.size < 2 || !source.open(QIODevice::ReadOnly) || source.size() != known.content.size) {
        return std::nullopt;
    }
    constexpr qint64 blockSize = qint64(1) << 20;
    QByteArray buffer(blockSize, Qt::Uninitialized);
    qint64 length = source.read(buffer.data(), blockSize);
    if (length < 2 || buffer[0] != '[') {
        return std::nullopt;
    }
    AtomicFileWriter writer(path);
    ContentFingerprint before;
    ContentFingerprint after;
    const auto put = [&](QByteArrayView data) {
        writer.write(data);
        after.add(data);
    };
    put("[");
    put(encodedLog);
    if (!known.empty) {
        put(",");
    }
    before.add(QByteArrayView(buffer.constData(), length));
    put(QByteArrayView(buffer.constData() + 1, length - 1));
    char last = buffer[length - 1];
    while ((length = source.read(buffer.data(), blockSize)) > 0) {
        const QByteArrayView block(buffer.constData(), length);
        before.add(block);
        put(block);
        last = buffer[length - 1];
    }
    if (length < 0 || last != ']' || before.result() != known.content) {
        return std::nullopt; // the writer removes its temporary file
    }
    source.close(); // Windows refuses to replace a file that is open
    writer.commit();
    return KnownText{after.result(), false};
}

// Writes the file again: `first` (an encoded log, or nothing), then the stored logs `keep` accepts,
// each streamed from the old file into the new one as it is read. When the old file turns out
// unreadable, the new one starts over with `first` alone, after the old one was copied aside.
Rewrite rewrite(const QString& path, const QByteArray* first, const std::function<bool(const ExecutionLog&)>& keep)
{
    Rewrite result;
    try {
        std::optional<AtomicFileWriter> writer;
        ContentFingerprint written;
        std::optional<LogArrayWriter> logs;
        const auto start = [&] {
            writer.emplace(path);
            written = ContentFingerprint();
            logs.emplace([&writer, &written](QByteArrayView piece) {
                writer->write(piece);
                written.add(piece);
            });
            if (first) {
                logs->add(*first);
            }
        };
        start();
        if (storage_files::entryExists(path)) {
            // A failed write must not pass for a damaged file: the sink keeps its own error.
            std::exception_ptr writeError;
            try {
                const std::unique_ptr<QFile> file = storage_files::openForReading(path);
                storage_format::readLogs(*file, path, [&](ExecutionLog&& log) {
                    if (writeError || !keep(log)) {
                        return;
                    }
                    try {
                        logs->add(log);
                    } catch (...) {
                        writeError = std::current_exception();
                    }
                });
            } catch (const std::exception& e) {
                result.loadError = errorText(e);
            }
            if (writeError) {
                std::rethrow_exception(writeError);
            }
        }
        if (result.loadError) {
            start();
            result.copy = storage_files::setAside(path);
            result.setAsideDone = true;
        }
        logs->finish();
        writer->commit();
        result.written = KnownText{written.result(), logs->count() == 0};
    } catch (...) {
        result.error = std::current_exception();
    }
    return result;
}

} // namespace

Loaded load(const QString& path)
{
    Loaded loaded;
    if (!storage_files::entryExists(path)) {
        return loaded;
    }
    const std::unique_ptr<QFile> file = storage_files::openForReading(path);
    const LogsText text =
        storage_format::readLogs(*file, path, [&loaded](ExecutionLog&& log) { loaded.logs.append(std::move(log)); });
    loaded.known = knownFrom(text);
    return loaded;
}

Rewrite prepend(const QString& path, const std::optional<KnownText>& known, const QByteArray& encodedLog)
{
    if (known) {
        Rewrite result;
        try {
            result.written = prependUnread(path, *known, encodedLog);
        } catch (...) {
            result.error = std::current_exception();
        }
        if (result.written || result.error) {
            return result;
        }
    }
    return rewrite(path, &encodedLog, [](const ExecutionLog&) { return true; });
}

Rewrite removeTask(const QString& path, const QString& taskId)
{
    return rewrite(path, nullptr, [&taskId](const ExecutionLog& log) { return log.taskId() != taskId; });
}

} // namespace storage_logs
