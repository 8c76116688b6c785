#include "services/storage/storage_logs_file.h"

#include "platform/durable_files.h"
#include "services/storage/storage_files.h"
#include "services/storage/storage_format.h"
#include "services/storage/storage_log_reader.h"
#include "utils/app_exception.h"
#include "utils/atomic_file_writer.h"

#include <QFile>
#include <QHash>

#include <functional>
#include <memory>

namespace storage_logs {
namespace {

using storage_format::LogArrayWriter;
using storage_format::LogsText;

// The stamp of the file at `path` as a known text, when the system gives one.
std::optional<KnownText> knownAt(const QString& path, bool empty, std::shared_ptr<LogIndex> index)
{
    const std::optional<file_identity::Stamp> stamp = file_identity::of(path);
    return stamp ? std::optional<KnownText>(KnownText{*stamp, empty, std::move(index)}) : std::nullopt;
}

// A log to put in front of the text, with its text.
struct NewLog
{
    const ExecutionLog& log;
    const QByteArray& encoded;
};

// What writing over a known text did.
struct KnownWrite
{
    bool done = false; // false: the file is no longer the known text and was left untouched
    std::optional<KnownText> written;
};

// "[" + the new log (if any) + the kept old elements + "]". The old text is never read into the
// program: the kernel copies it into the replacement, so the cost is a copy of the file in the page
// cache and its flush to the disk, and memory use stays flat. Without pruning the old text after
// its "[" is copied whole; with it, the ranges the index gives, which hold the kept elements with
// the separators between them. The index follows the new text.
KnownWrite writeOverKnown(const QString& path,
                          const KnownText& known,
                          const std::optional<NewLog>& newLog,
                          const LogIndex::Pruning* pruning)
{
    KnownWrite result;
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        return result;
    }
    const std::optional<file_identity::Stamp> stamp = file_identity::of(source);
    if (!stamp || *stamp != known.stamp || stamp->size < 2) {
        return result;
    }
    char first = 0;
    char last = 0;
    if (!source.getChar(&first) || !source.seek(stamp->size - 1) || !source.getChar(&last) || first != '[' ||
        last != ']') {
        return result;
    }
    const bool pruned = pruning && !pruning->none();
    AtomicFileWriter writer(path);
    writer.write("[");
    if (newLog) {
        writer.write(newLog->encoded);
    }
    bool empty = !newLog;
    if (pruned) {
        if (newLog && !pruning->kept.empty()) {
            writer.write(",");
        }
        for (const LogIndex::Range& range : pruning->kept) {
            writer.appendFrom(source, range.offset, range.length);
        }
        writer.write("]");
        empty = empty && pruning->kept.empty();
    } else {
        if (newLog && !known.empty) {
            writer.write(",");
        }
        writer.appendFrom(source, 1, stamp->size - 1);
        empty = empty && known.empty;
    }
    // Nobody wrote to it while it was copied.
    const std::optional<file_identity::Stamp> copied = file_identity::of(source);
    if (!copied || *copied != known.stamp) {
        return result; // the writer removes its temporary file
    }
    if (!durable_files::replacesOpenFiles()) {
        source.close(); // Windows refuses to replace a file that is open
    }
    // Elsewhere the old text stays open over the rename: the rename does not wait for its blocks
    // to be freed (tens of milliseconds for a 100 MB file), the close below does.
    writer.commit();
    result.done = true;
    result.written = knownAt(path, empty, nullptr);
    if (result.written && known.index) {
        // The description of the old text shares this index: from here on it describes the new one.
        if (pruned) {
            known.index->applyPruning(*pruning, stamp->size);
        }
        if (!newLog ||
            known.index->addNewest(
                newLog->log.taskId(), newLog->log.startedAt(), result.written->stamp.size, newLog->encoded.size())) {
            result.written->index = known.index;
        }
    }
    return result;
}

// Counts the logs of each task front to back as a text is read, and drops those the retention
// removes (what LogIndex::prune does from an index).
class RetentionFilter
{
public:
    // `newTaskId`: the task of a log put in front, which counts as that task's newest.
    RetentionFilter(const LogRetention& retention, const DateTime& now, const std::optional<QString>& newTaskId)
        : retention_(retention)
        , now_(now)
    {
        if (newTaskId) {
            seen_.insert(*newTaskId, 1);
        }
    }

    bool keep(const ExecutionLog& log)
    {
        if (!retention_.drops(++seen_[log.taskId()], log.startedAt(), now_)) {
            return true;
        }
        pruned_.append(PrunedLog{log.taskId(), log.startedAt()});
        return false;
    }

    QList<PrunedLog>& pruned() { return pruned_; }

private:
    LogRetention retention_;
    DateTime now_;
    QHash<QString, qint64> seen_;
    QList<PrunedLog> pruned_;
};

// How a rewrite treats an old text it cannot read.
enum class WhenUnreadable
{
    startOver,  // a new text with the new log alone, after the old one was copied aside
    leaveAlone, // no new text: the file stays as it is
};

// Writes the file again: the new log (if any), then the stored logs `keep` accepts, each streamed
// from the old file into the new one as it is read. The new text's index is built as it is written.
// With a `filter`, it is the one that decides, and a new text is written only if it dropped a log.
Rewrite rewrite(const QString& path,
                const std::optional<NewLog>& newLog,
                const std::function<bool(const ExecutionLog&)>& keep,
                WhenUnreadable whenUnreadable,
                RetentionFilter* filter = nullptr)
{
    Rewrite result;
    try {
        std::optional<AtomicFileWriter> writer;
        std::optional<LogArrayWriter> logs;
        qint64 written = 0;
        auto index = std::make_shared<LogIndex>();
        bool indexed = true;
        const auto add = [&](const ExecutionLog& log, QByteArrayView encoded) {
            logs->add(encoded);
            indexed = indexed &&
                      index->addInFileOrder(log.taskId(), log.startedAt(), written - encoded.size(), encoded.size());
        };
        const auto start = [&] {
            written = 0;
            index = std::make_shared<LogIndex>();
            indexed = true;
            writer.emplace(path);
            logs.emplace([&writer, &written](QByteArrayView piece) {
                writer->write(piece);
                written += piece.size();
            });
            if (newLog) {
                add(newLog->log, newLog->encoded);
            }
        };
        start();
        if (storage_files::entryExists(path)) {
            // A failed write must not pass for a damaged file: the sink keeps its own error.
            std::exception_ptr writeError;
            try {
                const std::unique_ptr<QFile> file = storage_files::openForReading(path);
                storage_format::readLogs(*file, path, [&](ExecutionLog&& log) {
                    if (writeError || !(filter ? filter->keep(log) : keep(log))) {
                        return;
                    }
                    try {
                        add(log, json::dump(log.toJson()));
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
            if (whenUnreadable == WhenUnreadable::leaveAlone) {
                return result; // the writer removes its temporary file
            }
            start();
            result.copy = storage_files::setAside(path);
            result.setAsideDone = true;
        } else if (filter) {
            result.pruned = std::move(filter->pruned());
            if (!newLog && result.pruned.isEmpty()) {
                return result; // nothing to write
            }
        }
        logs->finish();
        writer->commit();
        result.replaced = true;
        index->finish(written);
        result.written = knownAt(path, logs->count() == 0, indexed ? index : nullptr);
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
    auto index = std::make_shared<LogIndex>();
    bool indexed = true;
    const LogsText text = storage_format::readLogs(
        *file, path, [&loaded, &index, &indexed](ExecutionLog&& log, const storage_format::ElementSpan& span) {
            indexed = indexed && span.offset >= 0 &&
                      index->addInFileOrder(log.taskId(), log.startedAt(), span.offset, span.length);
            loaded.logs.append(std::move(log));
        });
    // Known only when nothing wrote to the file or replaced it while it was read.
    const std::optional<file_identity::Stamp> after = file_identity::of(path);
    if (text.bracketed && before && after && *before == *after) {
        if (indexed) {
            index->finish(after->size);
        } else {
            index.reset();
        }
        loaded.known = KnownText{*after, text.empty, std::move(index)};
    }
    return loaded;
}

Rewrite prepend(const QString& path,
                const std::optional<KnownText>& known,
                const ExecutionLog& log,
                const QByteArray& encodedLog,
                const LogRetention& retention,
                const DateTime& now)
{
    const NewLog newLog{log, encodedLog};
    // Without an index only a reading of the text can tell what the retention removes.
    if (known && (retention.isOff() || known->index)) {
        Rewrite result;
        try {
            std::optional<LogIndex::Pruning> pruning;
            if (!retention.isOff()) {
                pruning = known->index->prune(retention, now, log.taskId(), known->stamp.size);
            }
            const KnownWrite write = writeOverKnown(path, *known, newLog, pruning ? &*pruning : nullptr);
            if (write.done) {
                result.replaced = true;
                result.written = write.written;
                if (pruning) {
                    result.pruned = std::move(pruning->pruned);
                }
            }
        } catch (...) {
            result.error = std::current_exception();
        }
        if (result.replaced || result.error) {
            return result;
        }
    }
    RetentionFilter filter(retention, now, log.taskId());
    return rewrite(path, newLog, {}, WhenUnreadable::startOver, &filter);
}

Rewrite
prune(const QString& path, const std::optional<KnownText>& known, const LogRetention& retention, const DateTime& now)
{
    if (retention.isOff()) {
        return {};
    }
    // The index speaks for the file only while it is still the known text (a stat says so).
    if (known && known->index && file_identity::of(path) == std::optional<file_identity::Stamp>(known->stamp)) {
        Rewrite result;
        try {
            const LogIndex::Pruning pruning = known->index->prune(retention, now, std::nullopt, known->stamp.size);
            if (pruning.none()) {
                return result;
            }
            const KnownWrite write = writeOverKnown(path, *known, std::nullopt, &pruning);
            if (write.done) {
                result.replaced = true;
                result.written = write.written;
                result.pruned = pruning.pruned;
            }
        } catch (...) {
            result.error = std::current_exception();
        }
        if (result.replaced || result.error) {
            return result;
        }
    }
    RetentionFilter filter(retention, now, std::nullopt);
    return rewrite(path, std::nullopt, {}, WhenUnreadable::leaveAlone, &filter);
}

Rewrite removeTask(const QString& path, const QString& taskId)
{
    const std::function<bool(const ExecutionLog&)> keep = [&taskId](const ExecutionLog& log) {
        return log.taskId() != taskId;
    };
    return rewrite(path, std::nullopt, keep, WhenUnreadable::startOver);
}

} // namespace storage_logs
