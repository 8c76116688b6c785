#include "services/ai/ai_service.h"

#include "models/json.h"
#include "services/ai/ai_answer.h"
#include "utils/app_exception.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include "build_config.h"

namespace {

const QString kFixedInstruction =
    QStringLiteral("あなたは優秀なシェルスクリプト/コマンドの生成アシスタントです。以下の指示に従って、実行可能な1行の"
                   "シェルコマンドまたは簡潔なスクリプトを1つ作成してください。\n※注意: 解説や挨拶、マークダウンのコー"
                   "ドブロック(```)は一切含めず、コマンド文字列のみをプレーンテキストで出力してください。");

// The Interactions API changed the shape of its answers (the `steps` list) and lets a client pin
// the shape it reads with this header, so a later change cannot silently empty every answer.
constexpr const char* kGeminiApiRevision = "2026-05-20";

QString overridden(const char* variable, const char* buildValue)
{
    QString value = qEnvironmentVariable(variable);
    if (value.isEmpty()) {
        value = QString::fromUtf8(buildValue);
    }
    while (value.endsWith(QLatin1Char('/'))) {
        value.chop(1);
    }
    return value;
}

QString secondsText(std::chrono::milliseconds limit)
{
    const auto count = limit.count();
    return count % 1000 == 0 ? QString::number(count / 1000) : QString::number(static_cast<double>(count) / 1000.0);
}

struct DeleteLater
{
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Plain http would carry the key readable by anyone on the way; only this computer's own
// address is exempt (the tests' servers live there).
void checkAddress(const QUrl& url, const QString& provider)
{
    const QString scheme = url.scheme().toLower();
    const QString host = url.host();
    if (!url.isValid() || host.isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        throw AppException(provider + QStringLiteral(" APIのアドレスが正しくありません: ") + url.toString());
    }
    if (scheme == QLatin1String("http") && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
        !QHostAddress(host).isLoopback()) {
        throw AppException(provider +
                           QStringLiteral(" APIのアドレスが暗号化されていない http:// のため、APIキーを送信しませんでし"
                                          "た (https:// のアドレスが必要です): ") +
                           url.toString());
    }
}

// A key travels in a header line: a line break inside it would start a header of its own.
void checkKey(const QString& key)
{
    for (const QChar c : key) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            throw AppException(QStringLiteral("APIキーに改行などの制御文字が含まれています。"));
        }
    }
}

QString masked(QString text, const QString& key)
{
    if (!key.isEmpty()) {
        text.replace(key, QStringLiteral("***"));
        const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(key));
        if (encoded != key) {
            text.replace(encoded, QStringLiteral("***"));
        }
    }
    return text;
}

// The answer as text: by its declared charset; UTF-8 for JSON without one; Latin-1 otherwise.
QString decodeBody(const QByteArray& bytes, const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mime = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        if (parameter.toLower().startsWith("charset=")) {
            QByteArray charset = parameter.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) {
                charset = charset.mid(1, charset.size() - 2);
            }
            QStringDecoder decoder(charset.constData());
            if (decoder.isValid()) {
                return decoder.decode(bytes);
            }
            return QString::fromLatin1(bytes);
        }
    }
    if (mime == "application/json") {
        return QString::fromUtf8(bytes);
    }
    return QString::fromLatin1(bytes);
}

struct Request
{
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

Request buildRequest(const AiService::Options& options,
                     AiProvider provider,
                     const QString& key,
                     const QString& model,
                     const QString& prompt)
{
    Request request;
    Json body = Json::object();
    body["model"] = json::fromString(model);
    const QByteArray keyBytes = key.toUtf8();
    switch (provider) {
    case AiProvider::claude: {
        request.url = QUrl(options.claudeBaseUrl + QStringLiteral("/v1/messages"));
        request.headers = {
            {"x-api-key", keyBytes}, {"anthropic-version", "2023-06-01"}, {"content-type", "application/json"}};
        body["max_tokens"] = 1024;
        Json message = Json::object();
        message["role"] = "user";
        message["content"] = json::fromString(prompt);
        body["messages"] = Json::array();
        body["messages"].push_back(std::move(message));
        break;
    }
    case AiProvider::openai:
        request.url = QUrl(options.openaiBaseUrl + QStringLiteral("/v1/responses"));
        request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + keyBytes}};
        body["input"] = json::fromString(prompt);
        break;
    case AiProvider::gemini:
        request.url = QUrl(options.geminiBaseUrl + QStringLiteral("/v1beta/interactions"));
        request.headers = {
            {"Content-Type", "application/json"}, {"x-goog-api-key", keyBytes}, {"Api-Revision", kGeminiApiRevision}};
        body["input"] = json::fromString(prompt);
        break;
    }
    request.body = json::dump(body);
    return request;
}

} // namespace

// One request under way. Shared by its coroutine, the limits' callbacks and abort().
struct AiService::Call
{
    enum class Ending
    {
        none,
        cancelled,
        timedOut,
        tooLarge
    };

    QString provider; // display name, for the messages
    std::chrono::milliseconds timeLimit{0};
    qint64 maxAnswerBytes = 0;
    Ending ending = Ending::none;
    QPointer<QNetworkReply> reply;

    // The first reason wins. The reply is ended from the event loop, never from inside one of its
    // own signals or the caller's.
    void end(Ending why)
    {
        if (ending == Ending::none) {
            ending = why;
        }
        if (reply && reply->isRunning()) {
            QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
        }
    }
};

AiService::Options AiService::optionsFromEnvironment()
{
    Options options;
    options.geminiBaseUrl = overridden("TIKKARO_GEMINI_URL", build_config::kGeminiUrl);
    options.openaiBaseUrl = overridden("TIKKARO_OPENAI_URL", build_config::kOpenaiUrl);
    options.claudeBaseUrl = overridden("TIKKARO_CLAUDE_URL", build_config::kClaudeUrl);
    return options;
}

AiService::AiService(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
{
    for (QString* base : {&options_.geminiBaseUrl, &options_.openaiBaseUrl, &options_.claudeBaseUrl}) {
        while (base->endsWith(QLatin1Char('/'))) {
            base->chop(1);
        }
    }
}

AiService::~AiService()
{
    abort();
}

void AiService::abort()
{
    if (const std::shared_ptr<Call> call = running_.lock()) {
        call->end(Call::Ending::cancelled);
    }
}

QCoro::Task<QString>
AiService::generateCommand(QString apiKey, QString model, QString request, AiProvider provider, CommandShell shell)
{
    // Nothing of the service is used after the first suspension: it may be gone by then (it
    // cancels its call when it goes).
    auto call = std::make_shared<Call>();
    call->provider = ai_provider::displayName(provider);
    call->timeLimit = options_.timeLimit;
    call->maxAnswerBytes = options_.maxAnswerBytes;
    running_ = call;
    // The key may be pasted with a line break or spaces around it; they are not part of it.
    const QString key = apiKey.trimmed();
    const QString prompt = buildPrompt(request, shell);

    try {
        if (key.isEmpty()) {
            throw AppException(QStringLiteral("APIキーが設定されていません。"));
        }
        checkKey(key);
        const Request http = buildRequest(options_, provider, key, model, prompt);
        checkAddress(http.url, call->provider);
        QCoro::Task<Answer> posting = post(call, http.url, http.headers, http.body);
        const Answer answer = co_await std::move(posting);
        if (answer.statusCode != 200) {
            throw AppException(ai_answer::httpFailure(provider, answer.statusCode, answer.body) +
                               QStringLiteral(" (URL: ") + http.url.toString() + QStringLiteral(")"));
        }
        const Json parsed = json::parse(answer.body.toUtf8());
        co_return cleanGeneratedCommand(ai_answer::commandText(provider, parsed));
    } catch (const AppException& failure) {
        // Whatever a provider or the network says, the key is not repeated to the user.
        throw AppException(masked(failure.message(), key));
    }
}

QCoro::Task<AiService::Answer> AiService::post(std::shared_ptr<Call> call, QUrl url, Headers headers, QByteArray body)
{
    QNetworkRequest request(url);
    for (const auto& [name, value] : std::as_const(headers)) {
        request.setRawHeader(name, value);
    }
    // A redirect is an answer like any other: following it would carry the key to an address
    // nobody configured.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    // One client per request, owned by this coroutine: the service may be destroyed meanwhile.
    const std::unique_ptr<QNetworkAccessManager, DeleteLater> network(new QNetworkAccessManager);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(network->post(request, body));
    call->reply = reply.get();

    QByteArray received;
    // Lives in this frame, so the limits' connections end with the request.
    QObject context;
    QTimer::singleShot(call->timeLimit, &context, [call] { call->end(Call::Ending::timedOut); });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &context, [&reply, call] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > call->maxAnswerBytes) {
            call->end(Call::Ending::tooLarge);
        }
    });
    const auto take = [&reply, &received, call] {
        // An ended reply is closed: there is nothing left to read, and asking would only warn.
        if (!reply->isOpen()) {
            return;
        }
        const QByteArray chunk = reply->readAll();
        if (call->ending != Call::Ending::none) {
            return;
        }
        received += chunk;
        if (received.size() > call->maxAnswerBytes) {
            received.clear();
            call->end(Call::Ending::tooLarge);
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &context, take);
    co_await reply.get();
    take();

    switch (call->ending) {
    case Call::Ending::cancelled:
        throw AppException(kCancelledMessage);
    case Call::Ending::timedOut:
        throw AppException(QStringLiteral("%1 APIから%2秒以内に応答がありませんでした。")
                               .arg(call->provider, secondsText(call->timeLimit)));
    case Call::Ending::tooLarge:
        throw AppException(QStringLiteral("%1 APIの応答が大きすぎるため (上限 %2 バイト)、読み込みを中止しました。")
                               .arg(call->provider)
                               .arg(call->maxAnswerBytes));
    case Call::Ending::none:
        break;
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Qt reports 4xx and 5xx answers as errors too; those are answers with a status to report.
    // Errors below the content range (connection, TLS, proxy) mean there is no complete answer.
    if (!status.isValid() || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)) {
        throw AppException(call->provider + QStringLiteral(" APIとの通信に失敗しました: ") + reply->errorString());
    }
    Answer answer;
    answer.statusCode = status.toInt();
    answer.body = decodeBody(received, reply->rawHeader("Content-Type"));
    co_return answer;
}

QString AiService::cleanGeneratedCommand(const QString& text)
{
    QString result = text.trimmed();
    const QString fence = QStringLiteral("```");
    if (result.startsWith(fence)) {
        QStringList lines = result.split(QLatin1Char('\n'));
        if (lines.size() > 2) {
            lines.removeFirst();
            lines.removeLast();
            result = lines.join(QLatin1Char('\n'));
        } else {
            result.remove(fence);
        }
        result = result.trimmed();
    }
    // "bash X …" reads X as a script file (from the folder, else the search path); "X …" alone runs
    // X as a command. The two agree only when X is a plain command name: "bash ls -la" (a model's
    // slip) means "ls -la". A script ("bash backup.sh", "sh ./run.sh") may be neither executable
    // nor on the search path by itself, and options or redirections ("sh -c '…'", "bash < f")
    // belong to the shell: those keep their prefix.
    static const QRegularExpression kPlainCommand(QStringLiteral("^[A-Za-z_][A-Za-z0-9_-]*(\\s|$)"));
    for (const QString& prefix : {QStringLiteral("bash "), QStringLiteral("sh ")}) {
        if (!result.startsWith(prefix)) {
            continue;
        }
        const QString rest = result.mid(prefix.size()).trimmed();
        if (kPlainCommand.match(rest).hasMatch()) {
            return rest;
        }
        break;
    }
    return result;
}

QString AiService::buildPrompt(const QString& request, CommandShell shell)
{
    return buildPrompt(request, shell, kHostOsFamily);
}

QString AiService::buildPrompt(const QString& request, CommandShell shell, OsFamily localFamily)
{
    QString where;
    if (shell == CommandShell::remote) {
        where = QStringLiteral("※実行環境: このコマンドは SSH 接続先のサーバーでログインシェルにより実行されます。");
    } else if (localFamily == OsFamily::windows) {
        where = QStringLiteral("※実行環境: このコマンドは Windows の cmd.exe (cmd.exe /c) で実行されます。");
    } else {
        where = QStringLiteral("※実行環境: このコマンドは /bin/sh (/bin/sh -c) で実行されます。");
    }
    return kFixedInstruction + QLatin1Char('\n') + where + QStringLiteral("\n\n指示: ") + request;
}
