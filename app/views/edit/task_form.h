#pragma once

#include "models/date_time.h"
#include "models/enums.h"
#include "models/env_map.h"
#include "models/task.h"
#include "models/task_dependency.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// How the task edit screen was opened.
enum class TaskEditMode
{
    create,
    copy,
    recipe,
    edit,
};

// What the task edit screen's form holds, as plain values: the texts as typed and the choices as
// made. The screen keeps one of these in step with its fields; everything about saving (checking,
// building the record, the dependency-loop test) is done here on plain values, so it is the same
// whichever widgets show it.
struct TaskForm
{
    QString name;
    QString command;
    QString workingDir;
    // As typed: "db, backup".
    QString tags;
    ScheduleType scheduleType = ScheduleType::once;
    QString cronExpression = QStringLiteral("* * * * *");
    // What the cron field last reported.
    bool cronValid = true;
    std::optional<DateTime> runAt;
    NotifyMethod notifyMethod = NotifyMethod::system;
    // Kept while their fields are hidden, and saved all the same.
    QString slackWebhookUrl;
    QString discordWebhookUrl;
    QString lineNotifyToken;
    QString customWebhookUrl;
    QString customNotificationTitle;
    QString customNotificationBody;
    // The retry fields' texts, and the numbers they last gave: an emptied field keeps its number.
    QString retryCountText = QStringLiteral("0");
    QString retryIntervalText = QStringLiteral("0");
    qint64 retryCount = 0;
    qint64 retryInterval = 0;
    EnvMap envVars; // name -> sealed value
    QList<TaskDependency> dependencies;
    RunTarget runTarget = RunTarget::local;
    std::optional<QString> sshProfileId;

    static constexpr int kMaxNameLength = 64;
    // A typo in the retry fields must not make a tight loop of thousands of runs.
    static constexpr qint64 kMaxRetryCount = 100;
    static constexpr qint64 kMaxRetryInterval = 24 * 60 * 60;
    // A new one-shot task runs ten minutes from now until another time is chosen.
    static constexpr qint64 kNewRunAtDelaySeconds = 600;

    // The form as the screen opens in `mode`: `task` is the task to edit or copy, or the one
    // prepared from a recipe (none when creating); `defaultNotifyMethod` is used only when creating.
    static TaskForm
    open(TaskEditMode mode, const std::optional<Task>& task, NotifyMethod defaultNotifyMethod, const DateTime& now);

    // A retry field's text changed: a number in it is kept; an emptied field keeps the last number;
    // anything else counts as 0 (and is refused when saving).
    static qint64 retryValue(const QString& text, qint64 previous);
    void setRetryCountText(const QString& text);
    void setRetryIntervalText(const QString& text);

    friend bool operator==(const TaskForm&, const TaskForm&) = default;
};

// The messages under the fields; an empty text is a field without a problem.
struct TaskFormProblems
{
    QString name;
    QString sshProfile;
    QString command;
    QString runAt;
    QString retryCount;
    QString retryInterval;

    bool any() const
    {
        return !name.isEmpty() || !sshProfile.isEmpty() || !command.isEmpty() || !runAt.isEmpty() ||
               !retryCount.isEmpty() || !retryInterval.isEmpty();
    }
    friend bool operator==(const TaskFormProblems&, const TaskFormProblems&) = default;
};

// The outcome of pressing the save button: where saving stopped, or the record to save.
struct TaskSaveCheck
{
    enum class Stop
    {
        none,
        // A field's check failed; the messages are in `problems`.
        invalidFields,
        // The cron field last said its expression is invalid; it shows its own message.
        invalidCron,
        // A one-shot task's run time lies before the present minute.
        runAtInPast,
        // The dependencies would form a loop.
        dependencyLoop,
    };

    Stop stop = Stop::none;
    TaskFormProblems problems;
    // Set exactly when stop is none.
    std::optional<Task> task;
};

namespace task_form {

inline const QString kNameRequired = QStringLiteral("タスク名を入力してください。");
inline const QString kSshProfileRequired = QStringLiteral("SSHプロファイルを選択してください。");
inline const QString kCommandRequired = QStringLiteral("実行コマンドを入力してください。");
inline const QString kRunAtRequired = QStringLiteral("実行日時を設定してください。");
inline const QString kNotANumber = QStringLiteral("正の整数を入力してください。");
inline const QString kRetryCountTooLarge = QStringLiteral("リトライ回数は100回以下にしてください。");
inline const QString kRetryIntervalTooLarge = QStringLiteral("リトライ間隔は86400秒（1日）以下にしてください。");
inline const QString kRunAtInPast = QStringLiteral("実行日時は現在より未来の時間を指定してください。");
inline const QString kLoopTitle = QStringLiteral("保存エラー");
inline const QString kLoopText =
    QStringLiteral("タスク間に循環依存関係（実行ループ）が発生しています。依存関係を確認し、閉路を解消してください。");

// The field checks. `profileExists` answers whether an SSH profile id names a stored profile.
TaskFormProblems validate(const TaskForm& form, const std::function<bool(const QString&)>& profileExists);

// The tags field's text as a list: split at ",", each piece trimmed, empty pieces dropped.
QStringList splitTags(const QString& text);

// Everything the save button does before the page closes, in its order: the field checks, the cron
// field's verdict, the run time of a one-shot task, the record, and the loop test against
// `allTasks` (the task list as it is at the moment of saving). `original` is the task the page was
// opened with; `newId` makes the id of a new task.
TaskSaveCheck check(const TaskForm& form,
                    TaskEditMode mode,
                    const std::optional<Task>& original,
                    const QList<Task>& allTasks,
                    const DateTime& now,
                    const std::function<bool(const QString&)>& profileExists,
                    const std::function<QString()>& newId);

} // namespace task_form
