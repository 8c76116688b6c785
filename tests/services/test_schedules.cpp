/*
 * Checks when the scheduler sets up, fires and drops cron jobs and one-shot timers, and when it
 * holds the request that keeps the machine awake. Each test builds its own fixture, so schedules,
 * stored tasks and counters start fresh. Tasks come from two small builders and go to the
 * scheduler either directly through scheduleTask or from storage through initScheduler. Results
 * are read back from the scheduler's own queries, the stored tasks, the recording notifier and the
 * counting sleep backend. Runs and timers need the event loop, so their effects are polled for
 * with the QTRY macros.
 */
#include <QTest>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/scheduler_fixture.h"
#include "support/wait_for_task.h"

namespace {

// Sets no schedule type, so the task keeps the one that taskFields gives it. The default command
// succeeds at once, for tests where only the schedule matters.
Task cronTask(const QString& id, const QString& expression, const QString& command = QStringLiteral("true"))
{
    auto fields = SchedulerFixture::taskFields(id, command);
    fields.cronExpression = expression;
    return Task(fields);
}

Task onceTask(const QString& id, const DateTime& runAt, bool enabled = true)
{
    auto fields = SchedulerFixture::taskFields(id, QStringLiteral("true"));
    fields.scheduleType = ScheduleType::once;
    fields.runAt = runAt;
    fields.enabled = enabled;
    return Task(fields);
}

} // namespace

class TestSchedules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void everySecondCronTaskRunsOnItsOwn()
    {
        SchedulerFixture f;
        const Task task = cronTask(QStringLiteral("tick"), QStringLiteral("* * * * * *"));
        f.saveTasks({task});
        // Reads the tasks from storage, so they must be saved before this call.
        waitForTask(f.scheduler.initScheduler());
        QVERIFY(f.scheduler.hasCronJob(task.id()));
        // Two runs prove that the job repeats. At one tick a second they fit well within the five
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(f.notifier.logs.size() >= 2, 5000);
        // Cron runs are scheduled runs: a cron task is never disabled by its run.
        QVERIFY(f.storedTasks()[0].enabled());
        // Cancelling stops further ticks, but a run may already be under way, so the test waits
        // for it before the fixture is destroyed.
        f.scheduler.cancelSchedule(task.id());
        QTRY_VERIFY(!f.scheduler.isTaskRunning(task.id()));
    }

    void invalidExpressionLeavesTheTaskUnscheduled()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        // The day is given as a name, which the parser rejects. The error is reported on stderr
        // and no job is left behind.
        f.scheduler.scheduleTask(cronTask(QStringLiteral("bad"), QStringLiteral("0 9 * * MON")));
        QVERIFY(!f.scheduler.hasCronJob(QStringLiteral("bad")));
        QCOMPARE(
            capture.err(),
            QStringList{QStringLiteral("タスク \"task bad\" のCron式 (0 9 * * MON) パースエラー: Exception: Unable "
                                       "to parse: MON")});
    }

    void emptyExpressionOrMissingTimeSchedulesNothing()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        f.scheduler.scheduleTask(cronTask(QStringLiteral("empty"), QString()));
        // runAt stays unset here. Unlike an expression that fails to parse, a missing time or an
        // empty expression gives no error output.
        auto fields = SchedulerFixture::taskFields(QStringLiteral("noTime"), QStringLiteral("true"));
        fields.scheduleType = ScheduleType::once;
        f.scheduler.scheduleTask(Task(fields));
        QVERIFY(!f.scheduler.hasCronJob(QStringLiteral("empty")));
        QVERIFY(!f.scheduler.hasOneShotTimer(QStringLiteral("noTime")));
        QVERIFY(capture.err().isEmpty());
    }

    void oneShotInThePastIsSilentlySkippedNowFiresAtOnce()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        // The two times sit on either side of the limit: one second before now is too late, while
        // exactly now still counts as due.
        const Task past = onceTask(QStringLiteral("past"), f.now.addSeconds(-1));
        const Task due = onceTask(QStringLiteral("due"), f.now);
        f.saveTasks({past, due});
        f.scheduler.scheduleTask(past);
        f.scheduler.scheduleTask(due);
        QVERIFY(!f.scheduler.hasOneShotTimer(past.id()));
        // The timer is still there even for a task due now, because it fires from the event loop
        // and not inside scheduleTask.
        QVERIFY(f.scheduler.hasOneShotTimer(due.id()));

        QTRY_COMPARE(f.notifier.logs.size(), 1);
        QCOMPARE(f.notifier.tasks[0].id(), due.id());
        // Polled, since the task may be switched off in storage a little after the notification.
        // Index 1 is the due task, following the order in which they were saved.
        QTRY_VERIFY(!f.storedTasks()[1].enabled());
        QVERIFY(!f.scheduler.hasOneShotTimer(due.id()));
        // The skipped task stays enabled: only a run switches a one-shot task off.
        QVERIFY(f.storedTasks()[0].enabled());
        QVERIFY(capture.err().isEmpty());
    }

    void oneShotWaitsForItsTime()
    {
        SchedulerFixture f;
        const Task soon = onceTask(QStringLiteral("soon"), f.now.addMilliseconds(400));
        f.saveTasks({soon});
        f.scheduler.scheduleTask(soon);
        QTRY_COMPARE(f.notifier.logs.size(), 1);
        // Its run began at the task's time, not before.
        const DateTime started = f.notifier.logs[0].startedAt();
        QVERIFY2(started >= *soon.runAt(),
                 qPrintable(started.toIsoString() + QStringLiteral(" < ") + soon.runAt()->toIsoString()));
    }

    void disablingRemovesJobAndTimer()
    {
        SchedulerFixture f;
        const Task cron = cronTask(QStringLiteral("c"), QStringLiteral("0 9 * * *"));
        const Task once = onceTask(QStringLiteral("o"), f.now.addSeconds(600));
        f.scheduler.scheduleTask(cron);
        f.scheduler.scheduleTask(once);
        QVERIFY(f.scheduler.hasCronJob(cron.id()));
        QVERIFY(f.scheduler.hasOneShotTimer(once.id()));

        // Scheduling a disabled task under the same id removes what was set up for it before, with
        // no call to cancelSchedule.
        f.scheduler.scheduleTask(cron.withEnabled(false));
        f.scheduler.scheduleTask(once.withEnabled(false));
        QVERIFY(!f.scheduler.hasCronJob(cron.id()));
        QVERIFY(!f.scheduler.hasOneShotTimer(once.id()));
    }

    void cancelAllSchedulesForgetsEverything()
    {
        SchedulerFixture f;
        f.scheduler.scheduleTask(cronTask(QStringLiteral("c1"), QStringLiteral("*/5 * * * *")));
        f.scheduler.scheduleTask(cronTask(QStringLiteral("c2"), QStringLiteral("0 0 * * *")));
        f.scheduler.scheduleTask(onceTask(QStringLiteral("o"), f.now.addSeconds(600)));
        f.scheduler.cancelAllSchedules();
        QVERIFY(!f.scheduler.hasCronJob(QStringLiteral("c1")));
        QVERIFY(!f.scheduler.hasCronJob(QStringLiteral("c2")));
        QVERIFY(!f.scheduler.hasOneShotTimer(QStringLiteral("o")));
    }

    void initSchedulesOnlyEnabledTasksAndLeavesMissedOneShotsAlone()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        const Task enabledCron = cronTask(QStringLiteral("on"), QStringLiteral("0 9 * * *"));
        const Task disabledCron = cronTask(QStringLiteral("off"), QStringLiteral("0 9 * * *")).withEnabled(false);
        const Task missed = onceTask(QStringLiteral("missed"), f.now.addSeconds(-3600));
        f.saveTasks({enabledCron, disabledCron, missed});

        waitForTask(f.scheduler.initScheduler());

        QVERIFY(f.scheduler.hasCronJob(enabledCron.id()));
        QVERIFY(!f.scheduler.hasCronJob(disabledCron.id()));
        QVERIFY(!f.scheduler.hasOneShotTimer(missed.id()));
        // Index 2 is the missed task. It gets no timer, yet its stored state is left as it was.
        QVERIFY(f.storedTasks()[2].enabled());
        QVERIFY(f.scheduler.isHeartbeatRunning());
        QCOMPARE(f.sleepBackend->acquires, 1);
        f.scheduler.stopHeartbeatTimer();
    }

    void sleepPreventionFollowsEnabledTasksAndTheSetting()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        const Task task = cronTask(QStringLiteral("c"), QStringLiteral("0 9 * * *"));
        f.saveTasks({task});
        waitForTask(f.scheduler.updateSleepPrevention());
        QCOMPARE(f.sleepBackend->acquires, 1);

        // All tasks disabled: the request is released once.
        f.saveTasks({task.withEnabled(false)});
        waitForTask(f.scheduler.updateSleepPrevention());
        // The second pass finds nothing held, so the release count below stays at 1.
        waitForTask(f.scheduler.updateSleepPrevention());
        QCOMPARE(f.sleepBackend->releases, 1);
        QCOMPARE(capture.out().filter(QStringLiteral("スリープ防止機能を解除しました")).size(), 1);

        // Enabled again but the setting is off.
        f.saveTasks({task});
        auto settings = Settings::defaultSettings().fields();
        settings.preventSleep = false;
        f.saveSettings(Settings(settings));
        waitForTask(f.scheduler.onSettingsChanged());
        // The counter is cumulative: still 1 means that the enabled task did not lead to a second
        // request while the setting is off.
        QCOMPARE(f.sleepBackend->acquires, 1);
        f.scheduler.stopHeartbeatTimer();
    }

    void manySchedulingCallsMergeTheirSleepUpdates()
    {
        SchedulerFixture f;
        QList<Task> tasks;
        for (int i = 0; i < 200; ++i) {
            tasks.append(cronTask(QString::number(i), QStringLiteral("0 9 * * *")));
        }
        // Saved before any scheduling, so that whichever pass runs finds enabled tasks in storage.
        f.saveTasks(tasks);
        for (const Task& task : tasks) {
            f.scheduler.scheduleTask(task);
        }
        waitForTask(f.scheduler.updateSleepPrevention());
        // The pass that was running when the requests came, and one more for all of them.
        const int passes = f.scheduler.sleepPreventionPasses();
        // 200 scheduling calls and the explicit update above may cost two passes at most, not 201.
        QVERIFY2(passes >= 1 && passes <= 2, qPrintable(QString::number(passes)));
        QVERIFY(f.sleepPreventer.isEnabled());
        QCOMPARE(f.sleepBackend->acquires, 1);
    }
};

QTEST_GUILESS_MAIN(TestSchedules)
#include "test_schedules.moc"
