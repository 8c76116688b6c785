#pragma once

#include "models/execution_log.h"

#include <QHash>
#include <QList>
#include <QString>

// Per task id, what the logs say about a task: its newest log and whether any run of it succeeded.
// A new log updates its task's entry alone; only a whole new log list is read from end to end, so
// a run's log costs the same with a hundred thousand logs as with ten.
class TaskLogSummaries
{
public:
    struct Entry
    {
        ExecutionLog lastLog;
        bool hasSuccessfulRun = false;
    };

    // `log` is now the newest log of its task.
    void add(const ExecutionLog& log);
    // Starts over from a whole log list, newest first.
    void rebuild(const QList<ExecutionLog>& logs);

    // Null when the task has no log.
    const Entry* find(const QString& taskId) const;

private:
    QHash<QString, Entry> entries_;
};
