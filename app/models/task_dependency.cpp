/*
 * Converts a dependency to and from a JSON object with two keys; both directions must keep the
 * same key names.
 */
#include "models/task_dependency.h"

TaskDependency TaskDependency::fromJson(const Json& json)
{
    return TaskDependency(json::requireString(json, "parentTaskId"), json::requireEnum<DependencyRule>(json, "rule"));
}

Json TaskDependency::toJson() const
{
    Json json = Json::object();
    json["parentTaskId"] = json::fromString(parentTaskId_);
    json["rule"] = json::fromString(enumName(rule_));
    return json;
}
