#pragma once

#include "providers/app_state.h"

#include <QCoroTask>

#include <memory>

class DesktopNotifier;
class GitService;
class LoginItemService;
class LogProvider;
class NotificationService;
class ProcessExecutor;
class SchedulerService;
class SecretCipher;
class SettingsProvider;
class SleepPreventer;
class SshExecutor;
class SshProfileProvider;
class StorageService;
class TaskHistoryProvider;
class TaskProvider;
class TrayIconRule;
class TrayService;

// The engine of the program, the same with and without its window: every service, the scheduler
// and the application state, each built once, in the start-up order, and handed to whoever uses
// it. Nothing is torn down: the process ends through the tray's exit entry, a termination signal
// or the update hand-over, all of which end it at once.
class Engine
{
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The notification service (desktop toasts through `desktop`; null: none), the storage service,
    // the key of stored secrets, the start-at-login registration (set up, not switched), and the
    // scheduler, created but not armed.
    QCoro::Task<> startServices(std::shared_ptr<DesktopNotifier> desktop);
    // The application state over those services, with the settings read: the window's first frame
    // needs their theme, nothing else. With `tray`, the tray icon follows the state once it is
    // loaded.
    QCoro::Task<> createState(TrayService* tray);
    // Arms the schedules and loads the rest of the state: tasks, logs, settings (unless read),
    // SSH profiles, the recommended recipes, the history repository; then the tray icon and the
    // history flags. The window paints meanwhile; its lists fill in as the parts arrive.
    QCoro::Task<> armAndLoad();

    StorageService& storage() const { return *storage_; }
    // Benchmarks hand the state a run's log as a run would.
    SchedulerService& scheduler() const { return *scheduler_; }
    AppState state() const;

private:
    std::unique_ptr<NotificationService> notifications_;
    std::unique_ptr<SecretCipher> cipher_;
    std::unique_ptr<StorageService> storage_;
    std::unique_ptr<ProcessExecutor> localExecutor_;
    std::unique_ptr<SshExecutor> sshExecutor_;
    std::unique_ptr<SleepPreventer> sleepPreventer_;
    std::unique_ptr<SchedulerService> scheduler_;
    std::unique_ptr<GitService> git_;
    std::unique_ptr<TaskHistoryProvider> history_;
    std::unique_ptr<SettingsProvider> settings_;
    std::unique_ptr<LogProvider> logs_;
    std::unique_ptr<TaskProvider> tasks_;
    std::unique_ptr<SshProfileProvider> profiles_;
    std::unique_ptr<TrayIconRule> trayIcon_;
    std::unique_ptr<LoginItemService> loginItem_;
};
