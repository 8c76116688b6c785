/*
 * Holds the conversions of a task to and from JSON, the methods that give a changed copy, and the
 * retry delay. A task is not modified in place here: each with method copies all fields, replaces
 * one and builds a new Task. fromJson fails as a whole when a required field or any dependency
 * cannot be read, and toJson writes every key, with null for an optional value that is none.
 */
#include "models/task.h"

#include <algorithm>
#include <limits>
#include <utility>

// Changes the flag alone. updatedAt keeps its old value unless the caller also goes through
// withUpdatedAt.
Task Task::withEnabled(bool enabled) const
{
    Fields f = f_;
    f.enabled = enabled;
    return Task(std::move(f));
}

Task Task::withUpdatedAt(DateTime updatedAt) const
{
    Fields f = f_;
    f.updatedAt = std::move(updatedAt);
    return Task(std::move(f));
}

Task Task::withRunTarget(RunTarget runTarget) const
{
    Fields f = f_;
    f.runTarget = runTarget;
    return Task(std::move(f));
}

// Passing none removes the profile; the run target is a separate field and does not change with
// it.
Task Task::withSshProfileId(std::optional<QString> sshProfileId) const
{
    Fields f = f_;
    f.sshProfileId = std::move(sshProfileId);
    return Task(std::move(f));
}

// Turns the stored seconds into milliseconds: 30 gives 30,000, and a negative interval gives no
// delay. The clamp is needed because fromJson accepts any 64-bit integer.
std::chrono::milliseconds Task::retryDelay() const
{
    using std::chrono::milliseconds;
    // The largest number of seconds that can still be multiplied by 1000 without overflow. With a
    // 64-bit count that is 9223372036854775, so a larger interval is cut to this before the
    // multiplication.
    constexpr qint64 longest = std::numeric_limits<milliseconds::rep>::max() / 1000;
    return milliseconds(std::clamp<qint64>(f_.retryInterval, 0, longest) * 1000);
}

Task Task::fromJson(const Json& json)
{
    Fields f;
    f.id = json::requireString(json, "id");
    f.name = json::requireString(json, "name");
    f.command = json::requireString(json, "command");
    f.workingDir = json::optionalString(json, "workingDir");
    f.scheduleType = json::requireEnum<ScheduleType>(json, "scheduleType");
    f.cronExpression = json::optionalString(json, "cronExpression");
    f.runAt = json::optionalDateTime(json, "runAt");
    // Required, unlike the switches in the settings: a task without this key fails to read instead
    // of being taken as on or off.
    f.enabled = json::requireBool(json, "enabled");
    f.notifyMethod = json::requireEnum<NotifyMethod>(json, "notifyMethod");
    f.slackWebhookUrl = json::optionalString(json, "slackWebhookUrl");
    f.discordWebhookUrl = json::optionalString(json, "discordWebhookUrl");
    f.lineNotifyToken = json::optionalString(json, "lineNotifyToken");
    f.customWebhookUrl = json::optionalString(json, "customWebhookUrl");
    f.customNotificationTitle = json::optionalString(json, "customNotificationTitle");
    f.customNotificationBody = json::optionalString(json, "customNotificationBody");
    f.createdAt = json::requireDateTime(json, "createdAt");
    f.updatedAt = json::requireDateTime(json, "updatedAt");
    f.tags = json::optionalStringList(json, "tags");
    // Without these keys a task reads as having no retries and no interval. Neither number is
    // checked for its range at this point.
    f.retryCount = json::optionalInt(json, "retryCount").value_or(0);
    f.retryInterval = json::optionalInt(json, "retryInterval").value_or(0);
    f.encryptedEnv = json::optionalStringMap(json, "encryptedEnv");
    // The presence test must come first: operator[] on a const object requires the key to exist. A
    // missing or null list leaves the dependencies empty.
    if (json::has(json, "dependencies") && !json["dependencies"].is_null()) {
        const Json& list = json["dependencies"];
        if (!list.is_array()) {
            json::throwWrongType("dependencies");
        }
        for (const Json& item : list) {
            // Keeps the order of the file; an exception from one item passes through and ends the
            // reading of the task.
            f.dependencies.append(TaskDependency::fromJson(item));
        }
    }
    // Only "ssh" has ever run elsewhere: any other text runs on this machine.
    f.runTarget = json::enumOr(json, "runTarget", RunTarget::local, RunTarget::local);
    f.sshProfileId = json::optionalString(json, "sshProfileId");
    return Task(std::move(f));
}

Json Task::toJson() const
{
    Json json = Json::object();
    json["id"] = json::fromString(f_.id);
    json["name"] = json::fromString(f_.name);
    json["command"] = json::fromString(f_.command);
    json["workingDir"] = json::fromOptionalString(f_.workingDir);
    json["scheduleType"] = json::fromString(enumName(f_.scheduleType));
    json["cronExpression"] = json::fromOptionalString(f_.cronExpression);
    json["runAt"] = json::fromOptionalDateTime(f_.runAt);
    json["enabled"] = f_.enabled;
    json["notifyMethod"] = json::fromString(enumName(f_.notifyMethod));
    json["slackWebhookUrl"] = json::fromOptionalString(f_.slackWebhookUrl);
    json["discordWebhookUrl"] = json::fromOptionalString(f_.discordWebhookUrl);
    json["lineNotifyToken"] = json::fromOptionalString(f_.lineNotifyToken);
    json["customWebhookUrl"] = json::fromOptionalString(f_.customWebhookUrl);
    json["customNotificationTitle"] = json::fromOptionalString(f_.customNotificationTitle);
    json["customNotificationBody"] = json::fromOptionalString(f_.customNotificationBody);
    json["createdAt"] = json::fromString(f_.createdAt.toIsoString());
    json["updatedAt"] = json::fromString(f_.updatedAt.toIsoString());
    json["tags"] = json::fromStringList(f_.tags);
    json["retryCount"] = f_.retryCount;
    json["retryInterval"] = f_.retryInterval;
    json["encryptedEnv"] = json::fromEnvMap(f_.encryptedEnv);
    // Starting from an array makes a task without dependencies write [] and not null.
    Json dependencies = Json::array();
    for (const TaskDependency& dependency : f_.dependencies) {
        dependencies.push_back(dependency.toJson());
    }
    json["dependencies"] = std::move(dependencies);
    json["runTarget"] = json::fromString(enumName(f_.runTarget));
    json["sshProfileId"] = json::fromOptionalString(f_.sshProfileId);
    return json;
}
