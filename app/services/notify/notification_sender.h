#pragma once

#include "models/execution_log.h"
#include "models/task.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// Where the run pipeline hands the result of a run: the notification service implements it.
class NotificationSender
{
public:
    struct GlobalTargets
    {
        std::optional<QString> slackWebhookUrl;
        std::optional<QString> discordWebhookUrl;
        std::optional<QString> lineNotifyToken;
        std::optional<QString> customWebhookUrl;
    };

    virtual ~NotificationSender() = default;

    // Announces the run's final attempt on the task's channels; completes when every request is done.
    virtual QCoro::Task<> sendNotification(const ExecutionLog& log, const Task& task, const GlobalTargets& globals) = 0;
};
