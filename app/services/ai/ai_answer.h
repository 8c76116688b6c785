#pragma once

#include "models/json.h"
#include "services/ai/ai_provider.h"

#include <QString>

// Reading the providers' answers: the command text of a successful answer, in the shapes each
// provider really sends, and the message for one with another status.
namespace ai_answer {

// The text of the command in a status-200 answer. Throws AppException when there is none, or
// when the provider refused, was cut off or did not finish.
QString commandText(AiProvider provider, const Json& answer);

// The message for an answer with a status other than 200: the provider's own words when its
// body carries them, else a message naming the status.
QString httpFailure(AiProvider provider, int status, const QString& body);

} // namespace ai_answer
