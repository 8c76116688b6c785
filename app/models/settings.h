#pragma once

#include "models/enums.h"
#include "models/env_map.h"
#include "models/json.h"
#include "models/log_retention.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The global settings. The AI keys and the global LINE Notify token are plain text in memory and
// secret-value ciphertext in the file: the storage service opens and seals them
// (settings_secrets), fromJson and toJson take and give the texts as they are.
class Settings
{
public:
    struct Fields
    {
        qint64 version = 1;
        std::optional<QString> globalSlackWebhookUrl;
        std::optional<QString> globalDiscordWebhookUrl;
        std::optional<QString> globalLineNotifyToken;
        std::optional<QString> globalCustomWebhookUrl;
        NotifyMethod defaultNotifyMethod = NotifyMethod::system;
        qint64 defaultTimeout = 600; // seconds
        bool launchAtLogin = true;
        Theme theme = Theme::dark;
        bool preventSleep = true;
        bool executeMissedTasksOnWake = true;
        QStringList customExecutionPaths;
        EnvMap encryptedEnv; // variable name -> secret-value ciphertext
        std::optional<QString> gitRemoteUrl;
        bool gitSyncEnabled = false;
        std::optional<QString> geminiApiKey;
        QString geminiModel = QStringLiteral("gemini-3.5-flash");
        QString aiProvider = QStringLiteral("gemini"); // "gemini", "openai" or "claude"
        std::optional<QString> openaiApiKey;
        QString openaiModel = QStringLiteral("gpt-5");
        std::optional<QString> claudeApiKey;
        QString claudeModel = QStringLiteral("claude-sonnet-4-6");
        // Log retention (see LogRetention): 0 keeps every log, as files without these keys always did.
        qint64 logRetentionMaxPerTask = 0;
        qint64 logRetentionMaxAgeDays = 0;

        // Stored secret fields (JSON key -> stored text) that have the shape of a ciphertext but do
        // not decrypt with this installation's key: sealed under another key, not plain text. The
        // field itself reads as none, and the storage writes the stored text back unchanged while
        // the field stays none or empty, so it is never encrypted a second time and can still be
        // read once the right key is back. A page that lets the user set or clear such a field
        // removes its entry here. Not part of the JSON form.
        QMap<QString, QString> unreadableSecrets;
    };

    Settings() = default;
    explicit Settings(Fields fields)
        : f_(std::move(fields))
    {
    }

    static Settings defaultSettings() { return Settings(); }

    const Fields& fields() const { return f_; }

    qint64 version() const { return f_.version; }
    const std::optional<QString>& globalSlackWebhookUrl() const { return f_.globalSlackWebhookUrl; }
    const std::optional<QString>& globalDiscordWebhookUrl() const { return f_.globalDiscordWebhookUrl; }
    const std::optional<QString>& globalLineNotifyToken() const { return f_.globalLineNotifyToken; }
    const std::optional<QString>& globalCustomWebhookUrl() const { return f_.globalCustomWebhookUrl; }
    NotifyMethod defaultNotifyMethod() const { return f_.defaultNotifyMethod; }
    qint64 defaultTimeout() const { return f_.defaultTimeout; }
    bool launchAtLogin() const { return f_.launchAtLogin; }
    Theme theme() const { return f_.theme; }
    bool preventSleep() const { return f_.preventSleep; }
    bool executeMissedTasksOnWake() const { return f_.executeMissedTasksOnWake; }
    const QStringList& customExecutionPaths() const { return f_.customExecutionPaths; }
    const EnvMap& encryptedEnv() const { return f_.encryptedEnv; }
    const std::optional<QString>& gitRemoteUrl() const { return f_.gitRemoteUrl; }
    bool gitSyncEnabled() const { return f_.gitSyncEnabled; }
    const std::optional<QString>& geminiApiKey() const { return f_.geminiApiKey; }
    const QString& geminiModel() const { return f_.geminiModel; }
    const QString& aiProvider() const { return f_.aiProvider; }
    const std::optional<QString>& openaiApiKey() const { return f_.openaiApiKey; }
    const QString& openaiModel() const { return f_.openaiModel; }
    const std::optional<QString>& claudeApiKey() const { return f_.claudeApiKey; }
    const QString& claudeModel() const { return f_.claudeModel; }
    qint64 logRetentionMaxPerTask() const { return f_.logRetentionMaxPerTask; }
    qint64 logRetentionMaxAgeDays() const { return f_.logRetentionMaxAgeDays; }
    LogRetention logRetention() const { return {f_.logRetentionMaxPerTask, f_.logRetentionMaxAgeDays}; }
    const QMap<QString, QString>& unreadableSecrets() const { return f_.unreadableSecrets; }

    // The same settings with the global variables replaced (values as stored: ciphertext).
    Settings withEncryptedEnv(EnvMap encryptedEnv) const;

    static Settings fromJson(const Json& json);
    Json toJson() const;

private:
    Fields f_;
};
