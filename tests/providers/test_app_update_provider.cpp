/*
 * Drives an update provider through version checks, downloads, signature checks and the hand-over
 * to a new program, and compares the states, progress, messages and log lines it reports with
 * expected ones. Most tests build an UpdateFixture, wait until the running version has been read,
 * script the server's answers, clear the records and then run the one step under test. The server
 * and the signing key belong to the test class and outlive the single tests, while a fixture and
 * its temporary directory last for one test or data row. Two further tests replace the fixture
 * with a proxy probe, to show that some configurations send no request at all.
 */
#include "providers/app_update_provider.h"
#include "services/update/app_update_service.h"
#include "services/update/update_script.h"
#include "utils/app_exception.h"
#include "utils/async.h"
#include "utils/installation.h"

#include <QCoroTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "build_config.h"
#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/proxy_probe.h"
#include "support/scripted_http_server.h"
#include "support/update_fixtures.h"
#include "support/wait_for_task.h"

using namespace std::chrono_literals;

namespace {

// The paths are those the service requests below its base URL. The two request constants have the
// form "METHOD path", as they are counted in the server's request log.
const QString kVersionPath = QStringLiteral("/functions/v1/get-latest-version");
const QString kArchivePath = QStringLiteral("/storage/v1/object/public/apps/tikkaro/Tikkaro.zip");
const QString kSignaturePath = kArchivePath + QStringLiteral(".sig");
const QString kVersionRequest = QStringLiteral("POST ") + kVersionPath;
const QString kArchiveRequest = QStringLiteral("GET ") + kArchivePath;
// The one text shown to the user for a failed update, whether the signature was wrong or the
// download stalled. The actual cause is expected only in the diagnostics.
const QString kFailedUpdate =
    QStringLiteral("アップデートの適用に失敗しました。\n再度お試しいただくか、手動でダウンロードしてください。");

// There is no default label, so a compiler that checks switches over enumerations can report a
// state that was added but not named here. The final return covers values outside the enumeration.
const char* statusName(UpdateStatus status)
{
    switch (status) {
    case UpdateStatus::idle:
        return "idle";
    case UpdateStatus::checking:
        return "checking";
    case UpdateStatus::available:
        return "available";
    case UpdateStatus::downloading:
        return "downloading";
    case UpdateStatus::applying:
        return "applying";
    case UpdateStatus::restarting:
        return "restarting";
    case UpdateStatus::error:
        return "error";
    }
    return "?";
}

// The body goes out as a single chunk. Tests that need parts, delays or a held answer fill in an
// Answer themselves.
ScriptedHttpServer::Answer answer(int status, QByteArray body)
{
    ScriptedHttpServer::Answer a;
    a.status = status;
    a.chunks = {std::move(body)};
    return a;
}

// The text is put into the JSON without escaping, so it must contain no quote or backslash. The
// number is 30 whatever the text says: "1.2.1" and "1.3.0" lead to different states with the same
// number, so the tests depend on the text alone.
ScriptedHttpServer::Answer versionAnswer(const QString& text)
{
    return answer(200, R"({"latest_version_number":30,"latest_version_text":")" + text.toUtf8() + R"("})");
}

// The text is taken by value so that it lives in the coroutine's frame; a reference to a temporary
// could be dead by the time the task is awaited.
QCoro::Task<QString> fixedVersion(QString text)
{
    co_return text;
}

// The pid of a process that has already ended: the hand-over script finds nothing to wait for.
qint64 endedProcessId()
{
    QProcess process;
    process.start(QStringLiteral("true"), QStringList());
    if (!process.waitForStarted()) {
        // Zero stands for a process that could not be started, so no pid was obtained.
        return 0;
    }
    // Read before waiting for the end, because QProcess reports 0 once the process has finished.
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

} // namespace

namespace QTest {
// QCOMPARE picks up this specialisation to print state names in a failure message. Qt Test
// releases the result with delete[], so it has to be a copy made by qstrdup and not the literal
// itself.
template <> char* toString(const UpdateStatus& status)
{
    return qstrdup(statusName(status));
}
} // namespace QTest

// A provider over a real service, an update server on 127.0.0.1 and a temporary installation.
// It records the status after every notification.
class UpdateFixture
{
public:
    // The fixture must stay where it was built, since the callbacks set up here capture its
    // address. Without a stall limit from the test, the service's own default applies.
    UpdateFixture(const ScriptedHttpServer& server,
                  const TestSigningKey& key,
                  AppUpdateProvider::Options providerOptions = {},
                  std::chrono::milliseconds stallTimeLimit = AppUpdateService::Options().stallTimeLimit)
        : installDir_(root_.path() + QStringLiteral("/install"))
        , marker_(root_.path() + QStringLiteral("/new-program-started"))
    {
        // The old program never writes the marker, so a marker found later proves that the new
        // program was put in place and run.
        writeTestFile(installDir_ + QStringLiteral("/tikkaro"), "#!/bin/sh\necho old\n", 0755);
        AppUpdateService::Options options;
        options.baseUrl = server.url();
        options.clientKey = QStringLiteral("client-key");
        options.productId = QStringLiteral("product-id");
        options.publicKey = key.publicKeyBase64();
        options.temporaryDir = root_.path() + QStringLiteral("/temp");
        options.executablePath = installDir_ + QStringLiteral("/tikkaro");
        options.handOverPid = endedProcessId();
        options.stallTimeLimit = stallTimeLimit;
        // Counts the request to end the process instead of obeying it, which would end the test
        // run. A successful update is expected to make exactly one such request, a failed one
        // none.
        options.endProcess = [this] {
            ++endCalls;
        };
        service = std::make_unique<AppUpdateService>(options);
        // Fills in a version only when the test gave no reader, so a test can set just the check
        // interval and still run as 1.2.1. The "+21" is cut off by the provider.
        if (!providerOptions.readProductVersion) {
            providerOptions.readProductVersion = [] {
                return fixedVersion(QStringLiteral("1.2.1+21"));
            };
        }
        provider = std::make_unique<AppUpdateProvider>(*service, std::move(providerOptions));
        // Both lists grow in the same step, so they have equal length and entries at the same
        // index belong to one notification. Whatever the provider emitted inside its constructor
        // would not be recorded.
        QObject::connect(provider.get(), &AppUpdateProvider::changed, provider.get(), [this] {
            statuses.append(provider->status());
            progress.append(provider->downloadProgress());
        });
    }

    // The archive of the new program: it leaves a marker when started.
    QByteArray newArchive() const
    {
        // The marker's path is quoted for the shell, so a temporary directory with unusual
        // characters in its name does not break the script.
        const QByteArray program = "#!/bin/sh\nprintf started > " + update_script::shellQuote(marker_).toUtf8() + "\n";
        return makeZip({ZipEntry::file(QStringLiteral("tikkaro"), program, 0755)});
    }

    // The new program runs in a process of its own, after the update task has ended, so tests poll
    // this with a time limit instead of asking once.
    bool newProgramStarted() const { return QFile::exists(marker_); }
    // A missing script counts as finished, which also holds before the script has been written.
    // Ask only after newProgramStarted() has become true. Tests wait for this so that the
    // temporary directory is not removed under a script still at work.
    bool handOverFinished() const { return !QFile::exists(root_.path() + QStringLiteral("/temp/tikkaro_update.sh")); }

    // The statuses recorded, repeats in a row counted once.
    QList<UpdateStatus> distinctStatuses() const
    {
        // Downloading, downloading, applying gives downloading, applying. Only neighbours are
        // merged, so a state that is left and entered again shows up twice. This keeps the
        // expected lists independent of how many progress notifications arrive.
        QList<UpdateStatus> distinct;
        for (const UpdateStatus status : statuses) {
            if (distinct.isEmpty() || distinct.last() != status) {
                distinct.append(status);
            }
        }
        return distinct;
    }

    // Called after the preparing steps so that the lists hold only what the step under test
    // reports. endCalls is not reset.
    void clearRecords()
    {
        statuses.clear();
        progress.clear();
    }

    int endCalls = 0;
    // Declared before the provider, which is built on a reference to it: members are destroyed in
    // reverse order, so the provider goes first.
    std::unique_ptr<AppUpdateService> service;
    std::unique_ptr<AppUpdateProvider> provider;
    QList<UpdateStatus> statuses;
    QList<double> progress;

private:
    // Must stay ahead of the two paths below, which the constructor derives from it. Its
    // destructor removes the directory with the installation, the downloads and the marker.
    QTemporaryDir root_;
    QString installDir_;
    QString marker_;
};

// Qt Test runs the private slots as tests, calling a slot named with "_data" first to fill the
// table for the test of the same name. Helpers therefore stay outside the slots section, or they
// would be run as tests too.
class TestAppUpdateProvider : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests of this class, so tests set the answers they depend on and compare
    // request counts with a count taken shortly before, not with zero.
    ScriptedHttpServer server_;
    // The fixture gives its public half to the service and serveUpdate() signs with it, so a
    // signature made by another key has to be refused.
    TestSigningKey key_;

    // A service for the program "tikkaro" in `installation`, marked as a package's when
    // `packaged`, with the update server at `baseUrl`.
    static AppUpdateService::Options optionsFor(const QTemporaryDir& installation, const QString& baseUrl, bool packaged)
    {
        const QString executable = installation.filePath(QStringLiteral("tikkaro"));
        // QVERIFY leaves the enclosing function with a plain return, which does not compile in one
        // that returns a value; the lambda gives it a void function to leave. A failure is
        // recorded, but the options are still built and returned.
        [&] {
            QVERIFY(writeTestFile(executable, "#!/bin/sh\n", 0755));
            if (packaged) {
                QVERIFY(writeTestFile(installation.filePath(QString::fromLatin1(installation::kPackageMarker)), "", 0644));
            }
        }();
        // Keys and product id keep their defaults, as the tests using these options never receive
        // an archive. The paths point into the caller's temporary directory, which has to outlive
        // the service.
        AppUpdateService::Options options;
        options.baseUrl = baseUrl;
        options.executablePath = executable;
        options.temporaryDir = installation.filePath(QStringLiteral("temp"));
        return options;
    }

    // For providers built without UpdateFixture, which would otherwise supply this fixed version
    // itself.
    static AppUpdateProvider::Options versionOnlyOptions()
    {
        AppUpdateProvider::Options options;
        options.readProductVersion = [] {
            return fixedVersion(QStringLiteral("1.2.1+21"));
        };
        return options;
    }

    // `hold`: all but the first part wait until the server is released.
    void serveUpdate(const QByteArray& archive,
                     bool contentLength = true,
                     std::chrono::milliseconds chunkDelay = 0ms,
                     bool hold = false)
    {
        ScriptedHttpServer::Answer reply;
        // In parts, so that progress is reported while the archive arrives.
        const qsizetype part = archive.size() / 4 + 1;
        // The part size gives at most four parts: 10 bytes make parts of 3, 3, 3 and 1. The added
        // 1 also keeps the step above zero for archives under 4 bytes, without which this loop
        // would not end.
        for (qsizetype at = 0; at < archive.size(); at += part) {
            reply.chunks.append(archive.mid(at, part));
        }
        reply.chunkDelay = chunkDelay;
        reply.contentLength = contentLength;
        // The index of the first part held back, so 1 lets part 0 through and -1 holds nothing.
        reply.holdBefore = hold ? 1 : -1;
        server_.setAnswer(kArchivePath, reply);
        // The signature covers the whole archive, not the parts it is sent in.
        server_.setAnswer(kSignaturePath, answer(200, key_.sign(archive)));
    }

private slots:
    // Runs once before the tests. If it fails, Qt Test runs none of them, so they can rely on a
    // listening server.
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        QVERIFY(server_.start());
    }

    void currentVersion_data()
    {
        QTest::addColumn<QString>("productVersion");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("expected");
        QTest::newRow("build number cut off") << "1.2.1+21" << false << "1.2.1";
        QTest::newRow("only the first plus counts") << "2.0.0+build+7" << false << "2.0.0";
        QTest::newRow("no build number") << "2.0" << false << "2.0";
        QTest::newRow("empty") << "" << false << "";
        // A reader that throws gives the fallback "1.0.0", while the row above shows that an empty
        // version is kept as it is. The fallback depends on the failure, not on the text.
        QTest::newRow("unreadable") << "" << true << "1.0.0";
    }

    void currentVersion()
    {
        QFETCH(QString, productVersion);
        QFETCH(bool, fails);
        QFETCH(QString, expected);
        AppUpdateProvider::Options options;
        // Read a moment later, as reading a version resource is, so the notification can be seen.
        options.readProductVersion = [productVersion, fails]() -> QCoro::Task<QString> {
            // The captured values live in the lambda object and not in the coroutine's frame, so
            // that object has to exist until the wait is over.
            QTimer later;
            later.setSingleShot(true);
            later.start(10ms);
            co_await later;
            if (fails) {
                throw AppException(QStringLiteral("バージョンリソースがありません。"));
            }
            co_return productVersion;
        };
        // Must exist before the fixture, whose provider starts reading the version during
        // construction and may log the failure.
        DiagnosticsCapture diagnostics;
        UpdateFixture fixture(server_, key_, options);

        // Nothing has let the 10 ms timer fire yet, so the version is still empty. The next line
        // runs the event loop until the single notification has arrived.
        QCOMPARE(fixture.provider->currentVersion(), QString());
        QTRY_COMPARE(fixture.statuses.size(), 1);
        QCOMPARE(fixture.provider->currentVersion(), expected);
        // Failing to read the running version is logged but does not put the provider into the
        // error state.
        QCOMPARE(fixture.provider->status(), UpdateStatus::idle);
        const QStringList expectedErrors =
            fails ? QStringList{QStringLiteral("バージョン情報取得エラー: Exception: バージョンリソースがありません。")}
                  : QStringList();
        QCOMPARE(diagnostics.err(), expectedErrors);
    }

    // Uses the default options, so this is the provider's own version reader and not a substitute.
    void currentVersionOfTheBuild()
    {
        AppUpdateService service(AppUpdateService::Options{});
        AppUpdateProvider provider(service);
        const QString productVersion = QString::fromUtf8(build_config::kProductVersion);
        // Without a plus sign, left(-1) would return the whole text and the comparison would say
        // nothing about cutting off the build number.
        QVERIFY(productVersion.contains(QLatin1Char('+')));
        QTRY_COMPARE(provider.currentVersion(), productVersion.left(productVersion.indexOf(QLatin1Char('+'))));
    }

    // In earlierAnswer a null QString() means no earlier check, while "" is not null and asks for
    // an earlier user check that fails with 503. In latest, null means that no version is known
    // afterwards. The statuses are the complete list of notifications, repeats included.
    void checks_data()
    {
        QTest::addColumn<QString>("earlierAnswer"); // empty: no earlier check
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<UpdateStatus>>("statuses");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("debugLine");
        QTest::addColumn<bool>("checkFailed"); // nothing may then claim the running version is the latest

        using S = UpdateStatus;
        // The spaces are ignored in the comparison with the running 1.2.1 but kept in the stored
        // text.
        QTest::newRow("same version after trimming")
            << QString() << false << 200 << QByteArray(R"({"latest_version_text":" 1.2.1 "})")
            << QList<S>{S::checking, S::idle} << " 1.2.1 " << QString() << QString() << false;
        // An update is offered because 1.2.0 differs from the running 1.2.1; it need not be newer.
        QTest::newRow("older version on the server")
            << QString() << false << 200 << QByteArray(R"({"latest_version_text":"1.2.0"})")
            << QList<S>{S::checking, S::available} << "1.2.0" << QString() << QString() << false;
        // A missing text is stored as "0.0.0", which differs from 1.2.1 and so counts as an
        // update. A silent check does not pass through the checking state.
        QTest::newRow("silent, no version text")
            << QString() << true << 200 << QByteArray("{}") << QList<S>{S::available} << "0.0.0" << QString()
            << QString() << false;
        // Only the log line carries the status code; the user's message stays general.
        QTest::newRow("status 500, user check")
            << QString() << false << 500 << QByteArray("{}") << QList<S>{S::checking, S::error} << QString()
            << QStringLiteral("アップデート情報の取得に失敗しました。")
            << QStringLiteral(
                   "アップデート確認エラー: Exception: バージョン情報の取得に失敗しました。ステータスコード: 500")
            << true;
        // A failed silent check keeps what the earlier one found: 1.2.0 still differs from 1.2.1,
        // so the state stays available. Only lastCheckFailed() tells that the answer is no longer
        // fresh.
        QTest::newRow("status 500, silent check, update known")
            << "1.2.0" << true << 500 << QByteArray("{}") << QList<S>{S::available} << "1.2.0" << QString()
            << QStringLiteral(
                   "アップデート確認エラー: Exception: バージョン情報の取得に失敗しました。ステータスコード: 500")
            << true;
        // As above, but the known version equals the running one, so the state is idle.
        // checkFailed is what keeps idle from being read as "up to date".
        QTest::newRow("status 500, silent check, latest known")
            << "1.2.1" << true << 500 << QByteArray("{}") << QList<S>{S::idle} << "1.2.1" << QString()
            << QStringLiteral(
                   "アップデート確認エラー: Exception: バージョン情報の取得に失敗しました。ステータスコード: 500")
            << true;
        QTest::newRow("user check clears an earlier error")
            << "" << false << 200 << QByteArray(R"({"latest_version_text":"1.2.1"})") << QList<S>{S::checking, S::idle}
            << "1.2.1" << QString() << QString() << false;
        // The state returns to idle and lastCheckFailed() to false, but errorMessage() keeps the
        // value it had before; only a user check is expected to clear it.
        QTest::newRow("silent check clears an earlier failure")
            << "" << true << 200 << QByteArray(R"({"latest_version_text":"1.2.1"})") << QList<S>{S::idle} << "1.2.1"
            << QString() << QString() << false;
    }

    void checks()
    {
        QFETCH(QString, earlierAnswer);
        QFETCH(bool, silent);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QList<UpdateStatus>, statuses);
        QFETCH(QString, latest);
        QFETCH(QString, error);
        QFETCH(QString, debugLine);
        QFETCH(bool, checkFailed);
        UpdateFixture fixture(server_, key_);
        // Checks compare against the running version, so it has to be known first. Waiting also
        // keeps its notification out of the records.
        QTRY_COMPARE(fixture.provider->currentVersion(), QStringLiteral("1.2.1"));
        if (!earlierAnswer.isNull()) {
            // An empty earlier answer stands for a failed user check.
            server_.setAnswer(kVersionPath, earlierAnswer.isEmpty() ? answer(503, "{}") : versionAnswer(earlierAnswer));
            // The failing check runs as a user check, so that it can leave an error message
            // behind; the succeeding one runs silently.
            waitForTask(fixture.provider->checkForUpdates(earlierAnswer.isEmpty() ? false : true));
        }
        const std::optional<QString> errorBefore = fixture.provider->errorMessage();
        fixture.clearRecords();
        server_.setAnswer(kVersionPath, answer(status, body));
        // Created after the earlier check, whose own failure would otherwise be counted among the
        // log lines.
        DiagnosticsCapture diagnostics;

        waitForTask(fixture.provider->checkForUpdates(silent));

        // Compares the raw list and not the distinct one, so a superfluous second notification
        // fails the test as well.
        QCOMPARE(fixture.statuses, statuses);
        QCOMPARE(fixture.provider->status(), statuses.last());
        QCOMPARE(fixture.provider->latestVersion().has_value(), !latest.isNull());
        if (!latest.isNull()) {
            QCOMPARE(fixture.provider->latestVersion()->latestVersionText(), latest);
        }
        // Three cases: an expected error is compared as it is, a silent check must leave the
        // previous message untouched, and a user check without an error must leave none.
        const std::optional<QString> expectedError =
            error.isEmpty() ? (silent ? errorBefore : std::nullopt) : std::optional<QString>(error);
        QCOMPARE(fixture.provider->errorMessage(), expectedError);
        QCOMPARE(fixture.provider->isUpdateAvailable(), statuses.last() == UpdateStatus::available);
        QCOMPARE(diagnostics.matching(QStringLiteral("アップデート確認エラー: ")),
                 debugLine.isEmpty() ? QStringList() : QStringList{debugLine});
        QCOMPARE(fixture.provider->lastCheckFailed(), checkFailed);
    }

    void updateRunsThroughItsStates_data()
    {
        QTest::addColumn<bool>("contentLength");
        QTest::newRow("with content length") << true;
        QTest::newRow("without content length") << false;
    }

    void updateRunsThroughItsStates()
    {
        QFETCH(bool, contentLength);
        UpdateFixture fixture(server_, key_);
        QTRY_COMPARE(fixture.provider->currentVersion(), QStringLiteral("1.2.1"));
        server_.setAnswer(kVersionPath, versionAnswer(QStringLiteral("1.3.0")));
        waitForTask(fixture.provider->checkForUpdates(false));
        // The 30 ms between parts spread the archive's arrival, so that several progress values
        // can be seen.
        serveUpdate(fixture.newArchive(), contentLength, 30ms);
        fixture.clearRecords();

        waitForTask(fixture.provider->startUpdate());

        using S = UpdateStatus;
        QCOMPARE(fixture.distinctStatuses(), (QList<S>{S::downloading, S::applying, S::restarting}));
        QCOMPARE(fixture.endCalls, 1);
        QCOMPARE(fixture.provider->errorMessage(), std::nullopt);
        // Sorted allows equal neighbours, since notifications for later states repeat the last
        // value. Without a length the list is compared with as many zeros; it cannot be empty
        // there, because the statuses checked above were recorded in the same steps.
        if (contentLength) {
            QVERIFY(fixture.progress.size() > 3);
            QCOMPARE(fixture.progress.first(), 0.0);
            QCOMPARE(fixture.progress.last(), 1.0);
            QVERIFY(std::is_sorted(fixture.progress.cbegin(), fixture.progress.cend()));
        } else {
            // Nothing to measure against: the progress stays where it started.
            QCOMPARE(fixture.progress, QList<double>(fixture.progress.size(), 0.0));
        }
        // The hand-over goes on in the background after the task has ended, hence the longer
        // limit. The order of the two waits matters, as a script not yet written would also look
        // finished.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.newProgramStarted(), 10000);
        QTRY_VERIFY(fixture.handOverFinished());
    }

    void failedUpdateCanBeRetried()
    {
        UpdateFixture fixture(server_, key_);
        QTRY_COMPARE(fixture.provider->currentVersion(), QStringLiteral("1.2.1"));
        server_.setAnswer(kVersionPath, versionAnswer(QStringLiteral("1.3.0")));
        waitForTask(fixture.provider->checkForUpdates(false));
        // Signed by nobody we know: refused before anything is unpacked.
        const QByteArray archive = fixture.newArchive();
        server_.setAnswer(kArchivePath, answer(200, archive));
        TestSigningKey stranger;
        server_.setAnswer(kSignaturePath, answer(200, stranger.sign(archive)));
        fixture.clearRecords();
        DiagnosticsCapture diagnostics;

        waitForTask(fixture.provider->startUpdate());

        using S = UpdateStatus;
        // Applying appears before the error because the signature is judged after the download, in
        // the applying state.
        QCOMPARE(fixture.distinctStatuses(), (QList<S>{S::downloading, S::applying, S::error}));
        QCOMPARE(fixture.provider->errorMessage(), std::optional<QString>(kFailedUpdate));
        // The old program must keep running when an update is refused.
        QCOMPARE(fixture.endCalls, 0);
        QCOMPARE(diagnostics
                     .matching(QStringLiteral("アップデートのダウンロード・適用処理エラー: Exception: "
                                              "アップデートの署名が正しくありません。"))
                     .size(),
                 1);
        QVERIFY(!fixture.newProgramStarted());

        // The same archive, now signed with the expected key. No new version check is made: the
        // failed attempt has to leave the known update in place for the retry.
        serveUpdate(archive);
        fixture.clearRecords();
        waitForTask(fixture.provider->startUpdate());

        QCOMPARE(fixture.distinctStatuses(), (QList<S>{S::downloading, S::applying, S::restarting}));
        QCOMPARE(fixture.provider->errorMessage(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.newProgramStarted(), 10000);
        QTRY_VERIFY(fixture.handOverFinished());
    }

    void stalledDownloadEndsInTheErrorState()
    {
        // The limit of 300 ms returns as "0.3" seconds in the log line expected below.
        UpdateFixture fixture(server_, key_, {}, 300ms);
        QTRY_COMPARE(fixture.provider->currentVersion(), QStringLiteral("1.2.1"));
        server_.setAnswer(kVersionPath, versionAnswer(QStringLiteral("1.3.0")));
        waitForTask(fixture.provider->checkForUpdates(false));
        // The server sends the headers and a first part, then nothing more.
        ScriptedHttpServer::Answer stalled;
        stalled.chunks = {"PK\x03\x04", "never sent"};
        // Chunk 0 goes out and chunk 1 waits for release(), so the connection stays open without
        // data and only the stall limit can end the download.
        stalled.holdBefore = 1;
        server_.setAnswer(kArchivePath, stalled);
        fixture.clearRecords();
        DiagnosticsCapture diagnostics;

        // Started without waiting for the task; the poll below bounds the wait at 10 seconds.
        startDetached(fixture.provider->startUpdate(), QStringLiteral("update"));

        QTRY_COMPARE_WITH_TIMEOUT(fixture.provider->status(), UpdateStatus::error, 10000);
        using S = UpdateStatus;
        // No applying here, unlike with a wrong signature: the archive never arrived whole.
        QCOMPARE(fixture.distinctStatuses(), (QList<S>{S::downloading, S::error}));
        QCOMPARE(fixture.provider->errorMessage(), std::optional<QString>(kFailedUpdate));
        QCOMPARE(diagnostics.matching(QStringLiteral("アップデートのダウンロード・適用処理エラー: ")),
                 QStringList{QStringLiteral("アップデートのダウンロード・適用処理エラー: Exception: "
                                            "アップデートサーバーから0.3秒間データが届かなかったため、"
                                            "ダウンロードを打ち切りました。")});
        QCOMPARE(fixture.endCalls, 0);
        // The server outlives this test, so the held answer is let go.
        server_.release();
    }

    void checksDuringAnUpdateChangeNothing()
    {
        UpdateFixture fixture(server_, key_);
        QTRY_COMPARE(fixture.provider->currentVersion(), QStringLiteral("1.2.1"));
        server_.setAnswer(kVersionPath, versionAnswer(QStringLiteral("1.3.0")));
        waitForTask(fixture.provider->checkForUpdates(false));
        // The download stays under way until the server is released.
        serveUpdate(fixture.newArchive(), true, 0ms, true);
        // A background check already under way when the update starts, answered mid-download.
        server_.setAnswer(kVersionPath, versionAnswer(QStringLiteral("1.4.0")));
        const qsizetype checksBefore = server_.requests().count(kVersionRequest);
        fixture.clearRecords();
        // QCoro tasks start running when called, so the check is under way before the update
        // starts. The order of these two lines creates the overlap under test.
        QCoro::Task<> backgroundCheck = fixture.provider->checkForUpdates(true);
        QCoro::Task<> update = fixture.provider->startUpdate();
        // Checked without running the event loop in between: startUpdate() has to enter the
        // downloading state before it first suspends, or a check could still slip in.
        QCOMPARE(fixture.provider->status(), UpdateStatus::downloading);
        QTRY_COMPARE(server_.requests().count(kVersionRequest), checksBefore + 1);

        // A user check during the download returns without a request, so the count stays at the
        // one made by the background check.
        waitForTask(fixture.provider->checkForUpdates(false));
        QCOMPARE(server_.requests().count(kVersionRequest), checksBefore + 1);

        // Its answer names 1.4.0 but arrives during the download of 1.3.0. It must be dropped, or
        // the state and the version on display would no longer match the archive being fetched.
        waitForTask(std::move(backgroundCheck));
        QCOMPARE(fixture.provider->status(), UpdateStatus::downloading);
        QCOMPARE(fixture.provider->latestVersion()->latestVersionText(), QStringLiteral("1.3.0"));
        QVERIFY(!fixture.statuses.contains(UpdateStatus::checking));
        QVERIFY(!fixture.statuses.contains(UpdateStatus::available));

        // Nor does a second request to update start a second download.
        const qsizetype downloadsBefore = server_.requests().count(kArchiveRequest);
        waitForTask(fixture.provider->startUpdate());
        QCOMPARE(server_.requests().count(kArchiveRequest), downloadsBefore);

        // Only now can the remaining parts arrive, so the checks above ran while the download was
        // incomplete.
        server_.release();
        waitForTask(std::move(update));
        QCOMPARE(fixture.provider->status(), UpdateStatus::restarting);
        QCOMPARE(fixture.endCalls, 1);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.newProgramStarted(), 10000);
        QTRY_VERIFY(fixture.handOverFinished());
    }

    void noUpdateNoDownload()
    {
        UpdateFixture fixture(server_, key_);
        QTRY_COMPARE(fixture.provider->currentVersion(), QStringLiteral("1.2.1"));
        server_.setAnswer(kVersionPath, versionAnswer(QStringLiteral("1.2.1")));
        waitForTask(fixture.provider->checkForUpdates(false));
        const qsizetype downloadsBefore = server_.requests().count(kArchiveRequest);
        fixture.clearRecords();

        waitForTask(fixture.provider->startUpdate());

        // Not even a notification is expected: startUpdate() returns before changing any state
        // when the known version equals the running one.
        QCOMPARE(fixture.statuses, QList<UpdateStatus>());
        QCOMPARE(server_.requests().count(kArchiveRequest), downloadsBefore);
    }

    void dailyCheckRunsSilently()
    {
        AppUpdateProvider::Options options;
        // Shortens the interval so that the timer fires within the test. No check is called
        // directly here, so the available state can only come from the provider itself.
        options.checkInterval = 100ms;
        // Set before the fixture, because the provider may send its first check soon after
        // construction.
        server_.setAnswer(kVersionPath, versionAnswer(QStringLiteral("1.3.0")));
        const qsizetype requestsBefore = server_.requests().count(kVersionRequest);
        UpdateFixture fixture(server_, key_, options);

        QTRY_COMPARE(fixture.provider->status(), UpdateStatus::available);
        QVERIFY(server_.requests().count(kVersionRequest) > requestsBefore);
        QVERIFY(!fixture.statuses.contains(UpdateStatus::checking));
        QCOMPARE(fixture.provider->downloadUrl(), server_.url(kArchivePath));
        QVERIFY(fixture.provider->isUpdateAvailable());
    }

    // A build without an update server (or with the placeholder address of a reserved host) and
    // an installed package never ask anybody: not at the check the program makes at start, not
    // when asked on the page. Every request is seen by a probe standing in as this process's
    // proxy, whatever host it names; the rows that have a server show that it would see them.
    void checksOnlyWithAServerAndOutsideAPackage_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<bool>("packaged");
        // Held as int so that the enumeration needs no support for data columns or for printing by
        // Qt Test.
        QTest::addColumn<int>("route");
        const int automatic = static_cast<int>(AppUpdateService::Route::automatic);
        const int noServer = static_cast<int>(AppUpdateService::Route::noServer);
        const int packageManager = static_cast<int>(AppUpdateService::Route::packageManager);
        QTest::newRow("no address") << "" << false << noServer;
        QTest::newRow("white space") << " \t" << false << noServer;
        QTest::newRow("placeholder") << "https://updates.tikkaro.invalid" << false << noServer;
        // Host names ignore case and may end in a dot, so this spelling has to be recognised as
        // the same reserved host.
        QTest::newRow("placeholder, capitals and the root's dot")
            << "https://Updates.Tikkaro.INVALID./" << false << noServer;
        QTest::newRow("the reserved name itself") << "http://invalid:8080" << false << noServer;
        QTest::newRow("no host") << "https://" << false << noServer;
        QTest::newRow("a server") << "https://updates.example.test" << false << automatic;
        // Only the last label of the host counts: this one ends in "test", so it is an ordinary
        // server.
        QTest::newRow("a server whose name starts with invalid")
            << "http://invalid.example.test" << false << automatic;
        // The package marker takes precedence over the address, both here with a usable server and
        // below with none.
        QTest::newRow("a package, with a server") << "https://updates.example.test" << true << packageManager;
        QTest::newRow("a package, no address") << "" << true << packageManager;
    }

    void checksOnlyWithAServerAndOutsideAPackage()
    {
        QFETCH(QString, baseUrl);
        QFETCH(bool, packaged);
        QFETCH(int, route);
        ProxyProbe probe;
        QVERIFY(probe.start());
        // Set before the service exists, so that no request can leave unseen.
        probe.useForThisProcess();
        QTemporaryDir installation;
        AppUpdateService service(optionsFor(installation, baseUrl, packaged));
        DiagnosticsCapture diagnostics;
        AppUpdateProvider provider(service, versionOnlyOptions());
        QTRY_COMPARE(provider.currentVersion(), QStringLiteral("1.2.1"));
        QCOMPARE(static_cast<int>(provider.route()), route);

        // As the start-up does, then as the page's button does.
        waitForTask(provider.checkForUpdates(true));
        waitForTask(provider.checkForUpdates(false));

        // Decides by the expected route, already compared with the actual one above. These rows
        // also prove that the probe works, without which finding no requests would mean nothing.
        if (route == static_cast<int>(AppUpdateService::Route::automatic)) {
            // Both went out, and found nobody.
            QCOMPARE(probe.connections(), 2);
            // A plain http request reaches a proxy with its full address, while https first asks
            // for a tunnel and shows only host and port. Hence the two forms.
            for (const QByteArray& line : probe.requestLines()) {
                QVERIFY2(line.startsWith("POST http://invalid.example.test/functions/v1/get-latest-version ") ||
                             line.startsWith("CONNECT updates.example.test:443 "),
                         line.constData());
            }
            // The user's check came second, and it is the kind that shows a failure.
            QCOMPARE(provider.status(), UpdateStatus::error);
            QVERIFY(provider.lastCheckFailed());
            return;
        }
        QCOMPARE(probe.requestLines(), QList<QByteArray>());
        QCOMPARE(provider.status(), UpdateStatus::idle);
        // Not asking is no failure: the state stays idle, nothing is logged and no check counts as
        // failed.
        QVERIFY(!provider.lastCheckFailed());
        QVERIFY(!provider.isUpdateAvailable());
        QVERIFY2(diagnostics.err().isEmpty(), qPrintable(diagnostics.err().join(QLatin1Char('\n'))));
        // Nothing to download either, even when asked.
        waitForTask(provider.startUpdate());
        QCOMPARE(provider.status(), UpdateStatus::idle);
        // Counted once more after startUpdate(), which must not open a connection either.
        QCOMPARE(probe.connections(), 0);
    }

    void noDailyCheckWithoutAServerOrInAPackage_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<bool>("packaged");
        QTest::newRow("no address") << "" << false;
        QTest::newRow("placeholder") << "https://updates.tikkaro.invalid" << false;
        QTest::newRow("a package, with a server") << "https://updates.example.test" << true;
    }

    // dailyCheckRunsSilently shows the check at this interval with a server.
    void noDailyCheckWithoutAServerOrInAPackage()
    {
        QFETCH(QString, baseUrl);
        QFETCH(bool, packaged);
        ProxyProbe probe;
        QVERIFY(probe.start());
        probe.useForThisProcess();
        QTemporaryDir installation;
        AppUpdateService service(optionsFor(installation, baseUrl, packaged));
        AppUpdateProvider::Options options = versionOnlyOptions();
        // At 50 ms, the wait of 300 ms below leaves room for about six turns. No check is called
        // directly, so a request seen by the probe would come from the provider itself.
        options.checkInterval = 50ms;
        DiagnosticsCapture diagnostics;
        AppUpdateProvider provider(service, options);

        // Several turns of the daily check, had it been started.
        QTest::qWait(300);
        QCOMPARE(probe.requestLines(), QList<QByteArray>());
        QCOMPARE(diagnostics.err(), QStringList());
        QCOMPARE(provider.status(), UpdateStatus::idle);
    }
};

// Supplies a main() with a QCoreApplication, whose event loop the timers, network and processes
// need, but no display. The moc file is included below because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestAppUpdateProvider)
#include "test_app_update_provider.moc"
