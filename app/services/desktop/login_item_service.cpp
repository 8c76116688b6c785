/*
 * Passes start-at-login requests on to the platform's LoginItem, using the values recorded by
 * setup. A non-empty name and path must be recorded first, since enable, disable and isEnabled
 * throw without them. enable and isEnabled derive the launch path in the same way, so the query is
 * about the command that enable registers.
 */
#include "services/desktop/login_item_service.h"

#include "utils/app_exception.h"
#include "utils/installation.h"

#include <QDir>
#include <QFileInfo>

LoginItemService::LoginItemService(std::unique_ptr<LoginItem> platform)
    : platform_(std::move(platform))
{
}

void LoginItemService::setup(const QString& appName, const QString& appPath, const QString& packageName)
{
    appName_ = appName;
    appPath_ = appPath;
    packageName_ = packageName;
}

QCoro::Task<> LoginItemService::enable()
{
    requireSetup();
    // A relative path would be looked up at login time, from wherever the session starts: that
    // could start some other program.
    if (!QDir::isAbsolutePath(appPath_)) {
        throw AppException(QStringLiteral("実行ファイルのパスが絶対パスではありません: %1").arg(appPath_));
    }
    // The note is judged from the recorded path, not from the launch path, because it depends on
    // where the running program lies.
    platform_->enable(appName_, installation::launchPath(appPath_), noteFor(appPath_));
    co_return;
}

QString LoginItemService::noteFor(const QString& appPath)
{
    if (installation::kindOf(appPath) != installation::Kind::buildFolder) {
        return QString();
    }
    // absolutePath drops the file name: for /src/build/app the note names /src/build.
    return QStringLiteral("ビルドフォルダ %1 から起動したTikkaroを登録しています。"
                          "このフォルダを削除すると、ログイン時に起動できなくなります。")
        .arg(QDir::toNativeSeparators(QFileInfo(appPath).absolutePath()));
}

QCoro::Task<> LoginItemService::disable()
{
    requireSetup();
    platform_->disable(appName_);
    co_return;
}

QCoro::Task<bool> LoginItemService::isEnabled()
{
    requireSetup();
    co_return platform_->isEnabled(appName_, installation::launchPath(appPath_));
}

void LoginItemService::requireSetup() const
{
    if (appName_.isEmpty() || appPath_.isEmpty()) {
        throw AppException(QStringLiteral("自動起動サービスが初期化されていません。"));
    }
}
