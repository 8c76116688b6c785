#include "services/update/app_update_service.h"

#include "platform/known_folders.h"
#include "platform/os_family.h"
#include "platform/update_trust.h"
#include "platform/user_temp_dir.h"
#include "services/update/update_archive.h"
#include "services/update/update_script.h"
#include "utils/app_exception.h"
#include "utils/diagnostics.h"
#include "utils/installation.h"
#include "utils/process_exit.h"
#include "utils/run_on_worker.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "build_config.h"

namespace {

const QString kVersionPath = QStringLiteral("/functions/v1/get-latest-version");
const QString kArchivePath = QStringLiteral("/storage/v1/object/public/apps/tikkaro/Tikkaro.zip");
const QString kArchiveFileName = QStringLiteral("tikkaro_update.zip");
const QString kSignatureSuffix = QStringLiteral(".sig");
const QString kExtractFolderName = QStringLiteral("tikkaro_extract");

struct DeleteLater
{
    void operator()(QObject* object) const
    {
        if (object) {
            object->deleteLater();
        }
    }
};

QString overridden(const char* variable, const char* buildValue)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromUtf8(buildValue) : value;
}

QString secondsText(std::chrono::milliseconds limit)
{
    const auto count = limit.count();
    return count % 1000 == 0 ? QString::number(count / 1000) : QString::number(static_cast<double>(count) / 1000.0);
}

// What a time limit leaves behind: whether it ended the reply. Shared with the timer's callback,
// which may run after the request is over.
struct LimitState
{
    bool headersArrived = false;
    bool expired = false;
};

// Ends `reply` after `limit` unless `state->headersArrived` is set by then (the archive) or the
// reply is gone (it is the timer's context). Aborting makes the reply fail with
// OperationCanceledError, which the caller reports as the time limit.
void armLimit(QNetworkReply* reply, std::chrono::milliseconds limit, std::shared_ptr<LimitState> state)
{
    QTimer::singleShot(limit, reply, [reply, state] {
        if (!state->headersArrived && reply->isRunning()) {
            state->expired = true;
            reply->abort();
        }
    });
}

void removeIfPresent(const QString& path)
{
    QFile file(path);
    if (file.exists() && !file.remove()) {
        throw AppException(QStringLiteral("以前のファイル %1 を削除できません: %2")
                               .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

// Runs on a worker: proves the archive, unpacks it into a fresh folder and proves the new
// executable. Yields the error text, empty on success.
void prepareInstallation(const QString& archive,
                         const QString& extractDir,
                         const QString& executableName,
                         const QString& publicKey,
                         const QString& publisher)
{
    try {
        if (update_trust::needsArchiveSignature()) {
            update_trust::checkArchive(archive, archive + kSignatureSuffix, publicKey);
        }
        QDir extract(extractDir);
        if (extract.exists() && !extract.removeRecursively()) {
            throw AppException(
                QStringLiteral("展開フォルダ %1 を削除できません。").arg(QDir::toNativeSeparators(extractDir)));
        }
        if (!QDir().mkpath(extractDir)) {
            throw AppException(
                QStringLiteral("展開フォルダ %1 を作成できません。").arg(QDir::toNativeSeparators(extractDir)));
        }
        UpdateArchive::extract(archive, extractDir);
        // The script starts the installed executable: an archive without it would leave the old
        // one or none at all.
        const QString newExecutable = extractDir + QLatin1Char('/') + executableName;
        if (!QFileInfo(newExecutable).isFile()) {
            throw AppException(
                QStringLiteral("ZIPの解凍に失敗しました: アップデートに実行ファイル %1 が含まれていません。")
                    .arg(executableName));
        }
        update_trust::checkExecutable(newExecutable, publisher);
    } catch (const AppException&) {
        throw;
    } catch (const std::exception& failure) {
        // Whatever else went wrong reaches the user as one of our messages.
        throw AppException(errorText(failure));
    }
}

} // namespace

AppUpdateService::Options AppUpdateService::optionsFromEnvironment()
{
    Options options;
    options.baseUrl = overridden("TIKKARO_UPDATE_URL", build_config::kUpdateUrl);
    while (options.baseUrl.endsWith(QLatin1Char('/'))) {
        options.baseUrl.chop(1);
    }
    options.clientKey = overridden("TIKKARO_UPDATE_CLIENT_KEY", build_config::kUpdateClientKey);
    options.productId = overridden("TIKKARO_PRODUCT_ID", build_config::kProductId);
    options.publicKey = overridden("TIKKARO_UPDATE_PUBKEY", build_config::kUpdatePublicKey);
    options.publisher = QString::fromUtf8(build_config::kUpdatePublisher);
    return options;
}

AppUpdateService::AppUpdateService()
    : AppUpdateService(optionsFromEnvironment())
{
}

AppUpdateService::AppUpdateService(Options options)
    : options_(std::move(options))
{
    // A package wins over a server: whatever the build names, the package manager owns the files.
    if (installation::kindOf(executablePath()) == installation::Kind::package) {
        route_ = Route::packageManager;
    } else if (!namesServer(options_.baseUrl)) {
        route_ = Route::noServer;
    }
}

bool AppUpdateService::namesServer(const QString& baseUrl)
{
    if (baseUrl.trimmed().isEmpty()) {
        return false;
    }
    QString host = QUrl(baseUrl).host().toLower();
    // A fully qualified name may end with the root's dot.
    if (host.endsWith(QLatin1Char('.'))) {
        host.chop(1);
    }
    return !host.isEmpty() && host != u"invalid" && !host.endsWith(QLatin1String(".invalid"));
}

QString AppUpdateService::routeRefusal() const
{
    switch (route_) {
    case Route::automatic:
        break;
    case Route::noServer:
        return QStringLiteral("このビルドにはアップデートサーバーが設定されていません。");
    case Route::packageManager:
        return QStringLiteral("このTikkaroはパッケージとしてインストールされているため、自分では更新しません。"
                              "パッケージマネージャーで更新してください。");
    }
    return QString();
}

QString AppUpdateService::executablePath() const
{
    if (!options_.executablePath.isEmpty()) {
        return QDir::cleanPath(QFileInfo(options_.executablePath).absoluteFilePath());
    }
    // Without an application object there is no running executable to speak of.
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

bool AppUpdateService::isDifferentVersion(const QString& a, const QString& b)
{
    return a.trimmed() != b.trimmed();
}

QString AppUpdateService::downloadUrl() const
{
    return options_.baseUrl + kArchivePath;
}

QString AppUpdateService::temporaryDir() const
{
    if (options_.temporaryDir.isEmpty()) {
        return user_temp_dir::path();
    }
    const QString folder = QDir::cleanPath(options_.temporaryDir);
    if (!QDir().mkpath(folder)) {
        throw AppException(QStringLiteral("一時フォルダ %1 を作成できません。").arg(QDir::toNativeSeparators(folder)));
    }
    return folder;
}

QCoro::Task<AppVersion> AppUpdateService::fetchLatestVersion()
{
    // Refused before anything is sent, and without a line on standard error: there is nobody to
    // ask, which is no failure of the network.
    if (route_ != Route::automatic) {
        throw AppException(routeRefusal());
    }
    try {
        co_return co_await requestLatestVersion();
    } catch (const std::exception& failure) {
        diagnostics::error(QStringLiteral("バージョンAPI通信エラー"), failure);
        throw;
    }
}

QCoro::Task<AppVersion> AppUpdateService::requestLatestVersion()
{
    QNetworkRequest request(QUrl(options_.baseUrl + kVersionPath));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer " + options_.clientKey.toUtf8());
    // A redirect is an answer with a status like any other: following it would carry the key to
    // an address nobody configured.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    Json body = Json::object();
    body["productId"] = json::fromString(options_.productId);
    const QByteArray payload = json::dump(body);

    // One client per request: its connection closes when the request is over.
    const std::unique_ptr<QNetworkAccessManager, DeleteLater> network(new QNetworkAccessManager);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(network->post(request, payload));
    const auto limit = std::make_shared<LimitState>();
    armLimit(reply.get(), options_.versionTimeLimit, limit);
    co_await reply.get();

    if (limit->expired) {
        throw AppException(
            QStringLiteral("アップデートサーバーが%1秒以内に応答しなかったため、リクエストを打ち切りました。")
                .arg(secondsText(options_.versionTimeLimit)));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        throw AppException(QStringLiteral("アップデートサーバーとの通信に失敗しました: ") + reply->errorString());
    }
    if (status.toInt() != 200) {
        throw AppException(
            QStringLiteral("バージョン情報の取得に失敗しました。ステータスコード: %1").arg(status.toInt()));
    }
    if (reply->error() != QNetworkReply::NoError) {
        throw AppException(QStringLiteral("アップデートサーバーとの通信に失敗しました: ") + reply->errorString());
    }
    co_return AppVersion::fromJson(json::parse(reply->readAll()));
}

QCoro::Task<QString> AppUpdateService::downloadPackage(std::function<void(double)> onProgress)
{
    if (route_ != Route::automatic) {
        throw AppException(routeRefusal());
    }
    try {
        QCoro::Task<QString> downloading = download(std::move(onProgress));
        co_return co_await std::move(downloading);
    } catch (const std::exception& failure) {
        diagnostics::error(QStringLiteral("ダウンロードエラー"), failure);
        throw;
    }
}

QCoro::Task<QString> AppUpdateService::download(std::function<void(double)> onProgress)
{
    const QString archivePath = temporaryDir() + QLatin1Char('/') + kArchiveFileName;
    const QString signaturePath = archivePath + kSignatureSuffix;
    // A signature left by an earlier attempt must never vouch for this archive.
    removeIfPresent(signaturePath);
    removeIfPresent(archivePath);
    // g++ 12 mishandles temporaries in an expression containing co_await: each task is made by
    // a statement of its own and awaited by name.
    QCoro::Task<> archive = fetchToFile(downloadUrl(),
                                        archivePath,
                                        std::move(onProgress),
                                        QStringLiteral("ダウンロードリクエストが失敗しました。ステータスコード: %1"));
    co_await std::move(archive);
    if (update_trust::needsArchiveSignature()) {
        QCoro::Task<> signature =
            fetchToFile(downloadUrl() + kSignatureSuffix,
                        signaturePath,
                        std::function<void(double)>(),
                        QStringLiteral("アップデートの署名ファイルのダウンロードに失敗しました。ステータスコード: %1"));
        co_await std::move(signature);
    }
    co_return archivePath;
}

QCoro::Task<>
AppUpdateService::fetchToFile(QString url, QString path, std::function<void(double)> onProgress, QString statusText)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw AppException(
            QStringLiteral("ファイル %1 を作成できません: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    }

    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const std::unique_ptr<QNetworkAccessManager, DeleteLater> network(new QNetworkAccessManager);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(network->get(request));
    const auto limit = std::make_shared<LimitState>();
    armLimit(reply.get(), options_.headersTimeLimit, limit);

    qint64 received = 0;
    std::optional<qint64> total;
    QString writeError;
    const auto isOk = [&reply] {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    };
    // Appends what has arrived. A failed write cancels the request later, from the event loop,
    // rather than from inside the reply's own signal.
    const auto drain = [&] {
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || !writeError.isEmpty() || !isOk()) {
            return;
        }
        if (file.write(chunk) != chunk.size()) {
            writeError = file.errorString();
            QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        received += chunk.size();
        if (!total) {
            total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        }
        if (*total > 0 && onProgress) {
            onProgress(std::min(1.0, static_cast<double>(received) / static_cast<double>(*total)));
        }
    };
    // Restarted by every arrival once the headers are in. Ending the reply is queued, like a
    // failed write, rather than done from inside the timer's own signal.
    bool stalled = false;
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(options_.stallTimeLimit);
    QObject::connect(&stall, &QTimer::timeout, &stall, [&stalled, &reply] {
        if (reply->isRunning()) {
            stalled = true;
            QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    // Lives in this frame, so the connections end with the request even though the reply itself
    // is deleted later.
    QObject context;
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &context, [limit, &stall] {
        limit->headersArrived = true;
        stall.start();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &context, [&stall, &drain] {
        stall.start();
        drain();
    });
    co_await reply.get();
    stall.stop();
    if (reply->error() == QNetworkReply::NoError) {
        drain();
    }
    file.close();

    if (limit->expired) {
        throw AppException(
            QStringLiteral("アップデートサーバーが%1秒以内に応答しなかったため、ダウンロードを打ち切りました。")
                .arg(secondsText(options_.headersTimeLimit)));
    }
    // The reply may have ended by itself just before the queued abort.
    if (stalled && reply->error() == QNetworkReply::OperationCanceledError) {
        throw AppException(
            QStringLiteral("アップデートサーバーから%1秒間データが届かなかったため、ダウンロードを打ち切りました。")
                .arg(secondsText(options_.stallTimeLimit)));
    }
    if (!writeError.isEmpty()) {
        throw AppException(
            QStringLiteral("ファイル %1 に書き込めません: %2").arg(QDir::toNativeSeparators(path), writeError));
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200) {
        throw AppException(statusText.arg(status.toInt()));
    }
    if (reply->error() != QNetworkReply::NoError || !status.isValid()) {
        throw AppException(QStringLiteral("アップデートサーバーとの通信に失敗しました: ") + reply->errorString());
    }
    if (file.error() != QFileDevice::NoError) {
        throw AppException(
            QStringLiteral("ファイル %1 に書き込めません: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

QCoro::Task<> AppUpdateService::applyAndRestart(QString file)
{
    try {
        QCoro::Task<> installing = install(std::move(file));
        co_await std::move(installing);
    } catch (const std::exception& failure) {
        diagnostics::error(QStringLiteral("アップデート適用失敗"), failure);
        throw;
    }
    if (options_.endProcess) {
        options_.endProcess();
    } else {
        process_exit::endProcess(0);
    }
}

QCoro::Task<> AppUpdateService::install(QString file)
{
    // Checked again here, right before the files would be replaced: the package manager alone
    // writes a package's files, and would otherwise find them changed behind its back.
    if (route_ == Route::packageManager) {
        throw AppException(routeRefusal());
    }
    const QString executable = executablePath();
    const QString installDir = QFileInfo(executable).absolutePath();
    const QString folder = temporaryDir();
    const QString extractDir = folder + QLatin1Char('/') + kExtractFolderName;

    // Checking and unpacking a large archive would stall the window: a worker does it.
    const auto prepare = [file,
                          extractDir,
                          executableName = QFileInfo(executable).fileName(),
                          publicKey = options_.publicKey,
                          publisher = options_.publisher] {
        prepareInstallation(file, extractDir, executableName, publicKey, publisher);
    };
    co_await runOnWorker(prepare);

    const update_script::Paths paths{extractDir, installDir, executable};
    QString scriptPath;
    QByteArray script;
    QString program;
    QStringList arguments;
    if constexpr (kHostOsFamily == OsFamily::windows) {
        scriptPath = QDir::toNativeSeparators(folder + QStringLiteral("/tikkaro_update.bat"));
        script = update_script::windowsBatch(paths);
        program = known_folders::commandInterpreter();
        arguments = QStringList{QStringLiteral("/c"), scriptPath};
    } else {
        scriptPath = folder + QStringLiteral("/tikkaro_update.sh");
        const qint64 pid = options_.handOverPid != 0 ? options_.handOverPid : QCoreApplication::applicationPid();
        script = update_script::posixShell(paths, pid, scriptPath);
        program = QStringLiteral("/bin/sh");
        arguments = QStringList{scriptPath};
    }

    QSaveFile scriptFile(scriptPath);
    if (!scriptFile.open(QIODevice::WriteOnly) || scriptFile.write(script) != script.size() || !scriptFile.commit()) {
        throw AppException(QStringLiteral("アップデートスクリプト %1 を書き込めません: %2")
                               .arg(QDir::toNativeSeparators(scriptPath), scriptFile.errorString()));
    }
    if (!QProcess::startDetached(program, arguments, folder)) {
        throw AppException(
            QStringLiteral("アップデートスクリプト %1 を起動できません。").arg(QDir::toNativeSeparators(scriptPath)));
    }
}
