/*
 * Drives the update state from reading the running version through checking, downloading and
 * applying. The work runs in coroutines that change the members and then emit changed(). Each
 * takes a QPointer to the provider before its first wait and stops if the provider has been
 * destroyed meanwhile. status_ also serves as the lock that keeps a check and an update from
 * disturbing each other, so it has to be set before a coroutine suspends.
 */
#include "providers/app_update_provider.h"

#include "services/update/app_update_service.h"
#include "utils/diagnostics.h"

#include <QPointer>

#include "build_config.h"

namespace {

QCoro::Task<QString> buildProductVersion()
{
    co_return QString::fromUtf8(build_config::kProductVersion);
}

} // namespace

AppUpdateProvider::AppUpdateProvider(AppUpdateService& service, QObject* parent)
    : AppUpdateProvider(service, Options{}, parent)
{
}

AppUpdateProvider::AppUpdateProvider(AppUpdateService& service, Options options, QObject* parent)
    : QObject(parent)
    , service_(service)
    , options_(std::move(options))
{
    // Has to be filled in before readCurrentVersion() starts below: calling an empty function
    // would throw, and the handler there would report version "1.0.0".
    if (!options_.readProductVersion) {
        options_.readProductVersion = buildProductVersion;
    }
    background_.launch(readCurrentVersion(), QStringLiteral("バージョン情報取得エラー"));

    dailyCheck_.setInterval(options_.checkInterval);
    // The first tick comes one full interval after the start, and it checks silently, so a failure
    // does not replace what the page shows.
    connect(&dailyCheck_, &QTimer::timeout, this, [this] {
        background_.launch(checkForUpdates(true), QStringLiteral("アップデート確認エラー"));
    });
    if (route() == AppUpdateService::Route::automatic) {
        dailyCheck_.start();
    }
}

AppUpdateProvider::~AppUpdateProvider() = default;

bool AppUpdateProvider::isUpdateAvailable() const
{
    // False until both versions are known. A failed check keeps the earlier latestVersion_, so an
    // update found before stays on offer.
    return latestVersion_ && !currentVersion_.isEmpty() &&
           AppUpdateService::isDifferentVersion(currentVersion_, latestVersion_->latestVersionText());
}

AppUpdateService::Route AppUpdateProvider::route() const
{
    return service_.route();
}

QString AppUpdateProvider::downloadUrl() const
{
    return service_.downloadUrl();
}

bool AppUpdateProvider::isUpdating() const
{
    // Restarting counts too, so startUpdate() cannot begin a second time while the program is
    // about to end.
    return status_ == UpdateStatus::downloading || status_ == UpdateStatus::applying ||
           status_ == UpdateStatus::restarting;
}

QCoro::Task<> AppUpdateProvider::readCurrentVersion()
{
    const QPointer<AppUpdateProvider> self(this);
    QString version;
    try {
        const QString productVersion = co_await options_.readProductVersion();
        // Drops the build number: "1.2.1+21" becomes "1.2.1", and a version without a plus sign
        // stays whole.
        version = productVersion.section(QLatin1Char('+'), 0, 0);
    } catch (const std::exception& failure) {
        diagnostics::error(QStringLiteral("バージョン情報取得エラー"), failure);
        version = QStringLiteral("1.0.0");
    }
    if (!self) {
        co_return;
    }
    currentVersion_ = version;
    emit changed();
}

QCoro::Task<> AppUpdateProvider::checkForUpdates(bool silent)
{
    // Without a server there is nobody to ask; a package's new versions come from its package
    // manager. Either way the page already says so, and nothing is sent or written.
    if (route() != AppUpdateService::Route::automatic) {
        co_return;
    }
    if (status_ == UpdateStatus::downloading || status_ == UpdateStatus::applying) {
        co_return;
    }
    // Only a check the user asked for shows itself as running and clears the old error.
    if (!silent) {
        status_ = UpdateStatus::checking;
        errorMessage_.reset();
        emit changed();
    }
    const QPointer<AppUpdateProvider> self(this);
    // Stays empty when the request throws; the code after the wait takes that as the failure.
    std::optional<AppVersion> answer;
    try {
        answer = co_await service_.fetchLatestVersion();
    } catch (const std::exception& failure) {
        diagnostics::error(QStringLiteral("アップデート確認エラー"), failure);
    }
    if (!self) {
        co_return;
    }
    // An update may have started while the server was being asked: its state is not the check's
    // to overwrite (the page would offer a second download of the same file).
    if (isUpdating()) {
        co_return;
    }
    // Set for silent checks as well, even though they leave the status alone on failure.
    lastCheckFailed_ = !answer;
    if (answer) {
        latestVersion_ = std::move(answer);
        // A successful check also replaces an earlier error status, silent or not.
        status_ = AppUpdateService::isDifferentVersion(currentVersion_, latestVersion_->latestVersionText())
                      ? UpdateStatus::available
                      : UpdateStatus::idle;
    } else if (!silent) {
        status_ = UpdateStatus::error;
        errorMessage_ = QStringLiteral("アップデート情報の取得に失敗しました。");
    }
    emit changed();
}

QCoro::Task<> AppUpdateProvider::startUpdate()
{
    if (route() != AppUpdateService::Route::automatic || !isUpdateAvailable() || !latestVersion_ || isUpdating()) {
        co_return;
    }
    // Set before the first co_await, so a second call made during the download returns at the
    // guard above.
    status_ = UpdateStatus::downloading;
    downloadProgress_ = 0.0;
    errorMessage_.reset();
    emit changed();

    const QPointer<AppUpdateProvider> self(this);
    try {
        // The service holds this callback and might call it after the provider is gone, so it
        // captures the QPointer instead of this.
        std::function<void(double)> onProgress = [self](double progress) {
            if (self) {
                self->downloadProgress_ = progress;
                emit self->changed();
            }
        };
        QCoro::Task<QString> download = service_.downloadPackage(std::move(onProgress));
        const QString file = co_await std::move(download);
        if (!self) {
            co_return;
        }
        status_ = UpdateStatus::applying;
        emit changed();
        QCoro::Task<> apply = service_.applyAndRestart(file);
        co_await std::move(apply);
        if (!self) {
            co_return;
        }
        // Reached only when applyAndRestart() finishes without throwing.
        status_ = UpdateStatus::restarting;
        emit changed();
    } catch (const std::exception& failure) {
        diagnostics::error(QStringLiteral("アップデートのダウンロード・適用処理エラー"), failure);
        if (!self) {
            co_return;
        }
        // Leaving the updating states lets the user try again: latestVersion_ is still set, so
        // startUpdate() passes its guard.
        status_ = UpdateStatus::error;
        errorMessage_ = QStringLiteral(
            "アップデートの適用に失敗しました。\n再度お試しいただくか、手動でダウンロードしてください。");
        emit changed();
    }
}
