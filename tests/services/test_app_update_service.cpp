#include "models/app_version.h"
#include "services/app_update_service.h"
#include "services/update_script.h"
#include "utils/app_exception.h"
#include "utils/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/recording_http_server.h"
#include "support/scripted_http_server.h"
#include "support/update_fixtures.h"
#include "support/wait_for_task.h"

using namespace std::chrono_literals;

namespace {

const QString kVersionPath = QStringLiteral("/functions/v1/get-latest-version");
const QString kArchivePath = QStringLiteral("/storage/v1/object/public/apps/tikkaro/Tikkaro.zip");
const QString kSignaturePath = kArchivePath + QStringLiteral(".sig");
const QString kClientKey = QStringLiteral("sb_publishable_abcdefghijklmnopqrstuvwxyz01234");
const QString kProductId = QStringLiteral("5f0c6a3e-8d1b-4c2a-9e7f-1a2b3c4d5e6f");

const QByteArray kOldProgram = "#!/bin/sh\necho old\n";
const QByteArray kNewProgram = "#!/bin/sh\necho new\n";

RecordingHttpServer::Reply reply(int status, QByteArray body, QByteArray contentType)
{
    RecordingHttpServer::Reply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

ScriptedHttpServer::Answer answer(int status, QByteArray body)
{
    ScriptedHttpServer::Answer a;
    a.status = status;
    a.chunks = {std::move(body)};
    return a;
}

// The error text of a failed operation, or "<no error>".
template <typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        waitForTask(std::move(task));
    } catch (const AppException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

// The processes of this machine: pid -> (parent pid, command line).
QHash<qint64, std::pair<qint64, QByteArrayList>> processTable()
{
    QHash<qint64, std::pair<qint64, QByteArrayList>> table;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly)) {
            continue; // ended meanwhile
        }
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray fields = stat.readAll();
        const QByteArrayList after = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
        QByteArrayList arguments = cmdline.readAll().split('\0');
        if (!arguments.isEmpty() && arguments.last().isEmpty()) {
            arguments.removeLast();
        }
        table.insert(pid, {after.value(1).toLongLong(), arguments});
    }
    return table;
}

// True while the hand-over script `scriptPath` runs and sleeps between two looks at the old
// program: it has seen the program alive and waits.
bool scriptIsWaiting(const QString& scriptPath)
{
    const auto table = processTable();
    const QByteArrayList script{"/bin/sh", scriptPath.toUtf8()};
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (it.value().second != script) {
            continue;
        }
        for (auto child = table.cbegin(); child != table.cend(); ++child) {
            if (child.value().first == it.key() && child.value().second.value(0) == "sleep") {
                return true;
            }
        }
    }
    return false;
}

// Awaits `task` and leaves its outcome in `outcome`: empty text on success, else the error text.
QCoro::Task<> recordOutcome(QCoro::Task<QString> task, std::optional<QString>* outcome)
{
    try {
        co_await std::move(task);
        *outcome = QString();
    } catch (const AppException& e) {
        *outcome = e.message();
    }
}

QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDir dir(folder);
    for (const QFileInfo& info :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (info.isDir() && !info.isSymLink()) {
            for (const QString& inner : filesBelow(info.filePath())) {
                files.append(info.fileName() + QLatin1Char('/') + inner);
            }
        } else {
            files.append(info.fileName());
        }
    }
    files.sort();
    return files;
}

// A temporary "installation" with the old program, and the user's temporary folder beside it.
struct Installation
{
    QTemporaryDir root;
    QString installDir;
    QString tempDir;
    QString executable;
    int endCalls = 0;

    explicit Installation(const QString& installName = QStringLiteral("install"),
                          const QString& tempName = QStringLiteral("temp"))
        : installDir(root.path() + QLatin1Char('/') + installName)
        , tempDir(root.path() + QLatin1Char('/') + tempName)
        , executable(installDir + QStringLiteral("/tikkaro"))
    {
        writeTestFile(executable, kOldProgram, 0755);
    }

    AppUpdateService::Options options(const QString& baseUrl, const QString& publicKey)
    {
        AppUpdateService::Options o;
        o.baseUrl = baseUrl;
        o.clientKey = kClientKey;
        o.productId = kProductId;
        o.publicKey = publicKey;
        o.temporaryDir = tempDir;
        o.executablePath = executable;
        o.endProcess = [this] {
            ++endCalls;
        };
        return o;
    }

    QString archivePath() const { return tempDir + QStringLiteral("/tikkaro_update.zip"); }
    QString extractDir() const { return tempDir + QStringLiteral("/tikkaro_extract"); }
    QString scriptPath() const { return tempDir + QStringLiteral("/tikkaro_update.sh"); }
};

enum class Signing
{
    valid,
    missing,
    otherKey,
    otherContent,
    base64
};

enum class KeySetting
{
    configured,
    empty,
    malformed
};

} // namespace

Q_DECLARE_METATYPE(QList<ZipEntry>)
Q_DECLARE_METATYPE(Signing)
Q_DECLARE_METATYPE(KeySetting)

class TestAppUpdateService : public QObject
{
    Q_OBJECT

private:
    RecordingHttpServer server_;
    ScriptedHttpServer scripted_;
    TestSigningKey key_;

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        QVERIFY(server_.start());
        QVERIFY(scripted_.start());
    }

    void init() { server_.clearRequests(); }

    void versionRequestIsSentExactly()
    {
        server_.setReply(
            kVersionPath,
            reply(200, R"({"latest_version_number":21,"latest_version_text":"1.2.1"})", "application/json"));
        Installation installation;
        AppUpdateService service(installation.options(server_.url(), key_.publicKeyBase64()));

        const AppVersion version = waitForTask(service.fetchLatestVersion());

        QCOMPARE(version, AppVersion(21, QStringLiteral("1.2.1")));
        QCOMPARE(server_.requests().size(), 1);
        const RecordingHttpServer::Request& request = server_.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, kVersionPath);
        QCOMPARE(request.header("Content-Type"), std::optional<QByteArray>("application/json"));
        QCOMPARE(request.header("Authorization"), std::optional<QByteArray>("Bearer " + kClientKey.toUtf8()));
        QCOMPARE(request.body, QByteArray(R"({"productId":")" + kProductId.toUtf8() + R"("})"));
    }

    void versionAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");

        QTest::newRow("text kept as sent")
            << 200 << QByteArray(R"({"latest_version_number":22,"latest_version_text":" 1.2.1 "})") << 22
            << QStringLiteral(" 1.2.1 ") << QString();
        QTest::newRow("missing members") << 200 << QByteArray("{}") << 0 << QStringLiteral("0.0.0") << QString();
        QTest::newRow("null members") << 200
                                      << QByteArray(R"({"latest_version_number":null,"latest_version_text":null})") << 0
                                      << QStringLiteral("0.0.0") << QString();
        QTest::newRow("status 500") << 500 << QByteArray("{}") << 0 << QString()
                                    << QStringLiteral("バージョン情報の取得に失敗しました。ステータスコード: 500");
        QTest::newRow("status 401") << 401 << QByteArray("{}") << 0 << QString()
                                    << QStringLiteral("バージョン情報の取得に失敗しました。ステータスコード: 401");
        QTest::newRow("array") << 200 << QByteArray(R"([{"latest_version_text":"1.2.1"}])") << 0 << QString()
                               << QStringLiteral("バージョン情報がJSONオブジェクトではありません。");
        QTest::newRow("not json") << 200 << QByteArray("<html>") << 0 << QString()
                                  << QStringLiteral("JSONの解析に失敗しました");
        QTest::newRow("fractional number") << 200 << QByteArray(R"({"latest_version_number":1.5})") << 0 << QString()
                                           << QStringLiteral("項目 \"latest_version_number\" の値の型が不正です。");
        QTest::newRow("number as text") << 200 << QByteArray(R"({"latest_version_number":"21"})") << 0 << QString()
                                        << QStringLiteral("項目 \"latest_version_number\" の値の型が不正です。");
        QTest::newRow("number too large")
            << 200 << QByteArray(R"({"latest_version_number":4294967296})") << 0 << QString()
            << QStringLiteral("項目 \"latest_version_number\" の値の型が不正です。");
        QTest::newRow("version as number") << 200 << QByteArray(R"({"latest_version_text":121})") << 0 << QString()
                                           << QStringLiteral("項目 \"latest_version_text\" の値の型が不正です。");
    }

    void versionAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, number);
        QFETCH(QString, text);
        QFETCH(QString, error);
        server_.setReply(kVersionPath, reply(status, body, "application/json"));
        Installation installation;
        AppUpdateService service(installation.options(server_.url(), key_.publicKeyBase64()));
        DiagnosticsCapture diagnostics;

        if (error.isEmpty()) {
            QCOMPARE(waitForTask(service.fetchLatestVersion()), AppVersion(number, text));
            QCOMPARE(diagnostics.err(), QStringList());
            return;
        }
        const QString failure = failureOf(service.fetchLatestVersion());
        QVERIFY2(failure.contains(error), qPrintable(failure));
        QCOMPARE(diagnostics.err(), QStringList{QStringLiteral("バージョンAPI通信エラー: Exception: ") + failure});
    }

    void versionRequestHasAWholeRequestTimeLimit()
    {
        // Headers at once, the body only after the limit: the limit covers the whole answer.
        ScriptedHttpServer::Answer slowBody;
        slowBody.chunks = {R"({"latest_version_text":"9.9.9"})"};
        slowBody.chunkDelay = 600ms;
        scripted_.setAnswer(kVersionPath, slowBody);
        Installation installation;
        AppUpdateService::Options options = installation.options(scripted_.url(), key_.publicKeyBase64());
        options.versionTimeLimit = 200ms;
        AppUpdateService service(options);
        DiagnosticsCapture diagnostics;

        const QString failure = failureOf(service.fetchLatestVersion());

        QCOMPARE(failure,
                 QStringLiteral("アップデートサーバーが0.2秒以内に応答しなかったため、リクエストを打ち切りました。"));
        QCOMPARE(diagnostics.matching(QStringLiteral("バージョンAPI通信エラー: ")).size(), 1);
    }

    void unreachableServerFails()
    {
        Installation installation;
        AppUpdateService service(installation.options(QStringLiteral("http://127.0.0.1:1"), key_.publicKeyBase64()));
        DiagnosticsCapture diagnostics;
        const QString failure = failureOf(service.fetchLatestVersion());
        QVERIFY2(failure.startsWith(QStringLiteral("アップデートサーバーとの通信に失敗しました: ")),
                 qPrintable(failure));
    }

    void appVersionJson()
    {
        const AppVersion version(21, QStringLiteral("1.2.1"));
        QCOMPARE(json::dump(version.toJson()),
                 QByteArray(R"({"latest_version_number":21,"latest_version_text":"1.2.1"})"));
        QCOMPARE(AppVersion::fromJson(version.toJson()), version);
        QCOMPARE(AppVersion(), AppVersion(0, QStringLiteral("0.0.0")));
    }

    void isDifferentVersion_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("different");
        QTest::newRow("same") << "1.2.1"
                              << "1.2.1" << false;
        QTest::newRow("white space around") << "1.2.1"
                                            << " 1.2.1\t\n"
                                            << false;
        QTest::newRow("older on the server") << "1.2.1"
                                             << "1.2.0" << true;
        QTest::newRow("case counts") << "1.2.1-rc"
                                     << "1.2.1-RC" << true;
        QTest::newRow("unknown running version") << ""
                                                 << "0.0.0" << true;
        QTest::newRow("both empty") << ""
                                    << " " << false;
    }

    void isDifferentVersion()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, different);
        QCOMPARE(AppUpdateService::isDifferentVersion(a, b), different);
        QCOMPARE(AppUpdateService::isDifferentVersion(b, a), different);
    }

    void environmentOverridesBuildSettings()
    {
        qputenv("TIKKARO_UPDATE_URL", "http://127.0.0.1:9/");
        qputenv("TIKKARO_UPDATE_CLIENT_KEY", "key-from-env");
        qputenv("TIKKARO_PRODUCT_ID", "id-from-env");
        qputenv("TIKKARO_UPDATE_PUBKEY", "pub-from-env");
        const AppUpdateService::Options options = AppUpdateService::optionsFromEnvironment();
        qunsetenv("TIKKARO_UPDATE_URL");
        qunsetenv("TIKKARO_UPDATE_CLIENT_KEY");
        qunsetenv("TIKKARO_PRODUCT_ID");
        qunsetenv("TIKKARO_UPDATE_PUBKEY");

        QCOMPARE(options.baseUrl, QStringLiteral("http://127.0.0.1:9"));
        QCOMPARE(options.clientKey, QStringLiteral("key-from-env"));
        QCOMPARE(options.productId, QStringLiteral("id-from-env"));
        QCOMPARE(options.publicKey, QStringLiteral("pub-from-env"));
        QCOMPARE(AppUpdateService(options).downloadUrl(), QStringLiteral("http://127.0.0.1:9") + kArchivePath);
    }

    void downloadReportsProgress_data()
    {
        QTest::addColumn<bool>("contentLength");
        QTest::newRow("with content length") << true;
        QTest::newRow("without content length") << false;
    }

    void downloadReportsProgress()
    {
        QFETCH(bool, contentLength);
        ScriptedHttpServer::Answer archive;
        archive.chunks = {QByteArray(4000, 'a'), QByteArray(4000, 'b'), QByteArray(4000, 'c'), QByteArray(4000, 'd')};
        archive.chunkDelay = 40ms;
        archive.contentLength = contentLength;
        scripted_.setAnswer(kArchivePath, archive);
        scripted_.setAnswer(kSignaturePath, answer(200, QByteArray(64, 's')));
        Installation installation;
        writeTestFile(installation.archivePath(), "an earlier download that is longer than nothing");
        AppUpdateService service(installation.options(scripted_.url(), key_.publicKeyBase64()));

        QList<double> progress;
        const QString file = waitForTask(service.downloadPackage([&progress](double p) { progress.append(p); }));

        QCOMPARE(file, installation.archivePath());
        QCOMPARE(readTestFile(file), archive.chunks.join());
        QCOMPARE(readTestFile(file + QStringLiteral(".sig")), QByteArray(64, 's'));
        if (!contentLength) {
            QCOMPARE(progress, QList<double>());
            return;
        }
        // Reported while the bytes arrive, not once at the end.
        QVERIFY2(progress.size() >= 2, qPrintable(QString::number(progress.size())));
        for (qsizetype i = 0; i < progress.size(); ++i) {
            QVERIFY(progress[i] > 0.0);
            QVERIFY(i == 0 || progress[i] > progress[i - 1]);
        }
        QCOMPARE(progress.last(), 1.0);
    }

    void downloadFailures_data()
    {
        QTest::addColumn<int>("archiveStatus");
        QTest::addColumn<int>("signatureStatus");
        QTest::addColumn<int>("headDelay");
        QTest::addColumn<QString>("error");
        QTest::newRow("archive 404") << 404 << 200 << 0
                                     << QStringLiteral("ダウンロードリクエストが失敗しました。ステータスコード: 404");
        QTest::newRow("archive 500") << 500 << 200 << 0
                                     << QStringLiteral("ダウンロードリクエストが失敗しました。ステータスコード: 500");
        QTest::newRow("no signature")
            << 200 << 404 << 0
            << QStringLiteral("アップデートの署名ファイルのダウンロードに失敗しました。ステータスコード: 404");
        QTest::newRow("headers too late")
            << 200 << 200 << 800
            << QStringLiteral("アップデートサーバーが0.2秒以内に応答しなかったため、ダウンロードを打ち切りました。");
    }

    void downloadFailures()
    {
        QFETCH(int, archiveStatus);
        QFETCH(int, signatureStatus);
        QFETCH(int, headDelay);
        QFETCH(QString, error);
        ScriptedHttpServer::Answer archive;
        archive.status = archiveStatus;
        archive.chunks = {"zip bytes"};
        archive.headDelay = std::chrono::milliseconds(headDelay);
        scripted_.setAnswer(kArchivePath, archive);
        scripted_.setAnswer(kSignaturePath, answer(signatureStatus, QByteArray(64, 's')));
        Installation installation;
        // A signature from an earlier attempt must not survive to vouch for a new archive.
        writeTestFile(installation.archivePath() + QStringLiteral(".sig"), QByteArray(64, 'o'));
        AppUpdateService::Options options = installation.options(scripted_.url(), key_.publicKeyBase64());
        options.headersTimeLimit = 200ms;
        AppUpdateService service(options);
        DiagnosticsCapture diagnostics;

        const QString failure = failureOf(service.downloadPackage({}));

        QCOMPARE(failure, error);
        QCOMPARE(diagnostics.err(), QStringList{QStringLiteral("ダウンロードエラー: Exception: ") + error});
        QVERIFY(readTestFile(installation.archivePath() + QStringLiteral(".sig")) != QByteArray(64, 'o'));
    }

    void slowBodyIsNotLimited()
    {
        // Only the headers have a time limit: a body whose next part comes later than that is fine.
        ScriptedHttpServer::Answer archive;
        archive.chunks = {"first part, ", "second part"};
        archive.holdBefore = 1;
        scripted_.setAnswer(kArchivePath, archive);
        scripted_.setAnswer(kSignaturePath, answer(200, QByteArray(64, 's')));
        Installation installation;
        AppUpdateService::Options options = installation.options(scripted_.url(), key_.publicKeyBase64());
        options.headersTimeLimit = 200ms;
        AppUpdateService service(options);
        bool firstPartIn = false;
        std::optional<QString> outcome;
        startDetached(recordOutcome(service.downloadPackage([&firstPartIn](double) { firstPartIn = true; }), &outcome),
                      QStringLiteral("download"));

        QTRY_VERIFY(firstPartIn);
        // A timer as long as the headers limit, started only now that body bytes are in, fires
        // after the service's own limit (started with the request) has had its turn.
        QTimer headersLimitPassed;
        headersLimitPassed.setSingleShot(true);
        QSignalSpy passed(&headersLimitPassed, &QTimer::timeout);
        headersLimitPassed.start(options.headersTimeLimit);
        QVERIFY(passed.wait());
        QCOMPARE(outcome, std::nullopt);
        scripted_.release();

        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(*outcome, QString());
        QCOMPARE(readTestFile(installation.archivePath()), QByteArray("first part, second part"));
    }

    void stalledBodyEndsTheDownload_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("chunkDelay");
        QTest::addColumn<qsizetype>("holdBefore");
        QTest::addColumn<QString>("error"); // empty: the download completes

        const QString stalled =
            QStringLiteral("アップデートサーバーから0.5秒間データが届かなかったため、ダウンロードを打ち切りました。");
        QTest::newRow("no byte after the first part")
            << QList<QByteArray>{"first part", "never sent"} << 0 << qsizetype(1) << stalled;
        QTest::newRow("headers, then no byte at all")
            << QList<QByteArray>{"never sent"} << 0 << qsizetype(0) << stalled;
        // Slower in total than the limit, but never silent for that long.
        QTest::newRow("every arrival starts the limit again")
            << QList<QByteArray>(8, QByteArray(100, 'x')) << 100 << qsizetype(-1) << QString();
    }

    void stalledBodyEndsTheDownload()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, chunkDelay);
        QFETCH(qsizetype, holdBefore);
        QFETCH(QString, error);
        QCOMPARE(AppUpdateService::Options().stallTimeLimit.count(), 60000);
        ScriptedHttpServer::Answer archive;
        archive.chunks = chunks;
        archive.chunkDelay = std::chrono::milliseconds(chunkDelay);
        archive.holdBefore = holdBefore;
        scripted_.setAnswer(kArchivePath, archive);
        scripted_.setAnswer(kSignaturePath, answer(200, QByteArray(64, 's')));
        Installation installation;
        AppUpdateService::Options options = installation.options(scripted_.url(), key_.publicKeyBase64());
        options.stallTimeLimit = 500ms;
        AppUpdateService service(options);
        DiagnosticsCapture diagnostics;
        std::optional<QString> outcome;
        startDetached(recordOutcome(service.downloadPackage({}), &outcome), QStringLiteral("download"));

        // Without a limit a stalled download would never end.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
        QCOMPARE(*outcome, error);
        QCOMPARE(diagnostics.err(),
                 error.isEmpty() ? QStringList()
                                 : QStringList{QStringLiteral("ダウンロードエラー: Exception: ") + error});
        if (error.isEmpty())
            QCOMPARE(readTestFile(installation.archivePath()), chunks.join());
        scripted_.release();
    }

    void refusedUpdatesInstallNothing_data()
    {
        QTest::addColumn<QList<ZipEntry>>("entries");
        QTest::addColumn<Signing>("signing");
        QTest::addColumn<KeySetting>("keySetting");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("unpacked");

        const QList<ZipEntry> good{ZipEntry::file(QStringLiteral("tikkaro"), kNewProgram, 0755),
                                   ZipEntry::file(QStringLiteral("added.txt"), "added")};
        const auto withBad = [](ZipEntry bad) {
            return QList<ZipEntry>{ZipEntry::file(QStringLiteral("tikkaro"), kNewProgram, 0755),
                                   ZipEntry::file(QStringLiteral("added.txt"), "added"),
                                   std::move(bad)};
        };
        const QString badSignature = QStringLiteral("アップデートの署名が正しくありません。");
        const QString refused = QStringLiteral("ZIPの解凍に失敗しました: 項目 ");

        QTest::newRow("no signature file") << good << Signing::missing << KeySetting::configured
                                           << QStringLiteral("アップデートの署名ファイル") << QStringList();
        QTest::newRow("signed by another key")
            << good << Signing::otherKey << KeySetting::configured << badSignature << QStringList();
        QTest::newRow("signature of other content")
            << good << Signing::otherContent << KeySetting::configured << badSignature << QStringList();
        QTest::newRow("signature as Base64 text")
            << good << Signing::base64 << KeySetting::configured << QStringLiteral("アップデートの署名の形式が不正です")
            << QStringList();
        QTest::newRow("no key configured")
            << good << Signing::valid << KeySetting::empty
            << QStringLiteral("アップデートの署名を検証する公開鍵が設定されていません。") << QStringList();
        QTest::newRow("malformed key") << good << Signing::valid << KeySetting::malformed
                                       << QStringLiteral("アップデートの署名を検証する公開鍵の形式が不正です")
                                       << QStringList();
        QTest::newRow("parent folder") << withBad(ZipEntry::file(QStringLiteral("../escaped.txt"), "x"))
                                       << Signing::valid << KeySetting::configured << refused << QStringList();
        QTest::newRow("parent folder, Windows separator")
            << withBad(ZipEntry::file(QStringLiteral("lib\\..\\..\\escaped.txt"), "x")) << Signing::valid
            << KeySetting::configured << refused << QStringList();
        QTest::newRow("absolute path") << withBad(ZipEntry::file(QStringLiteral("/absolute-escape.txt"), "x"))
                                       << Signing::valid << KeySetting::configured << refused << QStringList();
        QTest::newRow("drive letter") << withBad(ZipEntry::file(QStringLiteral("C:/escaped.txt"), "x"))
                                      << Signing::valid << KeySetting::configured << refused << QStringList();
        QTest::newRow("symbolic link") << withBad(ZipEntry::symlink(QStringLiteral("lib"), "/etc")) << Signing::valid
                                       << KeySetting::configured << refused << QStringList();
        QTest::newRow("executable missing")
            << QList<ZipEntry>{ZipEntry::file(QStringLiteral("added.txt"), "added")} << Signing::valid
            << KeySetting::configured
            << QStringLiteral("ZIPの解凍に失敗しました: アップデートに実行ファイル tikkaro が含まれていません。")
            << QStringList{QStringLiteral("added.txt")};
        QTest::newRow("not a zip") << QList<ZipEntry>{} << Signing::valid << KeySetting::configured
                                   << QStringLiteral("ZIPの解凍に失敗しました: ") << QStringList();
    }

    void refusedUpdatesInstallNothing()
    {
        QFETCH(QList<ZipEntry>, entries);
        QFETCH(Signing, signing);
        QFETCH(KeySetting, keySetting);
        QFETCH(QString, error);
        QFETCH(QStringList, unpacked);
        Installation installation;
        const QByteArray archive = entries.isEmpty() ? QByteArray("this is not a zip archive") : makeZip(entries);
        QVERIFY(writeTestFile(installation.archivePath(), archive));
        const QString signaturePath = installation.archivePath() + QStringLiteral(".sig");
        TestSigningKey otherKey;
        switch (signing) {
        case Signing::valid:
            QVERIFY(writeTestFile(signaturePath, key_.sign(archive)));
            break;
        case Signing::missing:
            break;
        case Signing::otherKey:
            QVERIFY(writeTestFile(signaturePath, otherKey.sign(archive)));
            break;
        case Signing::otherContent:
            QVERIFY(writeTestFile(signaturePath, key_.sign(archive + "!")));
            break;
        case Signing::base64:
            QVERIFY(writeTestFile(signaturePath, key_.sign(archive).toBase64()));
            break;
        }
        QString publicKey = key_.publicKeyBase64();
        if (keySetting == KeySetting::empty) {
            publicKey.clear();
        } else if (keySetting == KeySetting::malformed) {
            publicKey = QString::fromLatin1(QByteArray(31, 'k').toBase64());
        }
        AppUpdateService service(installation.options(server_.url(), publicKey));
        DiagnosticsCapture diagnostics;

        const QString failure = failureOf(service.applyAndRestart(installation.archivePath()));

        QVERIFY2(failure.startsWith(error), qPrintable(failure));
        QCOMPARE(diagnostics.err(), QStringList{QStringLiteral("アップデート適用失敗: Exception: ") + failure});
        QCOMPARE(installation.endCalls, 0);
        QCOMPARE(filesBelow(installation.installDir), QStringList{QStringLiteral("tikkaro")});
        QCOMPARE(readTestFile(installation.executable), kOldProgram);
        QVERIFY(!QFile::exists(installation.scriptPath()));
        // Refused as a whole: not even the good entries before a bad one were unpacked.
        QCOMPARE(filesBelow(installation.extractDir()), unpacked);
        // Nothing anywhere but the old installation and the download.
        const QStringList everything = filesBelow(installation.root.path());
        QCOMPARE(everything.filter(QRegularExpression(
                     QStringLiteral("^(?!install/tikkaro$|temp/tikkaro_update\\.zip|temp/tikkaro_extract/)"))),
                 QStringList());
        QVERIFY(!QFile::exists(QStringLiteral("/absolute-escape.txt")));
        QVERIFY(!QFile::exists(installation.tempDir + QStringLiteral("/escaped.txt")));
        QVERIFY(!QFile::exists(installation.root.path() + QStringLiteral("/escaped.txt")));
    }

    void handOverReplacesTheInstallationAndStartsTheNewProgram()
    {
        // Quotes, "$", command substitution and back quotes in every path the script names: if
        // any of them reached the shell unquoted, the script would do something else.
        Installation installation(QStringLiteral("inst 'q' $HOME `touch backquote` \"d\""),
                                  QStringLiteral("tmp 'a' $(touch substituted)"));
        const QString marker = installation.root.path() + QStringLiteral("/started 'm' $x");
        QVERIFY(writeTestFile(installation.installDir + QStringLiteral("/kept.txt"), "kept"));
        QVERIFY(writeTestFile(installation.installDir + QStringLiteral("/data/app.so"), "old library"));
        const QByteArray newProgram =
            "#!/bin/sh\nprintf started > " + update_script::shellQuote(marker).toUtf8() + "\n";
        const QByteArray archive = makeZip({ZipEntry::file(QStringLiteral("tikkaro"), newProgram, 0755),
                                            ZipEntry::directory(QStringLiteral("data/")),
                                            ZipEntry::file(QStringLiteral("data/app.so"), "new library"),
                                            ZipEntry::file(QStringLiteral("data/added.txt"), "added")});
        server_.setReply(kArchivePath, reply(200, archive, "application/zip"));
        server_.setReply(kSignaturePath, reply(200, key_.sign(archive), "application/octet-stream"));

        // The old program: a process that runs until the test ends it (it waits for its input).
        QProcess oldProgram;
        oldProgram.start(QStringLiteral("cat"), QStringList());
        QVERIFY(oldProgram.waitForStarted());
        AppUpdateService::Options options = installation.options(server_.url(), key_.publicKeyBase64());
        options.handOverPid = oldProgram.processId();
        AppUpdateService service(options);

        const QString file = waitForTask(service.downloadPackage({}));
        waitForTask(service.applyAndRestart(file));

        QCOMPARE(installation.endCalls, 1);
        // The script has found the old program alive and is waiting for it: nothing is copied yet.
        QTRY_VERIFY_WITH_TIMEOUT(scriptIsWaiting(installation.scriptPath()), 10000);
        QCOMPARE(readTestFile(installation.executable), kOldProgram);
        QCOMPARE(filesBelow(installation.installDir),
                 (QStringList{QStringLiteral("data/app.so"), QStringLiteral("kept.txt"), QStringLiteral("tikkaro")}));

        // The old program ends (its input closes): now the script copies and starts the new one.
        oldProgram.closeWriteChannel();
        QVERIFY(oldProgram.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 15000);
        QCOMPARE(readTestFile(marker), QByteArray("started"));
        QCOMPARE(readTestFile(installation.executable), newProgram);
        QVERIFY(QFileInfo(installation.executable).isExecutable());
        QCOMPARE(readTestFile(installation.installDir + QStringLiteral("/data/app.so")), QByteArray("new library"));
        QCOMPARE(readTestFile(installation.installDir + QStringLiteral("/data/added.txt")), QByteArray("added"));
        QCOMPARE(readTestFile(installation.installDir + QStringLiteral("/kept.txt")), QByteArray("kept"));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(installation.scriptPath()), 5000);
        const QStringList everything = filesBelow(installation.root.path());
        QCOMPARE(everything.filter(QRegularExpression(QStringLiteral("(^|/)(substituted|backquote)$"))), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestAppUpdateService)
#include "test_app_update_service.moc"
