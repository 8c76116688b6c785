/*
 * Drives NotificationService against a local recording HTTP server and a recording desktop, and
 * compares the exact requests, toasts and diagnostic lines that one execution log leads to. A
 * typical test builds a log by scenario name and a task whose targets lead to that server, hands
 * both to send(), and then reads back what the recorders hold. The server is replaced for every
 * test function and every data row, so nothing recorded or configured carries over. The
 * environment variables do carry over, as they belong to the process, so a test that changes one
 * has to put back what later tests rely on.
 */
#include "models/json.h"
#include "services/notify/notification_service.h"
#include "utils/app_exception.h"

#include <QTcpServer>
#include <QTest>

#include <memory>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/recording_http_server.h"
#include "support/wait_for_task.h"

using namespace std::chrono_literals;

namespace {

// The text s3cr3t in these constants is what secretsStayOutOfErrorLines searches for in the error
// lines. A Slack or Discord address carries it in the path, the webhook in its query and LINE in
// the token; without it in the last two, that search would pass whatever was written.
const QString kSlackPath = QStringLiteral("/services/T1/B1/slack-s3cr3t");
const QString kDiscordPath = QStringLiteral("/api/webhooks/42/discord-s3cr3t");
const QString kWebhookPath = QStringLiteral("/hook");
// Kept apart from the path so that webhookRequest can check the two separately; makeTask joins
// them with a question mark.
const QString kWebhookQuery = QStringLiteral("key=hook-s3cr3t");
const QString kLineToken = QStringLiteral("line-s3cr3t-token");

// A desktop that records what it is asked to show. It also notes how many HTTP requests had
// reached the peer when a toast was shown, to tell the order of the channels.
class RecordingDesktop final : public DesktopNotifier
{
public:
    // One call of show() that succeeded. A call that throws leaves no entry, so the size of the
    // list is the number of toasts shown.
    struct Toast
    {
        QString id;
        QString title;
        QString body;
        // Empty when the toast has nothing to open, which systemNotification checks; call it only
        // after a test has made sure it is set.
        std::function<void()> onClick;
        qsizetype requestsBefore = 0;
    };

    explicit RecordingDesktop(const RecordingHttpServer* server)
        : server_(server)
    {
    }

    // Appends instead of overwriting, so a test can tell no set-up at all from one and from a
    // repeated one.
    void setUp(const QString& applicationName, bool createShortcutWhenMissing) override
    {
        setUps.append({applicationName, createShortcutWhenMissing});
    }

    // Runs to its end without suspending, so the reference parameters are read while the caller's
    // arguments still exist.
    QCoro::Task<>
    show(const QString& id, const QString& title, const QString& body, std::function<void()> onClick) override
    {
        // Checked before anything is recorded. The exception is thrown inside a coroutine, so it
        // reaches the service when the returned task is awaited.
        if (failure) {
            throw AppException(*failure);
        }
        // The request count is taken here, at the moment of the call: read after the send, it
        // would include the request of the HTTP channel and say nothing about the order.
        toasts.append({id, title, body, std::move(onClick), server_->requests().size()});
        // Nothing is awaited, but without this statement the body would be an ordinary function
        // that returns no task.
        co_return;
    }

    // The application name and the shortcut flag of each setUp() call, in the order of the calls.
    QList<QPair<QString, bool>> setUps;
    QList<Toast> toasts;
    // While this is set, every show() throws an AppException with this message. It is read at each
    // call, so it has to be set before the send.
    std::optional<QString> failure;

private:
    // Not owned. show() reads it, so the server has to outlive the sends; that holds because
    // cleanup() drops it only after the test function and its local recorder have ended.
    const RecordingHttpServer* server_;
};

// Builds the log for a named scenario. Fields that a scenario does not set keep the defaults of
// ExecutionLog::Fields, and the expected texts depend on that: no exit code becomes N/A or null,
// for example. Changing a value here means changing the matching rows of every channel.
ExecutionLog makeLog(const QString& scenario)
{
    ExecutionLog::Fields f;
    f.id = QStringLiteral("log-1");
    f.taskId = QStringLiteral("task-1");
    // Given in local time, and the expected webhook dates carry no offset, so those rows read the
    // same whatever time zone the machine is set to.
    f.startedAt = DateTime::fromLocal(2025, 3, 1, 9, 30);
    if (scenario == QLatin1String("success")) {
        f.finishedAt = f.startedAt.addMilliseconds(2000);
        f.exitCode = 0;
        f.stdoutText = QStringLiteral("hello\n");
        f.status = ExecutionStatus::success;
    } else if (scenario == QLatin1String("failed")) {
        // 12345 ms are 12.345 s, which the Slack and LINE messages are expected to show with one
        // decimal, as 12.3.
        f.finishedAt = f.startedAt.addMilliseconds(12345);
        f.exitCode = 2;
        f.stderrText = QStringLiteral("boom");
        f.status = ExecutionStatus::failed;
    } else if (scenario == QLatin1String("timeout")) {
        // Both outputs are set and the exit code is not. The expected messages then quote the
        // standard output as the result, while Slack also shows the standard error in its
        // attachment; the failed scenario covers the case where only standard error is there.
        f.finishedAt = f.startedAt.addMilliseconds(5000);
        f.stdoutText = QStringLiteral("partial");
        f.stderrText = QStringLiteral("warn");
        f.status = ExecutionStatus::timeout;
    } else if (scenario == QLatin1String("unfinished")) {
        // No finish time, exit code or output: the scenario for a value that is missing
        // everywhere.
        f.status = ExecutionStatus::running;
    } else if (scenario == QLatin1String("escaping")) {
        // 1500 microseconds are 1.5 ms. The finish is expected as 00.001500 with all its digits,
        // the duration as 1.
        f.finishedAt = f.startedAt.addMicroseconds(1500);
        f.exitCode = 0;
        // A quote, a backslash followed by the letter t, a real tab, the control character U+0001
        // and Japanese text. A hex escape takes in every hex digit that follows it, so the
        // character after \x01 must not be one.
        f.stdoutText = QStringLiteral("q\"b\\t\t\x01日本");
        f.status = ExecutionStatus::success;
    } else if (scenario == QLatin1String("long stderr")) {
        f.finishedAt = f.startedAt.addMilliseconds(1000);
        f.exitCode = 1;
        // Longer than both the 500-unit cut of the toast, Slack and Discord texts and the 200-unit
        // cut of LINE.
        f.stderrText = QStringLiteral("e").repeated(700);
        f.status = ExecutionStatus::failed;
    } else {
        // Ends the whole test program, so a mistyped scenario name cannot slip through as a log of
        // default values.
        qFatal("unknown scenario");
    }
    return ExecutionLog(std::move(f));
}

// Decodes the value of the single form field `key`.
QString formValue(const QByteArray& body, const QByteArray& key)
{
    // An ampersand inside a value arrives encoded as %26, so a bare one means a second field. The
    // text returned here then shows up in the caller's failed comparison.
    if (!body.startsWith(QByteArray(key + '=')) || body.contains('&')) {
        return QStringLiteral("<not a single %1 field>").arg(QString::fromLatin1(key));
    }
    // Skips the key and the equals sign: for "message" that is 7 + 1, so the value starts at index
    // 8.
    QByteArray value = body.mid(key.size() + 1);
    // Has to come before the percent-decoding. For a+b%2Bc this order gives "a b+c"; the other way
    // round, the decoded plus sign would be turned into a space as well.
    value.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
}

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    // Asking for port 0 makes the system choose a free port. Listening on it briefly yields its
    // number, and once the probe is closed a connection to it is refused.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        // No listening server has port 0, so it can stand for failure; unreachablePeer_data checks
        // for it.
        return 0;
    }
    // Has to be read before close(), as a server that is not listening reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

// Lets targetSelection have an optional text as a data column, so that a target that is absent and
// one that is empty remain two different rows.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestNotificationService : public QObject
{
    Q_OBJECT

private:
    // Exists only between init() and cleanup(). Qt Test calls a _data function before init(), so
    // this is null there: rows can hold only paths, and the test functions turn them into
    // addresses.
    std::unique_ptr<RecordingHttpServer> server_;

    // Test mode is on by default, which suppresses toasts but not HTTP requests; tests that look
    // at toasts pass false. The time limit matches the one that optionsFromEnvironment() gives.
    NotificationService::Options options(bool testMode = true, std::chrono::milliseconds limit = 30s) const
    {
        NotificationService::Options o;
        o.testMode = testMode;
        o.requestTimeLimit = limit;
        // LINE is the one channel whose task holds a token and no address, so its requests can be
        // led to the local server only through this option.
        o.lineNotifyBaseUrl = server_->url();
        return o;
    }

    // A task with its own target on every channel.
    Task makeTask(NotifyMethod method,
                  std::optional<QString> customTitle = std::nullopt,
                  std::optional<QString> customBody = std::nullopt) const
    {
        // All four targets are filled in whatever the method is. If the service picked a wrong
        // channel, its request would still reach the recording server and be noticed there.
        Task::Fields f;
        f.id = QStringLiteral("task-1");
        f.name = QStringLiteral("バックアップ");
        f.command = QStringLiteral("echo hi");
        f.notifyMethod = method;
        f.slackWebhookUrl = server_->url(kSlackPath);
        f.discordWebhookUrl = server_->url(kDiscordPath);
        f.lineNotifyToken = kLineToken;
        // The query is appended by hand because url() is given only a path.
        f.customWebhookUrl = server_->url(kWebhookPath) + QLatin1Char('?') + kWebhookQuery;
        f.customNotificationTitle = std::move(customTitle);
        f.customNotificationBody = std::move(customBody);
        return Task(std::move(f));
    }

    // Copies the task and replaces all four targets at once. Passing nullopt removes a target; it
    // does not keep the one the task had.
    static Task withTargets(const Task& task,
                            std::optional<QString> slack,
                            std::optional<QString> discord,
                            std::optional<QString> line,
                            std::optional<QString> webhook)
    {
        Task::Fields f = task.fields();
        f.slackWebhookUrl = std::move(slack);
        f.discordWebhookUrl = std::move(discord);
        f.lineNotifyToken = std::move(line);
        f.customWebhookUrl = std::move(webhook);
        return Task(std::move(f));
    }

    // Waits until the service is done with every channel, so callers may look at the requests,
    // toasts and error lines right after it. By default no global target is set, and only those of
    // the task count.
    static void send(NotificationService& service,
                     const ExecutionLog& log,
                     const Task& task,
                     const NotificationSender::GlobalTargets& globals = {})
    {
        waitForTask(service.sendNotification(log, task, globals));
    }

    // The single request the peer got.
    RecordingHttpServer::Request onlyRequest() const
    {
        // The Qt Test macros leave the enclosing function with a plain return, so they cannot be
        // used in one that returns a value. The empty request makes the caller's own comparison of
        // the path or body fail instead, and the warning tells how many requests there were.
        if (server_->requests().size() != 1) {
            qWarning() << "requests:" << server_->requests().size();
            return {};
        }
        // The caller gets a copy, which stays valid after clearRequests() or after the server is
        // gone.
        return server_->requests().constFirst();
    }

private slots:
    // Qt Test calls this once, before the first data function and the first init().
    void initTestCase() { useIsolatedTestEnvironment(); }

    // Called before each test function and, where there is data, before each row. If the server
    // cannot start, the failed check keeps that test function from running with no peer.
    void init()
    {
        server_ = std::make_unique<RecordingHttpServer>();
        QVERIFY(server_->start());
    }

    // Also called after a failed test. The server may already be gone, as in
    // secretsStayOutOfErrorLines, and resetting an empty pointer does nothing.
    void cleanup() { server_.reset(); }

    // The bodies are compared byte by byte, so the order of the keys and the absence of spaces
    // count. In the raw string literals a \n is two characters, the JSON escape, and not a line
    // break.
    void slackRequest_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QByteArray>("body");

        // The output ends in a line break of its own and the closing fence adds another, hence the
        // two escapes after hello. With nothing on standard error the attachment's text is null,
        // and the color is the one for success.
        QTest::newRow("success")
            << QStringLiteral("success")
            << QByteArray(
                   R"({"text":"✅ *Tikkaro* — `バックアップ` が完了しました\nコマンド:\n```\necho hi\n```\n*実行結果:*\n```\nhello\n\n```",)"
                   R"("attachments":[{"color":"#36a64f","fields":[{"title":"実行ステータス","value":"SUCCESS","short":true},)"
                   R"({"title":"実行時間","value":"2.0秒","short":true},{"title":"終了コード","value":"0","short":true}],"text":null}]})");
        // There is no standard output, so the standard error serves as the result and appears a
        // second time in the attachment.
        QTest::newRow("failed")
            << QStringLiteral("failed")
            << QByteArray(
                   R"({"text":"❌ *Tikkaro* — `バックアップ` が完了しました\nコマンド:\n```\necho hi\n```\n*実行結果:*\n```\nboom\n```",)"
                   R"("attachments":[{"color":"#e01e5a","fields":[{"title":"実行ステータス","value":"FAILED","short":true},)"
                   R"({"title":"実行時間","value":"12.3秒","short":true},{"title":"終了コード","value":"2","short":true}],)"
                   R"("text":"*エラーログ:*\n```boom```"}]})");
        QTest::newRow("timeout")
            << QStringLiteral("timeout")
            << QByteArray(
                   R"({"text":"⏳ *Tikkaro* — `バックアップ` が完了しました\nコマンド:\n```\necho hi\n```\n*実行結果:*\n```\npartial\n```",)"
                   R"("attachments":[{"color":"#e01e5a","fields":[{"title":"実行ステータス","value":"TIMEOUT","short":true},)"
                   R"({"title":"実行時間","value":"5.0秒","short":true},{"title":"終了コード","value":"N/A","short":true}],)"
                   R"("text":"*エラーログ:*\n```warn```"}]})");
        // Without any output the whole result section is missing, not just empty. A run with no
        // finish counts as 0.0 seconds and gets the mark and color of a failure.
        QTest::newRow("unfinished")
            << QStringLiteral("unfinished")
            << QByteArray(
                   R"({"text":"❌ *Tikkaro* — `バックアップ` が完了しました\nコマンド:\n```\necho hi\n```",)"
                   R"("attachments":[{"color":"#e01e5a","fields":[{"title":"実行ステータス","value":"RUNNING","short":true},)"
                   R"({"title":"実行時間","value":"0.0秒","short":true},{"title":"終了コード","value":"N/A","short":true}],"text":null}]})");
    }

    void slackRequest()
    {
        QFETCH(QString, scenario);
        QFETCH(QByteArray, body);
        // Created before the service, so that it also catches lines written while the service is
        // being constructed.
        DiagnosticsCapture capture;
        // Without a desktop, and with only the Slack method on the task, the request is the one
        // thing this send can produce.
        NotificationService service(nullptr, options());
        send(service, makeLog(scenario), makeTask(NotifyMethod::slack));

        const RecordingHttpServer::Request request = onlyRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, kSlackPath);
        QCOMPARE(request.header("Content-Type").value_or("<absent>"), QByteArray("application/json"));
        // The Slack address is itself the credential; only the LINE channel is expected to send
        // this header.
        QVERIFY(!request.header("Authorization"));
        QCOMPARE(request.body, body);
        // A delivered notification writes nothing, so any line here is an error.
        QCOMPARE(capture.err(), QStringList());
    }

    // Discord gets the same message text as Slack but as the single field content, with no
    // attachment. The duration, the exit code and a separate error log are therefore not part of
    // it.
    void discordRequest_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("customTexts");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("success")
            << QStringLiteral("success") << false
            << QByteArray(
                   R"({"content":"✅ *Tikkaro* — `バックアップ` が完了しました\nコマンド:\n```\necho hi\n```\n*実行結果:*\n```\nhello\n\n```"})");
        // The custom title, in asterisks, and the custom body stand between the command and the
        // result.
        QTest::newRow("failed with custom texts")
            << QStringLiteral("failed") << true
            << QByteArray(
                   R"({"content":"❌ *Tikkaro* — `バックアップ` が完了しました\nコマンド:\n```\necho hi\n```\n*夜間*\n詳細\n*実行結果:*\n```\nboom\n```"})");
    }

    void discordRequest()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, customTexts);
        QFETCH(QByteArray, body);
        DiagnosticsCapture capture;
        NotificationService service(nullptr, options());
        const Task task = customTexts ? makeTask(NotifyMethod::discord, QStringLiteral("夜間"), QStringLiteral("詳細"))
                                      : makeTask(NotifyMethod::discord);
        send(service, makeLog(scenario), task);

        const RecordingHttpServer::Request request = onlyRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, kDiscordPath);
        QCOMPARE(request.header("Content-Type").value_or("<absent>"), QByteArray("application/json"));
        QCOMPARE(request.body, body);
        QCOMPARE(capture.err(), QStringList());
    }

    // The webhook gets the raw values instead of a message: the status in lower case, the duration
    // as a number, and both outputs uncut and under their own names.
    void webhookRequest_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("success")
            << QStringLiteral("success")
            << QByteArray(
                   R"({"taskId":"task-1","taskName":"バックアップ","command":"echo hi","status":"success","exitCode":0,)"
                   R"("startedAt":"2025-03-01T09:30:00.000","finishedAt":"2025-03-01T09:30:02.000",)"
                   R"("durationMilliseconds":2000,"stdout":"hello\n","stderr":""})");
        QTest::newRow("timeout")
            << QStringLiteral("timeout")
            << QByteArray(
                   R"({"taskId":"task-1","taskName":"バックアップ","command":"echo hi","status":"timeout","exitCode":null,)"
                   R"("startedAt":"2025-03-01T09:30:00.000","finishedAt":"2025-03-01T09:30:05.000",)"
                   R"("durationMilliseconds":5000,"stdout":"partial","stderr":"warn"})");
        // Unlike the Slack message, which shows 0.0 seconds and N/A, the missing finish, duration
        // and exit code are null here, while the missing outputs are empty texts.
        QTest::newRow("unfinished")
            << QStringLiteral("unfinished")
            << QByteArray(
                   R"({"taskId":"task-1","taskName":"バックアップ","command":"echo hi","status":"running","exitCode":null,)"
                   R"("startedAt":"2025-03-01T09:30:00.000","finishedAt":null,)"
                   R"("durationMilliseconds":null,"stdout":"","stderr":""})");
        // Microseconds survive in the date-time form; the duration is whole milliseconds.
        QTest::newRow("escaping")
            << QStringLiteral("escaping")
            << QByteArray(
                   R"({"taskId":"task-1","taskName":"バックアップ","command":"echo hi","status":"success","exitCode":0,)"
                   R"("startedAt":"2025-03-01T09:30:00.000","finishedAt":"2025-03-01T09:30:00.001500",)"
                   "\"durationMilliseconds\":1,\"stdout\":\"q\\\"b\\\\t\\t\\u0001日本\",\"stderr\":\"\"}");
    }

    void webhookRequest()
    {
        QFETCH(QString, scenario);
        QFETCH(QByteArray, body);
        DiagnosticsCapture capture;
        NotificationService service(nullptr, options());
        send(service, makeLog(scenario), makeTask(NotifyMethod::webhook));

        const RecordingHttpServer::Request request = onlyRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, kWebhookPath);
        // The query has to reach the peer unchanged, as this is where the address carries its key.
        QCOMPARE(request.query, kWebhookQuery);
        QCOMPARE(request.header("Content-Type").value_or("<absent>"), QByteArray("application/json"));
        QVERIFY(!request.header("Authorization"));
        QCOMPARE(request.body, body);
        QCOMPARE(capture.err(), QStringList());
    }

    // The messages are given decoded; lineBodyIsFormEncoded looks at the encoding itself. Every
    // message begins with a line break.
    void lineRequest_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("customTexts");
        QTest::addColumn<QString>("message");

        QTest::newRow("success") << QStringLiteral("success") << false
                                 << QStringLiteral(
                                        "\n✅ [Tikkaro] バックアップ 完了\nステータス: SUCCESS\n実行時間: 2.0秒\n"
                                        "コマンド: echo hi\n結果: hello\n");
        // The custom texts get labels of their own here, in place of the asterisks used for Slack
        // and Discord, and again stand between the command and the result.
        QTest::newRow("failed with custom texts")
            << QStringLiteral("failed") << true
            << QStringLiteral(
                   "\n❌ [Tikkaro] バックアップ 完了\nステータス: FAILED\n実行時間: 12.3秒\nコマンド: echo hi\n"
                   "タイトル: 夜間\n本文: 詳細\n結果: boom");
        // Only the standard output is quoted. The warn on standard error does not appear, since a
        // LINE message has no separate error section.
        QTest::newRow("timeout") << QStringLiteral("timeout") << false
                                 << QStringLiteral(
                                        "\n⏳ [Tikkaro] バックアップ 完了\nステータス: TIMEOUT\n実行時間: 5.0秒\n"
                                        "コマンド: echo hi\n結果: partial");
        // The plus signs bind tighter than the stream operator, so the three parts form one
        // column: the head of the message, the first 200 of the 700 characters, and the mark for
        // the cut.
        QTest::newRow("long stderr") << QStringLiteral("long stderr") << false
                                     << QStringLiteral(
                                            "\n❌ [Tikkaro] バックアップ 完了\nステータス: FAILED\n実行時間: 1.0秒\n"
                                            "コマンド: echo hi\n結果: ") +
                                            QStringLiteral("e").repeated(200) + QStringLiteral(" ...");
    }

    void lineRequest()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, customTexts);
        QFETCH(QString, message);
        DiagnosticsCapture capture;
        NotificationService service(nullptr, options());
        const Task task = customTexts ? makeTask(NotifyMethod::line, QStringLiteral("夜間"), QStringLiteral("詳細"))
                                      : makeTask(NotifyMethod::line);
        send(service, makeLog(scenario), task);

        const RecordingHttpServer::Request request = onlyRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        // This path is added by the service; the options give only the base address.
        QCOMPARE(request.path, QStringLiteral("/api/notify"));
        // The token travels in the header, so the form body needs no field besides the message.
        QCOMPARE(request.header("Authorization").value_or("<absent>"), QByteArray("Bearer " + kLineToken.toUtf8()));
        QCOMPARE(request.header("Content-Type").value_or("<absent>"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(formValue(request.body, "message"), message);
        QCOMPARE(capture.err(), QStringList());
    }

    // The 500- and 200-unit cuts count UTF-16 units but never leave half of a surrogate pair,
    // which would show as U+FFFD: the cut falls one unit earlier instead.
    void cutsKeepSurrogatePairsWhole_data()
    {
        // The text that goes into standard error, then what is left of it in the toast and Slack,
        // then what is left of it in LINE.
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("excerpt500");
        QTest::addColumn<QString>("excerpt200");

        const QString emoji = QStringLiteral("😀");
        const QString cut = QStringLiteral(" ... (省略)");
        const QString lineCut = QStringLiteral(" ...");
        // The e takes one unit and each emoji two, so the text is 701 units long and unit 500 is
        // the first half of an emoji. The cut therefore falls at 1 + 2 * 249 = 499 units, and for
        // LINE at 1 + 2 * 99 = 199.
        QTest::newRow("a pair across both cuts")
            << QStringLiteral("e") + emoji.repeated(350) << QStringLiteral("e") + emoji.repeated(249) + cut
            << QStringLiteral("e") + emoji.repeated(99) + lineCut;
        // 250 emoji are exactly 500 units and 100 are exactly 200, so here nothing is given up: a
        // cut that always stepped back one unit would fail this row.
        QTest::newRow("pairs ending at both cuts")
            << emoji.repeated(350) << emoji.repeated(250) + cut << emoji.repeated(100) + lineCut;
        // One unit over the limit is already cut. The mark is added after the 500 units and does
        // not count towards them.
        QTest::newRow("single units at both cuts")
            << QStringLiteral("日").repeated(501) << QStringLiteral("日").repeated(500) + cut
            << QStringLiteral("日").repeated(200) + lineCut;
    }

    void cutsKeepSurrogatePairsWhole()
    {
        QFETCH(QString, output);
        QFETCH(QString, excerpt500);
        QFETCH(QString, excerpt200);
        const auto toasts = std::make_shared<RecordingDesktop>(server_.get());
        // Test mode has to be off, or no toast would be recorded.
        NotificationService service(toasts, options(false));
        // The failed scenario has no standard output, so the replaced standard error becomes the
        // result as well as the attachment, and one log serves to check both places.
        ExecutionLog::Fields fields = makeLog(QStringLiteral("failed")).fields();
        fields.stderrText = output;
        const ExecutionLog log(fields);

        // This method reaches the desktop and Slack in a single send, which covers both users of
        // the 500-unit cut.
        send(service, log, makeTask(NotifyMethod::both));
        QCOMPARE(toasts->toasts.size(), 1);
        QCOMPARE(toasts->toasts[0].body, QStringLiteral("終了コード: 2\n[実行結果]\n") + excerpt500);
        // Parsed instead of compared as bytes, because only two of the texts matter here.
        const Json slack = json::parse(onlyRequest().body);
        QVERIFY(
            json::toQString(slack["text"]).endsWith(QStringLiteral("\n```\n") + excerpt500 + QStringLiteral("\n```")));
        QCOMPARE(json::toQString(slack["attachments"][0]["text"]),
                 QStringLiteral("*エラーログ:*\n```") + excerpt500 + QStringLiteral("```"));

        // onlyRequest() accepts exactly one request, and the one to Slack would still be there
        // when the LINE message is read.
        server_->clearRequests();
        send(service, log, makeTask(NotifyMethod::line));
        const QString message = formValue(onlyRequest().body, "message");
        QVERIFY2(message.endsWith(QStringLiteral("\n結果: ") + excerpt200), qPrintable(message));
    }

    void lineBodyIsFormEncoded()
    {
        NotificationService service(nullptr, options());
        Task::Fields f = makeTask(NotifyMethod::line).fields();
        // A space, an ampersand, an equals sign and a plus sign each have a meaning in a form
        // body, and an unencoded one would change or split the message.
        f.name = QStringLiteral("a b&c=d+e");
        send(service, makeLog(QStringLiteral("unfinished")), Task(std::move(f)));

        const QByteArray body = onlyRequest().body;
        // The line break becomes %0A, the cross mark its three UTF-8 bytes, and the brackets %5B
        // and %5D. Spaces become plus signs, and so the plus sign of the name has to become %2B.
        QVERIFY2(body.startsWith("message=%0A%E2%9D%8C+%5BTikkaro%5D+a+b%26c%3Dd%2Be+"), body.constData());
        // Skips the eight characters of "message=", whose equals sign is not allowed in the rest.
        // What follows may hold letters, digits, the marks - . _ ~, the percent sign and the plus
        // sign for a space.
        for (const char c : body.mid(8)) {
            QVERIFY2(QByteArrayView("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%+-._~").contains(c),
                     body.constData());
        }
    }

    void lineBaseAddressFromEnvironment()
    {
        // Set before the service is created without options, which then takes them from the
        // environment. The trailing slash is deliberate: the path expected below has a single
        // slash between the base and the rest.
        qputenv("TIKKARO_LINE_NOTIFY_URL", server_->url(QStringLiteral("/base/")).toUtf8());
        NotificationService service;
        send(service, makeLog(QStringLiteral("success")), makeTask(NotifyMethod::line));
        QCOMPARE(onlyRequest().path, QStringLiteral("/base/api/notify"));

        // With the variable gone, the public LINE Notify address is the default. Removing it also
        // keeps later tests from sending to a server that no longer exists.
        qunsetenv("TIKKARO_LINE_NOTIFY_URL");
        QCOMPARE(NotificationService::optionsFromEnvironment().lineNotifyBaseUrl,
                 QStringLiteral("https://notify-api.line.me"));
    }

    void testModeComesFromTheEnvironment()
    {
        // Expects that the test program was started with test mode on, and has to come before the
        // variable is changed.
        QCOMPARE(NotificationService::optionsFromEnvironment().testMode, true);
        qputenv("TIKKARO_TEST_MODE", "0");
        QCOMPARE(NotificationService::optionsFromEnvironment().testMode, false);
        // A variable that is not set counts as off, just like 0.
        qunsetenv("TIKKARO_TEST_MODE");
        QCOMPARE(NotificationService::optionsFromEnvironment().testMode, false);
        QCOMPARE(NotificationService::optionsFromEnvironment().requestTimeLimit, 30000ms);
        // Puts test mode back on, because testModeShowsNoToastButStillSends takes its options from
        // the environment.
        qputenv("TIKKARO_TEST_MODE", "1");
    }

    // The method is the name of the enum value, the flag tells whether a toast is expected, and
    // the list gives the paths of all expected requests.
    void channelSelection_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<QStringList>("paths");

        const QStringList none;
        QTest::newRow("system") << QStringLiteral("system") << true << none;
        QTest::newRow("slack") << QStringLiteral("slack") << false << QStringList{kSlackPath};
        QTest::newRow("discord") << QStringLiteral("discord") << false << QStringList{kDiscordPath};
        QTest::newRow("line") << QStringLiteral("line") << false << QStringList{QStringLiteral("/api/notify")};
        QTest::newRow("webhook") << QStringLiteral("webhook") << false << QStringList{kWebhookPath};
        // The name without a suffix means the desktop and Slack; the three after it name their
        // HTTP channel.
        QTest::newRow("both") << QStringLiteral("both") << true << QStringList{kSlackPath};
        QTest::newRow("bothDiscord") << QStringLiteral("bothDiscord") << true << QStringList{kDiscordPath};
        QTest::newRow("bothLine") << QStringLiteral("bothLine") << true << QStringList{QStringLiteral("/api/notify")};
        QTest::newRow("bothWebhook") << QStringLiteral("bothWebhook") << true << QStringList{kWebhookPath};
        QTest::newRow("none") << QStringLiteral("none") << false << none;
    }

    void channelSelection()
    {
        QFETCH(QString, method);
        QFETCH(bool, desktop);
        QFETCH(QStringList, paths);
        DiagnosticsCapture capture;
        const auto toasts = std::make_shared<RecordingDesktop>(server_.get());
        NotificationService service(toasts, options(false));
        // The name is looked up and the result used at once, so each row has to hold an existing
        // name of NotifyMethod.
        send(service, makeLog(QStringLiteral("success")), makeTask(*enumFromName<NotifyMethod>(method)));

        QStringList sent;
        for (const RecordingHttpServer::Request& request : server_->requests()) {
            sent << request.path;
        }
        // Compares the whole list, so a request too many fails the row just like a missing one.
        QCOMPARE(sent, paths);
        QCOMPARE(toasts->toasts.size(), desktop ? 1 : 0);
        // Rows without a toast have an empty list, on which constFirst() must not be called.
        if (desktop) {
            // The desktop comes first.
            QCOMPARE(toasts->toasts.constFirst().requestsBefore, 0);
        }
        QCOMPARE(capture.out(), QStringList());
        QCOMPARE(capture.err(), QStringList());
    }

    void desktopNotificationAndTap()
    {
        const auto toasts = std::make_shared<RecordingDesktop>(server_.get());
        NotificationService service(toasts, options(false));
        QStringList tapped;
        // The callback is registered before the send; the click further down has to reach this
        // one.
        service.initNotification([&tapped](const QString& taskId) { tapped << taskId; });
        // The list has to hold exactly this one entry. The outer parentheses keep the commas
        // within the braces from being taken as further macro arguments.
        QCOMPARE(toasts->setUps, (QList<QPair<QString, bool>>{{QStringLiteral("tikkaro"), true}}));

        send(service, makeLog(QStringLiteral("long stderr")), makeTask(NotifyMethod::both));
        QCOMPARE(toasts->toasts.size(), 1);
        const RecordingDesktop::Toast& toast = toasts->toasts.constFirst();
        // The toast is identified by the log, so two runs of one task have different ids, while a
        // tap reports the task.
        QCOMPARE(toast.id, QStringLiteral("log-1"));
        QCOMPARE(toast.title, QStringLiteral("❌ バックアップ 失敗"));
        QCOMPARE(toast.body,
                 QStringLiteral("終了コード: 1\n[実行結果]\n") + QStringLiteral("e").repeated(500) +
                     QStringLiteral(" ... (省略)"));
        // Showing the toast must not count as a tap; only the call of onClick below may reach the
        // callback.
        QVERIFY(tapped.isEmpty());
        toast.onClick();
        QCOMPARE(tapped, QStringList{QStringLiteral("task-1")});

        // The same long error output in the Slack attachment.
        const Json body = json::parse(onlyRequest().body);
        QCOMPARE(json::toQString(body["attachments"][0]["text"]),
                 QStringLiteral("*エラーログ:*\n```") + QStringLiteral("e").repeated(500) +
                     QStringLiteral(" ... (省略)```"));
    }

    void testModeShowsNoToastButStillSends()
    {
        const auto toasts = std::make_shared<RecordingDesktop>(server_.get());
        NotificationService service(toasts); // test mode from the environment the tests run in
        // In test mode even the set-up of the desktop is left out, which the empty setUps list
        // below confirms.
        service.initNotification([](const QString&) {});
        send(service, makeLog(QStringLiteral("success")), makeTask(NotifyMethod::bothWebhook));
        waitForTask(service.sendSystemNotification(QStringLiteral("push failed")));

        QVERIFY(toasts->setUps.isEmpty());
        QVERIFY(toasts->toasts.isEmpty());
        QCOMPARE(server_->requests().size(), 1);
    }

    void headlessSkipsTheDesktop()
    {
        DiagnosticsCapture capture;
        // Test mode is off here, so the missing desktop is the only reason why no toast is shown.
        NotificationService service(nullptr, options(false));
        service.initNotification([](const QString&) {});
        send(service, makeLog(QStringLiteral("success")), makeTask(NotifyMethod::bothWebhook));
        waitForTask(service.sendSystemNotification(QStringLiteral("push failed")));

        QCOMPARE(server_->requests().size(), 1);
        // Having no desktop is a normal way to run and writes nothing, in contrast to a desktop
        // that fails, which is reported.
        QCOMPARE(capture.out(), QStringList());
        QCOMPARE(capture.err(), QStringList());
    }

    // A toast that cannot be shown (no notification service and no tray yet, as at a start at
    // login) costs only the toast: it is reported and the HTTP channel still sends.
    void desktopErrorStillSendsTheHttpChannel_data()
    {
        // One row for each method that combines the desktop with an HTTP channel.
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("both") << QStringLiteral("both") << kSlackPath;
        QTest::newRow("bothDiscord") << QStringLiteral("bothDiscord") << kDiscordPath;
        QTest::newRow("bothLine") << QStringLiteral("bothLine") << QStringLiteral("/api/notify");
        QTest::newRow("bothWebhook") << QStringLiteral("bothWebhook") << kWebhookPath;
    }

    void desktopErrorStillSendsTheHttpChannel()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        DiagnosticsCapture capture;
        const auto toasts = std::make_shared<RecordingDesktop>(server_.get());
        toasts->failure = QStringLiteral("通知サービスが応答しません");
        NotificationService service(toasts, options(false));

        // Keeps the text of an exception that gets out of the send, so that the comparison below
        // can show it instead of the test ending at the throw.
        std::optional<QString> error;
        try {
            waitForTask(service.sendNotification(
                makeLog(QStringLiteral("success")), makeTask(*enumFromName<NotifyMethod>(method)), {}));
        } catch (const std::exception& failure) {
            error = errorText(failure);
        }

        QCOMPARE(error, std::nullopt);
        // The request was sent although the toast, which comes first, had failed.
        QCOMPARE(onlyRequest().path, path);
        // Exactly one line, the failed toast; the HTTP channel adds none of its own.
        QCOMPARE(
            capture.err(),
            QStringList{QStringLiteral("デスクトップ通知の表示に失敗しました: Exception: 通知サービスが応答しません")});
    }

    void systemNotification()
    {
        const auto toasts = std::make_shared<RecordingDesktop>(server_.get());
        NotificationService service(toasts, options(false));
        waitForTask(service.sendSystemNotification(QStringLiteral("リモートへのプッシュに失敗しました")));

        QCOMPARE(toasts->toasts.size(), 1);
        const RecordingDesktop::Toast& toast = toasts->toasts.constFirst();
        // There is no log to take an id from, so only its presence can be checked.
        QVERIFY(!toast.id.isEmpty());
        QCOMPARE(toast.title, QStringLiteral("Git同期エラー"));
        QCOMPARE(toast.body, QStringLiteral("リモートへのプッシュに失敗しました"));
        // This message belongs to no task, so a tap has nothing to open.
        QVERIFY(!toast.onClick);
    }

    void bothLineWithoutTokenShowsTheDesktopAndWarns()
    {
        DiagnosticsCapture capture;
        const auto toasts = std::make_shared<RecordingDesktop>(server_.get());
        NotificationService service(toasts, options(false));
        // The task's token is present but empty, and so is the global one set below: both places
        // have to be found unusable before the warning is due.
        const Task task =
            withTargets(makeTask(NotifyMethod::bothLine), std::nullopt, std::nullopt, QString(), std::nullopt);
        NotificationSender::GlobalTargets globals;
        globals.lineNotifyToken = QString();
        send(service, makeLog(QStringLiteral("success")), task, globals);

        // The missing token costs only the LINE message; the toast is still shown.
        QCOMPARE(toasts->toasts.size(), 1);
        QCOMPARE(server_->requests().size(), 0);
        QCOMPARE(capture.err(),
                 QStringList{
                     QStringLiteral("警告: LINE Notify通知が要求されましたが、有効なトークンが設定されていません。")});
    }

    void missingTargetWarns_data()
    {
        QTest::addColumn<QString>("method");
        // Chooses between targets that hold an empty text and targets that are absent altogether;
        // both have to give the same warning.
        QTest::addColumn<bool>("emptyTexts");
        QTest::addColumn<QString>("warning");

        const QString slack =
            QStringLiteral("警告: Slack通知が要求されましたが、有効なWebhook URLが設定されていません。");
        const QString discord =
            QStringLiteral("警告: Discord通知が要求されましたが、有効なWebhook URLが設定されていません。");
        const QString line =
            QStringLiteral("警告: LINE Notify通知が要求されましたが、有効なトークンが設定されていません。");
        const QString webhook =
            QStringLiteral("警告: 汎用Webhook通知が要求されましたが、有効なWebhook URLが設定されていません。");
        QTest::newRow("slack absent") << QStringLiteral("slack") << false << slack;
        // The methods that include the desktop can be used here because the service is created
        // without one, which leaves only the warning of the HTTP channel.
        QTest::newRow("slack empty") << QStringLiteral("both") << true << slack;
        QTest::newRow("discord absent") << QStringLiteral("discord") << false << discord;
        QTest::newRow("discord empty") << QStringLiteral("bothDiscord") << true << discord;
        QTest::newRow("line absent") << QStringLiteral("line") << false << line;
        QTest::newRow("line empty") << QStringLiteral("line") << true << line;
        QTest::newRow("webhook absent") << QStringLiteral("webhook") << false << webhook;
        QTest::newRow("webhook empty") << QStringLiteral("bothWebhook") << true << webhook;
    }

    void missingTargetWarns()
    {
        QFETCH(QString, method);
        QFETCH(bool, emptyTexts);
        QFETCH(QString, warning);
        DiagnosticsCapture capture;
        NotificationService service(nullptr, options());
        const std::optional<QString> value = emptyTexts ? std::optional<QString>(QString()) : std::nullopt;
        // Every channel gets the same unusable value, so a target borrowed from another channel
        // would not help either.
        const Task task = withTargets(makeTask(*enumFromName<NotifyMethod>(method)), value, value, value, value);
        // Fills the four members in the order of their declaration, which makes no difference as
        // all the values are equal.
        NotificationSender::GlobalTargets globals{value, value, value, value};
        send(service, makeLog(QStringLiteral("success")), task, globals);

        QCOMPARE(server_->requests().size(), 0);
        QCOMPARE(capture.err(), QStringList{warning});
        QCOMPARE(capture.out(), QStringList());
    }

    // Pairs the task's own target with a global one that is always set: the own target wins unless
    // it is absent or empty.
    void targetSelection_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<std::optional<QString>>("own");
        QTest::addColumn<QString>("expected"); // path, or the token for LINE

        const std::optional<QString> absent;
        // Holds a value, namely an empty text, and so differs from the absent one above.
        const std::optional<QString> empty{QString()};
        QTest::newRow("slack: empty own, global")
            << QStringLiteral("slack") << empty << QStringLiteral("/global/slack");
        QTest::newRow("slack: no own, global") << QStringLiteral("slack") << absent << QStringLiteral("/global/slack");
        QTest::newRow("slack: own wins") << QStringLiteral("slack") << std::optional<QString>(QStringLiteral("/own"))
                                         << QStringLiteral("/own");
        QTest::newRow("discord: empty own, global")
            << QStringLiteral("discord") << empty << QStringLiteral("/global/discord");
        QTest::newRow("discord: own wins")
            << QStringLiteral("discord") << std::optional<QString>(QStringLiteral("/own")) << QStringLiteral("/own");
        QTest::newRow("webhook: empty own, global")
            << QStringLiteral("webhook") << empty << QStringLiteral("/global/webhook");
        QTest::newRow("webhook: own wins")
            << QStringLiteral("webhook") << std::optional<QString>(QStringLiteral("/own")) << QStringLiteral("/own");
        QTest::newRow("line: empty own, global") << QStringLiteral("line") << empty << QStringLiteral("global-token");
        QTest::newRow("line: own wins") << QStringLiteral("line") << std::optional<QString>(QStringLiteral("own-token"))
                                        << QStringLiteral("own-token");
    }

    void targetSelection()
    {
        QFETCH(QString, method);
        QFETCH(std::optional<QString>, own);
        QFETCH(QString, expected);
        NotificationService service(nullptr, options());

        const bool isLine = method == QLatin1String("line");
        std::optional<QString> ownTarget = own;
        // Only a path that is there gets the server's address put in front. Done to an empty one,
        // it would give a target that is no longer empty and would win over the global one. The
        // LINE value is a token and stays as it is.
        if (own && !own->isEmpty() && !isLine) {
            ownTarget = server_->url(*own);
        }
        const Task task =
            withTargets(makeTask(*enumFromName<NotifyMethod>(method)), ownTarget, ownTarget, ownTarget, ownTarget);
        // Each channel has a global target of its own, so a mix-up between channels shows in the
        // recorded path.
        NotificationSender::GlobalTargets globals;
        globals.slackWebhookUrl = server_->url(QStringLiteral("/global/slack"));
        globals.discordWebhookUrl = server_->url(QStringLiteral("/global/discord"));
        globals.lineNotifyToken = QStringLiteral("global-token");
        globals.customWebhookUrl = server_->url(QStringLiteral("/global/webhook"));
        send(service, makeLog(QStringLiteral("success")), task, globals);

        const RecordingHttpServer::Request request = onlyRequest();
        // The path is the same for every LINE request, so only the header tells which of the two
        // tokens was used.
        if (isLine) {
            QCOMPARE(request.header("Authorization").value_or("<absent>"), QByteArray("Bearer " + expected.toUtf8()));
        } else {
            QCOMPARE(request.path, expected);
        }
    }

    // Which answers count as delivered differs by channel: for Slack and LINE the rows accept 200,
    // for Discord 200 and 204, and for the webhook codes from 200 up to 299.
    void statusCodes_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line"); // empty: success, nothing written

        const QString slack = QStringLiteral("Slack通知の送信に失敗しました (ステータスコード: %1): answer");
        const QString discord = QStringLiteral("Discord通知の送信に失敗しました (ステータスコード: %1): answer");
        const QString line = QStringLiteral("LINE Notify通知の送信に失敗しました (ステータスコード: %1): answer");
        const QString webhook = QStringLiteral("汎用Webhook通知の送信に失敗しました (ステータスコード: %1): answer");
        const QString notify = QStringLiteral("/api/notify");

        QTest::newRow("slack 200") << QStringLiteral("slack") << kSlackPath << 200 << QString();
        // A 201 is an error for Slack and Discord but a success for the webhook, so the check
        // cannot be shared by all the channels.
        QTest::newRow("slack 201") << QStringLiteral("slack") << kSlackPath << 201 << slack.arg(201);
        QTest::newRow("slack 500") << QStringLiteral("slack") << kSlackPath << 500 << slack.arg(500);
        QTest::newRow("discord 200") << QStringLiteral("discord") << kDiscordPath << 200 << QString();
        QTest::newRow("discord 204") << QStringLiteral("discord") << kDiscordPath << 204 << QString();
        QTest::newRow("discord 201") << QStringLiteral("discord") << kDiscordPath << 201 << discord.arg(201);
        QTest::newRow("discord 404") << QStringLiteral("discord") << kDiscordPath << 404 << discord.arg(404);
        QTest::newRow("line 200") << QStringLiteral("line") << notify << 200 << QString();
        QTest::newRow("line 401") << QStringLiteral("line") << notify << 401 << line.arg(401);
        QTest::newRow("webhook 200") << QStringLiteral("webhook") << kWebhookPath << 200 << QString();
        QTest::newRow("webhook 201") << QStringLiteral("webhook") << kWebhookPath << 201 << QString();
        QTest::newRow("webhook 299") << QStringLiteral("webhook") << kWebhookPath << 299 << QString();
        QTest::newRow("webhook 302") << QStringLiteral("webhook") << kWebhookPath << 302 << webhook.arg(302);
        QTest::newRow("webhook 400") << QStringLiteral("webhook") << kWebhookPath << 400 << webhook.arg(400);
        QTest::newRow("webhook 503") << QStringLiteral("webhook") << kWebhookPath << 503 << webhook.arg(503);
    }

    void statusCodes()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, line);
        RecordingHttpServer::Reply reply;
        reply.status = status;
        // Also sent with the accepted codes, where it must not be written anywhere; with the
        // others it ends the error line.
        reply.body = "answer";
        // A redirect is reported, not followed.
        reply.extraHeaders = {{"Location", server_->url(QStringLiteral("/elsewhere")).toUtf8()}};
        // Only the path of the tested channel gets this answer.
        server_->setReply(path, reply);
        DiagnosticsCapture capture;
        NotificationService service(nullptr, options());
        send(service, makeLog(QStringLiteral("failed")), makeTask(*enumFromName<NotifyMethod>(method)));

        // In the 302 row a followed redirect would have added a second request.
        QCOMPARE(server_->requests().size(), 1);
        QCOMPARE(capture.err(), line.isEmpty() ? QStringList() : QStringList{line});
    }

    void unreachablePeer_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("line");

        // Qt Test calls this function once for all the rows, so they share the port number.
        const quint16 port = closedPort();
        QVERIFY(port != 0);
        const QString refused = QStringLiteral("http://127.0.0.1:%1/hook").arg(port);
        // The rows give only the beginning of the line, as the text after it describes the network
        // error and is not fixed here.
        const QString unreachable = QStringLiteral("Exception: 通知先との通信に失敗しました: ");
        const QString badAddress =
            QStringLiteral("Exception: 通知先のURLが不正です (http:// または https:// で始まるURLが必要です)。");

        QTest::newRow("slack refused") << QStringLiteral("slack") << refused
                                       << QStringLiteral("Slack通知リクエスト送信エラー: ") + unreachable;
        QTest::newRow("discord refused") << QStringLiteral("discord") << refused
                                         << QStringLiteral("Discord通知リクエスト送信エラー: ") + unreachable;
        // The LINE target is a base address, so it has no path of its own.
        QTest::newRow("line refused") << QStringLiteral("line") << QStringLiteral("http://127.0.0.1:%1").arg(port)
                                      << QStringLiteral("LINE Notify通知リクエスト送信エラー: ") + unreachable;
        QTest::newRow("webhook refused") << QStringLiteral("webhook") << refused
                                         << QStringLiteral("汎用Webhook通知リクエスト送信エラー: ") + unreachable;
        QTest::newRow("webhook not an address") << QStringLiteral("webhook") << QStringLiteral("not an address")
                                                << QStringLiteral("汎用Webhook通知リクエスト送信エラー: ") + badAddress;
        // A well-formed address is not enough: its scheme has to be http or https, otherwise
        // nothing is sent and the address is reported.
        QTest::newRow("slack file scheme") << QStringLiteral("slack") << QStringLiteral("file:///etc/hostname")
                                           << QStringLiteral("Slack通知リクエスト送信エラー: ") + badAddress;
        QTest::newRow("line bad base") << QStringLiteral("line") << QStringLiteral("ftp://127.0.0.1")
                                       << QStringLiteral("LINE Notify通知リクエスト送信エラー: ") + badAddress;
    }

    void unreachablePeer()
    {
        QFETCH(QString, method);
        QFETCH(QString, target);
        QFETCH(QString, line);
        DiagnosticsCapture capture;
        NotificationService::Options o = options();
        // The target takes the place of the LINE base address as well as of the task's three
        // addresses, so one column serves all the channels.
        o.lineNotifyBaseUrl = target;
        NotificationService service(nullptr, o);
        // The token stays a usable one. Without it the LINE rows would end in the warning about a
        // missing token and never try the address.
        const Task task =
            withTargets(makeTask(*enumFromName<NotifyMethod>(method)), target, target, kLineToken, target);
        send(service, makeLog(QStringLiteral("failed")), task);

        const QStringList err = capture.err();
        // The failure has to be reported as one line; send() returning normally shows that it does
        // not get out as an exception.
        QCOMPARE(err.size(), 1);
        QVERIFY2(err.constFirst().startsWith(line), qPrintable(err.constFirst()));
        QCOMPARE(capture.out(), QStringList());
    }

    void silentPeerEndsAtTheTimeLimit_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        // The name of the channel as it stands at the start of its error line.
        QTest::addColumn<QString>("prefix");

        QTest::newRow("slack") << QStringLiteral("slack") << kSlackPath << QStringLiteral("Slack");
        QTest::newRow("discord") << QStringLiteral("discord") << kDiscordPath << QStringLiteral("Discord");
        QTest::newRow("line") << QStringLiteral("line") << QStringLiteral("/api/notify")
                              << QStringLiteral("LINE Notify");
        QTest::newRow("webhook") << QStringLiteral("webhook") << kWebhookPath << QStringLiteral("汎用Webhook");
    }

    void silentPeerEndsAtTheTimeLimit()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, prefix);
        RecordingHttpServer::Reply silence;
        // The server takes the request but leaves it open, so only the service's own limit can end
        // the wait.
        silence.neverAnswer = true;
        server_->setReply(path, silence);
        DiagnosticsCapture capture;
        // Shortened from 30 s to keep the test quick. The 300 ms appear in the expected line as
        // 0.3 seconds, so the two have to be changed together.
        NotificationService service(nullptr, options(true, 300ms));
        send(service, makeLog(QStringLiteral("success")), makeTask(*enumFromName<NotifyMethod>(method)));

        // The request did arrive, so it was the answer that was missing, and it was not sent again
        // after the limit.
        QCOMPARE(server_->requests().size(), 1);
        QCOMPARE(
            capture.err(),
            QStringList{prefix + QStringLiteral("通知リクエスト送信エラー: Exception: "
                                                "通知先が0.3秒間応答しなかったため、リクエストを打ち切りました。")});
    }

    void secretsStayOutOfErrorLines()
    {
        DiagnosticsCapture capture;
        // The short limit is for the two silent peers further down.
        NotificationService service(nullptr, options(true, 300ms));
        const Task line = makeTask(NotifyMethod::line);
        const Task webhook = makeTask(NotifyMethod::webhook);
        // Kept as text, to be put into the answer of the peer the way it was sent.
        const QString webhookUrl = *webhook.customWebhookUrl();
        const ExecutionLog log = makeLog(QStringLiteral("failed"));

        // Peers that echo what they got.
        RecordingHttpServer::Reply echo;
        echo.status = 401;
        echo.body = "invalid token " + kLineToken.toUtf8();
        server_->setReply(QStringLiteral("/api/notify"), echo);
        echo.status = 500;
        // Names the target twice, as the whole address and as path and query only; each of them
        // has to come out as three asterisks.
        echo.body =
            "no hook at " + webhookUrl.toUtf8() + " (" + kWebhookPath.toUtf8() + "?" + kWebhookQuery.toUtf8() + ")";
        server_->setReply(kWebhookPath, echo);
        send(service, log, line);
        send(service, log, webhook);
        // The rest of the answer is kept, so the lines still help to find the cause.
        QCOMPARE(
            capture.err(),
            (QStringList{
                QStringLiteral("LINE Notify通知の送信に失敗しました (ステータスコード: 401): invalid token ***"),
                QStringLiteral("汎用Webhook通知の送信に失敗しました (ステータスコード: 500): no hook at *** (***)")}));

        // Failures without an answer: silence, and a peer that is gone.
        RecordingHttpServer::Reply silence;
        silence.neverAnswer = true;
        server_->setReply(QStringLiteral("/api/notify"), silence);
        server_->setReply(kWebhookPath, silence);
        send(service, log, line);
        send(service, log, webhook);
        // Closes the port for good. The tasks and the service hold their addresses as text, so
        // sending still works and now meets a refused connection.
        server_.reset();
        send(service, log, line);
        send(service, log, webhook);

        const QStringList lines = capture.err();
        // Two lines each from the echoing, the silent and the vanished peers. Without this count
        // the loop below would also pass if nothing had been reported.
        QCOMPARE(lines.size(), 6);
        for (const QString& text : lines) {
            QVERIFY2(!text.contains(QStringLiteral("s3cr3t")), qPrintable(text));
        }
    }
};

// A core application is enough, as sockets and timers need an event loop but no display. The moc
// output is included after it because the class with Q_OBJECT is defined in a source file and not
// in a header.
QTEST_GUILESS_MAIN(TestNotificationService)
#include "test_notification_service.moc"
