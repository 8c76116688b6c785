#include "services/ai/ai_answer.h"

#include "utils/app_exception.h"

namespace {

const QString kNoCommandFound = QStringLiteral("生成されたコマンドが見つかりませんでした。");

// The member `key` of `value` when `value` is an object that has it, else null.
const Json* member(const Json& value, const char* key)
{
    if (!value.is_object()) {
        return nullptr;
    }
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

std::optional<QString> textMember(const Json& value, const char* key)
{
    const Json* found = member(value, key);
    if (found && found->is_string()) {
        return json::toQString(*found);
    }
    return std::nullopt;
}

const Json* nonEmptyList(const Json& value, const char* key)
{
    const Json* found = member(value, key);
    return found && found->is_array() && !found->empty() ? found : nullptr;
}

bool hasTypeOrNone(const Json& part, const char* type)
{
    const std::optional<QString> kind = textMember(part, "type");
    return !member(part, "type") || (kind && *kind == QLatin1String(type));
}

// The `text` members of the parts of the given type (or of no type), joined: a provider may
// split one answer over several parts.
std::optional<QString> joinedTexts(const Json& parts, const char* type)
{
    std::optional<QString> joined;
    for (const Json& part : parts) {
        if (!hasTypeOrNone(part, type)) {
            continue;
        }
        if (const std::optional<QString> text = textMember(part, "text")) {
            joined = joined.value_or(QString()) + *text;
        }
    }
    return joined;
}

QString nonEmptyOrFail(const std::optional<QString>& text, const QString& failure)
{
    if (!text || text->trimmed().isEmpty()) {
        throw AppException(failure);
    }
    return *text;
}

QString claudeText(const Json& answer)
{
    const std::optional<QString> stopReason = textMember(answer, "stop_reason");
    if (stopReason == QLatin1String("refusal")) {
        throw AppException(QStringLiteral("Claude APIがこの指示へのコマンド生成を拒否しました。"));
    }
    if (stopReason == QLatin1String("max_tokens")) {
        throw AppException(
            QStringLiteral("Claude APIの応答が長さの上限で途切れました。不完全なコマンドは使用できませんでした。"));
    }
    std::optional<QString> text;
    if (const Json* content = nonEmptyList(answer, "content")) {
        text = joinedTexts(*content, "text");
    }
    return nonEmptyOrFail(text, kNoCommandFound);
}

// The Responses API: `output` is a list of items (a `reasoning` item may come first); the text
// is in the `output_text` parts of the `message` items.
std::optional<QString> openaiOutputText(const Json& answer)
{
    const Json* output = member(answer, "output");
    if (!output || !output->is_array()) {
        return std::nullopt;
    }
    std::optional<QString> joined;
    for (const Json& item : *output) {
        if (textMember(item, "type") != QLatin1String("message")) {
            continue;
        }
        const Json* content = member(item, "content");
        if (!content || !content->is_array()) {
            continue;
        }
        for (const Json& part : *content) {
            const std::optional<QString> type = textMember(part, "type");
            if (type == QLatin1String("refusal")) {
                const QString reason = textMember(part, "refusal").value_or(QString()).trimmed();
                throw AppException(QStringLiteral("OpenAI APIがこの指示へのコマンド生成を拒否しました") +
                                   (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) +
                                   QStringLiteral("。"));
            }
            if (type == QLatin1String("output_text")) {
                if (const std::optional<QString> text = textMember(part, "text")) {
                    joined = joined.value_or(QString()) + *text;
                }
            }
        }
    }
    return joined;
}

// Older and compatible answer shapes, tried in turn when the list gives no text.
std::optional<QString> openaiFallbackText(const Json& answer)
{
    if (const Json* choices = nonEmptyList(answer, "choices")) {
        const Json& first = choices->front();
        if (first.is_object()) {
            const Json* message = member(first, "message");
            if (message && message->is_object()) {
                if (std::optional<QString> text = textMember(*message, "content")) {
                    return text;
                }
            } else if (std::optional<QString> text = textMember(first, "text")) {
                return text;
            }
        }
    }
    if (const Json* steps = nonEmptyList(answer, "steps")) {
        if (const Json* content = nonEmptyList(steps->back(), "content")) {
            if (std::optional<QString> text = textMember(content->front(), "text")) {
                return text;
            }
        }
    }
    if (std::optional<QString> text = textMember(answer, "output")) {
        return text;
    }
    return textMember(answer, "response");
}

QString openaiText(const Json& answer)
{
    const std::optional<QString> status = textMember(answer, "status");
    if (status && *status != QLatin1String("completed")) {
        QString detail = QStringLiteral("状態: ") + *status;
        if (const Json* details = member(answer, "incomplete_details")) {
            if (const std::optional<QString> reason = textMember(*details, "reason")) {
                detail += QStringLiteral("、理由: ") + *reason;
            }
        }
        if (const Json* error = member(answer, "error")) {
            if (const std::optional<QString> message = textMember(*error, "message")) {
                detail += QStringLiteral("、") + *message;
            }
        }
        throw AppException(QStringLiteral("OpenAI APIのコマンド生成が完了しませんでした (") + detail +
                           QStringLiteral(")。"));
    }
    std::optional<QString> text = openaiOutputText(answer);
    if (!text || text->trimmed().isEmpty()) {
        text = openaiFallbackText(answer);
    }
    return nonEmptyOrFail(text, kNoCommandFound);
}

// The Interactions API: `steps` lists what happened (thoughts, tool calls, the model's output);
// the command is the text of the last model output.
QString geminiText(const Json& answer)
{
    const std::optional<QString> status = textMember(answer, "status");
    if (status && *status != QLatin1String("completed")) {
        throw AppException(QStringLiteral("Gemini APIのコマンド生成が完了しませんでした (状態: ") + *status +
                           QStringLiteral(")。"));
    }
    const Json* steps = nonEmptyList(answer, "steps");
    if (!steps) {
        throw AppException(QStringLiteral("コマンドの生成結果が空でした。"));
    }
    // Steps without a type are read as the model's, so the last step counts when none is typed.
    const Json* step = &steps->back();
    for (auto it = steps->rbegin(); it != steps->rend(); ++it) {
        if (textMember(*it, "type") == QLatin1String("model_output")) {
            step = &*it;
            break;
        }
    }
    const Json* content = nonEmptyList(*step, "content");
    if (!content) {
        throw AppException(QStringLiteral("生成されたテキストが見つかりませんでした。"));
    }
    return nonEmptyOrFail(joinedTexts(*content, "text"), QStringLiteral("生成されたコマンドが空です。"));
}

QString statusFailure(AiProvider provider, int status)
{
    const QString suffix = QStringLiteral("APIエラーが発生しました (Status Code: %1)").arg(status);
    switch (provider) {
    case AiProvider::claude:
        return QStringLiteral("Claude ") + suffix;
    case AiProvider::openai:
        return QStringLiteral("OpenAI ") + suffix;
    case AiProvider::gemini:
        break;
    }
    return suffix;
}

} // namespace

namespace ai_answer {

// The message for an answer other than 200: the provider's own words when its body has them.
QString httpFailure(AiProvider provider, int status, const QString& body)
{
    const QString statusText = QStringLiteral(" (Status Code: %1)").arg(status);
    try {
        const Json parsed = json::parse(body.toUtf8());
        if (const Json* error = member(parsed, "error")) {
            if (const Json* message = member(*error, "message")) {
                return (message->is_string() ? json::toQString(*message) : QString::fromUtf8(json::dump(*message))) +
                       statusText;
            }
            // Gemini's error texts are not used: its documented error is an object.
            if (error->is_string() && provider != AiProvider::gemini) {
                return json::toQString(*error) + statusText;
            }
        }
    } catch (const std::exception&) {
        // A body that is not JSON leaves the plain message.
    }
    return statusFailure(provider, status);
}

QString commandText(AiProvider provider, const Json& answer)
{
    switch (provider) {
    case AiProvider::claude:
        return claudeText(answer);
    case AiProvider::openai:
        return openaiText(answer);
    case AiProvider::gemini:
        break;
    }
    return geminiText(answer);
}

} // namespace ai_answer
