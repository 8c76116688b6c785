#pragma once

#include "models/enums.h"
#include "models/env_map.h"
#include "models/settings.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

// The settings page's working copy: the values its four tabs edit, taken once from the settings
// record when the page is made and never reloaded from it, and the new record built from them on
// every save. Text fields are kept as the user typed them; trimming and reading happen when the
// record is built. Plain data, so the rules are tested without widgets.
struct SettingsForm
{
    // A model drop-down's entries: (text shown, value stored).
    using ModelChoice = std::pair<QString, QString>;

    QString slackUrl;
    QString discordUrl;
    QString lineToken;
    QString customWebhookUrl;
    NotifyMethod defaultNotify = NotifyMethod::system;
    QString defaultTimeoutText;
    // Log retention: empty or 0 is off.
    QString retentionCountText;
    QString retentionDaysText;
    bool launchAtLogin = true;
    Theme theme = Theme::dark;
    bool preventSleep = true;
    bool executeMissedTasksOnWake = true;
    QString customPathsText;
    EnvMap envVars;
    bool gitSyncEnabled = false;
    QString gitRemoteUrl;
    QString aiProvider;
    QString geminiKey;
    QString geminiModel;
    QString openaiKey;
    QString openaiModel;
    QString claudeKey;
    QString claudeModel;
    // The secret fields (their JSON keys) the user typed into. A stored secret this installation
    // cannot open is kept unchanged only while its field is left alone: once the user sets or
    // clears it, the new value replaces it.
    QSet<QString> editedSecrets;

    static SettingsForm fromSettings(const Settings& settings);

    // The record to store: the edited values over `current`, which gives everything this page
    // does not edit (the version among them). Only valid after problems() found none.
    Settings toSettings(const Settings& current) const;

    // Why the timeout text cannot be saved, or an empty text.
    static QString timeoutProblem(const QString& text);
    // Why a retention limit's text cannot be saved (a whole number from 0 up, or empty), or an
    // empty text.
    static QString retentionProblem(const QString& text);
    // Why a remote address cannot be saved, or an empty text: the settings file is committed and
    // may be pushed, so an address that carries a password or token would publish it.
    static QString remoteUrlProblem(const QString& url);

    static const QList<ModelChoice>& geminiModels();
    static const QList<ModelChoice>& openaiModels();
    static const QList<ModelChoice>& claudeModels();
    // The models of a provider ("gemini", "openai", "claude"); empty for any other name.
    static const QList<ModelChoice>& modelsOf(const QString& provider);
    // `stored` when the provider offers it, else the provider's default model.
    static QString modelOrDefault(const QString& provider, const QString& stored);

    // The JSON keys of the secret fields, as Settings::unreadableSecrets names them.
    static const QString kLineTokenKey;
    static const QString kGeminiKeyKey;
    static const QString kOpenaiKeyKey;
    static const QString kClaudeKeyKey;
};
