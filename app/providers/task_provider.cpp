#include "providers/task_provider.h"

#include "data/preset_recipes.h"
#include "services/desktop/tray_service.h"
#include "services/history/git_service.h"
#include "services/notify/desktop_notifier.h"
#include "services/notify/notification_service.h"
#include "services/schedule/scheduler_service.h"
#include "services/storage/encryption_service.h"
#include "services/storage/storage_service.h"
#include "utils/app_exception.h"
#include "utils/async.h"
#include "utils/diagnostics.h"
#include "utils/task_diff.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <algorithm>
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

qsizetype indexOfTask(const QList<Task>& tasks, const QString& id)
{
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (tasks[i].id() == id) {
            return i;
        }
    }
    return -1;
}

// A task-list change that puts `task` in the place of the task with its id, if there is one.
std::function<bool(QList<Task>&)> replacing(const Task& task)
{
    return [task](QList<Task>& tasks) {
        const qsizetype at = indexOfTask(tasks, task.id());
        if (at < 0) {
            return false;
        }
        tasks[at] = task;
        return true;
    };
}

std::optional<QString> encryptedOrNone(const QString& plain)
{
    if (plain.isEmpty()) {
        return std::nullopt;
    }
    return EncryptionService::encrypt(plain);
}

} // namespace

TaskProvider::TaskProvider(StorageService& storage,
                           SchedulerService& scheduler,
                           TrayService* tray,
                           std::shared_ptr<DesktopNotifier> desktop,
                           QObject* parent)
    : QObject(parent)
    , storage_(storage)
    , scheduler_(scheduler)
    , tray_(tray)
    , notifications_(std::make_unique<NotificationService>(std::move(desktop)))
{
    // A run starting or ending changes what is shown (the running state, the tray) but no file.
    connect(&scheduler_, &SchedulerService::runEvent, this, [this](const QString&) {
        operations_.launch(refreshAfterRun(), QStringLiteral("実行イベントの反映に失敗しました"));
    });
    // Each saved log is taken as it is: reading the whole logs file again after every run would
    // cost seconds at a hundred thousand logs.
    connect(&scheduler_, &SchedulerService::logSaved, this, &TaskProvider::addSavedLog);
    // The only task change a run makes is switching a one-shot task off.
    connect(&scheduler_, &SchedulerService::tasksChanged, this, [this] {
        operations_.launch(reloadTasks(), QStringLiteral("実行イベントの反映に失敗しました"));
    });
}

TaskProvider::~TaskProvider() = default;

bool TaskProvider::gitAvailable() const
{
    return git_ && git_->isAvailable();
}

QString TaskProvider::taskFilePath(const QString& taskId)
{
    return QStringLiteral("tasks/") + taskId + QStringLiteral(".json");
}

// ---------------------------------------------------------------------------------------------
// Loading

QCoro::Task<> TaskProvider::loadInitialData()
{
    emit changed();
    // Every file is loaded under its own guard: a damaged tasks file must not leave the settings
    // and profiles at their defaults, which the next save would write over the user's intact files.
    // A file that failed to load is set aside by storage before anything replaces it.
    const QString failure = QStringLiteral("初期データのロードエラー");
    try {
        const auto turn = co_await tasksTurn_.lock();
        tasks_ = co_await storage_.loadTasks();
    } catch (const std::exception& e) {
        diagnostics::error(failure, e);
    }
    try {
        replaceLogs(co_await readLogs());
    } catch (const std::exception& e) {
        diagnostics::error(failure, e);
    }
    if (!settingsLoaded_) {
        co_await loadSettings();
    }
    try {
        sshProfiles_ = co_await storage_.loadSshProfiles();
    } catch (const std::exception& e) {
        diagnostics::error(failure, e);
    }
    initializeRecommendedRecipes();
    try {
        co_await openHistoryRepository();
    } catch (const std::exception& e) {
        diagnostics::error(failure, e);
    }
    co_await updateTrayIcon();
    emit changed();
    operations_.launch(checkTaskHistories(tasks_), QStringLiteral("履歴キャッシュの更新に失敗しました"));
}

QCoro::Task<> TaskProvider::loadSettings()
{
    settingsLoaded_ = true;
    try {
        settings_ = co_await storage_.loadSettings();
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("初期データのロードエラー"), e);
    }
    emit changed();
}

QCoro::Task<> TaskProvider::openHistoryRepository()
{
    const QString directory = co_await storage_.appSupportDirectory();
    git_ = std::make_unique<GitService>(directory);
    if (!co_await git_->checkGitAvailability()) {
        co_return;
    }
    co_await git_->initRepository();
    if (settings_.gitRemoteUrl() && !settings_.gitRemoteUrl()->isEmpty()) {
        co_await git_->setRemote(*settings_.gitRemoteUrl());
    }
    git_->setErrorCallback([this](const QString& message) {
        operations_.launch(notifications_->sendSystemNotification(message),
                           QStringLiteral("Git同期エラーの通知に失敗しました"));
    });
}

QCoro::Task<> TaskProvider::reloadTasks()
{
    try {
        const auto turn = co_await tasksTurn_.lock();
        tasks_ = co_await storage_.loadTasks();
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("タスクのリロードに失敗しました"), e);
        co_return;
    }
    co_await updateTrayIcon();
    emit changed();
    // Runs commit nothing, so a reload after a run has no history to look at.
}

QCoro::Task<> TaskProvider::reloadLogs()
{
    try {
        replaceLogs(co_await readLogs());
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("ログのリロードに失敗しました"), e);
        co_return;
    }
    emit changed();
}

namespace {

bool sameLog(const ExecutionLog& a, const ExecutionLog& b)
{
    // Failure logs of SSH runs have no id; the start time, to the microsecond, tells them apart.
    return a.id() == b.id() && a.taskId() == b.taskId() && a.startedAt() == b.startedAt() &&
           a.finishedAt() == b.finishedAt() && a.status() == b.status();
}

} // namespace

QCoro::Task<QList<ExecutionLog>> TaskProvider::readLogs()
{
    ++logsLoading_;
    std::exception_ptr error;
    QList<ExecutionLog> loaded;
    try {
        loaded = co_await storage_.loadLogs();
    } catch (...) {
        error = std::current_exception();
    }
    --logsLoading_;
    // A log saved while the file was being read may or may not be in what was read.
    for (const ExecutionLog& log : std::as_const(pendingLogs_)) {
        if (std::none_of(loaded.cbegin(), loaded.cend(), [&](const ExecutionLog& l) { return sameLog(l, log); })) {
            loaded.prepend(log);
        }
    }
    // Another read still going may have started before those logs were saved: it needs them too.
    if (logsLoading_ == 0) {
        pendingLogs_.clear();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    co_return loaded;
}

void TaskProvider::replaceLogs(QList<ExecutionLog> logs)
{
    QList<ExecutionLog> old = std::exchange(logs_, std::move(logs));
    // Freeing a hundred thousand logs would keep the event loop busy for tens of milliseconds;
    // a worker does it instead (the texts' counts are thread-safe).
    if (old.size() > 1000) {
        QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old.clear(); });
    }
}

void TaskProvider::addSavedLog(const ExecutionLog& log)
{
    if (logsLoading_ > 0) {
        pendingLogs_.append(log);
        return;
    }
    // A read that finished at once, between the save and this report, already holds it in front.
    const qsizetype recent = std::min<qsizetype>(logs_.size(), 8);
    if (std::any_of(logs_.cbegin(), logs_.cbegin() + recent, [&](const ExecutionLog& l) { return sameLog(l, log); })) {
        return;
    }
    logs_.prepend(log);
    operations_.launch(refreshAfterRun(), QStringLiteral("実行イベントの反映に失敗しました"));
}

QCoro::Task<> TaskProvider::refreshAfterRun()
{
    co_await updateTrayIcon();
    emit changed();
}

// ---------------------------------------------------------------------------------------------
// Tasks

QCoro::Task<bool> TaskProvider::changeTasks(std::function<bool(QList<Task>&)> change)
{
    const auto turn = co_await tasksTurn_.lock();
    // The in-memory change comes first and stays even when saving fails.
    const QList<Task> before = tasks_;
    const bool changedInMemory = change(tasks_);
    // The stored list is the base: changes the scheduler made meanwhile are kept. A file that
    // could not be read is replaced by what the user sees (after being set aside by storage).
    const std::optional<QList<Task>> saved = co_await storage_.updateTasks(change, before);
    if (saved) {
        tasks_ = *saved;
    }
    co_return changedInMemory || saved.has_value();
}

QCoro::Task<> TaskProvider::createTask(Task task)
{
    const std::function<bool(QList<Task>&)> append = [task](QList<Task>& tasks) {
        tasks.append(task);
        return true;
    };
    co_await changeTasks(append);
    scheduler_.scheduleTask(task);
    co_await updateTrayIcon();
    emit changed();
    co_await triggerGitCommitAndPush(taskCreatedCommitMessage(task.name()));
    co_await checkSingleTaskHistory(task.id());
}

QCoro::Task<> TaskProvider::updateTask(Task task)
{
    const qsizetype index = indexOfTask(tasks_, task.id());
    if (hasSuccessfulExecution(task.id()) && index >= 0 && lockedFieldsDiffer(tasks_[index], task)) {
        throw AppException(QStringLiteral("実行が成功した実績があるタスクは編集できません。"));
    }
    if (index < 0) {
        co_return;
    }
    const Task oldTask = tasks_[index];
    const std::function<bool(QList<Task>&)> replace = replacing(task);
    co_await changeTasks(replace);
    scheduler_.scheduleTask(task);
    co_await updateTrayIcon();
    emit changed();
    co_await triggerGitCommitAndPush(taskUpdatedCommitMessage(task.name(), generateTaskDiff(oldTask, task)));
    co_await checkSingleTaskHistory(task.id());
}

QCoro::Task<> TaskProvider::deleteTask(QString taskId)
{
    const qsizetype index = indexOfTask(tasks_, taskId);
    const std::optional<QString> name = index >= 0 ? std::optional<QString>(tasks_[index].name()) : std::nullopt;
    const std::function<bool(QList<Task>&)> remove = [taskId](QList<Task>& tasks) {
        tasks.removeIf([&](const Task& t) { return t.id() == taskId; });
        // The list is saved even when no task had the id.
        return true;
    };
    co_await changeTasks(remove);
    scheduler_.cancelSchedule(taskId);
    co_await updateTrayIcon();
    emit changed();
    co_await triggerGitCommitAndPush(taskDeletedCommitMessage(name));
    historyFlags_.remove(taskId);
}

QCoro::Task<> TaskProvider::toggleTaskEnabled(QString taskId, bool enabled)
{
    const qsizetype index = indexOfTask(tasks_, taskId);
    if (index < 0) {
        co_return;
    }
    const Task copy = tasks_[index].copyWith(enabled, DateTime::now());
    const std::function<bool(QList<Task>&)> replace = replacing(copy);
    co_await changeTasks(replace);
    scheduler_.scheduleTask(copy);
    co_await updateTrayIcon();
    emit changed();
    co_await triggerGitCommitAndPush(taskEnabledCommitMessage(copy.name(), enabled));
    co_await checkSingleTaskHistory(taskId);
}

QCoro::Task<> TaskProvider::runTaskNow(QString taskId)
{
    const qsizetype index = indexOfTask(tasks_, taskId);
    if (index >= 0) {
        co_await scheduler_.runNow(tasks_[index]);
    }
}

QCoro::Task<> TaskProvider::rollbackTask(QString taskId, QString commitHash)
{
    if (!gitAvailable()) {
        co_return;
    }
    co_await git_->rollbackToCommit(taskFilePath(taskId), commitHash);

    std::optional<Task> restored;
    try {
        const QString directory = co_await storage_.appSupportDirectory();
        QFile file(QDir(directory).filePath(taskFilePath(taskId)));
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly)) {
                throw AppException(file.errorString());
            }
            restored = Task::fromJson(json::parse(file.readAll()));
        }
    } catch (const std::exception& e) {
        throw AppException(QStringLiteral("ロールバックされたタスクデータの読み込みに失敗しました: ") + errorText(e));
    }
    if (!restored || indexOfTask(tasks_, taskId) < 0) {
        co_return;
    }
    const Task task = *restored;
    const std::function<bool(QList<Task>&)> replace = replacing(task);
    try {
        co_await changeTasks(replace);
    } catch (const std::exception& e) {
        throw AppException(QStringLiteral("ロールバックされたタスクデータの読み込みに失敗しました: ") + errorText(e));
    }
    scheduler_.scheduleTask(task);
    co_await updateTrayIcon();
    emit changed();
    co_await checkSingleTaskHistory(taskId);
}

bool TaskProvider::isTaskRunning(const QString& taskId) const
{
    return scheduler_.isTaskRunning(taskId);
}

bool TaskProvider::hasSuccessfulExecution(const QString& taskId) const
{
    return std::any_of(logs_.cbegin(), logs_.cend(), [&](const ExecutionLog& log) {
        return log.taskId() == taskId && log.status() == ExecutionStatus::success;
    });
}

// ---------------------------------------------------------------------------------------------
// Settings

QCoro::Task<> TaskProvider::updateSettings(Settings settings)
{
    const bool remoteChanged = settings.gitRemoteUrl() != settings_.gitRemoteUrl();
    settings_ = settings;
    co_await storage_.saveSettings(settings);
    co_await scheduler_.onSettingsChanged();
    emit changed();
    if (gitAvailable() && settings.gitRemoteUrl() && remoteChanged) {
        co_await git_->setRemote(*settings.gitRemoteUrl());
    }
    co_await triggerGitCommitAndPush(settingsCommitMessage());
}

// ---------------------------------------------------------------------------------------------
// History

QCoro::Task<> TaskProvider::triggerGitCommitAndPush(QString message)
{
    if (!gitAvailable()) {
        co_return;
    }
    try {
        co_await git_->commitChanges(message);
        if (settings_.gitSyncEnabled() && settings_.gitRemoteUrl() && !settings_.gitRemoteUrl()->isEmpty()) {
            co_await git_->pushChanges();
        }
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("Git自動コミット同期中にエラーが発生しました"), e);
    }
}

QCoro::Task<QList<GitHistoryItem>> TaskProvider::getTaskHistory(QString taskId)
{
    if (!gitAvailable()) {
        co_return QList<GitHistoryItem>();
    }
    co_return co_await git_->getHistory(taskFilePath(taskId));
}

QCoro::Task<> TaskProvider::checkSingleTaskHistory(QString taskId)
{
    if (!gitAvailable()) {
        co_return;
    }
    try {
        const QList<GitHistoryItem> history = co_await getTaskHistory(taskId);
        const bool flag = !history.isEmpty();
        const auto cached = historyFlags_.constFind(taskId);
        if (cached == historyFlags_.constEnd() || *cached != flag) {
            historyFlags_.insert(taskId, flag);
            emit changed();
        }
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("履歴キャッシュの更新に失敗しました"), e);
    }
}

QCoro::Task<> TaskProvider::checkTaskHistories(QList<Task> tasks)
{
    if (!gitAvailable()) {
        co_return;
    }
    // One git call for the whole list: a process per task would start hundreds of them right
    // after start-up, while the first frame is being painted.
    QSet<QString> paths;
    try {
        paths = co_await git_->pathsWithHistory(StorageService::taskFolderName());
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("履歴キャッシュの更新に失敗しました"), e);
        co_return;
    }
    bool anyChanged = false;
    for (const Task& task : tasks) {
        const bool flag = paths.contains(taskFilePath(task.id()));
        const auto cached = historyFlags_.constFind(task.id());
        if (cached == historyFlags_.constEnd() || *cached != flag) {
            historyFlags_.insert(task.id(), flag);
            anyChanged = true;
        }
    }
    if (anyChanged) {
        emit changed();
    }
}

QString TaskProvider::generateTaskDiff(const Task& oldTask, const Task& newTask)
{
    return ::generateTaskDiff(oldTask, newTask);
}

// ---------------------------------------------------------------------------------------------
// Recipes and tray

void TaskProvider::initializeRecommendedRecipes()
{
    recommendedRecipes_ = pickRecommendedRecipes(presetRecipesWindows());
    emit changed();
}

bool TaskProvider::anyTaskActive(const QList<Task>& tasks, const QList<ExecutionLog>& logs)
{
    // An enabled one-shot task that has run once is done; a cron task stays due. The logs are
    // looked at only when an enabled one-shot task needs them, and then once, not per task.
    QSet<QString> onceIds;
    for (const Task& task : tasks) {
        if (!task.enabled()) {
            continue;
        }
        if (task.scheduleType() == ScheduleType::cron) {
            return true;
        }
        onceIds.insert(task.id());
    }
    for (const ExecutionLog& log : logs) {
        onceIds.remove(log.taskId());
        if (onceIds.isEmpty()) {
            break;
        }
    }
    return !onceIds.isEmpty();
}

QCoro::Task<> TaskProvider::updateTrayIcon()
{
    if (tray_) {
        co_await tray_->setTrayIcon(anyTaskActive(tasks_, logs_));
    }
}

// ---------------------------------------------------------------------------------------------
// SSH profiles

QCoro::Task<> TaskProvider::createOrUpdateSshProfile(SshProfileInput input)
{
    SshProfile::Fields f;
    f.id = input.id;
    f.name = input.name;
    f.host = input.host;
    f.port = input.port;
    f.username = input.username;
    f.authType = input.authType;
    // A credential left empty is removed, not carried over from the stored profile.
    f.encryptedPassword = encryptedOrNone(input.password);
    f.encryptedPrivateKey = encryptedOrNone(input.privateKey);
    f.encryptedPassphrase = encryptedOrNone(input.passphrase);
    co_await saveSshProfile(SshProfile(std::move(f)));
}

QCoro::Task<> TaskProvider::saveSshProfile(SshProfile profile)
{
    const auto existing = std::find_if(
        sshProfiles_.begin(), sshProfiles_.end(), [&](const SshProfile& p) { return p.id() == profile.id(); });
    if (existing == sshProfiles_.end()) {
        sshProfiles_.append(profile);
    } else {
        *existing = profile;
    }
    co_await storage_.saveSshProfiles(sshProfiles_);
    emit changed();
}

QCoro::Task<> TaskProvider::deleteSshProfile(QString profileId)
{
    sshProfiles_.removeIf([&](const SshProfile& p) { return p.id() == profileId; });
    co_await storage_.saveSshProfiles(sshProfiles_);

    const auto movesToLocal = [profileId](QList<Task>& tasks) {
        bool moved = false;
        for (Task& task : tasks) {
            if (task.sshProfileId() == profileId) {
                task = task.copyWith(std::nullopt, std::nullopt, QStringLiteral("local"), true);
                moved = true;
            }
        }
        return moved;
    };
    const std::function<bool(QList<Task>&)> change = movesToLocal;
    QStringList movedIds;
    for (const Task& task : tasks_) {
        if (task.sshProfileId() == profileId) {
            movedIds.append(task.id());
        }
    }
    if (!movedIds.isEmpty()) {
        co_await changeTasks(change);
        for (const Task& task : tasks_) {
            if (movedIds.contains(task.id())) {
                scheduler_.scheduleTask(task);
            }
        }
    }
    emit changed();
}

// ---------------------------------------------------------------------------------------------
// Logs

QCoro::Task<> TaskProvider::clearLogs(std::optional<QString> taskId)
{
    co_await storage_.clearLogs(taskId);
    replaceLogs(co_await readLogs());
    co_await updateTrayIcon();
    emit changed();
}

QCoro::Task<QString> TaskProvider::exportLogs(QString taskId, ExportFormat format)
{
    const qsizetype index = indexOfTask(tasks_, taskId);
    if (index < 0) {
        throw AppException(QStringLiteral("対象のタスクが見つかりません。"));
    }
    QList<ExecutionLog> taskLogs;
    for (const ExecutionLog& log : logs_) {
        if (log.taskId() == taskId) {
            taskLogs.append(log);
        }
    }
    co_return co_await exporter_.exportToFile(format, taskLogs, tasks_[index]);
}
