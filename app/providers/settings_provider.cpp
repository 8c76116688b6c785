/*
 * Holds the application's settings in memory and passes each replacement on in turn to the file,
 * the scheduler, the listeners and the task history, where a step that throws stops the ones after
 * it.
 */
#include "providers/settings_provider.h"

#include "providers/task_history_provider.h"
#include "services/schedule/scheduler_service.h"
#include "services/storage/storage_service.h"
#include "utils/diagnostics.h"
#include "utils/task_diff.h"

SettingsProvider::SettingsProvider(StorageService& storage,
                                   SchedulerService& scheduler,
                                   TaskHistoryProvider& history,
                                   QObject* parent)
    : QObject(parent)
    , storage_(storage)
    , scheduler_(scheduler)
    , history_(history)
{
}

QCoro::Task<> SettingsProvider::loadSettings()
{
    // Set before the read is awaited, so a loadInitialData() running meanwhile does not read the
    // file a second time; nor does one that comes after a failed read.
    loaded_ = true;
    try {
        settings_ = co_await storage_.loadSettings();
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("初期データのロードエラー"), e);
    }
    emit settingsChanged();
}

QCoro::Task<> SettingsProvider::loadInitialData()
{
    if (!loaded_) {
        co_await loadSettings();
    }
}

QCoro::Task<> SettingsProvider::updateSettings(Settings settings)
{
    // A missing address differs from any text, the empty one included.
    const bool remoteChanged = settings.gitRemoteUrl() != settings_.gitRemoteUrl();
    // The remote was compared above because this line overwrites the old address.
    settings_ = settings;
    co_await storage_.saveSettings(settings);
    co_await scheduler_.onSettingsChanged();
    emit settingsChanged();
    if (settings.gitRemoteUrl() && remoteChanged) {
        co_await history_.setRemote(*settings.gitRemoteUrl());
    }
    co_await history_.triggerGitCommitAndPush(settingsCommitMessage(), settings_);
}
