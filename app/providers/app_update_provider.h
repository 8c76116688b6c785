#pragma once

#include "models/app_version.h"
#include "models/update_status.h"
#include "services/update/app_update_service.h"
#include "utils/async.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

// The observable update state that the update page and the navigation badge show: the running
// version, the latest version the server announced, the progress of a download and the last error.
// It checks for updates once a day and runs an update on request; changed() follows every change.
// A program that does not update itself (no update server, or installed as a package: route())
// never checks and never updates, so nothing leaves it for the update server.
class AppUpdateProvider : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        // Yields the running program's product version ("1.2.1+21"). Empty: the build's version.
        std::function<QCoro::Task<QString>()> readProductVersion;
        // How often the silent background check runs.
        std::chrono::milliseconds checkInterval{std::chrono::hours(24)};
    };

    // Starts reading the running version (without waiting for it) and the daily check. The first
    // check is the caller's to make.
    explicit AppUpdateProvider(AppUpdateService& service, QObject* parent = nullptr);
    AppUpdateProvider(AppUpdateService& service, Options options, QObject* parent = nullptr);
    ~AppUpdateProvider() override;

    UpdateStatus status() const { return status_; }
    // Empty until the running version has been read.
    QString currentVersion() const { return currentVersion_; }
    std::optional<AppVersion> latestVersion() const { return latestVersion_; }
    // 0.0 to 1.0; stays 0.0 when the server gives no content length.
    double downloadProgress() const { return downloadProgress_; }
    std::optional<QString> errorMessage() const { return errorMessage_; }
    // True from a check that could not reach the server or read its answer (silent or not) until
    // a check succeeds: what the server offers is not known now, so nobody may claim the running
    // version is the latest.
    bool lastCheckFailed() const { return lastCheckFailed_; }
    bool isUpdateAvailable() const;
    // How this program gets new versions; the page says so where it is not automatic.
    AppUpdateService::Route route() const;
    QString downloadUrl() const;

    // `silent` for the automatic checks: a failure then leaves the status and the error message
    // as they were (it only sets lastCheckFailed). Ignored while an update is being downloaded or
    // applied, and unless the route is automatic.
    QCoro::Task<> checkForUpdates(bool silent);
    // Downloads and applies the update; when that works the program ends. Ignored unless an update
    // is available, and while one is already under way.
    QCoro::Task<> startUpdate();

signals:
    void changed();

private:
    QCoro::Task<> readCurrentVersion();
    bool isUpdating() const;

    AppUpdateService& service_;
    Options options_;
    UpdateStatus status_ = UpdateStatus::idle;
    QString currentVersion_;
    std::optional<AppVersion> latestVersion_;
    double downloadProgress_ = 0.0;
    std::optional<QString> errorMessage_;
    bool lastCheckFailed_ = false;
    QTimer dailyCheck_;
    DetachedOperations background_;
};
