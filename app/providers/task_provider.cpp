#include "providers/task_provider.h"

#include "data/preset_recipes.h"
#include "providers/log_provider.h"
#include "providers/settings_provider.h"
#include "providers/task_history_provider.h"
#include "providers/task_list_changes.h"
#include "services/schedule/scheduler_service.h"
#include "services/storage/storage_service.h"
#include "utils/app_exception.h"
#include "utils/diagnostics.h"
#include "utils/task_diff.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <utility>

namespace {

// The fields a task with a successful run may no longer change.
bool lockedFieldsDiffer(const Task& stored, const Task& edited)
{
    return stored.name() != edited.name() || stored.command() != edited.command() ||
           stored.workingDir() != edited.workingDir() || stored.scheduleType() != edited.scheduleType() ||
           stored.cronExpression() != edited.cronExpression() || stored.runAt() != edited.runAt() ||
           stored.notifyMethod() != edited.notifyMethod() || stored.slackWebhookUrl() != edited.slackWebhookUrl() ||
           stored.retryCount() != edited.retryCount() || stored.retryInterval() != edited.retryInterval() ||
           stored.customNotificationTitle() != edited.customNotificationTitle() ||
           stored.customNotificationBody() != edited.customNotificationBody() || stored.tags() != edited.tags() ||
           !stored.encryptedEnv().sameEntries(edited.encryptedEnv());
}

// A task-list change that puts `task` in the place of the task with its id, if there is one.
std::function<bool(QList<Task>&)> replacing(const Task& task)
{
    return [task](QList<Task>& tasks) {
        for (Task& stored : tasks) {
            if (stored.id() == task.id()) {
                stored = task;
                return true;
            }
        }
        return false;
    };
}

QString rollbackReadError(const std::exception& e)
{
    return QStringLiteral("ロールバックされたタスクデータの読み込みに失敗しました: ") + errorText(e);
}

} // namespace

TaskProvider::TaskProvider(StorageService& storage,
                           SchedulerService& scheduler,
                           LogProvider& logs,
                           TaskHistoryProvider& history,
                           const SettingsProvider& settings,
                           QObject* parent)
    : QObject(parent)
    , storage_(storage)
    , scheduler_(scheduler)
    , logs_(logs)
    , history_(history)
    , settings_(settings)
{
    summaries_.rebuild(logs_.logs());
    connect(&logs_, &LogProvider::logAdded, this, [this](const ExecutionLog& log) {
        summaries_.add(log);
        emit summariesChanged({log.taskId()});
    });
    connect(&logs_, &LogProvider::logsReplaced, this, [this] {
        summaries_.rebuild(logs_.logs());
        emit summariesReset();
    });
    connect(&history_, &TaskHistoryProvider::historyFlagsChanged, this, &TaskProvider::summariesChanged);
    // Every run, manual or scheduled, shows on its task's card.
    connect(&scheduler_, &SchedulerService::runningChanged, this, &TaskProvider::taskRunningChanged);
    // The only task change a run makes is switching a one-shot task off.
    connect(&scheduler_, &SchedulerService::tasksChanged, this, [this] {
        operations_.launch(reloadTasks(), QStringLiteral("実行イベントの反映に失敗しました"));
    });
}

TaskProvider::~TaskProvider() = default;

// ---------------------------------------------------------------------------------------------
// Reading

qsizetype TaskProvider::indexOf(const QString& taskId) const
{
    return positions_.value(taskId, -1);
}

std::optional<Task> TaskProvider::task(const QString& taskId) const
{
    const qsizetype at = indexOf(taskId);
    if (at < 0) {
        return std::nullopt;
    }
    return tasks_[at];
}

const ExecutionLog* TaskProvider::lastLog(const QString& taskId) const
{
    const TaskLogSummaries::Entry* entry = summaries_.find(taskId);
    return entry ? &entry->lastLog : nullptr;
}

bool TaskProvider::hasSuccessfulExecution(const QString& taskId) const
{
    const TaskLogSummaries::Entry* entry = summaries_.find(taskId);
    return entry && entry->hasSuccessfulRun;
}

bool TaskProvider::isTaskRunning(const QString& taskId) const
{
    return scheduler_.isTaskRunning(taskId);
}

bool TaskProvider::hasHistory(const QString& taskId) const
{
    return history_.hasHistory(taskId);
}

void TaskProvider::rebuildPositions()
{
    QHash<QString, qsizetype> positions;
    positions.reserve(tasks_.size());
    for (qsizetype i = 0; i < tasks_.size(); ++i) {
        positions.insert(tasks_[i].id(), positions.value(tasks_[i].id(), i));
    }
    positions_.swap(positions);
}

bool TaskProvider::adoptSameTasks(QList<Task>& next)
{
    // The same ids in the same order, each once (positions_ holds one entry per task): the common
    // case of one task edited or switched. Compared record by record, with no id looked up and
    // the positions kept, so a change costs the same small pass with ten thousand tasks.
    if (next.size() != tasks_.size() || positions_.size() != tasks_.size()) {
        return false;
    }
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (next[i].id() != tasks_[i].id()) {
            return false;
        }
    }
    QStringList changed;
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (next[i] != tasks_[i]) {
            changed.append(next[i].id());
        }
    }
    tasks_ = std::move(next);
    if (changed.size() > kMaxStepwiseChanges) {
        emit tasksReplaced();
        return true;
    }
    for (const QString& id : std::as_const(changed)) {
        emit taskChanged(id);
    }
    return true;
}

void TaskProvider::adoptTasks(QList<Task> next, bool wholeList)
{
    if (!wholeList && adoptSameTasks(next)) {
        return;
    }
    const QList<Task> before = std::exchange(tasks_, std::move(next));
    rebuildPositions();
    if (!wholeList) {
        const TaskListChanges changes = compareTaskLists(before, tasks_);
        if (changes.stepwise && changes.size() <= kMaxStepwiseChanges) {
            for (const QString& id : changes.removed) {
                emit taskRemoved(id);
            }
            for (const QString& id : changes.changed) {
                emit taskChanged(id);
            }
            for (const QString& id : changes.added) {
                emit taskAdded(id);
            }
            return;
        }
    }
    emit tasksReplaced();
}

// ---------------------------------------------------------------------------------------------
// Loading

QCoro::Task<> TaskProvider::loadInitialData()
{
    // A file that failed to load is set aside by storage before anything replaces it.
    try {
        const auto turn = co_await tasksTurn_.lock();
        adoptTasks(co_await storage_.loadTasks(), true);
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("初期データのロードエラー"), e);
    }
}

QCoro::Task<> TaskProvider::reloadTasks()
{
    try {
        const auto turn = co_await tasksTurn_.lock();
        adoptTasks(co_await storage_.loadTasks(), false);
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("タスクのリロードに失敗しました"), e);
    }
    // Runs commit nothing, so a reload after a run has no history to look at.
}

void TaskProvider::initializeRecommendedRecipes()
{
    recommendedRecipes_ = pickRecommendedRecipes(presetRecipes());
    emit recommendedRecipesChanged();
}

// ---------------------------------------------------------------------------------------------
// Operations

QCoro::Task<bool> TaskProvider::changeTasks(std::function<bool(QList<Task>&)> change)
{
    const auto turn = co_await tasksTurn_.lock();
    // The in-memory change comes first, is shown at once and stays even when saving fails.
    const QList<Task> before = tasks_;
    QList<Task> edited = before;
    const bool changedInMemory = change(edited);
    adoptTasks(edited, false);
    // The stored list is the base: changes the scheduler made meanwhile are kept. A file that
    // could not be read is replaced by what the user sees (after being set aside by storage).
    const std::optional<QList<Task>> saved = co_await storage_.updateTasks(change, before);
    if (saved) {
        adoptTasks(*saved, false);
    }
    co_return changedInMemory || saved.has_value();
}

QCoro::Task<> TaskProvider::commit(QString message)
{
    co_await history_.triggerGitCommitAndPush(std::move(message), settings_.settings());
}

QCoro::Task<> TaskProvider::createTask(Task task)
{
    // A save that is tried again after it failed (the edit screen keeps the new task's id) must
    // not add the task twice: its first try is already in the list shown.
    const std::function<bool(QList<Task>&)> append = [task](QList<Task>& tasks) {
        if (!replacing(task)(tasks)) {
            tasks.append(task);
        }
        return true;
    };
    co_await changeTasks(append);
    scheduler_.scheduleTask(task);
    co_await commit(taskCreatedCommitMessage(task.name()));
    co_await history_.checkSingleTaskHistory(task.id());
}

QCoro::Task<> TaskProvider::updateTask(Task task)
{
    const qsizetype index = indexOf(task.id());
    if (hasSuccessfulExecution(task.id()) && index >= 0 && lockedFieldsDiffer(tasks_[index], task)) {
        throw AppException(QStringLiteral("実行が成功した実績があるタスクは編集できません。"));
    }
    if (index < 0) {
        // Deleted while it was being edited: saying nothing would lose the edit without a word.
        throw AppException(kDeletedWhileEditing);
    }
    const Task oldTask = tasks_[index];
    const std::function<bool(QList<Task>&)> replace = replacing(task);
    co_await changeTasks(replace);
    scheduler_.scheduleTask(task);
    co_await commit(taskUpdatedCommitMessage(task.name(), generateTaskDiff(oldTask, task)));
    co_await history_.checkSingleTaskHistory(task.id());
}

QCoro::Task<> TaskProvider::deleteTask(QString taskId)
{
    const qsizetype index = indexOf(taskId);
    const std::optional<QString> name = index >= 0 ? std::optional<QString>(tasks_[index].name()) : std::nullopt;
    const std::function<bool(QList<Task>&)> remove = [taskId](QList<Task>& tasks) {
        tasks.removeIf([&](const Task& t) { return t.id() == taskId; });
        // The list is saved even when no task had the id.
        return true;
    };
    co_await changeTasks(remove);
    scheduler_.cancelSchedule(taskId);
    co_await commit(taskDeletedCommitMessage(name));
    history_.removeHistoryFlag(taskId);
}

QCoro::Task<> TaskProvider::toggleTaskEnabled(QString taskId, bool enabled)
{
    const qsizetype index = indexOf(taskId);
    if (index < 0) {
        co_return;
    }
    const Task copy = tasks_[index].withEnabled(enabled).withUpdatedAt(DateTime::now());
    const std::function<bool(QList<Task>&)> replace = replacing(copy);
    co_await changeTasks(replace);
    scheduler_.scheduleTask(copy);
    co_await commit(taskEnabledCommitMessage(copy.name(), enabled));
    co_await history_.checkSingleTaskHistory(taskId);
}

QCoro::Task<> TaskProvider::runTaskNow(QString taskId)
{
    const qsizetype index = indexOf(taskId);
    if (index >= 0) {
        co_await scheduler_.runNow(tasks_[index]);
    }
}

QCoro::Task<bool> TaskProvider::stopTask(QString taskId)
{
    co_return co_await scheduler_.stopTask(std::move(taskId));
}

QCoro::Task<> TaskProvider::rollbackTask(QString taskId, QString commitHash)
{
    if (!co_await history_.rollbackTaskFile(taskId, commitHash)) {
        co_return;
    }

    std::optional<Task> restored;
    try {
        const QString directory = co_await storage_.appSupportDirectory();
        QFile file(QDir(directory).filePath(TaskHistoryProvider::taskFilePath(taskId)));
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly)) {
                throw AppException(file.errorString());
            }
            restored = Task::fromJson(json::parse(file.readAll()));
        }
    } catch (const std::exception& e) {
        throw AppException(rollbackReadError(e));
    }
    if (!restored || indexOf(taskId) < 0) {
        co_return;
    }
    const Task task = *restored;
    const std::function<bool(QList<Task>&)> replace = replacing(task);
    try {
        co_await changeTasks(replace);
    } catch (const std::exception& e) {
        throw AppException(rollbackReadError(e));
    }
    scheduler_.scheduleTask(task);
    co_await history_.checkSingleTaskHistory(taskId);
}

QCoro::Task<int> TaskProvider::moveTasksToLocal(QString profileId)
{
    QSet<QString> movedIds;
    for (const Task& task : std::as_const(tasks_)) {
        if (task.sshProfileId() == profileId) {
            movedIds.insert(task.id());
        }
    }
    if (movedIds.isEmpty()) {
        co_return 0;
    }
    const std::function<bool(QList<Task>&)> movesToLocal = [profileId](QList<Task>& tasks) {
        bool moved = false;
        for (Task& task : tasks) {
            if (task.sshProfileId() == profileId) {
                task = task.withEnabled(false).withRunTarget(RunTarget::local).withSshProfileId(std::nullopt);
                moved = true;
            }
        }
        return moved;
    };
    co_await changeTasks(movesToLocal);
    for (const Task& task : std::as_const(tasks_)) {
        if (movedIds.contains(task.id())) {
            scheduler_.scheduleTask(task);
        }
    }
    co_return static_cast<int>(movedIds.size());
}

QString TaskProvider::generateTaskDiff(const Task& oldTask, const Task& newTask)
{
    return ::generateTaskDiff(oldTask, newTask);
}
