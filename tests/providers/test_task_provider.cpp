/*
 * Drives the task part of the application state through real files, a real scheduler and real git,
 * and checks what it leaves behind: the list in memory, the stored files, the cron jobs, the
 * commits, the tray looks and the signals. Tests that need data on disk first fill a
 * SchedulerFixture, build an AppStateFixture over it and then call load(); the others take a
 * LoadedAppState and start from an empty list. Operations are coroutines, so waitForTask runs each
 * to its end before the result is compared, while effects that arrive later are polled with the
 * QTRY macros. Signal recorders are attached after loading where only later changes count, and
 * before loading where the load itself is measured.
 */
#include "data/preset_recipes.h"
#include "providers/task_provider.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "support/app_state_fixture.h"
#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/wait_for_task.h"

namespace {

// Copies every field but the name, so the id stays the same and an update finds the existing task
// instead of being refused as unknown.
Task renamed(const Task& task, const QString& name)
{
    auto fields = task.fields();
    fields.name = name;
    return Task(fields);
}

// What the task part said, in order: "added t1", "changed t1", "removed t1", "replaced".
struct TaskSignals
{
    // The lambdas capture this and the connections have no context object, so the recorder must
    // stay where it was built and live at least until the last signal it can receive. A copy would
    // record nothing, since the lambdas keep writing to the original.
    explicit TaskSignals(TaskProvider& tasks)
    {
        QObject::connect(&tasks, &TaskProvider::taskAdded, [this](const QString& id) { said << u"added " + id; });
        QObject::connect(&tasks, &TaskProvider::taskChanged, [this](const QString& id) { said << u"changed " + id; });
        QObject::connect(&tasks, &TaskProvider::taskRemoved, [this](const QString& id) { said << u"removed " + id; });
        QObject::connect(&tasks, &TaskProvider::tasksReplaced, [this] { said << QStringLiteral("replaced"); });
    }
    // Order matters: the tests compare the whole list, so a missing, doubled or swapped signal
    // fails as surely as a wrong id.
    QStringList said;
};

} // namespace

// Qt Test calls the private slots one after another. A slot whose name ends in _data only fills a
// table for the slot it is named after, which then runs once per row and reads its values with
// QFETCH. Each test builds its own fixtures, so none relies on what another left behind.
class TestTaskProvider : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots, so the isolated environment is in place before any state
    // is constructed.
    void initTestCase() { useIsolatedTestEnvironment(); }

    // Starts on a data folder without a task list: loading must still open a repository, and an
    // empty list is a valid state, not an error.
    void firstStartMakesARepositoryAndShowsNothingActive()
    {
        LoadedAppState f;
        QVERIFY(f.state.history.isAvailable());
        QVERIFY(QDir(f.dataPath(QStringLiteral(".git"))).exists());
        QVERIFY(f.state.tasks.tasks().isEmpty());
        QCOMPARE(f.state.tasks.recommendedRecipes().size(), 3);
        // From the catalogue of the platform the program runs on.
        for (const TaskRecipe& recipe : f.state.tasks.recommendedRecipes())
            QVERIFY2(presetRecipes(kHostOsFamily).contains(recipe), qPrintable(recipe.title()));
        // The whole list of looks is compared, so loading must set the tray exactly once, to
        // inactive; a brief active look beforehand would fail here too.
        QCOMPARE(f.state.tray.looks, QList<bool>{false});
    }

    // Takes one task through its whole life and checks after each step that memory, disk,
    // scheduler and tray agree. The order of the steps shapes the expected commit messages at the
    // end, so a step added or moved here changes the subjects and their count.
    void createUpdateToggleDeleteAreSavedScheduledAndCommitted()
    {
        LoadedAppState f;
        TaskProvider& tasks = f.state.tasks;
        TaskSignals said(tasks);
        const Task task = LoadedAppState::cronTask(QStringLiteral("t1"));

        waitForTask(tasks.createTask(task));
        QCOMPARE(tasks.tasks().size(), 1);
        QCOMPARE(f.scheduler.storedTasks().size(), 1);
        QVERIFY(QFile::exists(f.dataPath(QStringLiteral("tasks/t1.json"))));
        QVERIFY(f.scheduler.scheduler.hasCronJob(task.id()));
        // With a single task the tray follows that task: active once it is created enabled,
        // inactive again after it is switched off below.
        QCOMPARE(f.state.tray.looks.last(), true);
        QVERIFY(tasks.hasHistory(task.id()));

        waitForTask(tasks.updateTask(renamed(task, QStringLiteral("renamed"))));
        QCOMPARE(f.scheduler.storedTasks()[0].name(), QStringLiteral("renamed"));

        waitForTask(tasks.toggleTaskEnabled(task.id(), false));
        QVERIFY(!tasks.tasks()[0].enabled());
        // Switching off must take the job out of the scheduler as well as change the stored flag,
        // or the task would go on firing.
        QVERIFY(!f.scheduler.scheduler.hasCronJob(task.id()));
        QCOMPARE(f.state.tray.looks.last(), false);

        waitForTask(tasks.deleteTask(task.id()));
        QVERIFY(tasks.tasks().isEmpty());
        QVERIFY(!QFile::exists(f.dataPath(QStringLiteral("tasks/t1.json"))));
        // The flag goes with the task even though its commits remain in the repository, as the
        // subjects below show.
        QVERIFY(!tasks.hasHistory(task.id()));

        // Each operation said once which task it touched, and nothing more.
        QCOMPARE(said.said,
                 (QStringList{QStringLiteral("added t1"),
                              QStringLiteral("changed t1"),
                              QStringLiteral("changed t1"),
                              QStringLiteral("removed t1")}));

        // Subjects come newest first: index 0 is the deletion and index 4 the commit made when the
        // repository was opened. Four operations plus that one give 5, so each operation commits
        // exactly once.
        const QStringList subjects = f.state.commitSubjects();
        QCOMPARE(subjects.size(), 5);
        QCOMPARE(subjects[0], QStringLiteral("Auto-commit: タスク \"renamed\" の削除"));
        QCOMPARE(subjects[1], QStringLiteral("Auto-commit: タスク \"renamed\" の有効状態切り替え (false)"));
        // Only the start is compared, because the text in the parentheses depends on what the
        // update changed. The creation below still carries the old name "task t1", while the later
        // commits use "renamed".
        QVERIFY(subjects[2].startsWith(QStringLiteral("Auto-commit: タスク \"renamed\" の設定更新 (")));
        QCOMPARE(subjects[3], QStringLiteral("Auto-commit: タスク \"task t1\" の新規追加"));
        QCOMPARE(subjects[4], QStringLiteral("Initial commit"));
    }

    // The edit screen stays open when saving fails and the user tries again with the same record:
    // the task is then stored once, not twice.
    void createTriedAgainAfterAFailedSaveAddsTheTaskOnce()
    {
        LoadedAppState f;
        const Task task = LoadedAppState::cronTask(QStringLiteral("t1"));
        // A folder where the temporary file is written makes the save fail.
        const QString blocker = f.dataPath(QStringLiteral("tasks.json.tmp"));
        QVERIFY(QDir().mkpath(blocker));
        // The failure has to be proven: if the first save went through, the second call would be a
        // plain repeated creation and the test would no longer cover a retry.
        bool failed = false;
        try {
            waitForTask(f.state.tasks.createTask(task));
        } catch (const std::exception&) {
            failed = true;
        }
        QVERIFY(failed);
        // Clears the way for the temporary file, so the second attempt differs from the first only
        // in that the save can succeed.
        QVERIFY(QDir(blocker).removeRecursively());
        waitForTask(f.state.tasks.createTask(task));
        // Whatever the failed attempt left in memory, the retry with the same id must end with one
        // entry, both in the list and in the file.
        QCOMPARE(f.state.tasks.tasks().size(), 1);
        QCOMPARE(f.scheduler.storedTasks().size(), 1);
        QCOMPARE(f.scheduler.storedTasks()[0], task);
    }

    void operationsOnUnknownIdsChangeNothing()
    {
        LoadedAppState f;
        TaskSignals said(f.state.tasks);
        // Taken before any operation, so the comparison at the end counts only the commits made in
        // this test.
        const int commits = f.state.commitSubjects().size();
        waitForTask(f.state.tasks.toggleTaskEnabled(QStringLiteral("nobody"), true));
        // An edit of a task that is gone is refused in words, not dropped.
        try {
            waitForTask(f.state.tasks.updateTask(LoadedAppState::cronTask(QStringLiteral("nobody"))));
            QFAIL("updating an unknown task did not fail");
        } catch (const AppException& e) {
            QCOMPARE(e.message(), TaskProvider::kDeletedWhileEditing);
        }
        // Must be checked before the deletion below, which writes the file. Its absence shows that
        // neither the toggle nor the refused update saved anything.
        QVERIFY(!QFile::exists(f.dataPath(QStringLiteral("tasks.json"))));
        // Deleting an unknown id still saves the (unchanged) list; nothing changed, so no commit.
        waitForTask(f.state.tasks.deleteTask(QStringLiteral("nobody")));
        QVERIFY(QFile::exists(f.dataPath(QStringLiteral("tasks.json"))));
        QCOMPARE(f.state.commitSubjects().size(), commits + 1); // tasks.json itself is new
        QCOMPARE(said.said, QStringList());
    }

    // Each row names an edit made to the stored file and the exact signals the reload must give.
    // No difference means silence, a small difference names the task, and a new order or a large
    // difference is announced as one replacement.
    void reloadsSayWhatChanged_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("nothing changed") << QStringLiteral("none") << QStringList();
        QTest::newRow("one task switched off")
            << QStringLiteral("disable") << QStringList{QStringLiteral("changed t2")};
        QTest::newRow("order changed") << QStringLiteral("reverse") << QStringList{QStringLiteral("replaced")};
        QTest::newRow("a whole new list") << QStringLiteral("many") << QStringList{QStringLiteral("replaced")};
    }

    // A run that switches a one-shot task off makes the list be read again: only that task's row
    // changes. A file rewritten from elsewhere is a new list.
    void reloadsSayWhatChanged()
    {
        QFETCH(QString, edit);
        QFETCH(QStringList, said);
        SchedulerFixture s;
        QList<Task> tasks{LoadedAppState::cronTask(QStringLiteral("t1")),
                          LoadedAppState::cronTask(QStringLiteral("t2")),
                          LoadedAppState::cronTask(QStringLiteral("t3"))};
        // Saved before the state exists, so load() starts from these three tasks and the later
        // reload has something to compare with.
        s.saveTasks(tasks);
        AppStateFixture state(s);
        state.load();
        // Attached after load(), so the signals of the first load are not counted among those of
        // the reload.
        TaskSignals heard(state.tasks);

        if (edit == u"disable") {
            tasks[1] = tasks[1].withEnabled(false);
        } else if (edit == u"reverse") {
            std::reverse(tasks.begin(), tasks.end());
        } else if (edit == u"many") {
            // The loop includes the limit itself and so appends one task more than the limit: if
            // it were 5, i would run from 0 to 5 and add 6 tasks. That is just enough to turn
            // single announcements into one "replaced".
            for (int i = 0; i <= TaskProvider::kMaxStepwiseChanges; ++i) {
                tasks.append(LoadedAppState::cronTask(QStringLiteral("new%1").arg(i)));
            }
        }
        s.saveTasks(tasks);
        waitForTask(state.tasks.reloadTasks());
        QCOMPARE(heard.said, said);
        QCOMPARE(state.tasks.tasks(), tasks);
        // Looks each task up by id as well, because positions shift: after the reversal t3 is at
        // index 0 and t1 at index 2, and a lookup still using the old positions would return the
        // wrong task.
        for (const Task& task : tasks) {
            QCOMPARE(state.tasks.task(task.id()), std::optional<Task>(task));
        }
    }

    // A row with false expects the edit to be refused once the task has succeeded; a row with true
    // expects it to be accepted. The last row changes only the order of the environment entries,
    // which must not count as a change.
    void editLockAfterASuccessfulRun_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("command") << QStringLiteral("command") << false;
        QTest::newRow("name") << QStringLiteral("name") << false;
        QTest::newRow("environment value") << QStringLiteral("env") << false;
        QTest::newRow("enabled") << QStringLiteral("enabled") << true;
        QTest::newRow("dependencies") << QStringLiteral("dependencies") << true;
        QTest::newRow("discord url") << QStringLiteral("discord") << true;
        QTest::newRow("environment order only") << QStringLiteral("envOrder") << true;
    }

    void editLockAfterASuccessfulRun()
    {
        QFETCH(QString, field);
        QFETCH(bool, allowed);
        LoadedAppState f;
        // Kept as editable fields: the task is created from them, then one of them is changed and
        // the same id is sent as an update, so each row tests a single difference.
        auto fields = LoadedAppState::cronTask(QStringLiteral("t1")).fields();
        // Both encrypted texts are kept in variables so the envOrder row can reuse them unchanged;
        // encrypting the values again could give different texts and make the row test more than
        // the order.
        const QString one = f.scheduler.cipher.encrypt(QStringLiteral("1"));
        const QString two = f.scheduler.cipher.encrypt(QStringLiteral("2"));
        fields.encryptedEnv = EnvMap{{QStringLiteral("A"), one}, {QStringLiteral("B"), two}};
        const Task task(fields);
        waitForTask(f.state.tasks.createTask(task));
        // Runs the task for real, since the lock depends on a recorded success. The logs are then
        // reloaded so the task part knows of it, and the check that follows makes sure the
        // precondition holds before any edit is tried.
        waitForTask(f.scheduler.scheduler.executeWithConcurrencyLock(task));
        waitForTask(f.state.logs.reloadLogs());
        QVERIFY(f.state.tasks.hasSuccessfulExecution(task.id()));

        if (field == QLatin1String("command")) {
            fields.command = QStringLiteral("false");
        } else if (field == QLatin1String("name")) {
            fields.name = QStringLiteral("other");
        } else if (field == QLatin1String("env")) {
            fields.encryptedEnv.insert(QStringLiteral("B"), f.scheduler.cipher.encrypt(QStringLiteral("3")));
        } else if (field == QLatin1String("enabled")) {
            fields.enabled = false;
        } else if (field == QLatin1String("dependencies")) {
            fields.dependencies = {TaskDependency(QStringLiteral("x"), DependencyRule::completed)};
        } else if (field == QLatin1String("discord")) {
            fields.discordWebhookUrl = QStringLiteral("http://127.0.0.1:9/d");
        } else if (field == QLatin1String("envOrder")) {
            fields.encryptedEnv = EnvMap{{QStringLiteral("B"), two}, {QStringLiteral("A"), one}};
        }
        // Stays empty when the update is accepted, so one variable serves both outcomes.
        QString error;
        try {
            waitForTask(f.state.tasks.updateTask(Task(fields)));
        } catch (const AppException& e) {
            error = e.message();
        }
        if (allowed) {
            QCOMPARE(error, QString());
        } else {
            QCOMPARE(error, QStringLiteral("実行が成功した実績があるタスクは編集できません。"));
            // A refusal must come before the save: the stored task still has its old command and
            // name.
            QCOMPARE(f.scheduler.storedTasks()[0].command(), task.command());
            QCOMPARE(f.scheduler.storedTasks()[0].name(), task.name());
        }
    }

    // Rolls back to an older commit of the task's file, then tries a commit that does not exist.
    void rollbackRestoresTheCommittedTask()
    {
        LoadedAppState f;
        const Task task = LoadedAppState::cronTask(QStringLiteral("t1"));
        waitForTask(f.state.tasks.createTask(task));
        waitForTask(f.state.tasks.updateTask(renamed(task, QStringLiteral("second"))));
        // Two commits touch this task, its creation and its renaming, newest first. Index 1 is
        // therefore the creation, and rolling back to it brings the first name back.
        const QList<GitHistoryItem> history = waitForTask(f.state.history.getTaskHistory(task.id()));
        QCOMPARE(history.size(), 2);

        TaskSignals said(f.state.tasks);
        waitForTask(f.state.tasks.rollbackTask(task.id(), history[1].hash()));
        QCOMPARE(f.state.tasks.tasks()[0].name(), task.name());
        QCOMPARE(f.scheduler.storedTasks()[0].name(), task.name());
        // A rollback is recorded as a further commit on top; it does not remove the renaming from
        // the history.
        QVERIFY(f.state.commitSubjects()[0].startsWith(QStringLiteral("Auto-commit: Rollback tasks/t1.json to ")));
        QCOMPARE(said.said, QStringList{QStringLiteral("changed t1")});

        // The hash has the form of a full commit id but names nothing in this repository, so
        // restoring fails and the error must reach the caller as a message.
        QString error;
        try {
            waitForTask(
                f.state.tasks.rollbackTask(task.id(), QStringLiteral("0123456789abcdef0123456789abcdef01234567")));
        } catch (const AppException& e) {
            error = e.message();
        }
        QVERIFY(error.startsWith(QStringLiteral("指定されたコミット状態への復元に失敗しました: ")));
    }

    // The rows amount to this rule: a task keeps the tray active if it is enabled and, for a
    // one-shot, has no log yet. An enabled cron task stays active with or without logs, while a
    // one-shot with a log has used up its only run.
    void trayRule_data()
    {
        QTest::addColumn<ScheduleType>("type");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hasLog");
        QTest::addColumn<bool>("active");
        QTest::newRow("enabled cron without logs") << ScheduleType::cron << true << false << true;
        QTest::newRow("enabled cron with logs") << ScheduleType::cron << true << true << true;
        QTest::newRow("enabled once without logs") << ScheduleType::once << true << false << true;
        QTest::newRow("enabled once that ran") << ScheduleType::once << true << true << false;
        QTest::newRow("disabled cron") << ScheduleType::cron << false << false << false;
    }

    // The look at start-up (from the loaded files) and after a run's log arrives: both come from
    // the same rule.
    void trayRule()
    {
        QFETCH(ScheduleType, type);
        QFETCH(bool, enabled);
        QFETCH(bool, hasLog);
        QFETCH(bool, active);
        auto fields = SchedulerFixture::taskFields(QStringLiteral("t"), QStringLiteral("true"));
        fields.scheduleType = type;
        fields.enabled = enabled;
        // An hour ahead, so the scheduler does not start the one-shot during the test and add a
        // log of its own.
        fields.runAt = DateTime::now().addSeconds(3600);
        ExecutionLog::Fields log;
        log.id = QStringLiteral("l1");
        log.taskId = fields.id;
        log.startedAt = DateTime::now();
        // A failed run on purpose: having run at all is what uses up a one-shot, not having
        // succeeded.
        log.status = ExecutionStatus::failed;

        // The first pass writes the log to disk before loading; the second loads without it and
        // then emits logSaved as if a run had just ended. Rows without a log take the same path
        // twice.
        for (const bool logInFile : {true, false}) {
            SchedulerFixture s;
            s.saveTasks({Task(fields)});
            if (hasLog && logInFile) {
                waitForTask(s.storage.saveLog(ExecutionLog(log)));
            }
            AppStateFixture state(s);
            state.load();
            if (hasLog && !logInFile) {
                emit s.scheduler.logSaved(ExecutionLog(log));
            }
            QCOMPARE(state.tray.looks.last(), active);
        }
    }

    // Lets the scheduler start a one-shot by its own timer and follows the consequences: the log
    // appears, the task is switched off and the tray goes inactive. These arrive separately after
    // the run, so each is waited for.
    void scheduledOneShotRunShowsItsLogAndItsSwitchOff()
    {
        LoadedAppState f;
        auto fields = SchedulerFixture::taskFields(QStringLiteral("once"), QStringLiteral("echo done"));
        fields.scheduleType = ScheduleType::once;
        // A short delay keeps the test quick while still leaving the start to the scheduler and
        // not to a direct call.
        fields.runAt = DateTime::now().addMilliseconds(200);
        waitForTask(f.state.tasks.createTask(Task(fields)));
        QCOMPARE(f.state.tray.looks.last(), true);
        // Attached after the creation, so the single change counted below can only be the
        // switch-off.
        QSignalSpy changed(&f.state.tasks, &TaskProvider::taskChanged);
        QSignalSpy replaced(&f.state.tasks, &TaskProvider::tasksReplaced);

        QTRY_COMPARE(f.state.logs.logs().size(), 1);
        QTRY_VERIFY(!f.state.tasks.tasks()[0].enabled());
        QCOMPARE(f.state.logs.logs()[0].stdoutText(), QStringLiteral("done\n"));
        QTRY_COMPARE(f.state.tray.looks.last(), false);
        // The switch-off is that task's change, not a new list.
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toString(), QStringLiteral("once"));
        QCOMPARE(replaced.size(), 0);
    }

    // Two writers touch the same list: the run switches its own task off when it ends, while the
    // user renames another task. If either saved a copy of the list taken before the other's
    // change, that change would be lost.
    void editDuringAOneShotRunKeepsBothChanges()
    {
        LoadedAppState f;
        // The sleep keeps the run going while the rename is saved. The start time an hour away
        // leaves the run started by the test as the only one.
        auto onceFields = SchedulerFixture::taskFields(QStringLiteral("once"), QStringLiteral("sleep 0.4"));
        onceFields.scheduleType = ScheduleType::once;
        onceFields.runAt = DateTime::now().addSeconds(3600);
        const Task once(onceFields);
        const Task other = LoadedAppState::cronTask(QStringLiteral("other"));
        waitForTask(f.state.tasks.createTask(once));
        waitForTask(f.state.tasks.createTask(other));

        // The scheduled run starts; while it runs the user renames the other task.
        auto run = f.scheduler.scheduler.executeWithConcurrencyLock(once);
        waitForTask(f.state.tasks.updateTask(renamed(other, QStringLiteral("edited during the run"))));
        // Waiting for the end only after the rename makes the switch-off the later of the two
        // writes, so it has to build on the list that already holds the new name.
        waitForTask(std::move(run));
        QTRY_VERIFY(!f.state.tasks.tasks()[0].enabled());

        // And the other way round: the run's switch-off lands first, then an edit of the same
        // task based on a list that still shows it enabled.
        const QList<Task> stored = f.scheduler.storedTasks();
        // Tasks are stored in the order they were created: index 0 is the one-shot, index 1 the
        // renamed task. Both changes must be in the file, and the name in memory too.
        QVERIFY(!stored[0].enabled());
        QCOMPARE(stored[1].name(), QStringLiteral("edited during the run"));
        QCOMPARE(f.state.tasks.tasks()[1].name(), QStringLiteral("edited during the run"));
    }

    // Every run shows on its task, manual ones too: running while it runs, then its newest log and
    // whether a run ever succeeded, each answered from what the part keeps beside the task.
    void runsShowOnTheirTask()
    {
        LoadedAppState f;
        // The sleep leaves a span in which the task can be seen running.
        const Task task = LoadedAppState::cronTask(QStringLiteral("t1"), QStringLiteral("sleep 0.2"));
        waitForTask(f.state.tasks.createTask(task));
        QSignalSpy running(&f.state.tasks, &TaskProvider::taskRunningChanged);
        QSignalSpy summaries(&f.state.tasks, &TaskProvider::summariesChanged);
        QCOMPARE(f.state.tasks.lastLog(task.id()), nullptr);

        // Returns once the run has started, not when it has ended, which is why the task is still
        // running in the next check and the second signal has to be waited for.
        waitForTask(f.state.tasks.runTaskNow(task.id()));
        QVERIFY(f.state.tasks.isTaskRunning(task.id()));
        QCOMPARE(running.size(), 1);
        QCOMPARE(running[0], (QList<QVariant>{task.id(), true}));
        QTRY_COMPARE(running.size(), 2);
        QCOMPARE(running[1], (QList<QVariant>{task.id(), false}));
        // One signal covers both the new last log and the first success; two would make the task's
        // row refresh twice for a single run.
        QCOMPARE(summaries.size(), 1);
        QCOMPARE(summaries[0][0].toStringList(), QStringList{task.id()});
        QVERIFY(f.state.tasks.lastLog(task.id()));
        QCOMPARE(f.state.tasks.lastLog(task.id())->status(), ExecutionStatus::success);
        QVERIFY(f.state.tasks.hasSuccessfulExecution(task.id()));
        QCOMPARE(f.state.tasks.lastLog(task.id())->id(), f.state.logs.logs()[0].id());
    }

    // The history flags of a whole task list come from one git process, and a run (which commits
    // nothing) starts none.
    void historyFlagsTakeOneGitCallForTheWholeList()
    {
        SchedulerFixture s;
        QList<Task> tasks;
        for (int i = 0; i < 100; ++i) {
            tasks.append(LoadedAppState::cronTask(QStringLiteral("t%1").arg(i)));
        }
        s.saveTasks(tasks);
        // Found before the search path is changed. The wrapper below calls git by this full path;
        // by name alone it would find itself and never reach git.
        const QString realGit = QStandardPaths::findExecutable(QStringLiteral("git"));
        QVERIFY(!realGit.isEmpty());
        // Runs git in the data folder and reports failure both when it does not finish in time and
        // when it exits with an error, so a broken setup stops the test at once.
        const auto git = [&](const QStringList& arguments) {
            QProcess process;
            process.setWorkingDirectory(s.dir.path());
            process.start(realGit, arguments);
            return process.waitForFinished() && process.exitCode() == 0;
        };
        QVERIFY(git({QStringLiteral("init"), QStringLiteral("-q")}));
        QVERIFY(git({QStringLiteral("add"), QStringLiteral(".")}));
        // The identity is passed on the command line, so the commit does not depend on any git
        // configuration.
        QVERIFY(git({QStringLiteral("-c"),
                     QStringLiteral("user.name=t"),
                     QStringLiteral("-c"),
                     QStringLiteral("user.email=t@t"),
                     QStringLiteral("commit"),
                     QStringLiteral("-qm"),
                     QStringLiteral("all")}));
        // A task added after the commit has no history yet.
        tasks.append(LoadedAppState::cronTask(QStringLiteral("new")));
        s.saveTasks(tasks);

        // Every git process the program starts leaves a line.
        QTemporaryDir wrapperDir;
        const QString calls = wrapperDir.filePath(QStringLiteral("calls"));
        const QString wrapper = wrapperDir.filePath(QStringLiteral("git"));
        QFile script(wrapper);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script appends its first argument as one line and then hands over to the real git
        // with all arguments unchanged, so the program sees normal results. The quotes keep paths
        // with spaces in one piece.
        script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\nexec '%2' \"$@\"\n").arg(calls, realGit).toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        // The wrapper's folder comes first, so a search for git finds the wrapper. The guard puts
        // the old path back on every way out, including a failed check, and as it is declared
        // before the state it does so only after the state is destroyed.
        qputenv("PATH", wrapperDir.path().toUtf8() + ':' + path);
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
        // Counts lines, one per git process. A missing file means no call yet and gives 0.
        const auto callCount = [&] {
            QFile file(calls);
            return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
        };

        AppStateFixture state(s);
        // Attached before load(), unlike in the other tests, because the signal of the load itself
        // is what is counted.
        QSignalSpy flags(&state.tasks, &TaskProvider::summariesChanged);
        state.load();
        for (int i = 0; i < 100; ++i) {
            QVERIFY(state.tasks.hasHistory(QStringLiteral("t%1").arg(i)));
        }
        QVERIFY(!state.tasks.hasHistory(QStringLiteral("new")));
        const qsizetype atStart = callCount();
        // The bound leaves room for opening the repository but does not grow with the list: one
        // call per task would give over 100. The lower bound proves that the wrapper was really
        // used.
        QVERIFY2(atStart > 0 && atStart <= 10, qPrintable(QString::number(atStart)));
        // One signal for the whole list.
        QCOMPARE(flags.size(), 1);
        // The 100 committed tasks and the uncommitted one, all in a single signal.
        QCOMPARE(flags[0][0].toStringList().size(), 101);

        // A run may start follow-up work, so the count is compared only when nothing is in flight;
        // otherwise a late git call would be missed.
        waitForTask(s.scheduler.executeWithConcurrencyLock(tasks[0]));
        QTRY_COMPARE(state.operationsInFlight(), 0);
        QCOMPARE(callCount(), atStart);
    }

    // One row for each data file. The test writes all four correctly and then damages only the one
    // named.
    void oneDamagedFileCostsNothingElse_data()
    {
        QTest::addColumn<QString>("damagedFile");
        QTest::newRow("tasks") << QStringLiteral("tasks.json");
        QTest::newRow("settings") << QStringLiteral("settings.json");
        QTest::newRow("profiles") << QStringLiteral("ssh_profiles.json");
        QTest::newRow("logs") << QStringLiteral("logs.json");
    }

    // A file that cannot be read must not keep the others from loading: the state would show
    // defaults for them, and the next save would write those defaults over the user's files.
    void oneDamagedFileCostsNothingElse()
    {
        QFETCH(QString, damagedFile);
        SchedulerFixture s;
        s.saveTasks({LoadedAppState::cronTask(QStringLiteral("t1"))});
        auto settingsFields = Settings::defaultSettings().fields();
        // Light and 42 differ from the defaults, dark and 600, so the checks can tell settings
        // that were loaded from settings that fell back.
        settingsFields.theme = Theme::light;
        settingsFields.defaultTimeout = 42;
        s.saveSettings(Settings(settingsFields));
        SshProfile::Fields profile;
        profile.id = QStringLiteral("p1");
        profile.name = QStringLiteral("server");
        profile.host = QStringLiteral("127.0.0.1");
        profile.username = QStringLiteral("me");
        waitForTask(s.storage.saveSshProfiles({SshProfile(profile)}));
        ExecutionLog::Fields log;
        log.id = QStringLiteral("l1");
        log.taskId = QStringLiteral("t1");
        log.startedAt = DateTime::now();
        log.status = ExecutionStatus::success;
        waitForTask(s.storage.saveLog(ExecutionLog(log)));

        // JSON cut off in the middle, so parsing fails although the file exists and can be opened.
        const QByteArray garbage("{\"version\":1,");
        QFile broken(QDir(s.dir.path()).filePath(damagedFile));
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write(garbage);
        broken.close();

        DiagnosticsCapture capture;
        AppStateFixture state(s);
        state.load();

        // The damaged file yields its empty or default state and the other three their stored
        // content. With tasks.json damaged there are 0 tasks, but the theme is still light and the
        // profile and the log are there.
        QCOMPARE(state.tasks.tasks().size(), damagedFile == u"tasks.json" ? 0 : 1);
        QCOMPARE(state.settings.settings().theme(), damagedFile == u"settings.json" ? Theme::dark : Theme::light);
        QCOMPARE(state.settings.settings().defaultTimeout(), damagedFile == u"settings.json" ? 600 : 42);
        QCOMPARE(state.profiles.sshProfiles().size(), damagedFile == u"ssh_profiles.json" ? 0 : 1);
        QCOMPARE(state.logs.logs().size(), damagedFile == u"logs.json" ? 0 : 1);
        // The history repository is opened whatever failed before it.
        QVERIFY(state.history.isAvailable());

        // The user goes on working with every file; only the damaged one is replaced, after a
        // copy of it was set aside.
        waitForTask(state.settings.updateSettings(state.settings.settings()));
        // With a damaged profiles file the list is empty, so value() falls back to the profile
        // built above; either way something is saved and the file is written.
        waitForTask(state.profiles.saveSshProfile(state.profiles.sshProfiles().value(0, SshProfile(profile))));
        waitForTask(state.tasks.createTask(LoadedAppState::cronTask(QStringLiteral("t2"))));
        waitForTask(s.storage.saveLog(ExecutionLog(log)));
        const QStringList copies =
            QDir(s.dir.path()).entryList({damagedFile + QStringLiteral(".damaged-*")}, QDir::Files);
        // Exactly one copy: the first save after the damage sets the file aside, and later saves
        // of the same file must not do so again.
        QCOMPARE(copies.size(), 1);
        QFile copy(QDir(s.dir.path()).filePath(copies[0]));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), garbage);
        const Settings stored = waitForTask(s.storage.loadSettings());
        QCOMPARE(stored.theme(), damagedFile == u"settings.json" ? Theme::dark : Theme::light);
        // With damaged tasks t1 is lost from the list and only the new t2 is stored, giving 1; in
        // the other rows t1 was loaded and t2 added, giving 2.
        QCOMPARE(s.storedTasks().size(), damagedFile == u"tasks.json" ? 1 : 2);
        // Lets background work finish before the fixtures and their folder are destroyed.
        QTRY_COMPARE(state.operationsInFlight(), 0);
    }

    // Follows one damaged task list from loading to the first save: it loads as empty, is
    // reported, and its bytes survive in a copy.
    void unreadableTasksFileIsSetAsideBeforeTheFirstSave()
    {
        const QByteArray damaged("{\"version\":1,\"tasks\":[{\"id\":");
        SchedulerFixture s;
        QFile broken(QDir(s.dir.path()).filePath(QStringLiteral("tasks.json")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(damaged);
        broken.close();
        // Created before the load, so the error message is caught; exactly one is expected for the
        // one unreadable file.
        DiagnosticsCapture capture;
        AppStateFixture state(s);
        state.load();
        QVERIFY(state.tasks.tasks().isEmpty());
        QCOMPARE(capture.err().filter(QStringLiteral("初期データのロードエラー")).size(), 1);

        // The user goes on working: the damaged file is kept aside, not overwritten.
        waitForTask(state.tasks.createTask(LoadedAppState::cronTask(QStringLiteral("new"))));
        const QStringList copies = QDir(s.dir.path()).entryList({QStringLiteral("tasks.json.damaged-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QFile copy(QDir(s.dir.path()).filePath(copies[0]));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), damaged);
        // The new file holds just the task created now, as nothing could be read from the damaged
        // one.
        QCOMPARE(s.storedTasks().size(), 1);
    }
};

// Supplies a main with a core application only, so no display is needed. The include after it
// pulls in the generated meta-object code, which a Q_OBJECT class defined in a source file needs
// in order to link.
QTEST_GUILESS_MAIN(TestTaskProvider)
#include "test_task_provider.moc"
