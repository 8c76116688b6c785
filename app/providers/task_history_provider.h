#pragma once

#include "models/git_history_item.h"
#include "models/settings.h"
#include "models/task.h"
#include "services/history/git_service.h"
#include "utils/async.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class NotificationService;

// The task-history part of the application state: the repository in the data directory (opened
// at start-up), the commit step that follows every task and settings change, each task's history
// and whether it has any (the history flags), and the git side of a rollback.
//
// Without git on the search path the whole part is inert: no commits, empty histories, no flags.
class TaskHistoryProvider : public QObject
{
    Q_OBJECT

public:
    // `git` works in the data directory; `notifications` shows failed pushes on the desktop.
    TaskHistoryProvider(GitService& git, NotificationService& notifications, QObject* parent = nullptr);
    ~TaskHistoryProvider() override;

    // For what pages do with the repository themselves (the settings page tests a remote).
    GitService& gitService() const { return git_; }
    // Git was found when the repository was opened.
    bool isAvailable() const;

    // Looks for git and, when it is there, prepares the repository (created when missing), sets the
    // remote of `settings` and has failed pushes shown as a desktop notification. A failure is
    // written as the start-up's loading error and leaves the part inert.
    QCoro::Task<> loadInitialData(Settings settings);
    // Makes `url` the repository's remote "origin" (nothing without git).
    QCoro::Task<> setRemote(QString url);
    // The commit step: commits the data directory as "Auto-commit: {message}" when anything
    // changed, then pushes when `settings` ask for it. Its errors are written, never thrown.
    QCoro::Task<> triggerGitCommitAndPush(QString message, Settings settings);

    // False when no flag is known.
    bool hasHistory(const QString& taskId) const { return flags_.value(taskId, false); }
    QCoro::Task<QList<GitHistoryItem>> getTaskHistory(QString taskId);
    // One page of the task's history, newest first: the commits after the newest `skip`, at most
    // `count`. Empty without git.
    QCoro::Task<QList<GitHistoryItem>> getTaskHistory(QString taskId, int skip, int count);
    // The task's file at each of the commits and at its parent, for the rows of the history's
    // diff table; one git call for them all. Every entry empty without git.
    QCoro::Task<QList<GitService::FileVersions>> getTaskFileVersions(QString taskId, QStringList commitHashes);
    QCoro::Task<> checkSingleTaskHistory(QString taskId);
    // The flags of a whole list, from one git call.
    QCoro::Task<> checkTaskHistories(QList<Task> tasks);
    // The same, started without waiting (start-up, once everything is loaded).
    void startCheckingTaskHistories(QList<Task> tasks);
    void removeHistoryFlag(const QString& taskId);

    // The git side of a rollback: restores the task's file to its content in `commitHash` and
    // commits that. False, with nothing done, without git; git's error is thrown.
    QCoro::Task<bool> rollbackTaskFile(QString taskId, QString commitHash);

    // "tasks/{id}.json": the task's file in the repository.
    static QString taskFilePath(const QString& taskId);

    // Operations started without waiting (history checks, desktop notifications) still going.
    int operationsInFlight() const { return operations_.inFlight(); }

signals:
    // The history flags of these tasks changed.
    void historyFlagsChanged(const QStringList& taskIds);
    // isAvailable() changed when the repository was opened: git was found (the settings page
    // drops its warning that history and sync are off) or is gone.
    void availabilityChanged();

private:
    QCoro::Task<> openRepository(Settings settings);
    // Stores `flag` for the task; true when that changed it.
    bool storeFlag(const QString& taskId, bool flag);

    GitService& git_;
    NotificationService& notifications_;
    QHash<QString, bool> flags_;
    DetachedOperations operations_;
};
