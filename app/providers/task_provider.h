#pragma once

#include "models/execution_log.h"
#include "models/git_history_item.h"
#include "models/settings.h"
#include "models/ssh_profile.h"
#include "models/task.h"
#include "models/task_recipe.h"
#include "utils/async.h"
#include "utils/async_mutex.h"
#include "utils/log_exporter.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DesktopNotifier;
class GitService;
class NotificationService;
class SchedulerService;
class SecretCipher;
class StorageService;
class TrayService;

// The application state: the one object through which every page reads and changes tasks,
// settings, SSH profiles and logs. It keeps the in-memory records, writes every change through the
// storage service, keeps the scheduler in step, commits task and settings changes to the history
// repository, sets the tray icon and emits changed() after each change.
//
// Task-list changes never lose one another: each one edits the list as it is in the file at that
// moment (so a task the scheduler switched off meanwhile stays off), and task changes and reloads
// of the list take turns, so a reload never shows a list without an edit still being saved.
class TaskProvider : public QObject
{
    Q_OBJECT

public:
    // `cipher` seals the credentials of SSH profiles. `tray` and `desktop` may be null (no tray,
    // no desktop toasts: headless).
    TaskProvider(StorageService& storage,
                 SchedulerService& scheduler,
                 const SecretCipher& cipher,
                 TrayService* tray = nullptr,
                 std::shared_ptr<DesktopNotifier> desktop = nullptr,
                 QObject* parent = nullptr);
    ~TaskProvider() override;

    // --- what pages read ---
    const QList<Task>& tasks() const { return tasks_; }
    const QList<ExecutionLog>& logs() const { return logs_; }
    const QList<SshProfile>& sshProfiles() const { return sshProfiles_; }
    const Settings& settings() const { return settings_; }
    const QList<TaskRecipe>& recommendedRecipes() const { return recommendedRecipes_; }
    GitService* gitService() const { return git_.get(); }

    // --- loading ---
    // Everything the program shows. The settings are read only if loadSettings() has not read them.
    QCoro::Task<> loadInitialData();
    // The settings alone, ahead of the rest: the window's first frame needs their theme, while the
    // tasks and logs may take a while to load. A file that cannot be read leaves the defaults.
    QCoro::Task<> loadSettings();
    QCoro::Task<> reloadTasks();
    QCoro::Task<> reloadLogs();

    // --- tasks ---
    QCoro::Task<> createTask(Task task);
    QCoro::Task<> updateTask(Task task);
    QCoro::Task<> deleteTask(QString taskId);
    QCoro::Task<> toggleTaskEnabled(QString taskId, bool enabled);
    QCoro::Task<> runTaskNow(QString taskId);
    QCoro::Task<> rollbackTask(QString taskId, QString commitHash);
    bool isTaskRunning(const QString& taskId) const;
    bool hasSuccessfulExecution(const QString& taskId) const;

    // --- settings ---
    QCoro::Task<> updateSettings(Settings settings);

    // --- history ---
    bool hasHistory(const QString& taskId) const { return historyFlags_.value(taskId, false); }
    QCoro::Task<QList<GitHistoryItem>> getTaskHistory(QString taskId);
    QCoro::Task<> checkTaskHistories(QList<Task> tasks);
    QCoro::Task<> checkSingleTaskHistory(QString taskId);
    static QString generateTaskDiff(const Task& oldTask, const Task& newTask);

    // --- recipes ---
    void initializeRecommendedRecipes();

    // --- SSH profiles ---
    struct SshProfileInput
    {
        QString id;
        QString name;
        QString host;
        int port = 22;
        QString username;
        AuthType authType = AuthType::password;
        QString password;   // plain; empty means none
        QString privateKey; // plain PEM text; empty means none
        QString passphrase; // plain; empty means none
    };
    QCoro::Task<> createOrUpdateSshProfile(SshProfileInput input);
    QCoro::Task<> saveSshProfile(SshProfile profile);
    QCoro::Task<> deleteSshProfile(QString profileId);

    // --- logs ---
    QCoro::Task<> clearLogs(std::optional<QString> taskId = std::nullopt);
    QCoro::Task<QString> exportLogs(QString taskId, ExportFormat format);
    // Where exported files go (tests point it at a temporary folder).
    void setLogExporter(LogExporter exporter) { exporter_ = std::move(exporter); }

    // --- internal steps, public for the pages' tests ---
    QCoro::Task<> updateTrayIcon();
    QCoro::Task<> triggerGitCommitAndPush(QString message);
    // Whether the tray would show its active look for these tasks and logs.
    static bool anyTaskActive(const QList<Task>& tasks, const QList<ExecutionLog>& logs);

    // "tasks/{id}.json": the task's file in the history repository.
    static QString taskFilePath(const QString& taskId);

    // Operations started without waiting (reloads after runs, history checks) still going.
    int operationsInFlight() const { return operations_.inFlight(); }

signals:
    // Emitted after every change; observers are called synchronously in connection order.
    void changed();

private:
    // Applies `change` to the in-memory list and, as one step, to the stored list, then takes the
    // stored result as the new in-memory list. Returns whether the change did anything.
    QCoro::Task<bool> changeTasks(std::function<bool(QList<Task>&)> change);
    bool gitAvailable() const;
    // Reads the logs file; logs saved by runs meanwhile are kept whether or not the read saw them.
    QCoro::Task<QList<ExecutionLog>> readLogs();
    void addSavedLog(const ExecutionLog& log);
    void replaceLogs(QList<ExecutionLog> logs);
    QCoro::Task<> refreshAfterRun();
    // Creates the git service for the data directory and prepares the repository when git exists.
    QCoro::Task<> openHistoryRepository();

    StorageService& storage_;
    SchedulerService& scheduler_;
    const SecretCipher& cipher_;
    TrayService* tray_;
    std::unique_ptr<NotificationService> notifications_;
    std::unique_ptr<GitService> git_;
    QList<Task> tasks_;
    QList<ExecutionLog> logs_;
    QList<SshProfile> sshProfiles_;
    Settings settings_;
    QHash<QString, bool> historyFlags_;
    QList<TaskRecipe> recommendedRecipes_;
    // Reads of the logs file under way, and the logs saved by runs while they were.
    bool settingsLoaded_ = false;
    int logsLoading_ = 0;
    QList<ExecutionLog> pendingLogs_;
    LogExporter exporter_;
    // Task-list changes and reloads take turns.
    AsyncMutex tasksTurn_;
    DetachedOperations operations_;
};
