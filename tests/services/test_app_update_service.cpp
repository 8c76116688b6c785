// Talking to the update server: the version request and its answers, the archive download with
// its progress, its time limits (the headers' and the stalled body's) and its failures.

#include "models/app_version.h"
#include "services/update/app_update_service.h"
#include "utils/app_exception.h"
#include "utils/async.h"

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
// The service has to add exactly this path to its base URL: environmentOverridesBuildSettings
// compares downloadUrl() with the two joined.
const QString kArchivePath = QStringLiteral("/storage/v1/object/public/apps/tikkaro/Tikkaro.zip");
// Built from kArchivePath, so it has to stay below it: constants of one source file are
// initialised in the order they are written.
const QString kSignaturePath = kArchivePath + QStringLiteral(".sig");
const QString kClientKey = TestInstallation::clientKey();
const QString kProductId = TestInstallation::productId();

RecordingHttpServer::Reply reply(int status, QByteArray body, QByteArray contentType)
{
    RecordingHttpServer::Reply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

// The whole body goes out as one chunk. Tests that need delays, a held chunk or a missing length
// fill in an Answer themselves.
ScriptedHttpServer::Answer answer(int status, QByteArray body)
{
    ScriptedHttpServer::Answer a;
    a.status = status;
    a.chunks = {std::move(body)};
    return a;
}

// Awaits `task` and leaves its outcome in `outcome`: empty text on success, else the error text.
QCoro::Task<> recordOutcome(QCoro::Task<QString> task, std::optional<QString>* outcome)
{
    // Only an AppException becomes text; any other exception leaves through this task. `outcome`
    // stays nullopt while the task runs, which is how callers tell "still running" from
    // "succeeded". The pointer is written at the very end, so the optional must outlive the task.
    try {
        co_await std::move(task);
        *outcome = QString();
    } catch (const AppException& e) {
        *outcome = e.message();
    }
}

} // namespace

// One object serves the whole run, so both servers and the key are shared by the test functions.
// An answer set for a path may still be there later, which is why each test sets its own before it
// calls the service. server_ serves the tests that look at the request or need a plain reply;
// scripted_ serves those where the timing or the splitting of the body matters.
class TestAppUpdateService : public QObject
{
    Q_OBJECT

private:
    RecordingHttpServer server_;
    ScriptedHttpServer scripted_;
    TestSigningKey key_;

private slots:
    // Qt Test runs this once before the first test. If a QVERIFY fails here, no test function is
    // run, so none of them has to check that the servers are up.
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        QVERIFY(server_.start());
        QVERIFY(scripted_.start());
    }

    // Runs before each test function and each data row, so a count of recorded requests covers the
    // current one alone.
    void init() { server_.clearRequests(); }

    // Pins the request down to the byte, since the server's side of the contract is not checked by
    // any compiler: method, path, both headers and the body.
    void versionRequestIsSentExactly()
    {
        server_.setReply(
            kVersionPath,
            reply(200, R"({"latest_version_number":21,"latest_version_text":"1.2.1"})", "application/json"));
        TestInstallation installation;
        AppUpdateService service(installation.options(server_.url(), key_.publicKeyBase64()));

        const AppVersion version = waitForTask(service.fetchLatestVersion());

        QCOMPARE(version, AppVersion(21, QStringLiteral("1.2.1")));
        // One call makes one request. The check also guards first() below, because a failing
        // QCOMPARE returns from the function before an empty list is touched.
        QCOMPARE(server_.requests().size(), 1);
        const RecordingHttpServer::Request& request = server_.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, kVersionPath);
        // header() is compared with a filled optional, so an absent header fails the test and
        // cannot pass for an empty one.
        QCOMPARE(request.header("Content-Type"), std::optional<QByteArray>("application/json"));
        QCOMPARE(request.header("Authorization"), std::optional<QByteArray>("Bearer " + kClientKey.toUtf8()));
        // The body is compact JSON without spaces or a final line break. The raw strings supply
        // the quotes around the product id.
        QCOMPARE(request.body, QByteArray(R"({"productId":")" + kProductId.toUtf8() + R"("})"));
    }

    // A row with an empty `error` expects success and uses `number` and `text`; in the other rows
    // these two are fillers that are never compared.
    void versionAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");

        // The spaces survive the parsing. Ignoring them is the business of isDifferentVersion,
        // tested further down.
        QTest::newRow("text kept as sent")
            << 200 << QByteArray(R"({"latest_version_number":22,"latest_version_text":" 1.2.1 "})") << 22
            << QStringLiteral(" 1.2.1 ") << QString();
        // An empty object is a valid answer and gives the same values as a default AppVersion.
        QTest::newRow("missing members") << 200 << QByteArray("{}") << 0 << QStringLiteral("0.0.0") << QString();
        // A null member counts as an absent one, not as a value of the wrong type.
        QTest::newRow("null members") << 200
                                      << QByteArray(R"({"latest_version_number":null,"latest_version_text":null})") << 0
                                      << QStringLiteral("0.0.0") << QString();
        // The body "{}" would be accepted with status 200, as the row "missing members" shows, so
        // the error can only come from the status.
        QTest::newRow("status 500") << 500 << QByteArray("{}") << 0 << QString()
                                    << QStringLiteral("バージョン情報の取得に失敗しました。ステータスコード: 500");
        QTest::newRow("status 401") << 401 << QByteArray("{}") << 0 << QString()
                                    << QStringLiteral("バージョン情報の取得に失敗しました。ステータスコード: 401");
        // The array's element has a well-formed member, yet the answer is refused: the outermost
        // value must be an object.
        QTest::newRow("array") << 200 << QByteArray(R"([{"latest_version_text":"1.2.1"}])") << 0 << QString()
                               << QStringLiteral("バージョン情報がJSONオブジェクトではありません。");
        QTest::newRow("not json") << 200 << QByteArray("<html>") << 0 << QString()
                                  << QStringLiteral("JSONの解析に失敗しました");
        // A fraction is an error and is not rounded to 1 or 2.
        QTest::newRow("fractional number") << 200 << QByteArray(R"({"latest_version_number":1.5})") << 0 << QString()
                                           << QStringLiteral("項目 \"latest_version_number\" の値の型が不正です。");
        QTest::newRow("number as text") << 200 << QByteArray(R"({"latest_version_number":"21"})") << 0 << QString()
                                        << QStringLiteral("項目 \"latest_version_number\" の値の型が不正です。");
        // 4294967296 is 2 to the power of 32. Cut down to 32 bits it would become 0 and look like
        // a missing number, so the range has to be checked before the conversion.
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
        TestInstallation installation;
        AppUpdateService service(installation.options(server_.url(), key_.publicKeyBase64()));
        // Created before the request starts, so that it sees what the service logs while the task
        // runs.
        DiagnosticsCapture diagnostics;

        if (error.isEmpty()) {
            QCOMPARE(waitForTask(service.fetchLatestVersion()), AppVersion(number, text));
            // A successful request, even one that fell back to default values, logs no error.
            QCOMPARE(diagnostics.err(), QStringList());
            return;
        }
        const QString failure = failureOf(service.fetchLatestVersion());
        // Only a part of the message is compared, so a row can leave out details that follow, such
        // as the parser's own words in "not json".
        QVERIFY2(failure.contains(error), qPrintable(failure));
        // The failure is logged exactly once, and the logged text ends with the same message the
        // caller receives.
        QCOMPARE(diagnostics.err(), QStringList{QStringLiteral("バージョンAPI通信エラー: Exception: ") + failure});
    }

    void versionRequestHasAWholeRequestTimeLimit()
    {
        // Headers at once, the body only after the limit: the limit covers the whole answer.
        ScriptedHttpServer::Answer slowBody;
        // The body is a valid answer, so nothing but the time limit can make this request fail.
        slowBody.chunks = {R"({"latest_version_text":"9.9.9"})"};
        slowBody.chunkDelay = 600ms;
        scripted_.setAnswer(kVersionPath, slowBody);
        TestInstallation installation;
        AppUpdateService::Options options = installation.options(scripted_.url(), key_.publicKeyBase64());
        // A third of the 600 ms delay, which leaves a slow machine some room. The message gives
        // the limit in seconds, so 200 ms has to appear as 0.2.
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
        TestInstallation installation;
        // Port 1 of the local machine is expected to have no listener, so the connection fails at
        // once and without any outside network.
        AppUpdateService service(installation.options(QStringLiteral("http://127.0.0.1:1"), key_.publicKeyBase64()));
        DiagnosticsCapture diagnostics;
        const QString failure = failureOf(service.fetchLatestVersion());
        // Only the beginning is fixed; the rest is the network layer's own description, which can
        // differ between systems.
        QVERIFY2(failure.startsWith(QStringLiteral("アップデートサーバーとの通信に失敗しました: ")),
                 qPrintable(failure));
    }

    void appVersionJson()
    {
        const AppVersion version(21, QStringLiteral("1.2.1"));
        // The order of the members is compared too, because the dump is checked as bytes.
        QCOMPARE(json::dump(version.toJson()),
                 QByteArray(R"({"latest_version_number":21,"latest_version_text":"1.2.1"})"));
        // What toJson writes, fromJson must read back as an equal value.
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
        // White space at either end is ignored, tabs and line breaks included, as a server may
        // send the text with them.
        QTest::newRow("white space around") << "1.2.1"
                                            << " 1.2.1\t\n"
                                            << false;
        // The texts are tested for being different, not for which is newer: an older version on
        // the server counts as well.
        QTest::newRow("older on the server") << "1.2.1"
                                             << "1.2.0" << true;
        QTest::newRow("case counts") << "1.2.1-rc"
                                     << "1.2.1-RC" << true;
        // An empty text does not stand for the default "0.0.0"; the two differ.
        QTest::newRow("unknown running version") << ""
                                                 << "0.0.0" << true;
        // The single space is trimmed away first, which leaves two empty texts.
        QTest::newRow("both empty") << ""
                                    << " " << false;
    }

    void isDifferentVersion()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, different);
        QCOMPARE(AppUpdateService::isDifferentVersion(a, b), different);
        // Swapping the arguments must not change the answer.
        QCOMPARE(AppUpdateService::isDifferentVersion(b, a), different);
    }

    void environmentOverridesBuildSettings()
    {
        // The final slash is there on purpose: the service has to drop it, or joining it with
        // kArchivePath would put two slashes in the URL.
        qputenv("TIKKARO_UPDATE_URL", "http://127.0.0.1:9/");
        qputenv("TIKKARO_UPDATE_CLIENT_KEY", "key-from-env");
        qputenv("TIKKARO_PRODUCT_ID", "id-from-env");
        qputenv("TIKKARO_UPDATE_PUBKEY", "pub-from-env");
        // The variables are read here, between setting and removing them. They are removed before
        // the first QCOMPARE because a failing one returns at once and would leave them set for
        // the tests that follow.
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
        // Four parts of 4000 bytes with different letters, so a part that is lost, doubled or out
        // of order shows up in the comparison of the file.
        archive.chunks = {QByteArray(4000, 'a'), QByteArray(4000, 'b'), QByteArray(4000, 'c'), QByteArray(4000, 'd')};
        // The pause keeps the parts from arriving as one block, which would give a single progress
        // report.
        archive.chunkDelay = 40ms;
        archive.contentLength = contentLength;
        scripted_.setAnswer(kArchivePath, archive);
        scripted_.setAnswer(kSignaturePath, answer(200, QByteArray(64, 's')));
        TestInstallation installation;
        // A file is already in place. The new archive has to replace it: appending or leaving the
        // old text would fail the comparison below.
        writeTestFile(installation.archivePath(), "an earlier download that is longer than nothing");
        AppUpdateService service(installation.options(scripted_.url(), key_.publicKeyBase64()));

        QList<double> progress;
        const QString file = waitForTask(service.downloadPackage([&progress](double p) { progress.append(p); }));

        QCOMPARE(file, installation.archivePath());
        QCOMPARE(readTestFile(file), archive.chunks.join());
        // The signature is stored next to the archive under the same name plus ".sig", with its
        // bytes as received.
        QCOMPARE(readTestFile(file + QStringLiteral(".sig")), QByteArray(64, 's'));
        // Without a length there is no total to divide by, so the callback is not called at all,
        // not even with 1.0 at the end.
        if (!contentLength) {
            QCOMPARE(progress, QList<double>());
            return;
        }
        // Reported while the bytes arrive, not once at the end.
        QVERIFY2(progress.size() >= 2, qPrintable(QString::number(progress.size())));
        // If each part arrives alone the values are 0.25, 0.5, 0.75 and 1.0. The network may split
        // or join parts, so the test asks only that they start above zero and rise strictly, with
        // no value reported twice.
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
        // Milliseconds before the server sends its headers; the limit in the test is 200.
        QTest::addColumn<int>("headDelay");
        QTest::addColumn<QString>("error");
        QTest::newRow("archive 404") << 404 << 200 << 0
                                     << QStringLiteral("ダウンロードリクエストが失敗しました。ステータスコード: 404");
        QTest::newRow("archive 500") << 500 << 200 << 0
                                     << QStringLiteral("ダウンロードリクエストが失敗しました。ステータスコード: 500");
        // The archive itself arrives, but the download as a whole still fails when its signature
        // cannot be fetched.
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
        TestInstallation installation;
        // A signature from an earlier attempt must not survive to vouch for a new archive.
        writeTestFile(installation.archivePath() + QStringLiteral(".sig"), QByteArray(64, 'o'));
        AppUpdateService::Options options = installation.options(scripted_.url(), key_.publicKeyBase64());
        options.headersTimeLimit = 200ms;
        AppUpdateService service(options);
        DiagnosticsCapture diagnostics;

        // The progress callback is optional; an empty one is passed here.
        const QString failure = failureOf(service.downloadPackage({}));

        QCOMPARE(failure, error);
        QCOMPARE(diagnostics.err(), QStringList{QStringLiteral("ダウンロードエラー: Exception: ") + error});
        // This rules out the old 'o' bytes and nothing more; it does not tell whether a new
        // signature has taken their place.
        QVERIFY(readTestFile(installation.archivePath() + QStringLiteral(".sig")) != QByteArray(64, 'o'));
    }

    void slowBodyIsNotLimited()
    {
        // Only the headers have a time limit: a body whose next part comes later than that is fine.
        ScriptedHttpServer::Answer archive;
        archive.chunks = {"first part, ", "second part"};
        // Chunk 0 goes out at once and chunk 1 waits for release(), so the test decides when the
        // body goes on instead of relying on a delay.
        archive.holdBefore = 1;
        scripted_.setAnswer(kArchivePath, archive);
        scripted_.setAnswer(kSignaturePath, answer(200, QByteArray(64, 's')));
        TestInstallation installation;
        AppUpdateService::Options options = installation.options(scripted_.url(), key_.publicKeyBase64());
        options.headersTimeLimit = 200ms;
        AppUpdateService service(options);
        bool firstPartIn = false;
        std::optional<QString> outcome;
        // The download has to run beside the test, since waiting for it here would never reach
        // release(). The callback and recordOutcome write to locals of this function, so these
        // must live until the task has ended.
        startDetached(recordOutcome(service.downloadPackage([&firstPartIn](double) { firstPartIn = true; }), &outcome),
                      QStringLiteral("download"));

        // The callback needs a known length, so this relies on the server sending one by default.
        // The first report comes after 12 of the 23 bytes, which also proves that the headers are
        // in.
        QTRY_VERIFY(firstPartIn);
        // A timer as long as the headers limit, started only now that body bytes are in, fires
        // after the service's own limit (started with the request) has had its turn.
        QTimer headersLimitPassed;
        headersLimitPassed.setSingleShot(true);
        QSignalSpy passed(&headersLimitPassed, &QTimer::timeout);
        headersLimitPassed.start(options.headersTimeLimit);
        // wait() runs the event loop, so the download goes on meanwhile and could fail if the
        // headers limit were still active.
        QVERIFY(passed.wait());
        // Neither finished nor failed: the task is still waiting for the second part.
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
        // Index of the chunk that waits for release(); -1 holds none.
        QTest::addColumn<qsizetype>("holdBefore");
        QTest::addColumn<QString>("error"); // empty: the download completes

        const QString stalled =
            QStringLiteral("アップデートサーバーから0.5秒間データが届かなかったため、ダウンロードを打ち切りました。");
        QTest::newRow("no byte after the first part")
            << QList<QByteArray>{"first part", "never sent"} << 0 << qsizetype(1) << stalled;
        // Holding chunk 0 lets only the headers through, so the limit must already run before the
        // first body byte.
        QTest::newRow("headers, then no byte at all")
            << QList<QByteArray>{"never sent"} << 0 << qsizetype(0) << stalled;
        // Slower in total than the limit, but never silent for that long.
        QTest::newRow("every arrival starts the limit again")
            << QList<QByteArray>(8, QByteArray(100, 'x')) << 100 << qsizetype(-1) << QString();
    }

    // The download is started detached because two of the rows never finish by themselves. What
    // ends them is the stall limit, shortened here, and the outcome is read once recordOutcome has
    // filled it.
    void stalledBodyEndsTheDownload()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, chunkDelay);
        QFETCH(qsizetype, holdBefore);
        QFETCH(QString, error);
        // The default of one minute is checked here because the test itself replaces it with half
        // a second.
        QCOMPARE(AppUpdateService::Options().stallTimeLimit.count(), 60000);
        ScriptedHttpServer::Answer archive;
        archive.chunks = chunks;
        archive.chunkDelay = std::chrono::milliseconds(chunkDelay);
        archive.holdBefore = holdBefore;
        scripted_.setAnswer(kArchivePath, archive);
        scripted_.setAnswer(kSignaturePath, answer(200, QByteArray(64, 's')));
        TestInstallation installation;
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
        // Done after the outcome is known: an earlier release would let the stalled rows complete.
        // It lets go of the held chunk on the server the tests share.
        scripted_.release();
    }
};

// Provides a main with a QCoreApplication, so the event loop for timers and network runs without a
// display. The moc file below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestAppUpdateService)
#include "test_app_update_service.moc"
