/*
 * Runs the git side of the task list on top of GitService: opening the repository, committing and
 * pushing after a change, reading a task's history and rolling its file back. The git steps after
 * opening first ask isAvailable() and finish with an empty or false result when git is missing.
 * Start-up, commit and flag checks catch their errors and write them to diagnostics, while history
 * reads, rollback and setRemote let theirs through to the caller. The flags are a cache filled by
 * the two check methods, and historyFlagsChanged goes out only for ids whose cached entry changed.
 */
#include "providers/task_history_provider.h"

#include "services/history/git_service.h"
#include "services/notify/notification_service.h"
#include "services/storage/storage_service.h"
#include "utils/diagnostics.h"

#include <QSet>

TaskHistoryProvider::TaskHistoryProvider(GitService& git, NotificationService& notifications, QObject* parent)
    : QObject(parent)
    , git_(git)
    , notifications_(notifications)
{
}

TaskHistoryProvider::~TaskHistoryProvider()
{
    // A push still running may fail after this part is gone.
    git_.setErrorCallback({});
}

bool TaskHistoryProvider::isAvailable() const
{
    return git_.isAvailable();
}

// Relative to the repository, always with a forward slash. checkTaskHistories() looks this exact
// string up among the paths git reports, so a different spelling would turn every flag false.
QString TaskHistoryProvider::taskFilePath(const QString& taskId)
{
    return StorageService::taskFolderName() + QLatin1Char('/') + taskId + QStringLiteral(".json");
}

QCoro::Task<> TaskHistoryProvider::loadInitialData(Settings settings)
{
    try {
        co_await openRepository(std::move(settings));
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("初期データのロードエラー"), e);
    }
}

QCoro::Task<> TaskHistoryProvider::openRepository(Settings settings)
{
    // Read before the check is awaited, so that the two values can be compared afterwards.
    const bool wasAvailable = isAvailable();
    const bool found = co_await git_.checkGitAvailability();
    // Said at once, before the repository is prepared: a page that warns about a missing git
    // should not keep warning while the repository is being set up.
    if (found != wasAvailable) {
        emit availabilityChanged();
    }
    if (!found) {
        co_return;
    }
    co_await git_.initRepository();
    if (settings.gitRemoteUrl() && !settings.gitRemoteUrl()->isEmpty()) {
        co_await git_.setRemote(*settings.gitRemoteUrl());
    }
    // Set last, so it is reached only when preparing the repository and setting the remote did not
    // throw. The callback holds `this`, which is why the destructor replaces it with an empty one.
    git_.setErrorCallback([this](const QString& message) {
        operations_.launch(notifications_.sendSystemNotification(message),
                           QStringLiteral("Git同期エラーの通知に失敗しました"));
    });
}

QCoro::Task<> TaskHistoryProvider::setRemote(QString url)
{
    if (isAvailable()) {
        co_await git_.setRemote(std::move(url));
    }
}

// The arguments are taken by value because the coroutine may still be suspended after the caller's
// own strings and settings are gone.
QCoro::Task<> TaskHistoryProvider::triggerGitCommitAndPush(QString message, Settings settings)
{
    if (!isAvailable()) {
        co_return;
    }
    try {
        co_await git_.commitChanges(std::move(message));
        // Reached only when the commit did not throw. Pushing needs both the sync setting and a
        // remote address that is set and not empty.
        if (settings.gitSyncEnabled() && settings.gitRemoteUrl() && !settings.gitRemoteUrl()->isEmpty()) {
            co_await git_.pushChanges();
        }
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("Git自動コミット同期中にエラーが発生しました"), e);
    }
}

QCoro::Task<QList<GitHistoryItem>> TaskHistoryProvider::getTaskHistory(QString taskId)
{
    if (!isAvailable()) {
        co_return QList<GitHistoryItem>();
    }
    co_return co_await git_.getHistory(taskFilePath(taskId));
}

QCoro::Task<QList<GitHistoryItem>> TaskHistoryProvider::getTaskHistory(QString taskId, int skip, int count)
{
    if (!isAvailable()) {
        co_return QList<GitHistoryItem>();
    }
    co_return co_await git_.getHistory(taskFilePath(taskId), skip, count);
}

QCoro::Task<QList<GitService::FileVersions>> TaskHistoryProvider::getTaskFileVersions(QString taskId,
                                                                                      QStringList commitHashes)
{
    if (!isAvailable()) {
        // One default entry per hash, so that a caller can pair results with hashes by position:
        // three hashes give three empty entries.
        co_return QList<GitService::FileVersions>(commitHashes.size());
    }
    co_return co_await git_.getFileVersions(taskFilePath(taskId), std::move(commitHashes));
}

// The first answer for a task counts as a change even when it is false, so a first check of a list
// reports every id in it.
bool TaskHistoryProvider::storeFlag(const QString& taskId, bool flag)
{
    // A flag not cached yet differs from both values.
    const auto cached = flags_.constFind(taskId);
    if (cached != flags_.constEnd() && *cached == flag) {
        return false;
    }
    flags_.insert(taskId, flag);
    return true;
}

QCoro::Task<> TaskHistoryProvider::checkSingleTaskHistory(QString taskId)
{
    if (!isAvailable()) {
        co_return;
    }
    try {
        const QList<GitHistoryItem> history = co_await getTaskHistory(taskId);
        if (storeFlag(taskId, !history.isEmpty())) {
            emit historyFlagsChanged({taskId});
        }
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("履歴キャッシュの更新に失敗しました"), e);
    }
}

QCoro::Task<> TaskHistoryProvider::checkTaskHistories(QList<Task> tasks)
{
    if (!isAvailable()) {
        co_return;
    }
    // One git call for the whole list: a process per task would start hundreds of them right
    // after start-up, while the first frame is being painted.
    QSet<QString> paths;
    try {
        paths = co_await git_.pathsWithHistory(StorageService::taskFolderName());
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("履歴キャッシュの更新に失敗しました"), e);
        co_return;
    }
    // Ids are gathered and sent in one signal, so a list of 500 tasks causes one update of the
    // listeners and not 500.
    QStringList changed;
    for (const Task& task : tasks) {
        if (storeFlag(task.id(), paths.contains(taskFilePath(task.id())))) {
            changed.append(task.id());
        }
    }
    if (!changed.isEmpty()) {
        emit historyFlagsChanged(changed);
    }
}

void TaskHistoryProvider::startCheckingTaskHistories(QList<Task> tasks)
{
    operations_.launch(checkTaskHistories(std::move(tasks)), QStringLiteral("履歴キャッシュの更新に失敗しました"));
}

void TaskHistoryProvider::removeHistoryFlag(const QString& taskId)
{
    // take() gives false for an id without an entry, so the signal goes out only when a true flag
    // disappears. A removed false flag looks the same to hasHistory() as no flag.
    if (flags_.take(taskId)) {
        emit historyFlagsChanged({taskId});
    }
}

QCoro::Task<bool> TaskHistoryProvider::rollbackTaskFile(QString taskId, QString commitHash)
{
    if (!isAvailable()) {
        co_return false;
    }
    // An error from git leaves through this await, so true means that the rollback call finished.
    // The cached history flag is not touched here.
    co_await git_.rollbackToCommit(taskFilePath(taskId), std::move(commitHash));
    co_return true;
}
