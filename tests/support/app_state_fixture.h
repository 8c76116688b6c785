#pragma once

#include "providers/app_state.h"
#include "providers/log_provider.h"
#include "providers/settings_provider.h"
#include "providers/ssh_profile_provider.h"
#include "providers/task_history_provider.h"
#include "providers/task_provider.h"
#include "providers/tray_icon_rule.h"
#include "services/desktop/login_item_service.h"
#include "services/desktop/tray_service.h"
#include "services/history/git_service.h"
#include "services/notify/notification_service.h"

#include <QList>
#include <QStringList>

#include "support/scheduler_fixture.h"

// The looks the tray was given, in order.
class RecordingTray final : public TrayService
{
public:
    QCoro::Task<> setTrayIcon(bool active) override;

    QList<bool> looks;
};

// The application state over a scheduler fixture's data directory, storage and scheduler, with
// the real git, built the way the program builds it.
class AppStateFixture
{
public:
    explicit AppStateFixture(SchedulerFixture& scheduler);
    // Waits until nothing the state started is still going: it must not outlive what it uses.
    ~AppStateFixture();

    // What start-up does, in its order: the settings, then tasks, logs (and the settings' log
    // retention over them), profiles, the recommended recipes and the history repository; then the
    // tray follows the state and the history flags are checked (waited for here).
    void load();

    AppState state();
    int operationsInFlight() const;
    // Subjects of the repository's commits, newest first.
    QStringList commitSubjects() const;

    SchedulerFixture& scheduler;
    NotificationService notifications;
    GitService git;
    RecordingTray tray;
    TaskHistoryProvider history;
    SettingsProvider settings;
    LogProvider logs;
    TaskProvider tasks;
    SshProfileProvider profiles;
    TrayIconRule trayIcon;
    // The platform's real registration, set up as start-up sets it up; tests that switch it run
    // in an isolated home.
    LoginItemService loginItem;
};

// A scheduler over a temporary data directory and the application state over it, loaded as at
// start-up.
struct LoadedAppState
{
    LoadedAppState();

    QString dataPath(const QString& name) const;
    // An enabled local cron task due every day at 9:00.
    static Task cronTask(const QString& id, const QString& command = QStringLiteral("true"));

    SchedulerFixture scheduler;
    AppStateFixture state;
};
