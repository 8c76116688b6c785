#include "models/settings.h"

#include "services/storage/encryption_service.h"

namespace {

// A present, non-empty stored secret is decrypted. A value that does not decrypt was stored as
// plain text and is taken as it is, unless it has the shape of a ciphertext: then it was sealed
// under another key and is kept aside as it is (see Fields::unreadableSecrets).
std::optional<QString> readSecret(const Json& json, const char* key, QMap<QString, QString>& unreadable)
{
    std::optional<QString> stored = json::optionalString(json, key);
    if (!stored || stored->isEmpty()) {
        return stored;
    }
    const std::optional<QString> plain = EncryptionService::tryDecrypt(*stored);
    if (plain && !plain->isEmpty()) {
        return plain;
    }
    if (EncryptionService::looksLikeCipherText(*stored)) {
        unreadable.insert(QString::fromUtf8(key), *stored);
        return std::nullopt;
    }
    return stored;
}

Json writeSecret(const std::optional<QString>& plain, const char* key, const QMap<QString, QString>& unreadable)
{
    if (!plain || plain->isEmpty()) {
        const auto kept = unreadable.constFind(QString::fromUtf8(key));
        if (kept != unreadable.constEnd()) {
            return json::fromString(*kept);
        }
        return json::fromOptionalString(plain);
    }
    return json::fromString(EncryptionService::encrypt(*plain));
}

} // namespace

Settings Settings::copyWith(std::optional<EnvMap> encryptedEnv) const
{
    Fields f = f_;
    if (encryptedEnv) {
        f.encryptedEnv = std::move(*encryptedEnv);
    }
    return Settings(std::move(f));
}

Settings Settings::fromJson(const Json& json)
{
    const Fields defaults;
    Fields f;
    f.version = json::optionalInt(json, "version").value_or(defaults.version);
    f.globalSlackWebhookUrl = json::optionalString(json, "globalSlackWebhookUrl");
    f.globalDiscordWebhookUrl = json::optionalString(json, "globalDiscordWebhookUrl");
    f.globalLineNotifyToken = readSecret(json, "globalLineNotifyToken", f.unreadableSecrets);
    f.globalCustomWebhookUrl = json::optionalString(json, "globalCustomWebhookUrl");
    f.defaultNotifyMethod =
        json::optionalEnum<NotifyMethod>(json, "defaultNotifyMethod").value_or(defaults.defaultNotifyMethod);
    f.defaultTimeout = json::optionalInt(json, "defaultTimeout").value_or(defaults.defaultTimeout);
    f.launchAtLogin = json::optionalBool(json, "launchAtLogin").value_or(defaults.launchAtLogin);
    f.theme = json::optionalString(json, "theme").value_or(defaults.theme);
    f.preventSleep = json::optionalBool(json, "preventSleep").value_or(defaults.preventSleep);
    f.executeMissedTasksOnWake =
        json::optionalBool(json, "executeMissedTasksOnWake").value_or(defaults.executeMissedTasksOnWake);
    f.customExecutionPaths = json::optionalStringList(json, "customExecutionPaths");
    f.encryptedEnv = json::optionalStringMap(json, "encryptedEnv");
    f.gitRemoteUrl = json::optionalString(json, "gitRemoteUrl");
    f.gitSyncEnabled = json::optionalBool(json, "gitSyncEnabled").value_or(defaults.gitSyncEnabled);
    f.geminiApiKey = readSecret(json, "geminiApiKey", f.unreadableSecrets);
    f.geminiModel = json::optionalString(json, "geminiModel").value_or(defaults.geminiModel);
    f.aiProvider = json::optionalString(json, "aiProvider").value_or(defaults.aiProvider);
    f.openaiApiKey = readSecret(json, "openaiApiKey", f.unreadableSecrets);
    f.openaiModel = json::optionalString(json, "openaiModel").value_or(defaults.openaiModel);
    f.claudeApiKey = readSecret(json, "claudeApiKey", f.unreadableSecrets);
    f.claudeModel = json::optionalString(json, "claudeModel").value_or(defaults.claudeModel);
    return Settings(std::move(f));
}

Json Settings::toJson() const
{
    Json json = Json::object();
    json["version"] = f_.version;
    json["globalSlackWebhookUrl"] = json::fromOptionalString(f_.globalSlackWebhookUrl);
    json["globalDiscordWebhookUrl"] = json::fromOptionalString(f_.globalDiscordWebhookUrl);
    json["globalLineNotifyToken"] =
        writeSecret(f_.globalLineNotifyToken, "globalLineNotifyToken", f_.unreadableSecrets);
    json["globalCustomWebhookUrl"] = json::fromOptionalString(f_.globalCustomWebhookUrl);
    json["defaultNotifyMethod"] = json::fromString(enumName(f_.defaultNotifyMethod));
    json["defaultTimeout"] = f_.defaultTimeout;
    json["launchAtLogin"] = f_.launchAtLogin;
    json["theme"] = json::fromString(f_.theme);
    json["preventSleep"] = f_.preventSleep;
    json["executeMissedTasksOnWake"] = f_.executeMissedTasksOnWake;
    json["customExecutionPaths"] = json::fromStringList(f_.customExecutionPaths);
    json["encryptedEnv"] = json::fromEnvMap(f_.encryptedEnv);
    json["gitRemoteUrl"] = json::fromOptionalString(f_.gitRemoteUrl);
    json["gitSyncEnabled"] = f_.gitSyncEnabled;
    json["geminiApiKey"] = writeSecret(f_.geminiApiKey, "geminiApiKey", f_.unreadableSecrets);
    json["geminiModel"] = json::fromString(f_.geminiModel);
    json["aiProvider"] = json::fromString(f_.aiProvider);
    json["openaiApiKey"] = writeSecret(f_.openaiApiKey, "openaiApiKey", f_.unreadableSecrets);
    json["openaiModel"] = json::fromString(f_.openaiModel);
    json["claudeApiKey"] = writeSecret(f_.claudeApiKey, "claudeApiKey", f_.unreadableSecrets);
    json["claudeModel"] = json::fromString(f_.claudeModel);
    return json;
}
