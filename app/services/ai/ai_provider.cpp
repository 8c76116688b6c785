/*
 * Turns the setting's text into a provider and gathers that provider's name, key and model.
 * choose() resolves the provider once and takes every field from that result, so they cannot mix.
 */
#include "services/ai/ai_provider.h"

#include "models/settings.h"

namespace ai_provider {

AiProvider fromSetting(const QString& aiProvider)
{
    // The match is exact and case-sensitive: "Gemini" or an empty text falls through to OpenAI.
    if (aiProvider == QLatin1String("gemini")) {
        return AiProvider::gemini;
    }
    if (aiProvider == QLatin1String("claude")) {
        return AiProvider::claude;
    }
    return AiProvider::openai;
}

QString displayName(AiProvider provider)
{
    switch (provider) {
    case AiProvider::gemini:
        return QStringLiteral("Gemini");
    case AiProvider::claude:
        return QStringLiteral("Claude");
    case AiProvider::openai:
        break;
    }
    return QStringLiteral("OpenAI");
}

Choice choose(const Settings& settings)
{
    const AiProvider provider = fromSetting(settings.aiProvider());
    Choice choice{provider, displayName(provider), {}, {}};
    switch (provider) {
    case AiProvider::gemini:
        // An unset key becomes an empty string, which AiService::generateCommand rejects before
        // sending a request.
        choice.apiKey = settings.geminiApiKey().value_or(QString());
        choice.model = settings.geminiModel();
        break;
    case AiProvider::claude:
        choice.apiKey = settings.claudeApiKey().value_or(QString());
        choice.model = settings.claudeModel();
        break;
    case AiProvider::openai:
        choice.apiKey = settings.openaiApiKey().value_or(QString());
        choice.model = settings.openaiModel();
        break;
    }
    return choice;
}

} // namespace ai_provider
