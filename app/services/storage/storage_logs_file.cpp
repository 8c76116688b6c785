#include "services/storage/storage_logs_file.h"

#include "platform/durable_files.h"
#include "services/storage/storage_files.h"
#include "services/storage/storage_format.h"
#include "services/storage/storage_log_reader.h"
#include "utils/app_exception.h"
#include "utils/atomic_file_writer.h"

#include <QFile>

#include <functional>

namespace storage_logs {
namespace {

using storage_format::LogArrayWriter;
using storage_format::LogsText;

// The stamp of the file at `path` as a known text, when the system gives one.
std::optional<KnownText> knownAt(const QString& path, bool empty)
{
    const std::optional<file_identity::Stamp> stamp = file_identity::of(path);
    return stamp ? std::optional<KnownText>(KnownText{*stamp, empty}) : std::nullopt;
}

// "[" + the new log + ("," unless the array was empty) + the old text after its "[". The old text
// is never read into the program: the kernel copies it into the replacement, so the cost is a copy
// of the file in the page cache and its flush to the disk, and memory use stays flat. Returns the
// new text, or nothing, leaving the file untouched, when the file is no longer the known one.
std::optional<KnownText> prependUnread(const QString& path, const KnownText& known, const QByteArray& encodedLog)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const std::optional<file_identity::Stamp> stamp = file_identity::of(source);
    if (!stamp || *stamp != known.stamp || stamp->size < 2) {
        return std::nullopt;
    }
    char first = 0;
    char last = 0;
    if (!source.getChar(&first) || !source.seek(stamp->size - 1) || !source.getChar(&last) || first != '[' ||
        last != ']') {
        return std::nullopt;
    }
    AtomicFileWriter writer(path);
    writer.write("[");
    writer.write(encodedLog);
    if (!known.empty) {
        writer.write(",");
    }
    writer.appendFrom(source, 1, stamp->size - 1);
    // Nobody wrote to it while it was copied.
    const std::optional<file_identity::Stamp> copied = file_identity::of(source);
    if (!copied || *copied != known.stamp) {
        return std::nullopt; // the writer removes its temporary file
    }
    if (!durable_files::replacesOpenFiles()) {
        source.close(); // Windows refuses to replace a file that is open
    }
    // Elsewhere the old text stays open over the rename: the rename does not wait for its blocks
    // to be freed (tens of milliseconds for a 100 MB file), the close below does.
    writer.commit();
    return knownAt(path, false);
}

// Writes the file again: `first` (an encoded log, or nothing), then the stored logs `keep` accepts,
// each streamed from the old file into the new one as it is read. When the old file turns out
// unreadable, the new one starts over with `first` alone, after the old one was copied aside.
Rewrite rewrite(const QString& path, const QByteArray* first, const std::function<bool(const ExecutionLog&)>& keep)
{
    Rewrite result;
    try {
        std::optional<AtomicFileWriter> writer;
        std::optional<LogArrayWriter> logs;
        const auto start = [&] {
            writer.emplace(path);
            logs.emplace([&writer](QByteArrayView piece) { writer->write(piece); });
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
        result.written = knownAt(path, logs->count() == 0);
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
    const std::optional<file_identity::Stamp> before = file_identity::of(*file);
    const LogsText text =
        storage_format::readLogs(*file, path, [&loaded](ExecutionLog&& log) { loaded.logs.append(std::move(log)); });
    // Known only when nothing wrote to the file or replaced it while it was read.
    const std::optional<file_identity::Stamp> after = file_identity::of(path);
    if (text.bracketed && before && after && *before == *after) {
        loaded.known = KnownText{*after, text.empty};
    }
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
