#include "startup/engine.h"

#include "platform/free_memory.h"
#include "platform/sleep_backend.h"
#include "providers/log_provider.h"
#include "providers/settings_provider.h"
#include "providers/ssh_profile_provider.h"
#include "providers/task_history_provider.h"
#include "providers/task_provider.h"
#include "providers/tray_icon_rule.h"
#include "services/desktop/login_item_service.h"
#include "services/history/git_service.h"
#include "services/notify/notification_service.h"
#include "services/run/process_executor.h"
#include "services/run/ssh_executor.h"
#include "services/schedule/last_alive_stamp.h"
#include "services/schedule/scheduler_service.h"
#include "services/schedule/sleep_preventer.h"
#include "services/storage/secret_cipher.h"
#include "services/storage/storage_service.h"
#include "services/storage/stored_secrets.h"
#include "utils/app_exception.h"
#include "utils/app_paths.h"
#include "utils/diagnostics.h"
#include "utils/process_exit.h"
#include "utils/run_on_worker.h"

#include <QCoreApplication>
#include <QDir>

namespace {

void onNotificationTap(const QString& taskId)
{
    diagnostics::error(QStringLiteral("通知がタップされました。対象タスクID: %1").arg(taskId));
}

// The package name of the running program: the executable's internal name. This build is never
// a packaged app, so the login-item service always uses the plain autostart entry.
QString packageName()
{
    return QStringLiteral("tikkaro");
}

// The key of stored secrets is settled at start-up, so that an unusable key setting is one clear
// line now rather than a surprise at the first run that needs a secret; and a key file created now
// while the data directory already holds secrets sealed under another key (a data directory
// restored or copied without its configuration directory) is said plainly.
//
// Without a usable key the cipher has none: nothing sealed is read and nothing new is sealed.
std::unique_ptr<SecretCipher> makeSecretCipher(std::optional<SecretCipher::KeyStatus>& key)
{
    try {
        SecretCipher::KeyStatus status;
        auto cipher = std::make_unique<SecretCipher>(SecretCipher::installationKey(&status));
        key = status;
        return cipher;
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("暗号化キーを利用できないため、保存された秘密の値を読み書きできません"), e);
        const auto* problem = dynamic_cast<const AppException*>(&e);
        return std::make_unique<SecretCipher>(SecretCipher::withoutKey(problem ? problem->message() : errorText(e)));
    }
}

QCoro::Task<> warnOfForeignSecrets(StorageService& storage, std::optional<SecretCipher::KeyStatus> key)
{
    if (!key || !key->created) {
        co_return;
    }
    const QString directory = co_await storage.appSupportDirectory();
    // Named before the wait: g++ 12 mishandles lambda temporaries inside a co_await expression.
    const auto scan = [directory] {
        return stored_secrets::holdsEncryptedValues(directory);
    };
    const bool sealed = co_await runOnWorker(scan);
    if (sealed) {
        diagnostics::error(
            QStringLiteral("警告: 新しい暗号化キー %1 を作成しましたが、データフォルダ %2 "
                           "には別のキーで暗号化された値が保存されています。これらの値は新しいキーでは復号できません "
                           "(元の %3 を戻すか、値を入力し直してください)。")
                .arg(QDir::toNativeSeparators(key->keyFile),
                     QDir::toNativeSeparators(directory),
                     SecretCipher::keyFileName()));
    }
}

} // namespace

Engine::Engine() = default;

Engine::~Engine() = default;

AppState Engine::state() const
{
    return AppState{*tasks_, *logs_, *settings_, *profiles_, *history_, *cipher_, *loginItem_};
}

QCoro::Task<> Engine::startServices(std::shared_ptr<DesktopNotifier> desktop)
{
    notifications_ =
        std::make_unique<NotificationService>(std::move(desktop), NotificationService::optionsFromEnvironment());
    notifications_->initNotification(onNotificationTap);
    std::optional<SecretCipher::KeyStatus> key;
    cipher_ = makeSecretCipher(key);
    storage_ = std::make_unique<StorageService>(app_paths::dataDirectory(), *cipher_);
    co_await warnOfForeignSecrets(*storage_, key);

    // Setting it up only records who we are; switching it on or off is the settings page's.
    loginItem_ = std::make_unique<LoginItemService>();
    loginItem_->setup(QStringLiteral("Tikkaro"), QCoreApplication::applicationFilePath(), packageName());

    localExecutor_ = std::make_unique<ProcessExecutor>(*cipher_);
    sshExecutor_ = std::make_unique<SshExecutor>(*cipher_);
    sleepPreventer_ = std::make_unique<SleepPreventer>(&SleepBackend::createForPlatform);
    scheduler_ = std::make_unique<SchedulerService>(
        *storage_, *notifications_, *localExecutor_, *sshExecutor_, *sleepPreventer_);
    scheduler_->setLastAliveStamp(QDir(app_paths::dataDirectory()).filePath(LastAliveStamp::fileName()));
}

QCoro::Task<> Engine::createState(TrayService* tray)
{
    // The history repository is the data directory itself (git creates it when missing).
    git_ = std::make_unique<GitService>(QDir::cleanPath(app_paths::dataDirectory()));
    history_ = std::make_unique<TaskHistoryProvider>(*git_, *notifications_);
    settings_ = std::make_unique<SettingsProvider>(*storage_, *scheduler_, *history_);
    logs_ = std::make_unique<LogProvider>(*storage_, *scheduler_);
    tasks_ = std::make_unique<TaskProvider>(*storage_, *scheduler_, *logs_, *history_, *settings_);
    profiles_ = std::make_unique<SshProfileProvider>(*storage_, *tasks_, *cipher_, *sshExecutor_);
    if (tray) {
        trayIcon_ = std::make_unique<TrayIconRule>(*tasks_, *tray);
    }
    co_await settings_->loadSettings();
}

QCoro::Task<> Engine::armAndLoad()
{
    co_await scheduler_->initScheduler();
    // From here on an ending program leaves the moment it was last alive behind.
    process_exit::setLastAction([scheduler = scheduler_.get()] { scheduler->writeLastAlive(); });
    // Each part reports its own loading error and the next one loads anyway: a damaged tasks file
    // must not leave the settings and profiles at their defaults, which the next save would write
    // over the user's intact files.
    co_await tasks_->loadInitialData();
    // The settings were read in createState: their log retention applies once the logs are in.
    co_await logs_->loadInitialData(settings_->settings().logRetention());
    // What fell due while the program was not running, from the tasks and each one's newest log
    // the state already holds: a run with a log did happen.
    QHash<QString, DateTime> lastRunStarts;
    for (const Task& task : tasks_->tasks()) {
        if (const ExecutionLog* log = tasks_->lastLog(task.id())) {
            lastRunStarts.insert(task.id(), log->startedAt());
        }
    }
    scheduler_->recordMissedWhileStopped(tasks_->tasks(), lastRunStarts);
    co_await settings_->loadInitialData();
    co_await profiles_->loadInitialData();
    tasks_->initializeRecommendedRecipes();
    co_await history_->loadInitialData(settings_->settings());
    if (trayIcon_) {
        co_await trayIcon_->follow();
    }
    history_->startCheckingTaskHistories(tasks_->tasks());
    // What parsing thousands of tasks and logs left in the allocator is not needed again.
    free_memory::releaseToSystem();
}
