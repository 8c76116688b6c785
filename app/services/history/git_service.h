#pragma once

#include "models/git_history_item.h"
#include "services/history/git_runner.h"
#include "utils/async_mutex.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The task-history repository: the data directory is a local git repository, and every change of
// a task or of the settings is committed to it (optionally pushed to a remote "origin"). Runs the
// external git program; without git on the search path the whole feature is inert.
//
// Paths are relative to the data directory with "/" between their parts ("tasks/{id}.json"),
// which git accepts on every platform.
class GitService
{
public:
    using ErrorCallback = std::function<void(const QString& message)>;

    explicit GitService(QString repositoryDirectory);
    ~GitService();
    GitService(const GitService&) = delete;
    GitService& operator=(const GitService&) = delete;

    const QString& repositoryDirectory() const { return directory_; }
    // Set by checkGitAvailability; every other operation does nothing while it is false.
    bool isAvailable() const { return available_; }
    // Told about failed pushes, with "リモートリポジトリへの同期に失敗しました: {error}".
    void setErrorCallback(ErrorCallback callback);
    // How long one git call may take before it is ended (60 s unless changed).
    void setTimeLimit(std::chrono::milliseconds limit);

    // Looks for git on the search path and runs "git --version".
    QCoro::Task<bool> checkGitAvailability();

    // Creates the data directory and, unless it already holds one, a repository with a
    // .gitignore and a first commit. Either way the repository gets a committer identity when
    // git has none configured, and keeps set-aside copies of damaged files out of its history.
    QCoro::Task<> initRepository();

    // Stages the whole data directory and commits it as "Auto-commit: {message}" when anything
    // changed.
    QCoro::Task<> commitChanges(QString message);

    // Starts pushing the current branch ("main" when detached or unborn) to origin and returns;
    // a failed push is written to standard output and told to the error callback. Pushes run one
    // after the other.
    QCoro::Task<> pushChanges();
    // Pushes started and not yet ended.
    int pendingPushes() const;

    // Makes `url` the address of the remote "origin", adding the remote when there is none.
    QCoro::Task<> setRemote(QString url);

    // The commits that touched `path`, newest first, following renames. Empty when git is not
    // available or the log cannot be read.
    QCoro::Task<QList<GitHistoryItem>> getHistory(QString path);
    // One page of that list: the commits after the newest `skip` ones, at most `count` of them.
    // A file changed every day has hundreds of commits, and a screen shows a few at a time.
    QCoro::Task<QList<GitHistoryItem>> getHistory(QString path, int skip, int count);

    // The content of `path` at a commit and at that commit's first parent.
    struct FileVersions
    {
        // None where the file did not exist (or, for the parent, the commit is the first one).
        std::optional<QByteArray> atCommit;
        std::optional<QByteArray> atParent;
    };
    // Both versions for each of `hashes`, in their order, read with one git call. Every entry is
    // empty when git is not available or cannot be asked.
    QCoro::Task<QList<FileVersions>> getFileVersions(QString path, QStringList hashes);

    // The paths under the folder `folder` that any commit touched (added, changed, renamed or
    // deleted), read with one git call: the history flags of a whole task list need one process,
    // not one per task. Empty when git is not available or the log cannot be read.
    QCoro::Task<QSet<QString>> pathsWithHistory(QString folder);

    // Restores `path` to its content in the commit `hash` and commits that as
    // "Auto-commit: Rollback {path} to {hash}". Throws AppException
    // "指定されたコミット状態への復元に失敗しました: {git's error}" when the restore fails.
    QCoro::Task<> rollbackToCommit(QString path, QString hash);

    // Whether `url` answers as a git repository ("git ls-remote").
    QCoro::Task<bool> testConnection(QString url);

private:
    // What a push still running in the background needs after this object is gone.
    struct PushState
    {
        ErrorCallback onError;
        bool serviceAlive = true;
        int pending = 0;
        AsyncMutex order;
    };

    QCoro::Task<GitResult> git(QStringList arguments, QByteArray input = QByteArray());
    QCoro::Task<> commitLocked(QString message);
    QCoro::Task<> ensureIdentity();
    QCoro::Task<> ensureLocalExclusions();
    static QCoro::Task<> push(GitRunner runner, QString directory, QString branch, std::shared_ptr<PushState> state);

    QString directory_;
    bool available_ = false;
    GitRunner runner_;
    std::chrono::milliseconds timeLimit_ = GitRunner::kDefaultTimeLimit;
    // Changes of the working tree, index and configuration, one at a time: git refuses a second
    // writer of the index while the first holds its lock.
    AsyncMutex repositoryMutex_;
    std::shared_ptr<PushState> pushState_;
};
