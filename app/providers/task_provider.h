#pragma once

#include "models/execution_log.h"
#include "models/task.h"
#include "models/task_recipe.h"
#include "providers/task_log_summaries.h"
#include "utils/async.h"
#include "utils/async_mutex.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class LogProvider;
class SchedulerService;
class SettingsProvider;
class StorageService;
class TaskHistoryProvider;

// The task part of the application state: the task list and every task operation. Each operation
// saves the list through the storage service, keeps the scheduler in step, says which task it
// added, changed or removed, and commits the change to the task history.
//
// Beside each task it keeps what the task's card shows: its newest log, whether a run of it ever
// succeeded, whether it is running and whether it has history, each answered at once and kept up
// to date as logs arrive and runs start and end.
//
// Task-list changes never lose one another: each one edits the list as it is in the file at that
// moment (so a task the scheduler switched off meanwhile stays off), and task changes and reloads
// of the list take turns, so a reload never shows a list without an edit still being saved.
class TaskProvider : public QObject
{
    Q_OBJECT

public:
    TaskProvider(StorageService& storage,
                 SchedulerService& scheduler,
                 LogProvider& logs,
                 TaskHistoryProvider& history,
                 const SettingsProvider& settings,
                 QObject* parent = nullptr);
    ~TaskProvider() override;

    // --- what pages read ---
    // In the tasks file's order; new tasks are appended.
    const QList<Task>& tasks() const { return tasks_; }
    // Position of the first task with this id in tasks(); -1 when there is none.
    qsizetype indexOf(const QString& taskId) const;
    std::optional<Task> task(const QString& taskId) const;
    const QList<TaskRecipe>& recommendedRecipes() const { return recommendedRecipes_; }

    // --- per task, beside it ---
    // The task's newest log; null when it has none.
    const ExecutionLog* lastLog(const QString& taskId) const;
    // Whether any log of the task has the status success.
    bool hasSuccessfulExecution(const QString& taskId) const;
    // The scheduler's answer.
    bool isTaskRunning(const QString& taskId) const;
    // The history flag of the task, false when none is known.
    bool hasHistory(const QString& taskId) const;

    // --- loading ---
    // The tasks file at its place in the start-up's loading order.
    QCoro::Task<> loadInitialData();
    QCoro::Task<> reloadTasks();
    void initializeRecommendedRecipes();

    // --- operations ---
    // Appends the task (or replaces the one with its id: a save tried again after it failed).
    QCoro::Task<> createTask(Task task);
    // Throws AppException when the task is not in the list (kDeletedWhileEditing) or when it has
    // run successfully and a locked field differs.
    QCoro::Task<> updateTask(Task task);
    static inline const QString kDeletedWhileEditing =
        QStringLiteral("このタスクは既に削除されているため、更新できません。");
    QCoro::Task<> deleteTask(QString taskId);
    QCoro::Task<> toggleTaskEnabled(QString taskId, bool enabled);
    QCoro::Task<> runTaskNow(QString taskId);
    // Ends the task's run (SchedulerService::stopTask): resumes once it has ended, with true, or at
    // once with false when the task was not running.
    QCoro::Task<bool> stopTask(QString taskId);
    QCoro::Task<> rollbackTask(QString taskId, QString commitHash);
    // Every task that runs over the profile is switched off and runs locally from now on (the
    // profile was deleted): a command meant for a server must not start on this machine unasked.
    // Saves the list only when a task used it; no commit, no edit lock. Answers how many moved.
    QCoro::Task<int> moveTasksToLocal(QString profileId);

    static QString generateTaskDiff(const Task& oldTask, const Task& newTask);

    // Operations started without waiting (reloads after runs) still going.
    int operationsInFlight() const { return operations_.inFlight(); }

    // More changes than this in one step are announced as a new list: one reset costs a view less
    // than hundreds of row signals.
    static constexpr qsizetype kMaxStepwiseChanges = 100;

signals:
    // The task is new at the end of tasks().
    void taskAdded(const QString& taskId);
    void taskChanged(const QString& taskId);
    void taskRemoved(const QString& taskId);
    // tasks() is a new list (loaded, reloaded).
    void tasksReplaced();
    // A run of the task started or ended (manual runs too).
    void taskRunningChanged(const QString& taskId, bool running);
    // The newest log, the success flag or the history flag of these tasks changed.
    void summariesChanged(const QStringList& taskIds);
    // Any task's newest log and success flag may have changed (the log list was replaced).
    void summariesReset();
    void recommendedRecipesChanged();

private:
    // Applies `change` to the in-memory list and, as one step, to the stored list, then takes the
    // stored result as the new in-memory list. Returns whether the change did anything.
    QCoro::Task<bool> changeTasks(std::function<bool(QList<Task>&)> change);
    // Makes `next` the task list and says what changed; `wholeList` (a load) always as a new list.
    void adoptTasks(QList<Task> next, bool wholeList);
    // adoptTasks() for a list of the same tasks in the same order; false (nothing done) for any
    // other list.
    bool adoptSameTasks(QList<Task>& next);
    void rebuildPositions();
    QCoro::Task<> commit(QString message);

    StorageService& storage_;
    SchedulerService& scheduler_;
    LogProvider& logs_;
    TaskHistoryProvider& history_;
    const SettingsProvider& settings_;
    QList<Task> tasks_;
    // Id -> position of its first task in tasks_.
    QHash<QString, qsizetype> positions_;
    TaskLogSummaries summaries_;
    QList<TaskRecipe> recommendedRecipes_;
    // Task-list changes and reloads take turns.
    AsyncMutex tasksTurn_;
    DetachedOperations operations_;
};
