// The task edit screen's form on plain values: how it opens in each mode, the retry fields' rule,
// and the save button's steps in their order (field checks, the cron verdict, the run time, the
// record, the loop test), each with where it stops and the record it builds.

#include "views/edit/task_form.h"

#include <QTest>

namespace {

// Every call to open and check gets this fixed time, so results do not depend on the clock. The
// expected times are worked out from it, for example 10:40:15 for a new one-shot task.
const DateTime kNow = DateTime::fromLocal(2026, 12, 15, 10, 30, 15);

// Builds a cron task with nearly every field filled, so a value lost between form and record shows
// up in a comparison. The run time, the ssh profile and the notification body stay unset, and the
// tests rely on that too.
Task sample(const QString& id = QStringLiteral("source"))
{
    Task::Fields f;
    f.id = id;
    f.name = QStringLiteral("Backup");
    f.command = QStringLiteral("tar czf /tmp/b.tgz ~/docs");
    f.workingDir = QStringLiteral("/home/me");
    f.scheduleType = ScheduleType::cron;
    f.cronExpression = QStringLiteral("0 3 * * *");
    // Disabled on purpose: an edit must keep this false, while a copy or a recipe must come out
    // enabled.
    f.enabled = false;
    f.notifyMethod = NotifyMethod::slack;
    f.slackWebhookUrl = QStringLiteral("https://hooks.example/slack");
    f.customNotificationTitle = QStringLiteral("[backup]");
    // Both times differ from each other and from kNow, so a kept time can be told from a freshly
    // stamped one.
    f.createdAt = DateTime::fromLocal(2026, 1, 2, 3, 4, 5);
    f.updatedAt = DateTime::fromLocal(2026, 2, 3, 4, 5, 6);
    f.tags = {QStringLiteral("db"), QStringLiteral("backup")};
    f.retryCount = 3;
    f.retryInterval = 10;
    f.encryptedEnv = EnvMap{{QStringLiteral("A"), QStringLiteral("sealed-a")}};
    // No list given to the check holds a task with this id, so the loop test also has to accept a
    // dependency it cannot look up.
    f.dependencies = {TaskDependency(QStringLiteral("other"), DependencyRule::failed)};
    return Task(f);
}

// Takes the sample's fields and replaces the whole dependency list, which leaves exactly one edge,
// from id to parent. The loop tests build their graphs from such edges.
Task dependsOn(const QString& id, const QString& parent)
{
    Task::Fields f = sample(id).fields();
    f.dependencies = {TaskDependency(parent, DependencyRule::success)};
    return Task(f);
}

// Profile lookup handed to the check. It knows a single id, so both an unset id and "gone" count
// as missing.
bool anyProfile(const QString& id)
{
    return id == QStringLiteral("profile-1");
}

// Id maker handed to the check. Because the id is constant, a test can set up another task that
// depends on the new one before that one exists.
QString fixedId()
{
    return QStringLiteral("new-id");
}

// Binds the fixed time, the profile lookup and the id maker, so a test passes only what it varies.
// The defaults, no original and an empty list, fit create mode; the other modes pass the task the
// form was opened from.
TaskSaveCheck checkForm(const TaskForm& form,
                        TaskEditMode mode,
                        const std::optional<Task>& original = std::nullopt,
                        const QList<Task>& all = {})
{
    return task_form::check(form, mode, original, all, kNow, anyProfile, fixedId);
}

// A form that passes every step.
TaskForm validForm()
{
    // Create mode gives a local one-shot task due ten minutes after kNow, so only name and command
    // are missing. Their padding shows that surrounding blanks do not make a field count as empty.
    TaskForm form = TaskForm::open(TaskEditMode::create, std::nullopt, NotifyMethod::system, kNow);
    form.name = QStringLiteral("  job  ");
    form.command = QStringLiteral("  echo hi  ");
    return form;
}

} // namespace

// Qt Test keeps column values as QVariant, which needs these types registered. The macro has to
// stand at global scope and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(TaskEditMode)
Q_DECLARE_METATYPE(TaskSaveCheck::Stop)
Q_DECLARE_METATYPE(std::function<void(TaskForm&)>)

class TestTaskForm : public QObject
{
    Q_OBJECT

private slots:
    void opensInEachMode()
    {
        const TaskForm created = TaskForm::open(TaskEditMode::create, std::nullopt, NotifyMethod::bothLine, kNow);
        QCOMPARE(created.name, QString());
        QCOMPARE(created.scheduleType, ScheduleType::once);
        QCOMPARE(created.cronExpression, QStringLiteral("* * * * *"));
        // 600 seconds after 10:30:15 is 10:40:15; the seconds are not rounded away.
        QCOMPARE(created.runAt, kNow.addSeconds(600));
        QCOMPARE(created.notifyMethod, NotifyMethod::bothLine);
        QCOMPARE(created.runTarget, RunTarget::local);
        QCOMPARE(created.retryCountText, QStringLiteral("0"));

        const Task source = sample();
        const TaskForm edited = TaskForm::open(TaskEditMode::edit, source, NotifyMethod::none, kNow);
        QCOMPARE(edited.name, QStringLiteral("Backup"));
        // The tag list becomes one text joined with a comma and a blank; saving splits it at the
        // commas again.
        QCOMPARE(edited.tags, QStringLiteral("db, backup"));
        // The default method is for new tasks only.
        QCOMPARE(edited.notifyMethod, NotifyMethod::slack);
        QCOMPARE(edited.slackWebhookUrl, QStringLiteral("https://hooks.example/slack"));
        // The environment values enter the form still encrypted, exactly as the task stores them.
        QCOMPARE(edited.envVars, source.encryptedEnv());
        QCOMPARE(edited.dependencies, source.dependencies());
        QCOMPARE(edited.retryCountText, QStringLiteral("3"));
        // The source is a cron task without a run time, and opening it does not fill in the
        // ten-minute default that create mode uses.
        QCOMPARE(edited.runAt, std::nullopt);

        QCOMPARE(TaskForm::open(TaskEditMode::copy, source, NotifyMethod::none, kNow).name,
                 QStringLiteral("Backup_copy"));

        // A one-shot recipe comes without an expression and without a time: the time stays unset
        // (the screen asks for it) and the cron field starts from every minute.
        Task::Fields recipe = sample(QString()).fields();
        // The sample never sets a run time, so changing the kind to once is enough to get a
        // one-shot recipe without one.
        recipe.scheduleType = ScheduleType::once;
        recipe.cronExpression = QString();
        const TaskForm fromRecipe = TaskForm::open(TaskEditMode::recipe, Task(recipe), NotifyMethod::none, kNow);
        QCOMPARE(fromRecipe.runAt, std::nullopt);
        QCOMPARE(fromRecipe.cronExpression, QStringLiteral("* * * * *"));
    }

    // Qt Test finds the rows by the test's name plus "_data", so the two must be renamed together.
    // A row lists the texts typed one after another, then the number kept and the problem reported
    // on saving.
    void retryFieldsKeepTheirLastNumber_data()
    {
        QTest::addColumn<QStringList>("typed");
        // The type in a row must match its column exactly, hence the qint64 casts: a plain int
        // would be rejected when the row is filled.
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("problem");
        QTest::newRow("3") << QStringList{QStringLiteral("3")} << qint64(3) << QString();
        QTest::newRow("0 is fine") << QStringList{QStringLiteral("0")} << qint64(0) << QString();
        // An emptied field is no error. The text goes "3", then empty, and the number stays 3.
        QTest::newRow("emptied after 3") << QStringList{QStringLiteral("3"), QString()} << qint64(3) << QString();
        // Text that is not a whole number from zero up leaves the stored number alone, here the 0
        // a new form starts with, and is reported.
        QTest::newRow("abc") << QStringList{QStringLiteral("abc")} << qint64(0) << task_form::kNotANumber;
        QTest::newRow("negative") << QStringList{QStringLiteral("-1")} << qint64(0) << task_form::kNotANumber;
        QTest::newRow("fraction") << QStringList{QStringLiteral("1.5")} << qint64(0) << task_form::kNotANumber;
        QTest::newRow("100 is the most") << QStringList{QStringLiteral("100")} << qint64(100) << QString();
        // A number over the limit is still stored, so the value is 101 while the check reports it.
        QTest::newRow("101") << QStringList{QStringLiteral("101")} << qint64(101) << task_form::kRetryCountTooLarge;
        // Emptying the field falls back to 5000, which is still over 100, so the problem stays
        // although the field looks blank.
        QTest::newRow("emptied after 5000")
            << QStringList{QStringLiteral("5000"), QString()} << qint64(5000) << task_form::kRetryCountTooLarge;
    }

    void retryFieldsKeepTheirLastNumber()
    {
        QFETCH(QStringList, typed);
        QFETCH(qint64, value);
        QFETCH(QString, problem);
        TaskForm form = validForm();
        // All texts go into the same form in order, because the result of an empty text depends on
        // the one before it.
        for (const QString& text : typed) {
            form.setRetryCountText(text);
        }
        QCOMPARE(form.retryCount, value);
        const TaskSaveCheck outcome = checkForm(form, TaskEditMode::create);
        QCOMPARE(outcome.problems.retryCount, problem);
        // A record exists only when the check found no problem, so it is read in that case alone.
        if (problem.isEmpty()) {
            QVERIFY(outcome.task);
            QCOMPARE(outcome.task->retryCount(), value);
        }
    }

    void retryIntervalIsAtMostADay()
    {
        TaskForm form = validForm();
        // A day is 24 * 60 * 60 = 86400 seconds. That value passes and one second more is refused.
        form.setRetryIntervalText(QStringLiteral("86400"));
        QCOMPARE(checkForm(form, TaskEditMode::create).task->retryInterval(), 86400);
        form.setRetryIntervalText(QStringLiteral("86401"));
        QCOMPARE(checkForm(form, TaskEditMode::create).problems.retryInterval, task_form::kRetryIntervalTooLarge);
    }

    // Each step of the save button stops where it must, and a later step is never reached when
    // an earlier one stops.
    void saveStopsAtTheFirstFailingStep_data()
    {
        // The row carries a function that alters a valid form, so a stop can only come from that
        // change.
        QTest::addColumn<std::function<void(TaskForm&)>>("change");
        QTest::addColumn<TaskSaveCheck::Stop>("stop");
        // An empty message means that no field may show a problem, even if the save stops at a
        // later step.
        QTest::addColumn<QString>("message");
        using Stop = TaskSaveCheck::Stop;
        // Each lambda has its own type, so it is wrapped in std::function to match the column.
        const auto none = [](TaskForm&) {
        };
        QTest::newRow("valid") << std::function<void(TaskForm&)>(none) << Stop::none << QString();
        QTest::newRow("blank name") << std::function<void(TaskForm&)>([](TaskForm& f) {
            f.name = QStringLiteral("  ");
        }) << Stop::invalidFields << task_form::kNameRequired;
        // A newline and a tab count as blank, just like spaces.
        QTest::newRow("blank command") << std::function<void(TaskForm&)>([](TaskForm& f) {
            f.command = QStringLiteral("\n\t");
        }) << Stop::invalidFields << task_form::kCommandRequired;
        QTest::newRow("ssh without profile")
            << std::function<void(TaskForm&)>([](TaskForm& f) { f.runTarget = RunTarget::ssh; }) << Stop::invalidFields
            << task_form::kSshProfileRequired;
        // The id is filled in but the lookup does not know it, which gives the same message as no
        // id at all.
        QTest::newRow("ssh with a deleted profile") << std::function<void(TaskForm&)>([](TaskForm& f) {
            f.runTarget = RunTarget::ssh;
            f.sshProfileId = QStringLiteral("gone");
        }) << Stop::invalidFields << task_form::kSshProfileRequired;
        QTest::newRow("once without a time") << std::function<void(TaskForm&)>([](TaskForm& f) { f.runAt.reset(); })
                                             << Stop::invalidFields << task_form::kRunAtRequired;
        // Field problems come before the cron verdict.
        QTest::newRow("blank name and invalid cron") << std::function<void(TaskForm&)>([](TaskForm& f) {
            f.name.clear();
            f.scheduleType = ScheduleType::cron;
            f.cronValid = false;
        }) << Stop::invalidFields << task_form::kNameRequired;
        // The expression is still "* * * * *", which is well formed, so the stop comes from the
        // cronValid flag the form carries.
        QTest::newRow("invalid cron") << std::function<void(TaskForm&)>([](TaskForm& f) {
            f.scheduleType = ScheduleType::cron;
            f.cronValid = false;
        }) << Stop::invalidCron << QString();
        // The cron verdict does not matter to a one-shot task.
        QTest::newRow("invalid cron of a once task")
            << std::function<void(TaskForm&)>([](TaskForm& f) { f.cronValid = false; }) << Stop::none << QString();
        // With the next row this pins the boundary: 10:30:14 is past, while 10:30:15, equal to
        // kNow, is accepted.
        QTest::newRow("time passed by a second")
            << std::function<void(TaskForm&)>([](TaskForm& f) { f.runAt = kNow.addSeconds(-1); }) << Stop::runAtInPast
            << QString();
        QTest::newRow("time is now") << std::function<void(TaskForm&)>([](TaskForm& f) { f.runAt = kNow; })
                                     << Stop::none << QString();
        // A passed time of a cron task is not looked at: runAt is dropped.
        QTest::newRow("cron with an old time") << std::function<void(TaskForm&)>([](TaskForm& f) {
            f.scheduleType = ScheduleType::cron;
            f.runAt = kNow.addSeconds(-3600);
        }) << Stop::none << QString();
        // The new task waits for "child" and "child" waits for "new-id", which closes the loop.
        // The two edges use different rules, so the rule does not matter to the loop test.
        QTest::newRow("depends on a task that depends on it") << std::function<void(TaskForm&)>([](TaskForm& f) {
            f.dependencies = {TaskDependency(QStringLiteral("child"), DependencyRule::completed)};
        }) << Stop::dependencyLoop << QString();
    }

    void saveStopsAtTheFirstFailingStep()
    {
        QFETCH(std::function<void(TaskForm&)>, change);
        QFETCH(TaskSaveCheck::Stop, stop);
        QFETCH(QString, message);
        TaskForm form = validForm();
        change(form);
        // "child" waits for the new task (its id is the one the check makes).
        const QList<Task> all = {dependsOn(QStringLiteral("child"), fixedId())};
        const TaskSaveCheck outcome = checkForm(form, TaskEditMode::create, std::nullopt, all);
        QCOMPARE(outcome.stop, stop);
        // The record is present exactly when nothing stopped the save.
        QCOMPARE(outcome.task.has_value(), stop == TaskSaveCheck::Stop::none);
        if (!message.isEmpty()) {
            const TaskFormProblems& p = outcome.problems;
            // The row gives only the text, so the messages of all fields are gathered and
            // searched; the joined list is printed on failure.
            const QStringList shown = {p.name, p.sshProfile, p.command, p.runAt, p.retryCount, p.retryInterval};
            QVERIFY2(shown.contains(message), qPrintable(shown.join(u'|')));
        } else {
            // A cron, run time or loop stop is reported through stop alone and leaves the field
            // messages empty.
            QVERIFY(!outcome.problems.any());
        }
    }

    // The record built in each mode.
    void recordOfEachMode_data()
    {
        // Create mode has no row here because these cases all start from a source task.
        QTest::addColumn<TaskEditMode>("mode");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("createdNow");
        QTest::newRow("edit keeps id, enabled and creation")
            << TaskEditMode::edit << QStringLiteral("source") << false << false;
        QTest::newRow("copy is a new enabled task") << TaskEditMode::copy << fixedId() << true << true;
        QTest::newRow("recipe is a new enabled task") << TaskEditMode::recipe << fixedId() << true << true;
    }

    void recordOfEachMode()
    {
        QFETCH(TaskEditMode, mode);
        QFETCH(QString, id);
        QFETCH(bool, enabled);
        QFETCH(bool, createdNow);
        const Task source = sample();
        TaskForm form = TaskForm::open(mode, source, NotifyMethod::system, kNow);
        const TaskSaveCheck outcome = checkForm(form, mode, source, {source});
        QVERIFY(outcome.task);
        const Task& t = *outcome.task;
        QCOMPARE(t.id(), id);
        QCOMPARE(t.enabled(), enabled);
        QCOMPARE(t.createdAt(), createdNow ? kNow : source.createdAt());
        // An edit is stamped with the time of saving too, although it keeps its creation time.
        QCOMPARE(t.updatedAt(), kNow);
        QCOMPARE(t.name(), mode == TaskEditMode::copy ? QStringLiteral("Backup_copy") : QStringLiteral("Backup"));
        // Everything else comes through as it was.
        QCOMPARE(t.command(), source.command());
        QCOMPARE(t.workingDir(), source.workingDir());
        QCOMPARE(t.cronExpression(), source.cronExpression());
        QCOMPARE(t.runAt(), std::nullopt);
        QCOMPARE(t.tags(), source.tags());
        QCOMPARE(t.encryptedEnv(), source.encryptedEnv());
        QCOMPARE(t.dependencies(), source.dependencies());
        QCOMPARE(t.slackWebhookUrl(), source.slackWebhookUrl());
        QCOMPARE(t.customNotificationTitle(), source.customNotificationTitle());
        // A value the source never had stays unset and does not turn into an empty text.
        QCOMPARE(t.customNotificationBody(), std::nullopt);
        QCOMPARE(t.retryCount(), 3);
        QCOMPARE(t.retryInterval(), 10);
    }

    // What a switch of a choice leaves in the record: hidden values stay, values of the schedule
    // kind and run target not chosen go.
    void switchedChoicesInTheRecord()
    {
        const Task source = sample();
        TaskForm form = TaskForm::open(TaskEditMode::edit, source, NotifyMethod::system, kNow);
        form.notifyMethod = NotifyMethod::discord;
        form.runTarget = RunTarget::ssh;
        // This is the one id the lookup accepts; any other would stop the save at the field
        // checks.
        form.sshProfileId = QStringLiteral("profile-1");
        form.scheduleType = ScheduleType::once;
        form.runAt = kNow.addSeconds(60);
        // Split at the commas, trimmed and with blank pieces dropped, this gives a, b and c.
        form.tags = QStringLiteral(" a, ,b ,, c ");
        // A directory of blanks only is saved as unset, not as blanks.
        form.workingDir = QStringLiteral("   ");
        Task t = *checkForm(form, TaskEditMode::edit, source, {source}).task;
        // The Slack address of a method no longer shown is still saved.
        QCOMPARE(t.slackWebhookUrl(), source.slackWebhookUrl());
        QCOMPARE(t.sshProfileId(), QStringLiteral("profile-1"));
        QCOMPARE(t.cronExpression(), std::nullopt);
        QCOMPARE(t.runAt(), kNow.addSeconds(60));
        QCOMPARE(t.tags(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        QCOMPARE(t.workingDir(), std::nullopt);

        // The same form is switched back. It still holds the profile id and the run time from
        // before, so their absence below shows that the check drops them while building the
        // record.
        form.runTarget = RunTarget::local;
        form.workingDir = QStringLiteral(" /srv ");
        form.scheduleType = ScheduleType::cron;
        form.tags.clear();
        t = *checkForm(form, TaskEditMode::edit, source, {source}).task;
        QCOMPARE(t.sshProfileId(), std::nullopt);
        QCOMPARE(t.workingDir(), QStringLiteral("/srv"));
        QCOMPARE(t.runAt(), std::nullopt);
        // The expression stayed in the form while the kind was once, so switching back to cron
        // restores it without retyping.
        QCOMPARE(t.cronExpression(), QStringLiteral("0 3 * * *"));
        QCOMPARE(t.tags(), QStringList());
    }

    // The loop test replaces the edited task in the list it is given (the list at the moment of
    // saving), so an edit that closes a loop through a task added after the page opened is caught.
    void loopTestUsesTheGivenList()
    {
        const Task edited = sample(QStringLiteral("a"));
        TaskForm form = TaskForm::open(TaskEditMode::edit, edited, NotifyMethod::system, kNow);
        form.dependencies = {TaskDependency(QStringLiteral("b"), DependencyRule::success)};
        // Task "b" is not in this list, so the path from "a" ends there and no loop is found.
        QCOMPARE(checkForm(form, TaskEditMode::edit, edited, {edited}).stop, TaskSaveCheck::Stop::none);
        // Now "a" waits for "b" through the form and "b" waits for "a" through the list. The form
        // itself has not changed.
        const QList<Task> later = {edited, dependsOn(QStringLiteral("b"), QStringLiteral("a"))};
        QCOMPARE(checkForm(form, TaskEditMode::edit, edited, later).stop, TaskSaveCheck::Stop::dependencyLoop);
        // Dropping the dependency in the form ends the loop even though the stored task has it.
        form.dependencies.clear();
        // The stored "a" waits for "b" here, and later[1] is "b" waiting for "a", so the stored
        // tasks alone form a loop. With the form's empty list in place of the stored one, only the
        // edge from "b" to "a" remains and the save passes.
        Task::Fields looped = edited.fields();
        looped.dependencies = {TaskDependency(QStringLiteral("b"), DependencyRule::success)};
        QCOMPARE(checkForm(form, TaskEditMode::edit, Task(looped), {Task(looped), later[1]}).stop,
                 TaskSaveCheck::Stop::none);
    }
};

// Runs the tests without a GUI application, so no display is needed. The moc include below it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestTaskForm)
#include "test_task_form.moc"
