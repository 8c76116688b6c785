/*
 * Folds execution logs into one entry per task id, log by log or in one full pass.
 */
#include "providers/task_log_summaries.h"

void TaskLogSummaries::add(const ExecutionLog& log)
{
    Entry& entry = entries_[log.taskId()];
    entry.lastLog = log;
    // Once true it stays true: a failed run after a success replaces only lastLog.
    entry.hasSuccessfulRun = entry.hasSuccessfulRun || log.status() == ExecutionStatus::success;
}

void TaskLogSummaries::rebuild(const QList<ExecutionLog>& logs)
{
    QHash<QString, Entry> entries;
    for (const ExecutionLog& log : logs) {
        const auto existing = entries.find(log.taskId());
        if (existing == entries.end()) {
            // Newest first: the first log of a task is its last run.
            entries.insert(log.taskId(), Entry{log, log.status() == ExecutionStatus::success});
        } else if (log.status() == ExecutionStatus::success) {
            // This log is older, so lastLog stays: failed then success keeps the failed log.
            existing->hasSuccessfulRun = true;
        }
    }
    entries_.swap(entries);
}

const TaskLogSummaries::Entry* TaskLogSummaries::find(const QString& taskId) const
{
    const auto found = entries_.constFind(taskId);
    // Points into the hash, so a later add() or rebuild() may invalidate it.
    return found == entries_.constEnd() ? nullptr : &found.value();
}
