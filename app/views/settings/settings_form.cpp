/*
 * Converts between the stored settings record and a form of editable text, checks the texts a user
 * can mistype, and lists the models of each AI provider. Loading turns absent values into empty
 * text and swaps a model that is not offered for the provider's default; saving starts from the
 * current record, overwrites the edited fields and turns blank text back into absent values.
 * Saving parses numbers without checking for failure, so the problem functions have to pass first.
 * They return an empty text for acceptable input and otherwise the message to show.
 */
#include "views/settings/settings_form.h"

#include <QRegularExpression>
#include <QUrl>

// These spellings must match the entries of unreadableSecrets: toSettings removes edited secrets
// by these keys, and a key that differs would remove nothing.
const QString SettingsForm::kLineTokenKey = QStringLiteral("globalLineNotifyToken");
const QString SettingsForm::kGeminiKeyKey = QStringLiteral("geminiApiKey");
const QString SettingsForm::kOpenaiKeyKey = QStringLiteral("openaiApiKey");
const QString SettingsForm::kClaudeKeyKey = QStringLiteral("claudeApiKey");

namespace {

// A trimmed text, or none when nothing is left.
std::optional<QString> textOrNone(const QString& text)
{
    // "  abc " gives "abc", while "   " gives none, so a cleared field is stored as absent rather
    // than as an empty string.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

QList<SettingsForm::ModelChoice> sameTextAndValue(std::initializer_list<const char*> names)
{
    QList<SettingsForm::ModelChoice> choices;
    for (const char* name : names) {
        choices.append({QString::fromLatin1(name), QString::fromLatin1(name)});
    }
    return choices;
}

} // namespace

SettingsForm SettingsForm::fromSettings(const Settings& settings)
{
    SettingsForm form;
    form.slackUrl = settings.globalSlackWebhookUrl().value_or(QString());
    form.discordUrl = settings.globalDiscordWebhookUrl().value_or(QString());
    form.lineToken = settings.globalLineNotifyToken().value_or(QString());
    form.customWebhookUrl = settings.globalCustomWebhookUrl().value_or(QString());
    form.defaultNotify = settings.defaultNotifyMethod();
    form.defaultTimeoutText = QString::number(settings.defaultTimeout());
    // Off reads as an empty field: the hint says what that means.
    const auto limitText = [](qint64 value) {
        // Zero and negative limits both become an empty field; toSettings reads an empty field
        // back as 0, so off survives the round trip.
        return value > 0 ? QString::number(value) : QString();
    };
    form.retentionCountText = limitText(settings.logRetentionMaxPerTask());
    form.retentionDaysText = limitText(settings.logRetentionMaxAgeDays());
    form.launchAtLogin = settings.launchAtLogin();
    form.theme = settings.theme();
    form.preventSleep = settings.preventSleep();
    form.executeMissedTasksOnWake = settings.executeMissedTasksOnWake();
    form.customPathsText = settings.customExecutionPaths().join(QLatin1Char('\n'));
    form.envVars = settings.encryptedEnv();
    form.gitSyncEnabled = settings.gitSyncEnabled();
    form.gitRemoteUrl = settings.gitRemoteUrl().value_or(QString());
    form.aiProvider = settings.aiProvider();
    form.geminiKey = settings.geminiApiKey().value_or(QString());
    // If the stored model is not offered, the form holds the default instead, and the next save
    // writes that default to the record.
    form.geminiModel = modelOrDefault(QStringLiteral("gemini"), settings.geminiModel());
    form.openaiKey = settings.openaiApiKey().value_or(QString());
    form.openaiModel = modelOrDefault(QStringLiteral("openai"), settings.openaiModel());
    form.claudeKey = settings.claudeApiKey().value_or(QString());
    form.claudeModel = modelOrDefault(QStringLiteral("claude"), settings.claudeModel());
    return form;
}

Settings SettingsForm::toSettings(const Settings& current) const
{
    // Starting from a copy of the current fields keeps whatever is not assigned below.
    Settings::Fields f = current.fields();
    f.globalSlackWebhookUrl = textOrNone(slackUrl);
    f.globalDiscordWebhookUrl = textOrNone(discordUrl);
    f.globalLineNotifyToken = textOrNone(lineToken);
    f.globalCustomWebhookUrl = textOrNone(customWebhookUrl);
    f.defaultNotifyMethod = defaultNotify;
    // toLongLong gives 0 for text it cannot read, so "abc" would be stored as a timeout of 0 if
    // timeoutProblem had not refused it.
    f.defaultTimeout = defaultTimeoutText.trimmed().toLongLong();
    f.logRetentionMaxPerTask = retentionCountText.trimmed().toLongLong();
    f.logRetentionMaxAgeDays = retentionDaysText.trimmed().toLongLong();
    f.launchAtLogin = launchAtLogin;
    f.theme = theme;
    f.preventSleep = preventSleep;
    f.executeMissedTasksOnWake = executeMissedTasksOnWake;
    // The copy already holds the current paths; without clearing it, each save would append the
    // list again.
    f.customExecutionPaths.clear();
    for (const QString& line : customPathsText.split(QLatin1Char('\n'))) {
        // Blank lines are dropped and order is kept: "/a", "" and " /b " become "/a" and "/b".
        // Repeated paths stay.
        if (const QString path = line.trimmed(); !path.isEmpty()) {
            f.customExecutionPaths.append(path);
        }
    }
    f.encryptedEnv = envVars;
    f.gitSyncEnabled = gitSyncEnabled;
    f.gitRemoteUrl = textOrNone(gitRemoteUrl);
    f.aiProvider = aiProvider;
    f.geminiApiKey = textOrNone(geminiKey);
    f.geminiModel = geminiModel;
    f.openaiApiKey = textOrNone(openaiKey);
    f.openaiModel = openaiModel;
    f.claudeApiKey = textOrNone(claudeKey);
    f.claudeModel = claudeModel;
    // Only secrets the user touched lose their unreadable entry; the others remain in the copied
    // set. Removing a key that is not there does nothing.
    for (const QString& key : editedSecrets) {
        f.unreadableSecrets.remove(key);
    }
    return Settings(std::move(f));
}

QString SettingsForm::timeoutProblem(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return QStringLiteral("値を入力してください。");
    }
    // Decimal digits with an optional sign; toLongLong alone would also take what does not fit.
    static const QRegularExpression kWholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    bool fits = false;
    const qint64 seconds = trimmed.toLongLong(&fits);
    // "90" and "+30" pass. "1.5" fails the pattern, "0" and "-5" fail the lower bound, and
    // 9223372036854775808 fails because it exceeds qint64 by one.
    if (!kWholeNumber.match(trimmed).hasMatch() || !fits || seconds < 1) {
        return QStringLiteral("正の整数を入力してください。");
    }
    return {};
}

QString SettingsForm::retentionProblem(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    // No minus sign is allowed, so this pattern alone enforces the lower bound of 0.
    static const QRegularExpression kDigits(QStringLiteral("^[+]?[0-9]+$"));
    bool fits = false;
    // Called only to set the overflow flag; the value itself is not needed.
    trimmed.toLongLong(&fits);
    if (!kDigits.match(trimmed).hasMatch() || !fits) {
        return QStringLiteral("0以上の整数を入力してください (0または空欄で無制限)。");
    }
    return {};
}

QString SettingsForm::remoteUrlProblem(const QString& url)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    bool carriesSecret = false;
    if (trimmed.contains(QStringLiteral("://"))) {
        const QUrl parsed(trimmed);
        const QString scheme = parsed.scheme().toLower();
        const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
        // Any user-info of a web address is a credential (a token often stands alone as the user
        // name); other schemes (ssh://git@host/...) name only the account, unless a password
        // follows it.
        carriesSecret =
            !parsed.isValid()
                ? trimmed.section(QStringLiteral("://"), 1).section(QLatin1Char('/'), 0, 0).contains(QLatin1Char('@'))
                : (web && !parsed.userInfo().isEmpty()) || !parsed.password().isEmpty();
    } else if (const qsizetype at = trimmed.indexOf(QLatin1Char('@')); at > 0) {
        // The short SSH form "user@host:path": a colon before the '@' would be "user:password".
        const qsizetype slash = trimmed.indexOf(QLatin1Char('/'));
        // An '@' after the first slash belongs to a path, so "/srv/a:b@c" passes.
        // "user:pw@host/repo" has its '@' at 7 and its slash at 12, and a colon before the '@', so
        // it is refused; "git@host:repo" has its colon after the '@' and passes.
        carriesSecret = (slash < 0 || at < slash) && trimmed.left(at).contains(QLatin1Char(':'));
    }
    if (carriesSecret) {
        return QStringLiteral(
            "パスワードやトークンを含むURLは保存できません (settings.json はコミット・プッシュされます)。"
            "Gitの認証情報ヘルパーかSSHを使用してください。");
    }
    return {};
}

const QList<SettingsForm::ModelChoice>& SettingsForm::geminiModels()
{
    // The first entry doubles as the default in modelOrDefault, so reordering changes the default.
    // The same holds for the OpenAI list.
    static const QList<ModelChoice> models = sameTextAndValue(
        {"gemini-3.5-flash", "gemini-3.1-flash-lite", "gemini-2.5-pro", "gemini-2.5-flash", "gemini-2.5-flash-lite"});
    return models;
}

const QList<SettingsForm::ModelChoice>& SettingsForm::openaiModels()
{
    static const QList<ModelChoice> models = sameTextAndValue({"gpt-5", "gpt-5-mini", "gpt-5-nano"});
    return models;
}

const QList<SettingsForm::ModelChoice>& SettingsForm::claudeModels()
{
    // Only the second text of each pair is stored and compared; the first can be reworded without
    // affecting saved settings.
    static const QList<ModelChoice> models = {
        {QStringLiteral("Claude Opus 4.8"), QStringLiteral("claude-opus-4-8")},
        {QStringLiteral("Claude Opus 4.7"), QStringLiteral("claude-opus-4-7")},
        {QStringLiteral("Claude Opus 4.6"), QStringLiteral("claude-opus-4-6")},
        {QStringLiteral("Claude Sonnet 4.6"), QStringLiteral("claude-sonnet-4-6")},
        {QStringLiteral("Claude Sonnet 4.5"), QStringLiteral("claude-sonnet-4-5")},
        {QStringLiteral("Claude Haiku 4.5"), QStringLiteral("claude-haiku-4-5-20251001")},
    };
    return models;
}

const QList<SettingsForm::ModelChoice>& SettingsForm::modelsOf(const QString& provider)
{
    // Static because the function returns a reference, which must outlive the call.
    static const QList<ModelChoice> none;
    if (provider == QLatin1String("gemini")) {
        return geminiModels();
    }
    if (provider == QLatin1String("openai")) {
        return openaiModels();
    }
    if (provider == QLatin1String("claude")) {
        return claudeModels();
    }
    return none;
}

QString SettingsForm::modelOrDefault(const QString& provider, const QString& stored)
{
    const QList<ModelChoice>& models = modelsOf(provider);
    for (const ModelChoice& model : models) {
        if (model.second == stored) {
            return stored;
        }
    }
    // The default here is not the first entry, so it is named; it has to remain one of the values
    // in claudeModels.
    if (provider == QLatin1String("claude")) {
        return QStringLiteral("claude-sonnet-4-6");
    }
    // An unknown provider has no models, so its stored text is returned unchanged.
    return models.isEmpty() ? stored : models.first().second;
}
