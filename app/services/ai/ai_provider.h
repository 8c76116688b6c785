#pragma once

#include <QString>

class Settings;

// The AI service that writes a command for the user.
enum class AiProvider
{
    gemini,
    openai,
    claude
};

namespace ai_provider {

// The one rule for the setting's text, shared by the dialog and the request it sends, so a key
// only ever travels to the provider whose name the user saw: "gemini" -> Gemini, "claude" ->
// Claude, anything else -> OpenAI.
AiProvider fromSetting(const QString& aiProvider);

// "Gemini", "OpenAI" or "Claude".
QString displayName(AiProvider provider);

struct Choice
{
    AiProvider provider;
    QString displayName;
    QString apiKey; // empty when none is set
    QString model;
};

// The provider the settings choose, with that provider's key and model and no other's.
Choice choose(const Settings& settings);

} // namespace ai_provider
