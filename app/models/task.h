#pragma once

#include "models/date_time.h"
#include "models/enums.h"
#include "models/env_map.h"
#include "models/json.h"
#include "models/task_dependency.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// A task definition. Immutable: a change builds a new record, with the modifiers below for the
// changes the engine makes itself, or from a modified copy of fields().
class Task
{
public:
    struct Fields
    {
        QString id;
        QString name;
        QString command;
        std::optional<QString> workingDir;
        ScheduleType scheduleType = ScheduleType::cron;
        std::optional<QString> cronExpression;
        std::optional<DateTime> runAt;
        bool enabled = true;
        NotifyMethod notifyMethod = NotifyMethod::system;
        std::optional<QString> slackWebhookUrl;
        std::optional<QString> discordWebhookUrl;
        std::optional<QString> lineNotifyToken;
        std::optional<QString> customWebhookUrl;
        std::optional<QString> customNotificationTitle;
        std::optional<QString> customNotificationBody;
        DateTime createdAt;
        DateTime updatedAt;
        QStringList tags;
        qint64 retryCount = 0;
        qint64 retryInterval = 0; // seconds
        EnvMap encryptedEnv;      // variable name -> secret-value ciphertext
        QList<TaskDependency> dependencies;
        RunTarget runTarget = RunTarget::local;
        std::optional<QString> sshProfileId;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    Task() = default;
    explicit Task(Fields fields)
        : f_(std::move(fields))
    {
    }

    const Fields& fields() const { return f_; }

    const QString& id() const { return f_.id; }
    const QString& name() const { return f_.name; }
    const QString& command() const { return f_.command; }
    const std::optional<QString>& workingDir() const { return f_.workingDir; }
    ScheduleType scheduleType() const { return f_.scheduleType; }
    const std::optional<QString>& cronExpression() const { return f_.cronExpression; }
    const std::optional<DateTime>& runAt() const { return f_.runAt; }
    bool enabled() const { return f_.enabled; }
    NotifyMethod notifyMethod() const { return f_.notifyMethod; }
    const std::optional<QString>& slackWebhookUrl() const { return f_.slackWebhookUrl; }
    const std::optional<QString>& discordWebhookUrl() const { return f_.discordWebhookUrl; }
    const std::optional<QString>& lineNotifyToken() const { return f_.lineNotifyToken; }
    const std::optional<QString>& customWebhookUrl() const { return f_.customWebhookUrl; }
    const std::optional<QString>& customNotificationTitle() const { return f_.customNotificationTitle; }
    const std::optional<QString>& customNotificationBody() const { return f_.customNotificationBody; }
    const DateTime& createdAt() const { return f_.createdAt; }
    const DateTime& updatedAt() const { return f_.updatedAt; }
    const QStringList& tags() const { return f_.tags; }
    qint64 retryCount() const { return f_.retryCount; }
    qint64 retryInterval() const { return f_.retryInterval; }
    // The wait before a retry: retryInterval, none when it is negative, and no longer than a count
    // of milliseconds can hold (a file may ask for 2^62 seconds).
    std::chrono::milliseconds retryDelay() const;
    const EnvMap& encryptedEnv() const { return f_.encryptedEnv; }
    const QList<TaskDependency>& dependencies() const { return f_.dependencies; }
    RunTarget runTarget() const { return f_.runTarget; }
    const std::optional<QString>& sshProfileId() const { return f_.sshProfileId; }

    // The same task with one field replaced, nothing else (updatedAt included): a change the user
    // makes sets that too, task.withEnabled(false).withUpdatedAt(now).
    Task withEnabled(bool enabled) const;
    Task withUpdatedAt(DateTime updatedAt) const;
    Task withRunTarget(RunTarget runTarget) const;
    Task withSshProfileId(std::optional<QString> sshProfileId) const;

    static Task fromJson(const Json& json);
    Json toJson() const;

    // Every field equal: whoever shows the list can tell which tasks a new list really changed.
    friend bool operator==(const Task&, const Task&) = default;

private:
    Fields f_;
};
