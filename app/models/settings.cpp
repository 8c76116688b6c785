/*
 * Maps the global settings to and from JSON. No key is required: fromJson fills whatever is
 * missing or null from a default-built Fields, so an empty object gives the default settings. A
 * value of the wrong type throws and fails the whole read, except for the two retention limits,
 * which go through retentionLimit and fall back to 0. toJson writes the full set of keys each
 * time, so a new field needs a line in both methods.
 */
#include "models/settings.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// A limit of the log retention: a whole number from 0 up; anything else (a negative number, a
// fraction, text) reads as 0, "off". These keys came after the others and a hand-edited value must
// not make the whole settings file unreadable: that would set it aside and start from defaults.
qint64 retentionLimit(const Json& json, const char* key)
{
    // Looks the key up directly because json::optionalInt would throw for a value of the wrong
    // type.
    const auto it = json.find(key);
    if (it == json.end()) {
        return 0;
    }
    // This test has to come first, since is_number_integer() is also true for unsigned values. A
    // value of 30 stays 30, while 18446744073709551615 gives 0 here; read as signed it would not
    // keep its value.
    if (it->is_number_unsigned()) {
        const std::uint64_t value = it->get<std::uint64_t>();
        return value <= std::uint64_t(INT64_MAX) ? static_cast<qint64>(value) : 0;
    }
    if (it->is_number_integer()) {
        // Negative numbers arrive here and become 0. So do positive ones held as signed, as in a
        // Json that toJson has just built, and they keep their value.
        return std::max<qint64>(it->get<std::int64_t>(), 0);
    }
    return 0;
}

} // namespace

// Works on a copy, so this object stays as it was; the other fields, unreadableSecrets included,
// carry over.
Settings Settings::withEncryptedEnv(EnvMap encryptedEnv) const
{
    Fields f = f_;
    f.encryptedEnv = std::move(encryptedEnv);
    return Settings(std::move(f));
}

Settings Settings::fromJson(const Json& json)
{
    // The initialisers in Fields are the one source of defaults; changing one there also changes
    // what a file without that key reads as.
    const Fields defaults;
    Fields f;
    f.version = json::optionalInt(json, "version").value_or(defaults.version);
    f.globalSlackWebhookUrl = json::optionalString(json, "globalSlackWebhookUrl");
    f.globalDiscordWebhookUrl = json::optionalString(json, "globalDiscordWebhookUrl");
    f.globalLineNotifyToken = json::optionalString(json, "globalLineNotifyToken");
    f.globalCustomWebhookUrl = json::optionalString(json, "globalCustomWebhookUrl");
    // An unknown name fails here, in contrast to the theme below: there a missing key gives the
    // default dark, but a text such as "blue" gives light.
    f.defaultNotifyMethod =
        json::optionalEnum<NotifyMethod>(json, "defaultNotifyMethod").value_or(defaults.defaultNotifyMethod);
    f.defaultTimeout = json::optionalInt(json, "defaultTimeout").value_or(defaults.defaultTimeout);
    f.launchAtLogin = json::optionalBool(json, "launchAtLogin").value_or(defaults.launchAtLogin);
    // The storage lets only "dark" and "light" through; any other text has always shown light.
    f.theme = json::enumOr(json, "theme", defaults.theme, Theme::light);
    f.preventSleep = json::optionalBool(json, "preventSleep").value_or(defaults.preventSleep);
    f.executeMissedTasksOnWake =
        json::optionalBool(json, "executeMissedTasksOnWake").value_or(defaults.executeMissedTasksOnWake);
    // A missing list or map reads as empty, so after reading, absent and empty cannot be told
    // apart.
    f.customExecutionPaths = json::optionalStringList(json, "customExecutionPaths");
    f.encryptedEnv = json::optionalStringMap(json, "encryptedEnv");
    f.gitRemoteUrl = json::optionalString(json, "gitRemoteUrl");
    f.gitSyncEnabled = json::optionalBool(json, "gitSyncEnabled").value_or(defaults.gitSyncEnabled);
    f.geminiApiKey = json::optionalString(json, "geminiApiKey");
    // The default replaces only a missing or null value. An empty text is kept as it is, and so is
    // a provider name outside the expected ones, since these fields are plain strings.
    f.geminiModel = json::optionalString(json, "geminiModel").value_or(defaults.geminiModel);
    f.aiProvider = json::optionalString(json, "aiProvider").value_or(defaults.aiProvider);
    f.openaiApiKey = json::optionalString(json, "openaiApiKey");
    f.openaiModel = json::optionalString(json, "openaiModel").value_or(defaults.openaiModel);
    f.claudeApiKey = json::optionalString(json, "claudeApiKey");
    f.claudeModel = json::optionalString(json, "claudeModel").value_or(defaults.claudeModel);
    f.logRetentionMaxPerTask = retentionLimit(json, "logRetentionMaxPerTask");
    f.logRetentionMaxAgeDays = retentionLimit(json, "logRetentionMaxAgeDays");
    return Settings(std::move(f));
}

// Optional texts without a value become null instead of being left out, so the set and order of
// keys never depend on the values.
Json Settings::toJson() const
{
    Json json = Json::object();
    json["version"] = f_.version;
    json["globalSlackWebhookUrl"] = json::fromOptionalString(f_.globalSlackWebhookUrl);
    json["globalDiscordWebhookUrl"] = json::fromOptionalString(f_.globalDiscordWebhookUrl);
    json["globalLineNotifyToken"] = json::fromOptionalString(f_.globalLineNotifyToken);
    json["globalCustomWebhookUrl"] = json::fromOptionalString(f_.globalCustomWebhookUrl);
    json["defaultNotifyMethod"] = json::fromString(enumName(f_.defaultNotifyMethod));
    json["defaultTimeout"] = f_.defaultTimeout;
    json["launchAtLogin"] = f_.launchAtLogin;
    json["theme"] = json::fromString(enumName(f_.theme));
    json["preventSleep"] = f_.preventSleep;
    json["executeMissedTasksOnWake"] = f_.executeMissedTasksOnWake;
    json["customExecutionPaths"] = json::fromStringList(f_.customExecutionPaths);
    json["encryptedEnv"] = json::fromEnvMap(f_.encryptedEnv);
    json["gitRemoteUrl"] = json::fromOptionalString(f_.gitRemoteUrl);
    json["gitSyncEnabled"] = f_.gitSyncEnabled;
    json["geminiApiKey"] = json::fromOptionalString(f_.geminiApiKey);
    json["geminiModel"] = json::fromString(f_.geminiModel);
    json["aiProvider"] = json::fromString(f_.aiProvider);
    json["openaiApiKey"] = json::fromOptionalString(f_.openaiApiKey);
    json["openaiModel"] = json::fromString(f_.openaiModel);
    json["claudeApiKey"] = json::fromOptionalString(f_.claudeApiKey);
    json["claudeModel"] = json::fromString(f_.claudeModel);
    json["logRetentionMaxPerTask"] = f_.logRetentionMaxPerTask;
    json["logRetentionMaxAgeDays"] = f_.logRetentionMaxAgeDays;
    return json;
}
