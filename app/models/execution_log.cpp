/*
 * Carries one run attempt between its JSON form and memory and derives its duration. A missing or
 * mistyped required field, or a status name that is not known, makes fromJson throw, so no partly
 * filled record comes out.
 */
#include "models/execution_log.h"

// The division drops the fraction: 1,999 microseconds give 1. A finish earlier than the start
// gives a negative or zero duration, not none.
std::optional<qint64> ExecutionLog::durationMilliseconds() const
{
    if (!f_.finishedAt) {
        return std::nullopt;
    }
    return f_.startedAt.microsecondsTo(*f_.finishedAt) / 1000;
}

ExecutionLog ExecutionLog::fromJson(const Json& json)
{
    Fields f;
    f.id = json::requireString(json, "id");
    f.taskId = json::requireString(json, "taskId");
    f.startedAt = json::requireDateTime(json, "startedAt");
    f.finishedAt = json::optionalDateTime(json, "finishedAt");
    f.exitCode = json::optionalInt(json, "exitCode");
    f.stdoutText = json::requireString(json, "stdout");
    f.stderrText = json::requireString(json, "stderr");
    f.status = json::requireEnum<ExecutionStatus>(json, "status");
    return ExecutionLog(std::move(f));
}

Json ExecutionLog::toJson() const
{
    Json json = Json::object();
    json["id"] = json::fromString(f_.id);
    json["taskId"] = json::fromString(f_.taskId);
    json["startedAt"] = json::fromString(f_.startedAt.toIsoString());
    json["finishedAt"] = json::fromOptionalDateTime(f_.finishedAt);
    // The key is written even without an exit code; optionalInt reads the null back as none.
    json["exitCode"] = f_.exitCode ? Json(*f_.exitCode) : Json(nullptr);
    json["stdout"] = json::fromString(f_.stdoutText);
    json["stderr"] = json::fromString(f_.stderrText);
    json["status"] = json::fromString(enumName(f_.status));
    return json;
}
