#include "services/storage/log_index.h"

#include <algorithm>
#include <limits>

namespace storage_logs {

std::optional<quint32> LogIndex::taskNumber(const QString& taskId)
{
    const auto it = taskNumbers_.constFind(taskId);
    if (it != taskNumbers_.constEnd()) {
        return it.value();
    }
    if (tasks_.size() >= qsizetype(std::numeric_limits<quint32>::max())) {
        return std::nullopt;
    }
    const auto number = static_cast<quint32>(tasks_.size());
    tasks_.append(taskId);
    taskNumbers_.insert(taskId, number);
    return number;
}

std::optional<quint32> LogIndex::knownTaskNumber(const QString& taskId) const
{
    const auto it = taskNumbers_.constFind(taskId);
    return it != taskNumbers_.constEnd() ? std::optional<quint32>(it.value()) : std::nullopt;
}

bool LogIndex::addInFileOrder(const QString& taskId, const DateTime& startedAt, qint64 offset, qint64 length)
{
    const std::optional<quint32> task = taskNumber(taskId);
    if (!task || length <= 0 || length > qint64(std::numeric_limits<quint32>::max()) || offset < 0) {
        return false;
    }
    entries_.push_back(Entry{startedAt.microsecondsSinceEpoch(), offset, static_cast<quint32>(length), *task});
    return true;
}

void LogIndex::finish(qint64 textSize)
{
    std::reverse(entries_.begin(), entries_.end());
    for (Entry& entry : entries_) {
        entry.fromEnd = textSize - entry.fromEnd;
    }
    entries_.shrink_to_fit();
}

bool LogIndex::addNewest(const QString& taskId, const DateTime& startedAt, qint64 textSize, qint64 length)
{
    const std::optional<quint32> task = taskNumber(taskId);
    if (!task || length <= 0 || length > qint64(std::numeric_limits<quint32>::max())) {
        return false;
    }
    entries_.push_back(Entry{startedAt.microsecondsSinceEpoch(), textSize - 1, static_cast<quint32>(length), *task});
    return true;
}

LogIndex::Pruning LogIndex::prune(const LogRetention& retention,
                                  const DateTime& now,
                                  const std::optional<QString>& newTaskId,
                                  qint64 textSize) const
{
    Pruning result;
    if (retention.isOff() || entries_.empty()) {
        return result;
    }

    // Logs seen of each task so far, front to back: the first one seen is the task's newest.
    std::vector<qint64> seen(static_cast<std::size_t>(tasks_.size()), 0);
    if (newTaskId) {
        if (const std::optional<quint32> task = knownTaskNumber(*newTaskId)) {
            seen[*task] = 1;
        }
    }

    // Runs of kept elements. A run that a dropped element ends takes the separator in front of that
    // element along, so the runs join into a valid list; the last run ends with its last element.
    bool inRun = false;
    Range run;
    qint64 runEnd = 0;       // the end of the open run's last element
    qint64 closedRunEnd = 0; // the same for the run closed last
    const auto closeRun = [&](qint64 until) {
        run.length = until - run.offset;
        result.kept.push_back(run);
        result.keptBytes += run.length;
        closedRunEnd = runEnd;
        inRun = false;
    };

    for (std::size_t i = entries_.size(); i-- > 0;) {
        const Entry& entry = entries_[i];
        const bool drop =
            retention.drops(++seen[entry.task], DateTime::fromMicrosecondsSinceEpoch(entry.startedAt), now);
        const qint64 start = textSize - entry.fromEnd;
        if (!drop) {
            if (!inRun) {
                run = Range{start, 0};
                inRun = true;
            }
            runEnd = start + entry.length;
            continue;
        }
        if (result.dropped.empty()) {
            result.dropped.assign(entries_.size(), false);
        }
        result.dropped[i] = true;
        result.pruned.append(PrunedLog{tasks_[entry.task], DateTime::fromMicrosecondsSinceEpoch(entry.startedAt)});
        if (inRun) {
            closeRun(start);
        }
    }
    if (inRun) {
        closeRun(runEnd);
    } else if (!result.kept.empty()) {
        // The text ends with dropped elements: the last run gives back the separator it took.
        Range& last = result.kept.back();
        result.keptBytes -= last.offset + last.length - closedRunEnd;
        last.length = closedRunEnd - last.offset;
    }
    return result;
}

void LogIndex::applyPruning(const Pruning& pruning, qint64 textSize)
{
    if (pruning.none()) {
        return;
    }
    std::vector<Entry> kept;
    kept.reserve(entries_.size() - static_cast<std::size_t>(pruning.pruned.size()));
    // Oldest first is back to front: the ranges are met from the last one on.
    qsizetype range = static_cast<qsizetype>(pruning.kept.size()) - 1;
    qint64 rangeStart = pruning.keptBytes - (range >= 0 ? pruning.kept.back().length : 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (pruning.dropped[i]) {
            continue;
        }
        Entry entry = entries_[i];
        const qint64 start = textSize - entry.fromEnd;
        while (range > 0 && start < pruning.kept[static_cast<std::size_t>(range)].offset) {
            --range;
            rangeStart -= pruning.kept[static_cast<std::size_t>(range)].length;
        }
        const qint64 place = rangeStart + (start - pruning.kept[static_cast<std::size_t>(range)].offset);
        entry.fromEnd = pruning.keptBytes + 1 - place; // the "]" follows the last range
        kept.push_back(entry);
    }
    entries_ = std::move(kept);
}

qint64 LogIndex::memoryBytes() const
{
    qint64 bytes = qint64(sizeof(LogIndex)) + qint64(entries_.capacity() * sizeof(Entry));
    for (const QString& task : tasks_) {
        // The id's text, once: the table and its lookup share it.
        bytes += qint64(sizeof(QString)) * 2 + task.capacity() * qint64(sizeof(QChar)) + 32;
    }
    return bytes;
}

} // namespace storage_logs
