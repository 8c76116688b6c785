#pragma once

#include "models/app_version.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

// Talks to the update server and installs what it offers: asks for the latest version, downloads
// the update archive with progress reports, and replaces the installation by unpacking the archive
// and handing over to a script that copies the new files once this program has exited, then starts
// the new program.
//
// Nothing of a downloaded update is installed unless it proves to come from its publisher (see
// platform/update_trust.h); the archive is unpacked by the program itself, and an archive with an
// entry that could land outside the unpacking folder is refused as a whole.
class AppUpdateService
{
public:
    // How this program gets its new versions.
    enum class Route {
        // From the update server, installed by the program itself.
        automatic,
        // Not at all: the build names no update server (empty, or the placeholder address of a
        // reserved ".invalid" host). Nothing is ever asked of the network.
        noServer,
        // Through the system's package manager: the program was installed as a package
        // (utils/installation.h) and never replaces its own files.
        packageManager,
    };

    // Start from optionsFromEnvironment(): a default Options has no server and no key.
    struct Options
    {
        // Scheme and host (and port) of the update server, without a trailing "/".
        QString baseUrl;
        // The publishable client key sent as "Authorization: Bearer {key}".
        QString clientKey;
        // The product identifier the server knows (a UUID).
        QString productId;
        // Base64 of the raw 32-byte Ed25519 key that signs update archives (Linux).
        QString publicKey;
        // Subject name of the certificate that signs the update's executable (Windows).
        QString publisher;

        // Where the archive, the unpacked files and the script go. Empty: the user's own
        // temporary folder (platform/user_temp_dir.h).
        QString temporaryDir;
        // The executable to replace and restart; its folder is the installation. Empty: the
        // running executable.
        QString executablePath;
        // The process the Linux hand-over script waits for before it copies. 0: this process.
        qint64 handOverPid = 0;
        // Ends the program once the hand-over script runs. Empty: end the process at once with
        // exit code 0.
        std::function<void()> endProcess;

        // The version request, answer included, must be complete within this time.
        std::chrono::milliseconds versionTimeLimit{10000};
        // The archive's response headers must arrive within this time; the body as a whole has
        // no limit.
        std::chrono::milliseconds headersTimeLimit{15000};
        // ...but a body from which no byte arrives for this long is given up: a connection that
        // stalls would otherwise leave the update "downloading" until the program ends.
        std::chrono::milliseconds stallTimeLimit{60000};
    };

    // The build settings, each overridden by its environment variable when that is set and not
    // empty: TIKKARO_UPDATE_URL, TIKKARO_UPDATE_CLIENT_KEY, TIKKARO_PRODUCT_ID, TIKKARO_UPDATE_PUBKEY.
    static Options optionsFromEnvironment();

    AppUpdateService();
    explicit AppUpdateService(Options options);
    AppUpdateService(const AppUpdateService&) = delete;
    AppUpdateService& operator=(const AppUpdateService&) = delete;

    // True when `baseUrl` names a server that could answer: not empty, and not on a host under the
    // reserved top-level domain "invalid" (RFC 6761), which no name server ever resolves.
    static bool namesServer(const QString& baseUrl);

    // Settled when the service is built, from the base address and the installation of the
    // executable (Options::executablePath).
    Route route() const { return route_; }

    // Asks the server for the latest version. Fails on a network error, the time limit, a status
    // other than 200 or an answer that is not a version object; fails at once, sending nothing,
    // unless the route is automatic.
    QCoro::Task<AppVersion> fetchLatestVersion();

    // True when the texts differ after trimming white space: any difference counts, a lower
    // version on the server included.
    static bool isDifferentVersion(const QString& a, const QString& b);

    // Downloads the archive to "tikkaro_update.zip" in the temporary folder (where the platform
    // needs it, its signature to "tikkaro_update.zip.sig" beside it) and yields the archive's path.
    // `onProgress` gets the fraction received so far, only when the server gives a content length.
    // Fails when the headers are late or the body stalls (see Options).
    QCoro::Task<QString> downloadPackage(std::function<void(double)> onProgress);

    // Checks and unpacks the downloaded archive, writes and starts the hand-over script and ends
    // the program. Fails, with the installation untouched, when any of that cannot be done, and
    // always for a package's installation: its files are the package manager's.
    QCoro::Task<> applyAndRestart(QString file);

    // The full address of the update archive.
    QString downloadUrl() const;

    const Options& options() const { return options_; }

private:
    QCoro::Task<AppVersion> requestLatestVersion();
    QCoro::Task<QString> download(std::function<void(double)> onProgress);
    QCoro::Task<> fetchToFile(QString url, QString path, std::function<void(double)> onProgress, QString statusText);
    QCoro::Task<> install(QString file);
    QString temporaryDir() const;
    QString executablePath() const;
    // The reason no update is fetched on this route; empty for the automatic one.
    QString routeRefusal() const;

    Options options_;
    Route route_ = Route::automatic;
};
