// Asking an AI provider for a command: the request each provider gets, the answers in the shapes
// the providers really send, the limits (time, size, plain http), cancellation, and the cleaning
// of the text that comes back.

#include "models/json.h"
#include "models/settings.h"
#include "services/ai/ai_provider.h"
#include "services/ai/ai_service.h"
#include "utils/app_exception.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <optional>

#include "support/recording_http_server.h"
#include "support/scripted_http_server.h"
#include "support/wait_for_task.h"

using namespace std::chrono_literals;

// Lets QVariant carry an AiProvider, which the test tables need for their provider columns. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(AiProvider)

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

namespace {

// Distinctive enough that finding it in an error text means the key leaked into it. The 401 rows
// put it into the provider's message and expect *** in its place.
const QString kKey = QStringLiteral("sk-test-S3CR3T-key-0042");
// Japanese on purpose: the exact body comparison then also covers how text beyond ASCII is
// encoded.
const QString kRequest = QStringLiteral("ファイル一覧を表示する");

// Written out here rather than taken from the service, so a change of the prompt's wording fails
// promptNamesTheInterpreter() until this copy is changed too. It holds a line feed but no quotes
// or backslashes, as quoted() requires.
const QString kFixedInstruction =
    QStringLiteral("あなたは優秀なシェルスクリプト/コマンドの生成アシスタントです。以下の指示に従って、実行可能な1行の"
                   "シェルコマンドまたは簡潔なスクリプトを1つ作成してください。\n※注意: 解説や挨拶、マークダウンのコー"
                   "ドブロック(```)は一切含めず、コマンド文字列のみをプレーンテキストで出力してください。");

// The path is used both to place a reply on the server and to check where the request went. There
// is no default case, so a compiler can warn when a provider is added; Gemini leaves the switch
// and takes the last return.
QString pathOf(AiProvider provider)
{
    switch (provider) {
    case AiProvider::claude:
        return QStringLiteral("/v1/messages");
    case AiProvider::openai:
        return QStringLiteral("/v1/responses");
    case AiProvider::gemini:
        break;
    }
    return QStringLiteral("/v1beta/interactions");
}

// These names also appear inside the expected bodies of exactRequest_data(), so the two places
// have to change together.
QString modelOf(AiProvider provider)
{
    switch (provider) {
    case AiProvider::claude:
        return QStringLiteral("claude-sonnet-4-6");
    case AiProvider::openai:
        return QStringLiteral("gpt-5");
    case AiProvider::gemini:
        break;
    }
    return QStringLiteral("gemini-3.5-flash");
}

// All providers get the same base address. Their paths then tell them apart, and a request built
// for the wrong provider misses the reply set for the right one.
AiService::Options optionsFor(const QString& base)
{
    AiService::Options options;
    options.geminiBaseUrl = base;
    options.openaiBaseUrl = base;
    options.claudeBaseUrl = base;
    return options;
}

// A command or an error. The optional keeps "no command" apart from an empty one, which an error
// text alone could not do.
struct Outcome
{
    std::optional<QString> command;
    QString error; // the message of the failure, when there was one
};

// Takes over the task and turns an AppException into its message, so tests can compare failures as
// text. An exception of another type is not caught here and still breaks the test.
Outcome outcomeOf(QCoro::Task<QString> task)
{
    Outcome outcome;
    try {
        outcome.command = waitForTask(std::move(task));
    } catch (const AppException& failure) {
        outcome.error = failure.message();
    }
    return outcome;
}

// The service must outlive the request, since destroying it cancels the request, as cancelled()
// shows. The return value is complete before the local service goes away, so waiting inside the
// return statement is enough.
Outcome generate(const AiService::Options& options,
                 AiProvider provider,
                 const QString& key = kKey,
                 AiService::CommandShell shell = AiService::CommandShell::local)
{
    AiService service(options);
    return outcomeOf(service.generateCommand(key, modelOf(provider), kRequest, provider, shell));
}

// The prompt as a JSON text: it holds line feeds and no quotes or backslashes.
QByteArray quoted(const QString& text)
{
    // Line feeds are the one thing escaped below; a quote or backslash would give wrong JSON and a
    // puzzling mismatch. The check drops out where Qt's asserts are turned off.
    Q_ASSERT(!text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\\')));
    QString escaped = text;
    // Turns a real line feed into the two characters backslash and n, as JSON wants it: a, line
    // feed, b becomes "a\nb" within one line.
    escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return '"' + escaped.toUtf8() + '"';
}

} // namespace

// Most tests here set a reply on a local server, send one request through a real AiService and
// compare the Outcome. Both the bytes sent and the text reported are checked, without any provider
// being contacted.
class TestAiService : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void providerChoice_data();
    void providerChoice();

    void exactRequest_data();
    void exactRequest();

    void geminiAnswers_data();
    void geminiAnswers();
    void openaiAnswers_data();
    void openaiAnswers();
    void claudeAnswers_data();
    void claudeAnswers();

    void answerText_data();
    void answerText();

    void timeLimit_data();
    void timeLimit();
    void oversizedAnswer_data();
    void oversizedAnswer();
    void cancelled_data();
    void cancelled();

    void refusedBeforeSending_data();
    void refusedBeforeSending();

    void cleaning_data();
    void cleaning();
    void promptNamesTheInterpreter();
    void addressesFromEnvironment();

private:
    // These two are outside the slots so that Qt Test does not run them as tests. The first
    // declares the columns that the second fetches, and three providers share the pair.
    void answerTable();
    void checkAnswer(AiProvider provider);

    // Made anew in init(). The table functions run before init() does, so they cannot ask it for
    // an address; rows write {url} or {server} instead, and the test fills it in.
    std::unique_ptr<RecordingHttpServer> server_;
};

// Qt Test calls this before every data row, not just once per function. When the check at its end
// fails, the test itself is not run.
void TestAiService::init()
{
    // Ending a request (time limit, size limit, cancel) is ordinary work: it must not leave
    // warnings behind.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".+")));
    // A new peer for every test: no answer set by one test reaches the next.
    server_ = std::make_unique<RecordingHttpServer>();
    QVERIFY(server_->start());
}

// ---------------------------------------------------------------------------------------------
// Which provider, key and model the settings choose

void TestAiService::providerChoice_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<AiProvider>("provider");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("model");

    QTest::newRow("gemini") << "gemini" << AiProvider::gemini << "Gemini"
                            << "g-key"
                            << "g-model";
    QTest::newRow("claude") << "claude" << AiProvider::claude << "Claude"
                            << "c-key"
                            << "c-model";
    QTest::newRow("openai") << "openai" << AiProvider::openai << "OpenAI"
                            << "o-key"
                            << "o-model";
    // Any other text is OpenAI, for the dialog and the request alike.
    QTest::newRow("empty") << "" << AiProvider::openai << "OpenAI"
                           << "o-key"
                           << "o-model";
    // The setting is matched with its case: "gemini" chooses Gemini, while "Gemini" counts as
    // unknown text and ends at OpenAI.
    QTest::newRow("other case") << "Gemini" << AiProvider::openai << "OpenAI"
                                << "o-key"
                                << "o-model";
    QTest::newRow("unknown") << "mistral" << AiProvider::openai << "OpenAI"
                             << "o-key"
                             << "o-model";
}

void TestAiService::providerChoice()
{
    QFETCH(QString, setting);
    QFETCH(AiProvider, provider);
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, model);

    // All three providers are filled in, each value with its own letter, so a mix-up shows in the
    // result: a "c-key" where "g-key" was expected names the wrong source.
    Settings::Fields fields;
    fields.aiProvider = setting;
    fields.geminiApiKey = QStringLiteral("g-key");
    fields.geminiModel = QStringLiteral("g-model");
    fields.claudeApiKey = QStringLiteral("c-key");
    fields.claudeModel = QStringLiteral("c-model");
    fields.openaiApiKey = QStringLiteral("o-key");
    fields.openaiModel = QStringLiteral("o-model");
    const ai_provider::Choice choice = ai_provider::choose(Settings(fields));
    QCOMPARE(choice.provider, provider);
    // The two free functions must agree with choose(), or a caller using them could show one
    // provider and send to another.
    QCOMPARE(ai_provider::fromSetting(setting), provider);
    QCOMPARE(choice.displayName, name);
    QCOMPARE(ai_provider::displayName(provider), name);
    QCOMPARE(choice.apiKey, key);
    QCOMPARE(choice.model, model);

    // The chosen provider's key missing gives no key, never another provider's.
    switch (provider) {
    case AiProvider::gemini:
        fields.geminiApiKey.reset();
        break;
    case AiProvider::claude:
        fields.claudeApiKey.reset();
        break;
    case AiProvider::openai:
        fields.openaiApiKey.reset();
        break;
    }
    // The other two keys are still set, so falling back to one of them would show. A null and an
    // empty QString compare equal here, and generateCommand() refuses an empty key.
    QCOMPARE(ai_provider::choose(Settings(fields)).apiKey, QString());
}

// ---------------------------------------------------------------------------------------------
// The request each provider gets

void TestAiService::exactRequest_data()
{
    QTest::addColumn<AiProvider>("provider");
    QTest::addColumn<HeaderList>("headers");
    // Headers in which the other providers expect their key. Their absence shows that the key is
    // sent in one place alone.
    QTest::addColumn<QList<QByteArray>>("absentHeaders");
    QTest::addColumn<QByteArray>("body");

    const QByteArray key = kKey.toUtf8();
    // The prompt comes from the service itself, so these rows check where it sits in the body and
    // how it is encoded. Its wording is checked in promptNamesTheInterpreter().
    const QByteArray prompt = quoted(AiService::buildPrompt(kRequest, AiService::CommandShell::local));
    // The raw string stops right after "content": so that the quoted prompt can follow, and "}]}
    // closes the message, the list and the body. The bodies are compared as bytes, so the order of
    // the members counts as well.
    QTest::newRow("claude")
        << AiProvider::claude
        << HeaderList{{"x-api-key", key}, {"anthropic-version", "2023-06-01"}, {"content-type", "application/json"}}
        << QList<QByteArray>{"authorization", "x-goog-api-key"}
        << QByteArray(R"({"model":"claude-sonnet-4-6","max_tokens":1024,"messages":[{"role":"user","content":)" +
                      prompt + "}]}");
    QTest::newRow("openai") << AiProvider::openai
                            << HeaderList{{"content-type", "application/json"}, {"authorization", "Bearer " + key}}
                            << QList<QByteArray>{"x-api-key", "x-goog-api-key"}
                            << QByteArray(R"({"model":"gpt-5","input":)" + prompt + "}");
    QTest::newRow("gemini") << AiProvider::gemini
                            << HeaderList{{"content-type", "application/json"},
                                          {"x-goog-api-key", key},
                                          {"api-revision", "2026-05-20"}}
                            << QList<QByteArray>{"authorization", "x-api-key"}
                            << QByteArray(R"({"model":"gemini-3.5-flash","input":)" + prompt + "}");
}

void TestAiService::exactRequest()
{
    QFETCH(AiProvider, provider);
    QFETCH(HeaderList, headers);
    QFETCH(QList<QByteArray>, absentHeaders);
    QFETCH(QByteArray, body);

    // A trailing "/" on the base address does not double the path's.
    const Outcome outcome = generate(optionsFor(server_->url(QStringLiteral("/"))), provider);
    QVERIFY(!outcome.command); // the default answer is no provider's
    // Exactly one request, so no retry after an answer that cannot be used. The check also has to
    // stand before constFirst(), which must not be called on an empty list.
    QCOMPARE(server_->requests().size(), 1);
    const RecordingHttpServer::Request& request = server_->requests().constFirst();
    QCOMPARE(request.method, QByteArray("POST"));
    // The base address ended in "/", so plain joining would have given "//v1/messages" for Claude.
    QCOMPARE(request.path, pathOf(provider));
    // Nothing may travel in the query, where a key would be part of the address and so of error
    // texts that quote it.
    QCOMPARE(request.query, QString());
    for (const auto& [name, value] : std::as_const(headers)) {
        // A missing header becomes "(none)", which fails the comparison and says in the output
        // what happened.
        QCOMPARE(request.header(name).value_or("(none)"), value);
    }
    for (const QByteArray& name : std::as_const(absentHeaders)) {
        QVERIFY2(!request.header(name), name.constData());
    }
    QCOMPARE(request.body, body);
}

// ---------------------------------------------------------------------------------------------
// Answers as each provider sends them. `error` may name the request's address as {url}; every
// failure is also checked for the key.

void TestAiService::answerTable()
{
    // An empty error marks a row that must succeed, and command is then compared; in a row with an
    // error text, command is not looked at.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("error");
}

// QFETCH reads the row of the test that is running, so it works in this helper although the table
// belongs to the calling slot. A check that fails in here returns to that slot, which has nothing
// left to do.
void TestAiService::checkAnswer(AiProvider provider)
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, command);
    QFETCH(QString, error);

    RecordingHttpServer::Reply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = body;
    // The target needs the server's address, which is not known when the rows are built. It points
    // back to the same server so that a followed redirect would be counted.
    if (status == 307) {
        reply.extraHeaders = {{"Location", server_->url(QStringLiteral("/elsewhere")).toUtf8()}};
    }
    server_->setReply(pathOf(provider), reply);

    const Outcome outcome = generate(optionsFor(server_->url()), provider);
    // In the redirect row this is the real proof: following the redirect would make a second
    // request.
    QCOMPARE(server_->requests().size(), 1);
    if (error.isEmpty()) {
        QCOMPARE(outcome.error, QString());
        // A missing command is shown as "(none)", so it cannot pass for an expected empty command.
        QCOMPARE(outcome.command.value_or(QStringLiteral("(none)")), command);
    } else {
        QVERIFY(!outcome.command);
        // The row's {url} becomes the full address of the request, for Claude the server's address
        // followed by /v1/messages. The whole message is compared, so added or lost text fails
        // too.
        QCOMPARE(outcome.error, QString(error).replace(QStringLiteral("{url}"), server_->url(pathOf(provider))));
        // Holds for every failure row, not just those whose answer echoes the key, and still
        // guards if a row's expected text were changed by mistake.
        QVERIFY(!outcome.error.contains(kKey));
    }
}

void TestAiService::geminiAnswers_data()
{
    answerTable();
    const QByteArray json = "application/json";
    QTest::newRow("success") << 200 << json
                             << QByteArray(R"({"id":"v1_1","status":"completed","steps":[{"type":"model_output",)"
                                           R"("content":[{"type":"text","text":"ls -la"}]}]})")
                             << "ls -la"
                             << "";
    // The thought step adds nothing to the result. The two text parts are joined with nothing
    // between them; the space before -delete is the one that ends the first part.
    QTest::newRow("thought first, parts joined")
        << 200 << json
        << QByteArray(R"({"status":"completed","steps":[{"type":"thought","signature":"x","summary":[]},)"
                      R"({"type":"model_output","content":[{"type":"text","text":"find /tmp -mtime +3 "},)"
                      R"({"type":"text","text":"-delete"}]}]})")
        << "find /tmp -mtime +3 -delete"
        << "";
    // Here the last step is a thought without content, so taking the last step whatever its type
    // would find no command.
    QTest::newRow("later thought after the output")
        << 200 << json
        << QByteArray(R"({"status":"completed","steps":[{"type":"model_output","content":[{"type":"text",)"
                      R"("text":"df -h"}]},{"type":"thought","signature":"y"}]})")
        << "df -h"
        << "";
    // In the raw string \n is JSON's escape, so the service sees real line feeds after parsing and
    // strips the fence and its language word.
    QTest::newRow("fenced") << 200 << json
                            << QByteArray(R"({"status":"completed","steps":[{"type":"model_output","content":)"
                                          R"([{"type":"text","text":"```bash\nls -la\n```"}]}]})")
                            << "ls -la"
                            << "";
    // A status other than "completed" is enough to fail, and it is quoted so the user can tell
    // what the provider was waiting for.
    QTest::newRow("not completed") << 200 << json
                                   << QByteArray(R"({"status":"requires_action","steps":[{"type":"function_call",)"
                                                 R"("id":"c1","name":"f","arguments":{}}]})")
                                   << ""
                                   << "Gemini APIのコマンド生成が完了しませんでした (状態: requires_action)。";
    // This row and the next two are all empty answers with status "completed", yet have separate
    // messages: no steps at all, an output step without content, and text that is blank once
    // trimmed.
    QTest::newRow("no steps") << 200 << json << QByteArray(R"({"status":"completed","steps":[]})") << ""
                              << "コマンドの生成結果が空でした。";
    QTest::newRow("no content") << 200 << json
                                << QByteArray(R"({"status":"completed","steps":[{"type":"model_output"}]})") << ""
                                << "生成されたテキストが見つかりませんでした。";
    QTest::newRow("blank text") << 200 << json
                                << QByteArray(R"({"status":"completed","steps":[{"type":"model_output",)"
                                              R"("content":[{"type":"text","text":"  \n "}]}]})")
                                << ""
                                << "生成されたコマンドが空です。";
    // The provider's own message is kept, with the key inside it replaced by ***; the status code
    // and address are added after it.
    QTest::newRow("401 error.message echoing the key")
        << 401 << json
        << QByteArray(R"({"error":{"code":401,"message":"API key not valid: )" + kKey.toUtf8() +
                      R"(","status":"UNAUTHENTICATED"}})")
        << ""
        << "API key not valid: *** (Status Code: 401) (URL: {url})";
    // For Gemini, error has to be an object with a message. The same shape is used as it stands
    // for OpenAI and Claude, where "rate limited" and "slow down" reach the user.
    QTest::newRow("429 error as text is not used") << 429 << json << QByteArray(R"({"error":"quota"})") << ""
                                                   << "APIエラーが発生しました (Status Code: 429) (URL: {url})";
    // With an error status an unreadable body gives the general text and not a JSON parse error,
    // so the status code is not lost. With status 200 it is the other way round, see answerText().
    QTest::newRow("500 not JSON") << 500 << QByteArray("text/html") << QByteArray("<html>oops</html>") << ""
                                  << "APIエラーが発生しました (Status Code: 500) (URL: {url})";
}

// Qt Test pairs a test with its table by name, so each provider needs a slot of its own even
// though the work is shared.
void TestAiService::geminiAnswers()
{
    checkAnswer(AiProvider::gemini);
}

void TestAiService::openaiAnswers_data()
{
    answerTable();
    const QByteArray json = "application/json";
    QTest::newRow("success") << 200 << json
                             << QByteArray(R"({"id":"resp_1","object":"response","status":"completed","output":[)"
                                           R"({"type":"message","id":"msg_1","status":"completed","role":"assistant",)"
                                           R"("content":[{"type":"output_text","text":"ls -la","annotations":[]}]}]})")
                             << "ls -la"
                             << "";
    // The reasoning item is skipped and the parts are joined as they are: "du -sh " and "*" give
    // "du -sh *".
    QTest::newRow("reasoning first, parts joined")
        << 200 << json
        << QByteArray(R"({"status":"completed","output":[{"type":"reasoning","id":"rs_1","summary":[]},)"
                      R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"du -sh "},)"
                      R"({"type":"output_text","text":"*"}]}]})")
        << "du -sh *"
        << "";
    // The refusal is quoted in full and the message then adds its own full stop, hence ".。" at the
    // end.
    QTest::newRow("refusal") << 200 << json
                             << QByteArray(R"({"status":"completed","output":[{"type":"message","role":"assistant",)"
                                           R"("content":[{"type":"refusal","refusal":"I can't help with that."}]}]})")
                             << ""
                             << "OpenAI APIがこの指示へのコマンド生成を拒否しました: I can't help with that.。";
    // The answer does hold text, "find / -name", but the status wins: a command cut off halfway
    // must not be offered as a finished one.
    QTest::newRow("incomplete") << 200 << json
                                << QByteArray(R"({"status":"incomplete","incomplete_details":{"reason":)"
                                              R"("max_output_tokens"},"output":[{"type":"message","content":[)"
                                              R"({"type":"output_text","text":"find / -name"}]}]})")
                                << ""
                                << "OpenAI APIのコマンド生成が完了しませんでした (状態: incomplete、理由: "
                                   "max_output_tokens)。";
    // The detail comes from the error's message, "boom", not from its code. In the row above it
    // came from incomplete_details and was introduced as a reason.
    QTest::newRow("failed") << 200 << json
                            << QByteArray(R"({"status":"failed","error":{"code":"server_error","message":"boom"},)"
                                          R"("output":[]})")
                            << ""
                            << "OpenAI APIのコマンド生成が完了しませんでした (状態: failed、boom)。";
    QTest::newRow("only reasoning") << 200 << json
                                    << QByteArray(R"({"status":"completed","output":[{"type":"reasoning"}]})") << ""
                                    << "生成されたコマンドが見つかりませんでした。";
    // From here on the bodies lack the usual output list and carry no status. The command is then
    // looked for in other shapes, and a missing status does not count as an unfinished answer.
    QTest::newRow("choices fallback") << 200 << json
                                      << QByteArray(R"({"choices":[{"message":{"role":"assistant","content":"pwd"}}]})")
                                      << "pwd"
                                      << "";
    QTest::newRow("choices text fallback")
        << 200 << json << QByteArray(R"({"choices":[{"text":"whoami"}]})") << "whoami"
        << "";
    // With two steps the text of the last is taken: the result is "date", neither "no" nor the two
    // joined.
    QTest::newRow("steps fallback") << 200 << json
                                    << QByteArray(
                                           R"({"steps":[{"content":[{"text":"no"}]},{"content":[{"text":"date"}]}]})")
                                    << "date"
                                    << "";
    // Here output is a plain string instead of a list. Being the shortest answer that works, it is
    // also used by answerText() and promptNamesTheInterpreter().
    QTest::newRow("output text fallback") << 200 << json << QByteArray(R"({"output":"uptime"})") << "uptime"
                                          << "";
    QTest::newRow("response fallback") << 200 << json << QByteArray(R"({"response":"hostname"})") << "hostname"
                                       << "";
    // Only the key itself is replaced: the full stop that followed it in the provider's message is
    // still there after ***.
    QTest::newRow("401 error.message echoing the key")
        << 401 << json
        << QByteArray(R"({"error":{"message":"Incorrect API key provided: )" + kKey.toUtf8() +
                      R"(.","type":"invalid_request_error","code":"invalid_api_key"}})")
        << ""
        << "Incorrect API key provided: ***. (Status Code: 401) (URL: {url})";
    QTest::newRow("429 error as text") << 429 << json << QByteArray(R"({"error":"rate limited"})") << ""
                                       << "rate limited (Status Code: 429) (URL: {url})";
    QTest::newRow("500 not JSON") << 500 << QByteArray("text/plain") << QByteArray("upstream failure") << ""
                                  << "OpenAI APIエラーが発生しました (Status Code: 500) (URL: {url})";
}

void TestAiService::openaiAnswers()
{
    checkAnswer(AiProvider::openai);
}

void TestAiService::claudeAnswers_data()
{
    answerTable();
    const QByteArray json = "application/json";
    QTest::newRow("success") << 200 << json
                             << QByteArray(R"({"id":"msg_1","type":"message","role":"assistant","model":)"
                                           R"("claude-sonnet-4-6","content":[{"type":"text","text":"ls -la"}],)"
                                           R"("stop_reason":"end_turn","stop_sequence":null})")
                             << "ls -la"
                             << "";
    // The thinking block is left out and the two text blocks are joined without a separator, so
    // "tar czf a.tgz " needs its closing space.
    QTest::newRow("thinking first, blocks joined")
        << 200 << json
        << QByteArray(R"({"content":[{"type":"thinking","thinking":"hm","signature":"s"},)"
                      R"({"type":"text","text":"tar czf a.tgz "},{"type":"text","text":"dir"}],)"
                      R"("stop_reason":"end_turn"})")
        << "tar czf a.tgz dir"
        << "";
    // There is a complete command in the content, yet stop_reason decides first and the text is
    // dropped.
    QTest::newRow("refusal") << 200 << json
                             << QByteArray(R"({"content":[{"type":"text","text":"rm -rf /"}],"stop_reason":"refusal"})")
                             << ""
                             << "Claude APIがこの指示へのコマンド生成を拒否しました。";
    // As with a refusal, stop_reason overrules the text. "find / -na" shows why: a shortened
    // command can still look like something to run.
    QTest::newRow("cut off") << 200 << json
                             << QByteArray(R"({"content":[{"type":"text","text":"find / -na"}],)"
                                           R"("stop_reason":"max_tokens"})")
                             << ""
                             << "Claude APIの応答が長さの上限で途切れました。不完全なコマンドは使用できませんでした。";
    // An empty content list with an ordinary stop_reason is a failure of its own and does not come
    // back as an empty command.
    QTest::newRow("no text") << 200 << json << QByteArray(R"({"content":[],"stop_reason":"end_turn"})") << ""
                             << "生成されたコマンドが見つかりませんでした。";
    QTest::newRow("401 error.message echoing the key")
        << 401 << json
        << QByteArray(R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key )" +
                      kKey.toUtf8() + R"("}})")
        << ""
        << "invalid x-api-key *** (Status Code: 401) (URL: {url})";
    QTest::newRow("429 error as text") << 429 << json << QByteArray(R"({"error":"slow down"})") << ""
                                       << "slow down (Status Code: 429) (URL: {url})";
    QTest::newRow("500 not JSON") << 500 << QByteArray("text/plain") << QByteArray("overloaded") << ""
                                  << "Claude APIエラーが発生しました (Status Code: 500) (URL: {url})";
    // A redirect is reported, not followed: following it would carry the key elsewhere.
    QTest::newRow("redirect") << 307 << json << QByteArray("{}") << ""
                              << "Claude APIエラーが発生しました (Status Code: 307) (URL: {url})";
    // The body is valid JSON, but its message stands at the top level and not under error, so the
    // general text is used instead of "x".
    QTest::newRow("500 without error member") << 500 << json << QByteArray(R"({"message":"x"})") << ""
                                              << "Claude APIエラーが発生しました (Status Code: 500) (URL: {url})";
}

void TestAiService::claudeAnswers()
{
    checkAnswer(AiProvider::claude);
}

// How the answer's bytes become text, and an answer that is not JSON at all.
void TestAiService::answerText_data()
{
    // All rows use OpenAI's plain string shape, which keeps the JSON small and leaves the decoding
    // as the only difference between them.
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("command");

    // The same UTF-8 bytes are sent with and without a declared charset, and both must give the
    // same text.
    const QByteArray japanese = QStringLiteral(R"({"output":"echo こんにちは"})").toUtf8();
    QTest::newRow("json is UTF-8") << QByteArray("application/json") << japanese << "echo こんにちは";
    QTest::newRow("declared charset") << QByteArray("application/json; charset=UTF-8") << japanese << "echo こんにちは";
    // The single byte E9 is é in Latin-1 but is not valid UTF-8 here, so the expected text appears
    // only when the declared charset is used. The escaped quote after it also ends the hex escape.
    QTest::newRow("Latin-1 declared") << QByteArray("application/json; charset=ISO-8859-1")
                                      << QByteArray("{\"output\":\"echo caf\xe9\"}") << "echo café";
}

void TestAiService::answerText()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, command);

    RecordingHttpServer::Reply reply;
    reply.contentType = contentType;
    reply.body = body;
    server_->setReply(pathOf(AiProvider::openai), reply);
    const Outcome outcome = generate(optionsFor(server_->url()), AiProvider::openai);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.command.value_or(QString()), command);

    // The reply keeps its content type and success status; the body alone is broken. Claimed as
    // JSON and not readable as such, it must be a failure and not be taken for a command.
    reply.body = "not json";
    server_->setReply(pathOf(AiProvider::openai), reply);
    const Outcome broken = generate(optionsFor(server_->url()), AiProvider::openai);
    QVERIFY(!broken.command);
    // The JSON reader's own description, passed on as it is.
    QString parseError;
    // The expected message is fetched by making the reader fail on the same text, so this test
    // need not know its wording.
    try {
        json::parse("not json");
    } catch (const AppException& failure) {
        parseError = failure.message();
    }
    // Had the reader not thrown, parseError would be empty and the comparison below would say
    // little; this names the cause first.
    QVERIFY(!parseError.isEmpty());
    QCOMPARE(broken.error, parseError);
}

// ---------------------------------------------------------------------------------------------
// Limits and cancellation

void TestAiService::timeLimit_data()
{
    QTest::addColumn<AiProvider>("provider");
    QTest::addColumn<bool>("silent"); // no answer at all, or one that trickles past the limit

    QTest::newRow("gemini silent") << AiProvider::gemini << true;
    QTest::newRow("openai silent") << AiProvider::openai << true;
    QTest::newRow("claude silent") << AiProvider::claude << true;
    // Data keeps arriving, but the whole answer takes longer than the limit.
    QTest::newRow("claude trickling") << AiProvider::claude << false;
}

void TestAiService::timeLimit()
{
    QFETCH(AiProvider, provider);
    QFETCH(bool, silent);

    ScriptedHttpServer scripted;
    QVERIFY(scripted.start());
    ScriptedHttpServer::Answer answer;
    if (silent) {
        // Zero holds the answer back before its first chunk; oversizedAnswer() passes -1 to hold
        // nothing back.
        answer.chunks = {"{}"};
        answer.holdBefore = 0;
    } else {
        // Eight chunks of white space come 100 ms apart before the JSON, so it arrives long after
        // the 300 ms limit, while no single gap reaches it. A limit that started again with each
        // chunk would never strike, and the padded answer would be accepted as "ls".
        answer.chunks = QList<QByteArray>(8, QByteArray(" "));
        answer.chunks.append(R"({"content":[{"type":"text","text":"ls"}]})");
        answer.chunkDelay = 100ms;
    }
    scripted.setAnswer(pathOf(provider), answer);

    AiService::Options options = optionsFor(scripted.url());
    // Short enough to keep the test quick, and a fraction of a second, so the message has to print
    // 0.3 and not a rounded 0.
    options.timeLimit = 300ms;
    const Outcome outcome = generate(options, provider);
    QVERIFY(!outcome.command);
    // The provider's display name starts the message, so one expected text serves all rows.
    QCOMPARE(outcome.error,
             ai_provider::displayName(provider) + QStringLiteral(" APIから0.3秒以内に応答がありませんでした。"));
}

void TestAiService::oversizedAnswer_data()
{
    QTest::addColumn<bool>("contentLength");
    QTest::addColumn<qint64>("excess"); // answer size minus the limit
    QTest::addColumn<bool>("heldBack"); // the body waits: only the announced size can tell

    // One byte over is the smallest answer to refuse; together with the last row, of exactly the
    // limit, it pins the boundary from both sides.
    QTest::newRow("announced, one byte over") << true << qint64(1) << false;
    // Nothing of the body arrives, so the refusal must come from the Content-Length header. A
    // service that counted received bytes alone would end with the time limit's message instead.
    QTest::newRow("announced, body held back") << true << qint64(1) << true;
    QTest::newRow("unannounced, one byte over") << false << qint64(1) << false;
    // Without an announced size only the bytes received can tell. This answer passes the limit
    // long before its end, while the row above passes it with the very last byte.
    QTest::newRow("unannounced, far over") << false << qint64(5000) << false;
    QTest::newRow("exactly the limit") << true << qint64(0) << false;
}

void TestAiService::oversizedAnswer()
{
    QFETCH(bool, contentLength);
    QFETCH(qint64, excess);
    QFETCH(bool, heldBack);

    const QByteArray answerJson = R"({"content":[{"type":"text","text":"ls"}]})";
    const qint64 limit = 1000;
    ScriptedHttpServer scripted;
    QVERIFY(scripted.start());
    ScriptedHttpServer::Answer answer;
    answer.contentLength = contentLength;
    // Valid JSON padded with white space to the size wanted, in several chunks.
    const QByteArray padding(limit + excess - answerJson.size(), ' ');
    // The JSON is 41 bytes long, so one byte over the limit means 960 spaces: two chunks of 480,
    // then the JSON, 1001 bytes in all. With the JSON last, the answer makes no sense until it has
    // arrived whole.
    answer.chunks = {padding.left(padding.size() / 2), padding.mid(padding.size() / 2), answerJson};
    answer.chunkDelay = 20ms;
    answer.holdBefore = heldBack ? 0 : -1;
    scripted.setAnswer(pathOf(AiProvider::claude), answer);

    AiService::Options options = optionsFor(scripted.url());
    options.maxAnswerBytes = limit;
    // Far beyond what the answers here take, but short enough that an answer held back ends as a
    // time limit rather than a hung test.
    options.timeLimit = 5s;
    const Outcome outcome = generate(options, AiProvider::claude);
    // With no excess the answer is exactly 1000 bytes and must be read in full and give "ls": the
    // limit itself is still allowed.
    if (excess > 0) {
        QVERIFY(!outcome.command);
        QCOMPARE(outcome.error,
                 QStringLiteral("Claude APIの応答が大きすぎるため (上限 1000 バイト)、読み込みを中止しました。"));
    } else {
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.command.value_or(QString()), QStringLiteral("ls"));
    }
}

void TestAiService::cancelled_data()
{
    QTest::addColumn<bool>("destroyService");

    QTest::newRow("abort()") << false;
    // A dialog closed mid-request takes its service with it.
    QTest::newRow("service destroyed") << true;
}

void TestAiService::cancelled()
{
    QFETCH(bool, destroyService);

    // A reply that never comes keeps the request open, so the cancellation is sure to meet it
    // halfway and cannot lose a race against an answer.
    RecordingHttpServer::Reply silent;
    silent.neverAnswer = true;
    server_->setReply(pathOf(AiProvider::gemini), silent);

    // Held by pointer so that one row can destroy the service while the task it returned is still
    // waiting.
    auto service = std::make_unique<AiService>(optionsFor(server_->url()));
    QCoro::Task<QString> task = service->generateCommand(
        kKey, modelOf(AiProvider::gemini), kRequest, AiProvider::gemini, AiService::CommandShell::local);
    // Runs the event loop until the request has reached the server. Cancelling earlier would test
    // a request that was never sent.
    QTRY_COMPARE(server_->requests().size(), 1);
    if (destroyService) {
        service.reset();
    } else {
        service->abort();
    }
    // In the second row the service is already gone here, so the task has to end with an ordinary
    // error without using it.
    const Outcome outcome = outcomeOf(std::move(task));
    QVERIFY(!outcome.command);
    QCOMPARE(outcome.error, AiService::kCancelledMessage);
    // The constant is compared above for the code that relies on it; the literal pins the words
    // the user sees.
    QCOMPARE(outcome.error, QStringLiteral("生成がキャンセルされました。"));

    // Empty after reset(), so the part about using the service again runs for the abort() row
    // alone.
    if (service) {
        // Nothing running: abort() is harmless, and the service can be used again.
        service->abort();
        // Replaces the silent reply on the same path; with that one still in place the second
        // request would get no answer either.
        server_->setReply(
            pathOf(AiProvider::gemini),
            {200,
             R"({"status":"completed","steps":[{"type":"model_output","content":[{"type":"text","text":"id"}]}]})",
             "application/json",
             {},
             false});
        const Outcome again = outcomeOf(service->generateCommand(
            kKey, modelOf(AiProvider::gemini), kRequest, AiProvider::gemini, AiService::CommandShell::local));
        // The earlier abort() calls must leave no mark behind: a remembered cancellation would
        // show here as an error.
        QCOMPARE(again.error, QString());
        QCOMPARE(again.command.value_or(QString()), QStringLiteral("id"));
    }
}

// Failures found before anything is sent: the key never leaves on them.
void TestAiService::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("base"); // {server}: the test server's address
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("error");

    QTest::newRow("no key") << "{server}"
                            << ""
                            << "APIキーが設定されていません。";
    // A key of white space is not an empty string, but counts as none and gets the same message as
    // the row above.
    QTest::newRow("blank key") << "{server}"
                               << " \t\n"
                               << "APIキーが設定されていません。";
    // A line break ends a header line, so this key would otherwise add a header "X-Other: 1" to
    // the request. It is refused as a whole rather than shortened or repaired.
    QTest::newRow("line break inside the key") << "{server}"
                                               << "sk-a\r\nX-Other: 1"
                                               << "APIキーに改行などの制御文字が含まれています。";
    QTest::newRow("plain http to another host")
        << "http://api.example.com" << kKey
        << "Gemini APIのアドレスが暗号化されていない http:// のため、APIキーを送信しませんでした (https:// "
           "のアドレスが必要です): http://api.example.com/v1beta/interactions";
    // Being on a private network makes no exception: the key would still cross it unencrypted. The
    // message quotes the address, port included, and not the key.
    QTest::newRow("plain http to a private address")
        << "http://192.168.1.20:8080" << kKey
        << "Gemini APIのアドレスが暗号化されていない http:// のため、APIキーを送信しませんでした (https:// "
           "のアドレスが必要です): http://192.168.1.20:8080/v1beta/interactions";
    // The host is the local machine, so it is the scheme alone that gets this address refused.
    QTest::newRow("other scheme") << "ftp://127.0.0.1" << kKey
                                  << "Gemini APIのアドレスが正しくありません: ftp://127.0.0.1/v1beta/interactions";
    // An empty base leaves just the path, which has neither scheme nor host; the message shows
    // exactly what was left.
    QTest::newRow("no host") << "" << kKey << "Gemini APIのアドレスが正しくありません: /v1beta/interactions";
}

void TestAiService::refusedBeforeSending()
{
    QFETCH(QString, base);
    QFETCH(QString, key);
    QFETCH(QString, error);

    // Rows without {server} pass through unchanged. The service is a local variable here because
    // it has to stay alive while its task is looked at.
    AiService service(optionsFor(base.replace(QStringLiteral("{server}"), server_->url())));
    QCoro::Task<QString> task = service.generateCommand(
        key, modelOf(AiProvider::gemini), kRequest, AiProvider::gemini, AiService::CommandShell::local);
    // Decided at once, without waiting for any network.
    QVERIFY(task.isReady());
    const Outcome outcome = outcomeOf(std::move(task));
    QVERIFY(!outcome.command);
    QCOMPARE(outcome.error, error);
    // Tells most in the key rows, whose base is this server: a request sent in spite of the
    // refusal would have arrived here.
    QCOMPARE(server_->requests().size(), 0);
}

// ---------------------------------------------------------------------------------------------
// Cleaning and the prompt

void TestAiService::cleaning_data()
{
    // Two steps can be seen in these rows: a code fence comes off first, then a leading bash or sh
    // when what follows is a command of its own.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("command");

    QTest::newRow("plain") << "  ls -la \n"
                           << "ls -la";
    QTest::newRow("fenced with language") << "```bash\nls -la\n```"
                                          << "ls -la";
    QTest::newRow("fenced") << "```\nls\n```"
                            << "ls";
    // The line feed between the two lines stays, so a short script of several lines survives the
    // cleaning.
    QTest::newRow("fenced several lines") << "```sh\nset -e\nmake\n```"
                                          << "set -e\nmake";
    // Without a line break after the fence there is no language word, so "ls" must be kept as the
    // command and not dropped like "bash" above.
    QTest::newRow("fence on one line") << "```ls -la```"
                                       << "ls -la";
    // Nothing is left, and the function returns an empty string without complaint. Refusing a
    // blank result is left to the request, as the blank text row for Gemini shows.
    QTest::newRow("fence alone") << "```"
                                 << "";
    QTest::newRow("bash and a command") << "bash ls -la"
                                        << "ls -la";
    QTest::newRow("sh and a command") << "sh  find /tmp -mtime +3 -delete"
                                      << "find /tmp -mtime +3 -delete";
    // Both steps apply here. The word right after bash decides: python3 is a command, so bash
    // goes, although a script name comes later in the line.
    QTest::newRow("fenced bash and a command") << "```\nbash python3 tidy.py\n```"
                                               << "python3 tidy.py";
    // A script run through the shell may be neither executable nor on the search path by itself.
    QTest::newRow("bash and a script") << "bash backup.sh"
                                       << "bash backup.sh";
    QTest::newRow("sh and a script path") << "sh ./run.sh --fast"
                                          << "sh ./run.sh --fast";
    QTest::newRow("bash and a home script") << "bash ~/scripts/backup.sh"
                                            << "bash ~/scripts/backup.sh";
    // Options and redirections belong to the shell: without it they mean something else.
    QTest::newRow("sh -c") << "sh -c 'echo hi'"
                           << "sh -c 'echo hi'";
    QTest::newRow("bash -lc") << "bash -lc 'make install'"
                              << "bash -lc 'make install'";
    QTest::newRow("bash +x") << "bash +x deploy.sh"
                             << "bash +x deploy.sh";
    QTest::newRow("bash < file") << "bash < setup.sh"
                                 << "bash < setup.sh";
    // The prefix has to be a whole word, so a name that merely begins with bash is not cut.
    QTest::newRow("word starting with bash") << "bashrc-check"
                                             << "bashrc-check";
    // With nothing after it, bash is itself the command; removing it would leave an empty answer.
    QTest::newRow("bash alone") << "bash"
                                << "bash";
    // The first word comes off because sh after it is a command. What remains starts with a shell
    // and an option, and stays as it is.
    QTest::newRow("only one prefix") << "bash sh -c date"
                                     << "sh -c date";
}

void TestAiService::cleaning()
{
    QFETCH(QString, answer);
    QFETCH(QString, command);
    QCOMPARE(AiService::cleanGeneratedCommand(answer), command);
}

void TestAiService::promptNamesTheInterpreter()
{
    using Shell = AiService::CommandShell;
    const QString request = QStringLiteral("古いログを消す");
    const QString posix = QStringLiteral("※実行環境: このコマンドは /bin/sh (/bin/sh -c) で実行されます。");
    const QString windows =
        QStringLiteral("※実行環境: このコマンドは Windows の cmd.exe (cmd.exe /c) で実行されます。");
    const QString remote =
        QStringLiteral("※実行環境: このコマンドは SSH 接続先のサーバーでログインシェルにより実行されます。");
    // Builds the whole prompt in its fixed order: instruction, a line feed, the line on the
    // interpreter, an empty line, then the request after its label.
    const auto expected = [&](const QString& line) -> QString {
        return kFixedInstruction + QStringLiteral("\n") + line + QStringLiteral("\n\n指示: ") + request;
    };

    // The system is passed in explicitly, so both wordings can be checked on whichever system the
    // tests run.
    QCOMPARE(AiService::buildPrompt(request, Shell::local, OsFamily::posix), expected(posix));
    QCOMPARE(AiService::buildPrompt(request, Shell::local, OsFamily::windows), expected(windows));
    // For a remote shell the local system makes no difference: the command runs on the server, so
    // both calls must give the same text.
    QCOMPARE(AiService::buildPrompt(request, Shell::remote, OsFamily::posix), expected(remote));
    QCOMPARE(AiService::buildPrompt(request, Shell::remote, OsFamily::windows), expected(remote));
    // Leaving out the last argument must mean the system this build is for, which is what the
    // calls in this file rely on.
    QCOMPARE(AiService::buildPrompt(request, Shell::local),
             AiService::buildPrompt(request, Shell::local, kHostOsFamily));

    // What is sent is that prompt, for the interpreter the caller names.
    server_->setReply(pathOf(AiProvider::openai), {200, R"({"output":"ls"})", "application/json", {}, false});
    QVERIFY(generate(optionsFor(server_->url()), AiProvider::openai, kKey, Shell::remote).command);
    QCOMPARE(server_->requests().size(), 1);
    QVERIFY(server_->requests().constFirst().body.contains(remote.toUtf8()));
}

// The build's addresses, each replaced by its variable when that is set.
void TestAiService::addressesFromEnvironment()
{
    // Read before the change and put back before the first comparison, since a failing QCOMPARE
    // leaves the function at once and would skip a later clean-up.
    const QByteArray saved = qgetenv("TIKKARO_OPENAI_URL");
    qputenv("TIKKARO_OPENAI_URL", "http://127.0.0.1:9/");
    const AiService::Options overridden = AiService::optionsFromEnvironment();
    // A null value means the variable was not set, while a set but empty one is not null. Treating
    // them alike would turn an unset variable into an empty one.
    if (saved.isNull()) {
        qunsetenv("TIKKARO_OPENAI_URL");
    } else {
        qputenv("TIKKARO_OPENAI_URL", saved);
    }
    // The closing "/" of the variable's value is gone, so paths that begin with "/" can be
    // appended directly.
    QCOMPARE(overridden.openaiBaseUrl, QStringLiteral("http://127.0.0.1:9"));
    // The limits used outside the tests: one minute, and 1048576 bytes for an answer. The address
    // variable must leave both untouched.
    QCOMPARE(overridden.timeLimit, 60000ms);
    QCOMPARE(overridden.maxAnswerBytes, qint64(1024 * 1024));

    // Both have to be absent, or a value set on the machine running the tests would be compared
    // instead of the built-in address.
    qunsetenv("TIKKARO_GEMINI_URL");
    qunsetenv("TIKKARO_CLAUDE_URL");
    const AiService::Options built = AiService::optionsFromEnvironment();
    QCOMPARE(built.geminiBaseUrl, QStringLiteral("https://generativelanguage.googleapis.com"));
    QCOMPARE(built.claudeBaseUrl, QStringLiteral("https://api.anthropic.com"));
}

QTEST_GUILESS_MAIN(TestAiService)
#include "test_ai_service.moc"
