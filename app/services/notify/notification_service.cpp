/*
 * Announces the result of a finished run on the channels the task has chosen: a desktop toast and
 * HTTP requests to Slack, Discord, LINE Notify or a custom webhook. A table pairs notify methods
 * with the function that finds a target and the function that sends. The send coroutine walks that
 * table in order and awaits one channel before starting the next. HTTP senders only build a body,
 * headers and a list of secrets; deliver then posts them, judges the status code and logs failures
 * with the secrets masked. Failures on a channel are logged rather than passed on, so one broken
 * target does not stop the channels after it.
 */
#include "services/notify/notification_service.h"

#include "models/json.h"
#include "utils/app_exception.h"
#include "utils/diagnostics.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "build_config.h"

namespace {

// Both limits count kept text only; the suffix comes on top. A 600-unit output gives 500 units
// plus the 9 of " ... (省略)", so 509 in a toast, Slack or Discord message, and 200 plus 4 in a LINE
// message.
constexpr qsizetype kExcerptLimit = 500;
constexpr qsizetype kLineExcerptLimit = 200;

// The task's own target wins when it holds something; an empty field means "use the settings".
std::optional<QString> pickTarget(const std::optional<QString>& own, const std::optional<QString>& global)
{
    // An empty string counts as unset at both levels, so the result is either a non-empty target
    // or nullopt. The send loop relies on this to tell a usable target from a missing one.
    if (own && !own->isEmpty()) {
        return own;
    }
    if (global && !global->isEmpty()) {
        return global;
    }
    return std::nullopt;
}

// Lengths are UTF-16 code units, which is what QString counts. A cut that would leave the first
// half of a surrogate pair (an emoji, say) falls one unit earlier: half a pair shows as U+FFFD.
QString cut(const QString& text, qsizetype limit, const QString& suffix)
{
    if (text.size() <= limit) {
        return text;
    }
    qsizetype keep = limit;
    // Reading the unit at index keep stays in range because the early return has already handled
    // texts no longer than the limit. With limit 500 and an emoji at indexes 499 and 500, keep
    // drops to 499 and the whole emoji is left out.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate() && text.at(keep).isLowSurrogate()) {
        --keep;
    }
    return text.left(keep) + suffix;
}

QString excerpt(const QString& text)
{
    return cut(text, kExcerptLimit, QStringLiteral(" ... (省略)"));
}

// Standard error is used only when standard output is empty; the two are never mixed. A failed run
// that wrote to both therefore shows its standard output here, and the Slack message carries the
// error output separately in its attachment.
QString excerptSource(const ExecutionLog& log)
{
    return log.stdoutText().isEmpty() ? log.stderrText() : log.stdoutText();
}

// Fixed notation with one decimal: a run of 1234 ms arrives as 1.234 and shows as "1.2".
QString durationText(double seconds)
{
    return QString::number(seconds, 'f', 1);
}

// Statuses other than success and timeout share the failure mark, so a status added to the enum
// later shows as a failure until it gets its own case.
QString statusMark(ExecutionStatus status)
{
    switch (status) {
    case ExecutionStatus::timeout:
        return QStringLiteral("⏳");
    case ExecutionStatus::success:
        return QStringLiteral("✅");
    default:
        return QStringLiteral("❌");
    }
}

QString upperStatusName(ExecutionStatus status)
{
    return enumName(status).toUpper();
}

// Folds an unset value and an empty one into the same empty string, so the message builders need a
// single isEmpty test to skip a custom title or body.
QString nonEmpty(const std::optional<QString>& text)
{
    return text.value_or(QString());
}

// application/x-www-form-urlencoded: UTF-8, percent-encoded, space as '+'.
QByteArray formEncode(const QString& text)
{
    // Spaces are exempted from percent-encoding and turned into '+' afterwards. The order matters:
    // a real '+' has become "%2B" by then and cannot be confused with a space. "a b+c" goes to "a
    // b%2Bc" and then to "a+b%2Bc".
    QByteArray encoded = text.toUtf8().toPercentEncoding(" ");
    encoded.replace(' ', '+');
    return encoded;
}

// The forms in which a webhook address can turn up in an error text or an answer. The whole
// address and its path are secrets (Slack and Discord put the credential in the path).
QStringList secretFormsOfAddress(const QString& address)
{
    // The address as it was typed comes first and is kept even when it does not parse, so an
    // invalid address is still masked in the error it causes.
    QStringList forms{address};
    const QUrl url(address);
    if (url.isValid()) {
        forms << url.toString() << QString::fromUtf8(url.toEncoded()) << url.toDisplayString();
        const QString pathAndMore = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        // An address with nothing after its host but the root gives just "/". Masking that would
        // replace every slash in the message, so single-character paths are left out.
        if (pathAndMore.size() > 1) {
            forms << pathAndMore;
        }
        const QString encodedPathAndMore = QString::fromUtf8(url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
        if (encodedPathAndMore.size() > 1) {
            forms << encodedPathAndMore;
        }
    }
    return forms;
}

// Replaces every occurrence of a secret by "***"; longer forms first, so that a form containing
// another is hidden whole.
QString masked(QString text, QStringList secrets)
{
    // If the path were replaced before the full address, the full form would no longer match and
    // the scheme and host would stay readable in front of the mask.
    std::sort(secrets.begin(), secrets.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& secret : std::as_const(secrets)) {
        // QString::replace with an empty search text inserts the replacement around every
        // character, so empty entries have to be skipped.
        if (!secret.isEmpty()) {
            text.replace(secret, QStringLiteral("***"));
        }
    }
    return text;
}

QString secondsText(std::chrono::milliseconds limit)
{
    // The default number format drops trailing zeros: 10000 ms becomes "10" and 1500 ms becomes
    // "1.5".
    return QString::number(static_cast<double>(limit.count()) / 1000.0);
}

// Deleter for network replies. The coroutine can resume from within the reply's own finished
// signal, where Qt forbids deleting the sender directly; deleteLater postpones it to the event
// loop.
struct DeleteLater
{
    void operator()(QObject* object) const { object->deleteLater(); }
};

bool acceptsOnly200(int code)
{
    return code == 200;
}

// Discord answers an accepted webhook message with 204 and no body unless the caller asks for the
// message back, so 204 is a success here.
bool acceptsDiscord(int code)
{
    return code == 200 || code == 204;
}

bool acceptsAny2xx(int code)
{
    return code >= 200 && code <= 299;
}

} // namespace

// Test mode needs the exact value "1"; any other value leaves it off. An address variable that is
// set but empty counts as unset and falls back to the one from the build configuration.
NotificationService::Options NotificationService::optionsFromEnvironment()
{
    Options options;
    options.testMode = qEnvironmentVariable("TIKKARO_TEST_MODE") == QLatin1String("1");
    const QString lineUrl = qEnvironmentVariable("TIKKARO_LINE_NOTIFY_URL");
    options.lineNotifyBaseUrl = lineUrl.isEmpty() ? QString::fromUtf8(build_config::kLineNotifyUrl) : lineUrl;
    return options;
}

NotificationService::NotificationService(std::shared_ptr<DesktopNotifier> desktop)
    : NotificationService(std::move(desktop), optionsFromEnvironment())
{
}

// The callback holder is created once here and shared with the click handlers of toasts. Later
// code must assign through the pointer rather than replace it, or toasts already on screen would
// keep the old callback.
NotificationService::NotificationService(std::shared_ptr<DesktopNotifier> desktop, Options options)
    : desktop_(std::move(desktop))
    , options_(std::move(options))
    , onTap_(std::make_shared<TapCallback>())
    , network_(std::make_unique<QNetworkAccessManager>())
{
}

NotificationService::~NotificationService() = default;

void NotificationService::initNotification(TapCallback onTap)
{
    *onTap_ = std::move(onTap);
    // Test mode and a missing notifier silence the desktop channel only; the HTTP channels do not
    // look at either. The callback is stored before this check, so it is in place whatever the
    // mode.
    if (options_.testMode || !desktop_) {
        return;
    }
    desktop_->setUp(QStringLiteral("tikkaro"), true);
}

QCoro::Task<>
NotificationService::sendNotification(const ExecutionLog& log, const Task& task, const GlobalTargets& globals)
{
    // The caller may start this without waiting: the coroutine keeps its own copies.
    return send(log, task, globals);
}

QCoro::Task<> NotificationService::sendSystemNotification(const QString& message)
{
    return showSystemNotification(message);
}

// The message is taken by value so that it lives in the coroutine frame until the toast has been
// handed over. Errors of the desktop service are not caught here, unlike for run toasts; they
// reach whoever awaits the task.
QCoro::Task<> NotificationService::showSystemNotification(QString message)
{
    if (options_.testMode || !desktop_) {
        co_return;
    }
    // No run belongs to this toast, so it gets a fresh id, and the empty callback below gives it
    // no click action.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString title = QStringLiteral("Git同期エラー");
    co_await desktop_->show(id, title, message, {});
}

// One way of announcing a run.
struct NotificationService::Channel
{
    // The notifyMethods that choose it, one bit each.
    std::uint32_t chosenBy;
    // Where its target comes from; null for the desktop, which needs none.
    std::optional<QString> (*target)(const Task&, const GlobalTargets&);
    // Pointer to a member function. All senders share one signature, which is why some of them
    // take a duration or target they do not use.
    Sender send;
    // The warning when the task chooses it but no target is set.
    QStringView missingTarget;

    bool isChosenBy(NotifyMethod method) const { return (chosenBy & bitOf(method)) != 0; }

    // Each method's enum value is its bit position, so the values must stay below 32. A method
    // with value 3 gives 8, and a set of the values 1 and 3 gives 2 | 8 = 10.
    static constexpr std::uint32_t bitOf(NotifyMethod method) { return 1U << static_cast<unsigned>(method); }
    static constexpr std::uint32_t bitsOf(std::initializer_list<NotifyMethod> methods)
    {
        std::uint32_t bits = 0;
        for (const NotifyMethod method : methods) {
            bits |= bitOf(method);
        }
        return bits;
    }
};

// The table is the single place that ties a notify method to its channels. A combined method
// appears in two rows: M::both matches the desktop row and the Slack row, so the toast goes first
// and Slack second. A new channel needs a row here, and a new method needs its bit in each row it
// should trigger.
std::span<const NotificationService::Channel> NotificationService::channels()
{
    using M = NotifyMethod;
    // In the order they send.
    static const Channel table[] = {
        {Channel::bitsOf({M::system, M::both, M::bothDiscord, M::bothLine, M::bothWebhook}),
         nullptr,
         &NotificationService::sendDesktop,
         {}},
        {Channel::bitsOf({M::slack, M::both}),
         [](const Task& task, const GlobalTargets& globals) {
             return pickTarget(task.slackWebhookUrl(), globals.slackWebhookUrl);
         },
         &NotificationService::sendSlack,
         u"警告: Slack通知が要求されましたが、有効なWebhook URLが設定されていません。"},
        {Channel::bitsOf({M::discord, M::bothDiscord}),
         [](const Task& task, const GlobalTargets& globals) {
             return pickTarget(task.discordWebhookUrl(), globals.discordWebhookUrl);
         },
         &NotificationService::sendDiscord,
         u"警告: Discord通知が要求されましたが、有効なWebhook URLが設定されていません。"},
        {Channel::bitsOf({M::line, M::bothLine}),
         [](const Task& task, const GlobalTargets& globals) {
             return pickTarget(task.lineNotifyToken(), globals.lineNotifyToken);
         },
         &NotificationService::sendLine,
         u"警告: LINE Notify通知が要求されましたが、有効なトークンが設定されていません。"},
        {Channel::bitsOf({M::webhook, M::bothWebhook}),
         [](const Task& task, const GlobalTargets& globals) {
             return pickTarget(task.customWebhookUrl(), globals.customWebhookUrl);
         },
         &NotificationService::sendWebhook,
         u"警告: 汎用Webhook通知が要求されましたが、有効なWebhook URLが設定されていません。"},
    };
    // The table has static storage, so the returned span stays valid after the call.
    return table;
}

// Takes its arguments by value because the senders receive references to them: the copies live in
// this frame, which outlasts each awaited sender. A run without a duration counts as 0 and is
// shown as "0.0".
QCoro::Task<> NotificationService::send(ExecutionLog log, Task task, GlobalTargets globals)
{
    const double duration = static_cast<double>(log.durationMilliseconds().value_or(0)) / 1000.0;
    for (const Channel& channel : channels()) {
        if (!channel.isChosenBy(task.notifyMethod())) {
            continue;
        }
        // The desktop row has no target function and gets a present but empty target, which passes
        // the check below. Only a lookup that returned nullopt is reported as missing, and the
        // loop then moves on to the next row.
        const std::optional<QString> target =
            channel.target ? channel.target(task, globals) : std::optional<QString>(QString());
        if (!target) {
            diagnostics::error(channel.missingTarget.toString());
            continue;
        }
        QCoro::Task<> sending = (this->*channel.send)(log, task, duration, *target);
        co_await std::move(sending);
    }
}

QCoro::Task<>
NotificationService::sendDesktop(const ExecutionLog& log, const Task& task, double duration, const QString&)
{
    // A toast that cannot be shown (at a start at login the desktop may have neither its
    // notification service nor a tray yet) costs only the toast: the HTTP channel still sends,
    // and the run pipeline goes on to its next step.
    try {
        co_await showRunNotification(log, task, duration);
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("デスクトップ通知の表示に失敗しました"), e);
    }
}

// Builds the toast text in layers: the status decides the base title and body, then the task's
// custom texts and an output excerpt are appended. Custom texts add to the base and never replace
// it, so the outcome stays visible. A success of 1234 ms starts with the body "実行時間: 1.2s".
NotificationService::TitleAndBody
NotificationService::buildTitleAndBody(const Task& task, const ExecutionLog& log, double duration)
{
    TitleAndBody text;
    switch (log.status()) {
    case ExecutionStatus::success:
        text.title = QStringLiteral("✅ ") + task.name() + QStringLiteral(" 完了");
        text.body = QStringLiteral("実行時間: ") + durationText(duration) + QStringLiteral("s");
        break;
    case ExecutionStatus::timeout:
        text.title = QStringLiteral("⏳ ") + task.name() + QStringLiteral(" タイムアウト");
        text.body = QStringLiteral("実行時間が制限を超過しました");
        break;
    // Any status other than success and timeout lands here. The exit code can be absent, and then
    // the text says "不明" instead of a number.
    default:
        text.title = QStringLiteral("❌ ") + task.name() + QStringLiteral(" 失敗");
        text.body = QStringLiteral("終了コード: ") +
                    (log.exitCode() ? QString::number(*log.exitCode()) : QStringLiteral("不明"));
        break;
    }

    const QString customTitle = nonEmpty(task.customNotificationTitle());
    if (!customTitle.isEmpty()) {
        text.title += QStringLiteral(" - ") + customTitle;
    }
    const QString customBody = nonEmpty(task.customNotificationBody());
    if (!customBody.isEmpty()) {
        text.body += QStringLiteral("\n") + customBody;
    }
    const QString output = excerptSource(log);
    if (!output.isEmpty()) {
        text.body += QStringLiteral("\n[実行結果]\n") + excerpt(output);
    }
    return text;
}

// Shared by Slack and Discord, so its markup has to read well in both. The outcome shows only in
// the leading mark; the wording after it is the same for each status.
QString NotificationService::buildSlackText(const Task& task, const ExecutionLog& log)
{
    QString text = statusMark(log.status()) + QStringLiteral(" *Tikkaro* — `") + task.name() +
                   QStringLiteral("` が完了しました\nコマンド:\n```\n") + task.command() + QStringLiteral("\n```");

    const QString customTitle = nonEmpty(task.customNotificationTitle());
    if (!customTitle.isEmpty()) {
        text += QStringLiteral("\n*") + customTitle + QStringLiteral("*");
    }
    const QString customBody = nonEmpty(task.customNotificationBody());
    if (!customBody.isEmpty()) {
        text += QStringLiteral("\n") + customBody;
    }
    const QString output = excerptSource(log);
    if (!output.isEmpty()) {
        text += QStringLiteral("\n*実行結果:*\n```\n") + excerpt(output) + QStringLiteral("\n```");
    }
    return text;
}

QCoro::Task<> NotificationService::showRunNotification(const ExecutionLog& log, const Task& task, double duration)
{
    if (options_.testMode || !desktop_) {
        co_return;
    }
    // This local lives in the coroutine frame, so the title and body passed by reference below
    // exist until the toast has been taken.
    const TitleAndBody text = buildTitleAndBody(task, log, duration);
    // The window side has brought the window forward by the time this runs.
    std::function<void()> onClick = [onTap = onTap_, taskId = task.id()] {
        // The holder is empty until initNotification has stored a callback; a click before that
        // does nothing here. The handler captures the shared holder and a copy of the task id, not
        // this object or the task reference, because a click can come long after this coroutine
        // has ended.
        if (*onTap) {
            (*onTap)(taskId);
        }
    };
    co_await desktop_->show(log.id(), text.title, text.body, std::move(onClick));
}

QCoro::Task<>
NotificationService::sendSlack(const ExecutionLog& log, const Task& task, double duration, const QString& target)
{
    // One entry of a Slack attachment's field list; "short" lets Slack place such entries side by
    // side.
    const auto field = [](const QString& title, const QString& value) {
        Json object = Json::object();
        object["title"] = json::fromString(title);
        object["value"] = json::fromString(value);
        object["short"] = true;
        return object;
    };
    Json fields = Json::array();
    fields.push_back(field(QStringLiteral("実行ステータス"), upperStatusName(log.status())));
    fields.push_back(field(QStringLiteral("実行時間"), durationText(duration) + QStringLiteral("秒")));
    fields.push_back(
        field(QStringLiteral("終了コード"), log.exitCode() ? QString::number(*log.exitCode()) : QStringLiteral("N/A")));

    // Slack gets only two colours, so a timeout is red like a failure.
    const bool success = log.status() == ExecutionStatus::success;
    Json attachment = Json::object();
    attachment["color"] = success ? "#36a64f" : "#e01e5a";
    attachment["fields"] = std::move(fields);
    // The main text prefers standard output, so this is where the error output of an unsuccessful
    // run is sure to appear. A successful run that wrote to standard error gets a null text here.
    if (!success && !log.stderrText().isEmpty()) {
        attachment["text"] =
            json::fromString(QStringLiteral("*エラーログ:*\n```") + excerpt(log.stderrText()) + QStringLiteral("```"));
    } else {
        attachment["text"] = nullptr;
    }

    Json body = Json::object();
    body["text"] = json::fromString(buildSlackText(task, log));
    body["attachments"] = Json::array();
    body["attachments"].push_back(std::move(attachment));

    const Headers headers{{"Content-Type", "application/json"}};
    co_await deliver(
        QStringLiteral("Slack"), QUrl(target), headers, json::dump(body), acceptsOnly200, secretFormsOfAddress(target));
}

// Sends the Slack text under Discord's "content" key, without the attachment; status name,
// duration and exit code are therefore not part of this message.
QCoro::Task<> NotificationService::sendDiscord(const ExecutionLog& log, const Task& task, double, const QString& target)
{
    Json body = Json::object();
    body["content"] = json::fromString(buildSlackText(task, log));

    const Headers headers{{"Content-Type", "application/json"}};
    co_await deliver(QStringLiteral("Discord"),
                     QUrl(target),
                     headers,
                     json::dump(body),
                     acceptsDiscord,
                     secretFormsOfAddress(target));
}

QCoro::Task<>
NotificationService::sendLine(const ExecutionLog& log, const Task& task, double duration, const QString& token)
{
    QString message = QStringLiteral("\n") + statusMark(log.status()) + QStringLiteral(" [Tikkaro] ") + task.name() +
                      QStringLiteral(" 完了\nステータス: ") + upperStatusName(log.status()) +
                      QStringLiteral("\n実行時間: ") + durationText(duration) + QStringLiteral("秒\nコマンド: ") +
                      task.command();
    const QString customTitle = nonEmpty(task.customNotificationTitle());
    if (!customTitle.isEmpty()) {
        message += QStringLiteral("\nタイトル: ") + customTitle;
    }
    const QString customBody = nonEmpty(task.customNotificationBody());
    if (!customBody.isEmpty()) {
        message += QStringLiteral("\n本文: ") + customBody;
    }
    // Same choice of source as the other messages, but with the shorter limit and a plain " ..."
    // as the suffix.
    const QString output = excerptSource(log);
    if (!output.isEmpty()) {
        message += QStringLiteral("\n結果: ") + cut(output, kLineExcerptLimit, QStringLiteral(" ..."));
    }

    QString base = options_.lineNotifyBaseUrl;
    // Removes all trailing slashes, so that appending "/api/notify" gives exactly one slash at the
    // joint whether or not the configured base ends with one.
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    const QByteArray authorization = QByteArrayLiteral("Bearer ") + token.toUtf8();
    const Headers headers{{"Authorization", authorization}, {"Content-Type", "application/x-www-form-urlencoded"}};
    // Here the secret is the token, not the address. Its percent-encoded form is listed too,
    // because an echoed request may contain the token in that form.
    const QStringList secrets{token, QString::fromUtf8(QUrl::toPercentEncoding(token))};
    co_await deliver(QStringLiteral("LINE Notify"),
                     QUrl(base + QStringLiteral("/api/notify")),
                     headers,
                     QByteArrayLiteral("message=") + formEncode(message),
                     acceptsOnly200,
                     secrets);
}

// Meant for programs rather than readers: the output is sent whole, the status keeps its enum
// spelling and the duration is in milliseconds. The custom title and body are not included.
QCoro::Task<> NotificationService::sendWebhook(const ExecutionLog& log, const Task& task, double, const QString& target)
{
    Json body = Json::object();
    body["taskId"] = json::fromString(task.id());
    body["taskName"] = json::fromString(task.name());
    body["command"] = json::fromString(task.command());
    body["status"] = json::fromString(enumName(log.status()));
    // Absent values are sent as null instead of being dropped, so the receiver finds the same keys
    // in each request.
    body["exitCode"] = log.exitCode() ? Json(*log.exitCode()) : Json(nullptr);
    body["startedAt"] = json::fromString(log.startedAt().toIsoString());
    body["finishedAt"] = json::fromOptionalDateTime(log.finishedAt());
    const std::optional<qint64> milliseconds = log.durationMilliseconds();
    body["durationMilliseconds"] = milliseconds ? Json(*milliseconds) : Json(nullptr);
    body["stdout"] = json::fromString(log.stdoutText());
    body["stderr"] = json::fromString(log.stderrText());

    const Headers headers{{"Content-Type", "application/json"}};
    co_await deliver(QStringLiteral("汎用Webhook"),
                     QUrl(target),
                     headers,
                     json::dump(body),
                     acceptsAny2xx,
                     secretFormsOfAddress(target));
}

QCoro::Task<> NotificationService::deliver(
    QString channel, QUrl url, Headers headers, QByteArray body, bool (*accepts)(int statusCode), QStringList secrets)
{
    // No retry: a notification that did not go through is reported, and the run goes on.
    try {
        // Only the address, headers and body are moved away. The channel name and the secrets stay
        // in this frame, since both reporting paths below still need them.
        const HttpAnswer answer = co_await post(std::move(url), std::move(headers), std::move(body));
        // Each service passes its own test. Redirects arrive here as ordinary answers, and since
        // no test accepts a 3xx code, they are reported as failures.
        if (!accepts(answer.statusCode)) {
            diagnostics::error(channel + QStringLiteral("通知の送信に失敗しました (ステータスコード: ") +
                               QString::number(answer.statusCode) + QStringLiteral("): ") +
                               masked(answer.body, secrets));
        }
    } catch (const std::exception& failure) {
        // Network error texts can quote the request's address, so they are masked just like answer
        // bodies. Catching here is what lets the send loop finish normally after a failed request.
        diagnostics::error(channel + QStringLiteral("通知リクエスト送信エラー: ") +
                           masked(errorText(failure), secrets));
    }
}

// Returns an answer for any complete HTTP exchange, whatever its status, and throws when there was
// none. Judging the status is left to the caller.
QCoro::Task<NotificationService::HttpAnswer> NotificationService::post(QUrl url, Headers headers, QByteArray body)
{
    const QString scheme = url.scheme().toLower();
    // Checked before anything is sent. Text without a scheme, such as a bare host name, still
    // parses as a relative address, so validity alone is not enough; the host and the scheme are
    // tested as well.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        throw AppException(QStringLiteral("通知先のURLが不正です (http:// または https:// で始まるURLが必要です)。"));
    }

    QNetworkRequest request(url);
    for (const auto& [name, value] : std::as_const(headers)) {
        request.setRawHeader(name, value);
    }
    // An inactivity limit: a peer that accepts the connection and then says nothing must not hold
    // the run pipeline, which waits for the notification.
    request.setTransferTimeout(static_cast<int>(options_.requestTimeLimit.count()));
    // A redirect is an answer, not an instruction: following it would carry the request (and the
    // LINE token) to an address the user never configured.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    // The owner releases the reply on each way out of this function, the throws included.
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(network_->post(request, body));
    co_await reply.get();

    const QNetworkReply::NetworkError error = reply->error();
    // Must come before the status check, because a request that timed out midway may already have
    // a status code although its body is incomplete.
    if (error == QNetworkReply::OperationCanceledError) {
        // Nothing else aborts our requests: this is the time limit.
        throw AppException(QStringLiteral("通知先が%1秒間応答しなかったため、リクエストを打ち切りました。")
                               .arg(secondsText(options_.requestTimeLimit)));
    }
    // Examples: a 404 has Qt's error 203, which is above ContentAccessDenied (201), and is
    // returned as an answer. A refused connection has error 1 and no status, so it throws. A
    // connection closed after the headers has a status but error 2, and throws too.
    const QVariant statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports 4xx and 5xx answers as errors too; those are answers with a status to report.
    // Errors below the content range (connection, TLS, proxy) mean there is no complete answer.
    if (statusCode.isValid() && (error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied)) {
        HttpAnswer answer;
        answer.statusCode = statusCode.toInt();
        answer.body = QString::fromUtf8(reply->readAll());
        co_return answer;
    }
    throw AppException(QStringLiteral("通知先との通信に失敗しました: ") + reply->errorString());
}
