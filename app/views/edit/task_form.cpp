/*
 * Turns a stored task into editable form values, and a filled form back into a task record.
 * TaskForm::open sets the starting values, the retry setters keep a typed text together with the
 * number it gives, and check does the work of a save. check calls validate for the messages under
 * the fields, then looks at the schedule, builds the record and tests for a dependency loop,
 * returning at the first stage that fails. Nothing is stored here: the time, the task list, the id
 * maker and the profile lookup are all passed in.
 */
#include "views/edit/task_form.h"

#include "services/schedule/scheduler_service.h"

namespace {

// A retry field's text as a number of 0 or more; none for anything else.
std::optional<qint64> nonNegativeInteger(const QString& text)
{
    // toLongLong also clears ok for an empty text and for a number that does not fit a qint64, so
    // both come out as none and not as 0.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < 0) {
        return std::nullopt;
    }
    return value;
}

// None for an absent or blank text, else the trimmed text.
std::optional<QString> optionalText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// An empty field is no error in itself, but the number it kept is still held against the maximum:
// 500 pasted as the retry count and then cleared in one go leaves value at 500, and the answer is
// tooLarge.
QString retryProblem(const QString& text, qint64 value, qint64 maximum, const QString& tooLarge)
{
    if (!text.isEmpty() && !nonNegativeInteger(text)) {
        return task_form::kNotANumber;
    }
    if (value > maximum) {
        return tooLarge;
    }
    return {};
}

} // namespace

TaskForm TaskForm::open(TaskEditMode mode,
                        const std::optional<Task>& task,
                        NotifyMethod defaultNotifyMethod,
                        const DateTime& now)
{
    TaskForm form;
    // Without a task, whatever the mode, the form starts as a new one, so the dereference below
    // has a task to work on.
    if (mode == TaskEditMode::create || !task) {
        form.notifyMethod = defaultNotifyMethod;
        form.runAt = now.addSeconds(kNewRunAtDelaySeconds);
        return form;
    }
    const Task& t = *task;
    form.name = mode == TaskEditMode::copy ? t.name() + QStringLiteral("_copy") : t.name();
    form.command = t.command();
    form.workingDir = t.workingDir().value_or(QString());
    // splitTags takes this apart again on saving and trims off the space after each comma.
    form.tags = t.tags().join(QStringLiteral(", "));
    form.scheduleType = t.scheduleType();
    // A one-shot task has no expression; the cron field then starts from every minute.
    const QString expression = t.cronExpression().value_or(QString()).trimmed();
    form.cronExpression = expression.isEmpty() ? QStringLiteral("* * * * *") : expression;
    // Copied even when it is already past; check then refuses a one-shot task until another time
    // is chosen.
    form.runAt = t.runAt();
    form.notifyMethod = t.notifyMethod();
    form.slackWebhookUrl = t.slackWebhookUrl().value_or(QString());
    form.discordWebhookUrl = t.discordWebhookUrl().value_or(QString());
    form.lineNotifyToken = t.lineNotifyToken().value_or(QString());
    form.customWebhookUrl = t.customWebhookUrl().value_or(QString());
    form.customNotificationTitle = t.customNotificationTitle().value_or(QString());
    form.customNotificationBody = t.customNotificationBody().value_or(QString());
    form.retryCount = t.retryCount();
    form.retryInterval = t.retryInterval();
    // Text and number are set together, because validate reads both.
    form.retryCountText = QString::number(t.retryCount());
    form.retryIntervalText = QString::number(t.retryInterval());
    form.envVars = t.encryptedEnv();
    form.dependencies = t.dependencies();
    form.runTarget = t.runTarget();
    form.sshProfileId = t.sshProfileId();
    return form;
}

// With 3 as the previous number, "5" gives 5, an empty text gives 3 and "abc" gives 0. A text of
// spaces is not empty, so it gives 0 too, and retryProblem refuses it.
qint64 TaskForm::retryValue(const QString& text, qint64 previous)
{
    if (text.isEmpty()) {
        return previous;
    }
    return nonNegativeInteger(text).value_or(0);
}

// The text is kept even when it is no number: the 0 that stands in for it would pass the maximum,
// and only the text lets validate refuse it.
void TaskForm::setRetryCountText(const QString& text)
{
    retryCountText = text;
    retryCount = retryValue(text, retryCount);
}

void TaskForm::setRetryIntervalText(const QString& text)
{
    retryIntervalText = text;
    retryInterval = retryValue(text, retryInterval);
}

namespace task_form {

QStringList splitTags(const QString& text)
{
    QStringList tags;
    // split keeps empty pieces, so "db, ,backup," arrives as four pieces and leaves as "db" and
    // "backup". A tag typed twice stays twice.
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString tag = piece.trimmed();
        if (!tag.isEmpty()) {
            tags.append(tag);
        }
    }
    return tags;
}

TaskFormProblems validate(const TaskForm& form, const std::function<bool(const QString&)>& profileExists)
{
    TaskFormProblems problems;
    if (form.name.trimmed().isEmpty()) {
        problems.name = kNameRequired;
    }
    // The order matters: the id is tested for presence before it is dereferenced, and
    // profileExists is asked only for an SSH task with a non-empty id.
    if (form.runTarget == RunTarget::ssh &&
        (!form.sshProfileId || form.sshProfileId->isEmpty() || !profileExists(*form.sshProfileId))) {
        problems.sshProfile = kSshProfileRequired;
    }
    if (form.command.trimmed().isEmpty()) {
        problems.command = kCommandRequired;
    }
    // A one-shot task without its time would be saved and never run.
    if (form.scheduleType == ScheduleType::once && !form.runAt) {
        problems.runAt = kRunAtRequired;
    }
    problems.retryCount =
        retryProblem(form.retryCountText, form.retryCount, TaskForm::kMaxRetryCount, kRetryCountTooLarge);
    problems.retryInterval =
        retryProblem(form.retryIntervalText, form.retryInterval, TaskForm::kMaxRetryInterval, kRetryIntervalTooLarge);
    return problems;
}

TaskSaveCheck check(const TaskForm& form,
                    TaskEditMode mode,
                    const std::optional<Task>& original,
                    const QList<Task>& allTasks,
                    const DateTime& now,
                    const std::function<bool(const QString&)>& profileExists,
                    const std::function<QString()>& newId)
{
    TaskSaveCheck result;
    result.problems = validate(form, profileExists);
    if (result.problems.any()) {
        result.stop = TaskSaveCheck::Stop::invalidFields;
        return result;
    }
    const bool isCron = form.scheduleType == ScheduleType::cron;
    // The cron field's verdict counts only for a cron task; a bad expression left behind does not
    // block a one-shot task.
    if (isCron && !form.cronValid) {
        result.stop = TaskSaveCheck::Stop::invalidCron;
        return result;
    }
    // A run time equal to now still passes.
    if (!isCron && form.runAt && *form.runAt < now) {
        result.stop = TaskSaveCheck::Stop::runAtInPast;
        return result;
    }

    // Identity, enabled state and creation time come from the original only when editing. A copy
    // or a recipe gets a new id, starts enabled even if its source was disabled, and counts as
    // created now.
    const bool editing = mode == TaskEditMode::edit && original;
    Task::Fields f;
    f.id = editing ? original->id() : newId();
    f.name = form.name.trimmed();
    f.command = form.command.trimmed();
    f.workingDir = optionalText(form.workingDir);
    f.scheduleType = form.scheduleType;
    // Only the chosen schedule's value goes into the record; the other one stays behind in the
    // form.
    if (isCron) {
        f.cronExpression = form.cronExpression;
    } else {
        f.runAt = form.runAt;
    }
    f.enabled = editing ? original->enabled() : true;
    f.notifyMethod = form.notifyMethod;
    f.slackWebhookUrl = optionalText(form.slackWebhookUrl);
    f.discordWebhookUrl = optionalText(form.discordWebhookUrl);
    f.lineNotifyToken = optionalText(form.lineNotifyToken);
    f.customWebhookUrl = optionalText(form.customWebhookUrl);
    f.customNotificationTitle = optionalText(form.customNotificationTitle);
    f.customNotificationBody = optionalText(form.customNotificationBody);
    f.createdAt = editing ? original->createdAt() : now;
    f.updatedAt = now;
    f.tags = splitTags(form.tags);
    // validate has refused texts that are no number, so here the text is either a valid number or
    // empty, and an empty one yields the number kept in the form.
    f.retryCount = TaskForm::retryValue(form.retryCountText, form.retryCount);
    f.retryInterval = TaskForm::retryValue(form.retryIntervalText, form.retryInterval);
    f.encryptedEnv = form.envVars;
    f.dependencies = form.dependencies;
    f.runTarget = form.runTarget;
    // Unlike the working directory, which is saved for either target, the profile id is dropped
    // for a local task.
    if (form.runTarget == RunTarget::ssh) {
        f.sshProfileId = form.sshProfileId;
    }
    Task task(std::move(f));

    // The loop test needs the list as it would be after the save, so the record is put into a copy
    // and the caller's list is left alone.
    QList<Task> tasks = allTasks;
    // An edited task replaces its stored self; appending it would leave two entries with one id,
    // one of them with the old dependencies. If A already waits for B and B is edited to wait for
    // A, the loop shows only with the new B in place.
    const auto same = std::find_if(tasks.begin(), tasks.end(), [&](const Task& t) { return t.id() == task.id(); });
    if (same != tasks.end()) {
        *same = task;
    } else {
        tasks.append(task);
    }
    if (SchedulerService::hasCircularDependency(tasks)) {
        result.stop = TaskSaveCheck::Stop::dependencyLoop;
        return result;
    }
    // Set last, after every early return, so a stopped check never carries a task.
    result.task = std::move(task);
    return result;
}

} // namespace task_form
