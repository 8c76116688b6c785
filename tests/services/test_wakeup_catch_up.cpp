/*
 * Checks how the scheduler notices that the machine has slept and what it makes up for afterwards.
 * Starting the heartbeat records the fixture's current time as the last beat; the tests then move
 * that clock and call checkHeartbeat by hand, so no real sleep is needed. The heartbeat must
 * therefore be started before the clock is moved, or there would be no gap to see. The outcome is
 * read from the captured lines, the notifier, the stored tasks and the scheduler's timers.
 */
#include <QTest>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/scheduler_fixture.h"
#include "support/wait_for_task.h"

namespace {

// A task for one fixed moment. `runAt` may lie in the past, which the catch-up test uses for
// moments at and before the last beat.
Task onceTask(const QString& id, const DateTime& runAt)
{
    auto fields = SchedulerFixture::taskFields(id, QStringLiteral("true"));
    fields.scheduleType = ScheduleType::once;
    fields.runAt = runAt;
    return Task(fields);
}

Task cronTask(const QString& id, const QString& expression)
{
    auto fields = SchedulerFixture::taskFields(id, QStringLiteral("true"));
    fields.cronExpression = expression;
    return Task(fields);
}

// Only the beginning of the wake-up message. filter() matches substrings, so this finds the line
// whatever elapsed time it reports.
const QString kWakeLine = QStringLiteral("スリープからの復帰を検知しました");

} // namespace

class TestWakeupCatchUp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    // The limit is inclusive: 29,999 ms is an ordinary pause and 30,000 ms a wake-up. The gap is a
    // difference of clock times, so setting the clock a minute forward looks the same as sleeping
    // for a minute.
    void gapDecidesWakeup_data()
    {
        QTest::addColumn<qint64>("gapMilliseconds");
        QTest::addColumn<bool>("wakeup");
        QTest::newRow("10 s") << qint64(10000) << false;
        QTest::newRow("29.999 s") << qint64(29999) << false;
        QTest::newRow("30 s") << qint64(30000) << true;
        QTest::newRow("clock set a minute forward") << qint64(60000) << true;
    }

    void gapDecidesWakeup()
    {
        QFETCH(qint64, gapMilliseconds);
        QFETCH(bool, wakeup);
        SchedulerFixture f;
        DiagnosticsCapture capture;
        f.scheduler.startHeartbeatTimer();
        QCOMPARE(*f.scheduler.lastHeartbeat(), f.now);

        f.now = f.now.addMilliseconds(gapMilliseconds);
        waitForTask(f.scheduler.checkHeartbeat());

        QCOMPARE(capture.out().filter(kWakeLine).size(), wakeup ? 1 : 0);
        if (wakeup) {
            // The message gives whole seconds, so 30,000 ms appears as 30.
            QVERIFY(capture.out().contains(
                QStringLiteral("スリープからの復帰を検知しました (経過時間: %1秒)。再スケジュールを開始します。")
                    .arg(gapMilliseconds / 1000)));
            QVERIFY(capture.out().contains(QStringLiteral("スリープ復帰に伴う再スケジュールが完了しました。")));
        }
        // The beat moves up to the present with or without a wake-up, so the next gap is measured
        // from this check and the same sleep is not counted twice.
        QCOMPARE(*f.scheduler.lastHeartbeat(), f.now);
        f.scheduler.stopHeartbeatTimer();
    }

    void twoHourSleepCatchesUpOnlyWhatWasMissed()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        const DateTime beforeSleep = f.now;
        const DateTime wake = beforeSleep.addSeconds(2 * 3600);
        // With the last beat at T and the wake-up at T + 2 h, the four tasks are due at T + 1 h, T
        // + 3 h, T and T - 5 s. Only the first falls after the beat and before the wake-up. The
        // one due exactly at T does not count as missed.
        const Task duringSleep = onceTask(QStringLiteral("during"), beforeSleep.addSeconds(3600));
        const Task afterWake = onceTask(QStringLiteral("after"), wake.addSeconds(3600));
        const Task atLastBeat = onceTask(QStringLiteral("atBeat"), beforeSleep);
        const Task beforeBeat = onceTask(QStringLiteral("before"), beforeSleep.addSeconds(-5));
        // The order matters, as the checks below read the stored tasks by index: 0 is `during` and
        // 2 is `atBeat`.
        f.saveTasks({duringSleep, afterWake, atLastBeat, beforeBeat});
        f.scheduler.startHeartbeatTimer();

        f.now = wake;
        waitForTask(f.scheduler.checkHeartbeat());

        QCOMPARE(capture.out().filter(QStringLiteral("救済起動")),
                 QStringList{QStringLiteral(
                                 "スリープ中に期限超過したOnceタスクを救済起動します: \"task during\" (予定日時: %1)")
                                 .arg(duringSleep.runAt()->toDisplayStringWithMilliseconds())});
        QTRY_COMPARE(f.notifier.logs.size(), 1);
        QCOMPARE(f.notifier.tasks[0].id(), duringSleep.id());
        // A caught-up one-time task ends up disabled. This is polled because the change may reach
        // the store after the notification.
        QTRY_VERIFY(!f.storedTasks()[0].enabled());
        // The task ahead got a fresh timer from the real time; the ones at or before the last beat
        // are neither run nor scheduled (their time has passed).
        QVERIFY(f.scheduler.hasOneShotTimer(afterWake.id()));
        QVERIFY(!f.scheduler.hasOneShotTimer(atLastBeat.id()));
        QVERIFY(!f.scheduler.hasOneShotTimer(beforeBeat.id()));
        QVERIFY(f.storedTasks()[2].enabled());
        f.scheduler.stopHeartbeatTimer();
    }

    // The heartbeat runs whatever the catch-up setting says: with it off a sleep is still noticed,
    // and what it made miss is recorded as skipped instead of caught up (see the missed-runs test).
    void heartbeatRunsWithTheCatchUpSwitchedOff()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        auto settings = Settings::defaultSettings().fields();
        settings.executeMissedTasksOnWake = false;
        f.saveSettings(Settings(settings));

        waitForTask(f.scheduler.updateHeartbeatTimer());
        QVERIFY(f.scheduler.isHeartbeatRunning());
        QCOMPARE(*f.scheduler.lastHeartbeat(), f.now);
        // The heartbeat is already running, so this must not start it again; the single start line
        // expected below proves it.
        waitForTask(f.scheduler.onSettingsChanged());
        QVERIFY(f.scheduler.isHeartbeatRunning());
        QCOMPARE(capture.out(), QStringList{QStringLiteral("スリープ復帰監視用ハートビートタイマーを開始しました。")});

        f.now = f.now.addSeconds(3600);
        waitForTask(f.scheduler.checkHeartbeat());
        QVERIFY(capture.out().contains(QStringLiteral("スリープ復帰に伴う再スケジュールが完了しました。")));
        QCOMPARE(f.notifier.logs.size(), 0);
        f.scheduler.stopHeartbeatTimer();
    }

    void startingTwiceKeepsOneHeartbeat()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        f.scheduler.startHeartbeatTimer();
        const DateTime first = *f.scheduler.lastHeartbeat();
        f.now = f.now.addSeconds(5);
        // The second start must leave the beat alone although the clock has moved 5 seconds.
        // Resetting it would shorten the gap that the next check measures.
        f.scheduler.startHeartbeatTimer();
        QCOMPARE(*f.scheduler.lastHeartbeat(), first);
        QCOMPARE(capture.out().size(), 1);
        f.scheduler.stopHeartbeatTimer();
        f.scheduler.stopHeartbeatTimer();
        // One line for the start and one for the first stop; stopping a heartbeat that is not
        // running says nothing.
        QCOMPARE(capture.out().size(), 2);
    }

    // The cron tick waits on the monotonic clock, which stands still while the machine sleeps. A
    // wait armed at 12:00:00.250 for 12:01 still has most of its minute to go when the machine
    // wakes two hours later; the wake-up measures it from the wall clock again, so a per-minute
    // task runs at the first minute after waking.
    void wakeupRearmsTheCronTickFromTheWallClock()
    {
        // Declared before the fixture so that it outlives the scheduler, whose clock function
        // reads it by reference. The last argument is in microseconds: 250000 is a quarter of a
        // second.
        DateTime cronNow = DateTime::fromLocal(2025, 3, 1, 12, 0, 0, 250000);
        SchedulerFixture f;
        DiagnosticsCapture capture;
        f.scheduler.setCronClock([&cronNow] { return cronNow; });
        const Task task = cronTask(QStringLiteral("minutely"), QStringLiteral("* * * * *"));
        f.saveTasks({task});
        f.scheduler.scheduleTask(task);
        f.scheduler.startHeartbeatTimer();

        // Two clocks are in play: `f.now` feeds the heartbeat's gap and `cronNow` the cron tick.
        // Both have to move for the wake-up to look real.
        f.now = f.now.addSeconds(2 * 3600);
        cronNow = DateTime::fromLocal(2025, 3, 1, 14, 0, 59, 990000);
        waitForTask(f.scheduler.checkHeartbeat());
        QVERIFY(capture.out().contains(QStringLiteral("スリープ復帰に伴う再スケジュールが完了しました。")));
        QVERIFY(f.scheduler.hasCronJob(task.id()));

        // At the check, 10 ms were left until 14:01; the clock now stands 5 ms past it. A wait
        // armed anew ends almost at once, while the old one would have nearly 60 seconds to go,
        // far beyond the 5 seconds QTRY_COMPARE allows by default.
        cronNow = DateTime::fromLocal(2025, 3, 1, 14, 1, 0, 5000);
        QTRY_COMPARE(f.notifier.logs.size(), 1);
        QCOMPARE(f.notifier.tasks[0].id(), task.id());
        f.scheduler.stopHeartbeatTimer();
    }
};

QTEST_GUILESS_MAIN(TestWakeupCatchUp)
#include "test_wakeup_catch_up.moc"
