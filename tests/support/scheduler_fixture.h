#pragma once

#include "models/task.h"
#include "services/notify/notification_sender.h"
#include "services/run/process_executor.h"
#include "services/run/ssh_executor.h"
#include "services/schedule/scheduler_service.h"
#include "services/schedule/sleep_preventer.h"
#include "services/storage/secret_cipher.h"
#include "services/storage/storage_service.h"

#include <QTemporaryDir>

#include <memory>

// Notifications the pipeline sent, in order.
class RecordingNotifier final : public NotificationSender
{
public:
    QCoro::Task<> sendNotification(const ExecutionLog& log, const Task& task, const GlobalTargets& globals) override;

    QList<ExecutionLog> logs;
    QList<Task> tasks;
    QList<GlobalTargets> globals;
};

// Counts what the sleep preventer asked of the system.
class CountingSleepBackend final : public SleepBackend
{
public:
    QString platformName() const override { return QStringLiteral("Test"); }
    std::optional<QString> setupError() const override { return std::nullopt; }
    QString unavailableMessage() const override { return {}; }
    QCoro::Task<QString> acquire() override;
    QString release() override;

    int acquires = 0;
    int releases = 0;
};

// A scheduler over a temporary data directory, with a clock the test can move. It runs commands
// for real (locally and over SSH) and counts what it asks of the sleep preventer.
class SchedulerFixture
{
public:
    // Null `notifications`: the pipeline reports to `notifier`, which records what it is handed.
    explicit SchedulerFixture(NotificationSender* notifications = nullptr);
    // Waits until nothing the scheduler started is still going: runs, chains and sleep updates
    // must not outlive the storage and notifier they use.
    ~SchedulerFixture();

    void saveTasks(const QList<Task>& tasks);
    void saveSettings(const Settings& settings);
    QList<Task> storedTasks();
    QList<ExecutionLog> storedLogs();

    // A local task running `command`, enabled, cron type without expression unless changed.
    static Task::Fields taskFields(const QString& id, const QString& command);

    QTemporaryDir dir;
    SecretCipher cipher; // under the suite's key
    StorageService storage;
    RecordingNotifier notifier;
    ProcessExecutor localExecutor;
    SshExecutor sshExecutor;
    CountingSleepBackend* sleepBackend; // owned by sleepPreventer
    SleepPreventer sleepPreventer;
    DateTime now;
    SchedulerService scheduler;
};
