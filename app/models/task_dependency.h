#pragma once

#include "models/enums.h"
#include "models/json.h"

#include <QString>

// One predecessor of a task and the outcome of its run that starts the task.
class TaskDependency
{
public:
    TaskDependency() = default;
    TaskDependency(QString parentTaskId, DependencyRule rule)
        : parentTaskId_(std::move(parentTaskId))
        , rule_(rule)
    {
    }

    const QString& parentTaskId() const { return parentTaskId_; }
    DependencyRule rule() const { return rule_; }

    static TaskDependency fromJson(const Json& json);
    Json toJson() const;

    friend bool operator==(const TaskDependency&, const TaskDependency&) = default;

private:
    QString parentTaskId_;
    DependencyRule rule_ = DependencyRule::success;
};
