#include "services/schedule/last_alive_stamp.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/scheduler_fixture.h"
#include "support/wait_for_task.h"

// Runs that were due and did not happen are recorded as skipped logs, on real processes and a real
// data directory, with the scheduler's clock, the cron ticks' clock and the last-alive stamp set by
// the test.

Q_DECLARE_METATYPE(DateTime)

namespace {

DateTime at(int day, int hour, int minute, int second = 0, int millisecond = 0)
{
    return DateTime::fromLocal(2025, 3, day, hour, minute, second, millisecond * 1000);
}

Task cronTask(const QString& id, const QString& expression, bool enabled = true)
{
    auto fields = SchedulerFixture::taskFields(id, QStringLiteral("true"));
    fields.cronExpression = expression;
    fields.enabled = enabled;
    return Task(fields);
}

Task onceTask(const QString& id, const DateTime& runAt)
{
    auto fields = SchedulerFixture::taskFields(id, QStringLiteral("true"));
    fields.scheduleType = ScheduleType::once;
    fields.runAt = runAt;
    return Task(fields);
}

Settings catchUp(bool on)
{
    auto fields = Settings::defaultSettings().fields();
    fields.executeMissedTasksOnWake = on;
    return Settings(fields);
}

const Task* findTask(const QList<Task>& tasks, const QString& id)
{
    for (const Task& task : tasks) {
        if (task.id() == id) {
            return &task;
        }
    }
    return nullptr;
}

QString stampPath(const SchedulerFixture& f)
{
    return f.dir.filePath(LastAliveStamp::fileName());
}

} // namespace

class TestMissedRuns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    // An hourly task asleep from 12:59:59.9 to 15:10:20 missed 13:00, 14:00 and 15:00. Whether the
    // late cron tick or the heartbeat notices first, the task gets one skipped log for all three;
    // nobody is notified and the task that follows it on any outcome does not start.
    void sleepMissedFiringsGetOneSkippedLog_data()
    {
        QTest::addColumn<bool>("tickFirst");
        QTest::newRow("heartbeat notices first") << false;
        QTest::newRow("late tick notices first") << true;
    }

    void sleepMissedFiringsGetOneSkippedLog()
    {
        QFETCH(bool, tickFirst);
        DateTime cronNow = at(1, 12, 59, 59, 900);
        SchedulerFixture f;
        f.now = at(1, 12, 59, 55);
        f.scheduler.setCronClock([&cronNow] { return cronNow; });
        const Task hourly = cronTask(QStringLiteral("hourly"), QStringLiteral("0 * * * *"));
        auto followerFields = SchedulerFixture::taskFields(QStringLiteral("follower"), QStringLiteral("true"));
        followerFields.dependencies = {TaskDependency(hourly.id(), DependencyRule::completed)};
        f.saveTasks({hourly, Task(followerFields)});
        f.scheduler.scheduleTask(hourly);
        f.scheduler.startHeartbeatTimer();

        const DateTime wake = at(1, 15, 10, 20);
        cronNow = wake;
        f.now = wake;
        if (tickFirst) {
            QTRY_COMPARE(f.storedLogs().size(), 1);
        }
        waitForTask(f.scheduler.checkHeartbeat());
        QTRY_COMPARE(f.scheduler.operationsInFlight(), 0);
        // Looking again finds nothing more.
        waitForTask(f.scheduler.handleWakeup());
        QTRY_COMPARE(f.scheduler.operationsInFlight(), 0);

        const QList<ExecutionLog> logs = f.storedLogs();
        QCOMPARE(logs.size(), 1);
        const ExecutionLog& log = logs[0];
        QCOMPARE(log.taskId(), hourly.id());
        QCOMPARE(log.status(), ExecutionStatus::skipped);
        QCOMPARE(log.stderrText(),
                 QStringLiteral("スリープ中などで予定時刻に実行できなかったため、3回の実行をスキップしました。\n"
                                "予定時刻: 2025-03-01 13:00:00 〜 2025-03-01 15:00:00"));
        QCOMPARE(log.stdoutText(), QString());
        QVERIFY(!log.exitCode().has_value());
        QCOMPARE(log.startedAt(), wake);
        QCOMPARE(log.finishedAt(), std::optional<DateTime>(wake));
        QVERIFY(!log.id().isEmpty());
        QVERIFY(f.notifier.logs.isEmpty());
        QVERIFY(f.scheduler.hasCronJob(hourly.id()));
    }

    // With the catch-up switched off the heartbeat still runs: a one-shot task whose time passed in
    // the sleep is neither run nor left enabled for good; it gets a skipped log and is switched off.
    // One set after the wake-up gets a fresh timer.
    void catchUpOffSkipsOnceTasksMissedInASleep()
    {
        SchedulerFixture f;
        f.saveSettings(catchUp(false));
        const DateTime beforeSleep = at(1, 12, 0);
        f.now = beforeSleep;
        const Task during = onceTask(QStringLiteral("during"), at(1, 13, 0));
        const Task after = onceTask(QStringLiteral("after"), at(1, 15, 0));
        f.saveTasks({during, after});
        waitForTask(f.scheduler.updateHeartbeatTimer());
        QVERIFY(f.scheduler.isHeartbeatRunning());

        f.now = at(1, 14, 0);
        waitForTask(f.scheduler.checkHeartbeat());
        QTRY_COMPARE(f.scheduler.operationsInFlight(), 0);

        const QList<ExecutionLog> logs = f.storedLogs();
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs[0].taskId(), during.id());
        QCOMPARE(logs[0].status(), ExecutionStatus::skipped);
        QCOMPARE(
            logs[0].stderrText(),
            QStringLiteral("予定日時 (2025-03-01 13:00:00) はスリープ中だったため実行されませんでした。\n"
                           "「スリープ復帰時に期限切れタスクを救済実行する」がオフのため、タスクを無効にしました。"));
        QVERIFY(f.notifier.logs.isEmpty());
        const QList<Task> stored = f.storedTasks();
        QVERIFY(!findTask(stored, during.id())->enabled());
        QCOMPARE(findTask(stored, during.id())->updatedAt(), f.now);
        QVERIFY(findTask(stored, after.id())->enabled());
        QVERIFY(!f.scheduler.hasOneShotTimer(during.id()));
        QVERIFY(f.scheduler.hasOneShotTimer(after.id()));
    }

    // A one-shot task whose time passed while the program was not running: caught up at start when
    // the catch-up is on and its time is at most 24 hours ago, otherwise recorded as skipped and
    // switched off. Either way it does not stay enabled with a time that will never come.
    void onceTaskPassedWhileStopped_data()
    {
        QTest::addColumn<bool>("catchUpOn");
        QTest::addColumn<qint64>("lateSeconds");
        QTest::addColumn<QString>("outcome"); // run, skipped, waits
        QTest::addColumn<QString>("because");

        const qint64 day = 24 * 3600;
        QTest::newRow("an hour late") << true << qint64(3600) << QStringLiteral("run") << QString();
        QTest::newRow("24 hours late") << true << day << QStringLiteral("run") << QString();
        QTest::newRow("a second more than 24 hours")
            << true << day + 1 << QStringLiteral("skipped")
            << QStringLiteral("予定日時から24時間以上が過ぎていたため救済実行せず、タスクを無効にしました。");
        QTest::newRow("catch-up off")
            << false << qint64(60) << QStringLiteral("skipped")
            << QStringLiteral("「スリープ復帰時に期限切れタスクを救済実行する」がオフのため、タスクを無効にしました。");
        QTest::newRow("still ahead") << true << qint64(-3600) << QStringLiteral("waits") << QString();
    }

    void onceTaskPassedWhileStopped()
    {
        QFETCH(bool, catchUpOn);
        QFETCH(qint64, lateSeconds);
        QFETCH(QString, outcome);
        QFETCH(QString, because);
        SchedulerFixture f;
        DiagnosticsCapture capture;
        f.saveSettings(catchUp(catchUpOn));
        f.now = at(2, 12, 0);
        const Task task = onceTask(QStringLiteral("once"), f.now.addSeconds(-lateSeconds));
        f.saveTasks({task});

        waitForTask(f.scheduler.initScheduler());
        QTRY_VERIFY(f.scheduler.operationsInFlight() == 0 && !f.scheduler.hasRunningTasks());

        const QList<ExecutionLog> logs = f.storedLogs();
        const bool enabled = f.storedTasks()[0].enabled();
        if (outcome == u"run") {
            QCOMPARE(logs.size(), 1);
            QCOMPARE(logs[0].status(), ExecutionStatus::success);
            QCOMPARE(f.notifier.logs.size(), 1);
            QVERIFY(!enabled);
            QVERIFY(capture.out().contains(
                QStringLiteral("起動前に期限超過したOnceタスクを救済起動します: \"task once\" (予定日時: %1)")
                    .arg(task.runAt()->toDisplayStringWithMilliseconds())));
        } else if (outcome == u"skipped") {
            QCOMPARE(logs.size(), 1);
            QCOMPARE(logs[0].status(), ExecutionStatus::skipped);
            QCOMPARE(logs[0].stderrText(),
                     QStringLiteral("予定日時 (%1) にTikkaroが起動していなかったため実行されませんでした。\n")
                             .arg(task.runAt()->toDisplayString()) +
                         because);
            QVERIFY(f.notifier.logs.isEmpty());
            QVERIFY(!enabled);
        } else {
            QVERIFY(logs.isEmpty());
            QVERIFY(enabled);
            QVERIFY(f.scheduler.hasOneShotTimer(task.id()));
        }
        // Sleep prevention follows: nothing enabled is left once the task is switched off.
        QTRY_COMPARE(f.sleepBackend->acquires > f.sleepBackend->releases, enabled);
    }

    // Cron firings between the stamp found at start and the start itself: one skipped log per task,
    // counted from the stamp, from the task's creation or from its newest run, whichever is latest.
    void firingsWhileStoppedAreRecordedOncePerTask()
    {
        SchedulerFixture f;
        const DateTime lastAlive = at(1, 9, 30);
        const DateTime start = at(1, 12, 10);
        QVERIFY(LastAliveStamp(stampPath(f)).write(lastAlive));
        f.now = start;
        // Real cron ticks would come at 12:11, well after the test.
        f.scheduler.setCronClock([] { return at(1, 12, 10, 10); });
        auto createdLater = cronTask(QStringLiteral("created later"), QStringLiteral("0 * * * *")).fields();
        createdLater.createdAt = at(1, 10, 30);
        f.saveTasks({cronTask(QStringLiteral("hourly"), QStringLiteral("0 * * * *")),
                     Task(createdLater),
                     cronTask(QStringLiteral("ran since"), QStringLiteral("0 * * * *")),
                     cronTask(QStringLiteral("off"), QStringLiteral("0 * * * *"), false),
                     cronTask(QStringLiteral("at eight"), QStringLiteral("0 8 * * *")),
                     cronTask(QStringLiteral("never"), QStringLiteral("0 0 31 2 *")),
                     cronTask(QStringLiteral("every 20 s"), QStringLiteral("*/20 * 11 * * *"))});
        f.scheduler.setLastAliveStamp(stampPath(f));

        waitForTask(f.scheduler.initScheduler());
        QCOMPARE(f.scheduler.lastAliveAtStart(), std::optional<DateTime>(lastAlive));
        // The start is the new last moment alive.
        QCOMPARE(LastAliveStamp(stampPath(f)).read(), std::optional<DateTime>(start));
        QHash<QString, DateTime> lastRuns{{QStringLiteral("ran since"), at(1, 11, 0, 0, 200)}};
        f.scheduler.recordMissedWhileStopped(f.storedTasks(), lastRuns);
        QTRY_COMPARE(f.scheduler.operationsInFlight(), 0);
        // Only once per start.
        f.scheduler.recordMissedWhileStopped(f.storedTasks(), lastRuns);
        QTRY_COMPARE(f.scheduler.operationsInFlight(), 0);

        const QList<ExecutionLog> logs = f.storedLogs();
        const auto text = [](const QString& count, const QString& times) {
            return QStringLiteral("Tikkaroが起動していなかったため、%1の実行をスキップしました。\n予定時刻: %2\n"
                                  "停止していた期間: 2025-03-01 09:30:00 〜 2025-03-01 12:10:00")
                .arg(count, times);
        };
        const QMap<QString, QString> expected{
            {QStringLiteral("hourly"),
             text(QStringLiteral("3回"), QStringLiteral("2025-03-01 10:00:00 〜 2025-03-01 12:00:00"))},
            {QStringLiteral("created later"),
             text(QStringLiteral("2回"), QStringLiteral("2025-03-01 11:00:00 〜 2025-03-01 12:00:00"))},
            {QStringLiteral("ran since"), text(QStringLiteral("1回"), QStringLiteral("2025-03-01 12:00:00"))},
            {QStringLiteral("every 20 s"),
             text(QStringLiteral("180回"), QStringLiteral("2025-03-01 11:00:00 〜 2025-03-01 11:59:40"))},
        };
        QMap<QString, QString> actual;
        for (const ExecutionLog& log : logs) {
            QCOMPARE(log.status(), ExecutionStatus::skipped);
            QCOMPARE(log.startedAt(), start);
            QVERIFY2(!actual.contains(log.taskId()), qPrintable(log.taskId()));
            actual.insert(log.taskId(), log.stderrText());
        }
        QCOMPARE(actual, expected);
        QVERIFY(f.notifier.logs.isEmpty());
    }

    // A settings file that cannot be read keeps no task from being scheduled, and what the time away
    // cost is still recorded (every log kept, as no retention can be read); the one-shot task whose
    // time passed is left as it is until the settings say what to do with it.
    void unreadableSettingsStopNeitherSchedulesNorRecords()
    {
        SchedulerFixture f;
        QVERIFY(LastAliveStamp(stampPath(f)).write(at(1, 9, 30)));
        f.now = at(1, 12, 10);
        f.scheduler.setCronClock([] { return at(1, 12, 10, 10); });
        const Task hourly = cronTask(QStringLiteral("hourly"), QStringLiteral("0 * * * *"));
        const Task passed = onceTask(QStringLiteral("passed"), at(1, 11, 0));
        f.saveTasks({hourly, passed});
        QFile settings(f.dir.filePath(StorageService::settingsFileName()));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("{\"version\":1,\"theme\":\"light\"}");
        settings.close();
        DiagnosticsCapture capture;
        f.scheduler.setLastAliveStamp(stampPath(f));

        waitForTask(f.scheduler.initScheduler());
        QVERIFY(f.scheduler.hasCronJob(hourly.id()));
        f.scheduler.recordMissedWhileStopped(f.storedTasks(), {});
        QTRY_COMPARE(f.scheduler.operationsInFlight(), 0);

        const QList<ExecutionLog> logs = f.storedLogs();
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs[0].taskId(), hourly.id());
        QCOMPARE(logs[0].status(), ExecutionStatus::skipped);
        QVERIFY(findTask(f.storedTasks(), passed.id())->enabled());
        QVERIFY(!capture.err().filter(QStringLiteral("期限を過ぎたOnceタスクの確認を見送りました")).isEmpty());
    }

    void withoutAStampNothingIsCounted()
    {
        SchedulerFixture f;
        f.now = at(1, 12, 10);
        f.saveTasks({cronTask(QStringLiteral("hourly"), QStringLiteral("0 * * * *"))});
        QFile unreadable(stampPath(f));
        QVERIFY(unreadable.open(QIODevice::WriteOnly));
        unreadable.write("{\"lastAlive\": 12");
        unreadable.close();
        f.scheduler.setLastAliveStamp(stampPath(f));
        waitForTask(f.scheduler.initScheduler());
        QVERIFY(!f.scheduler.lastAliveAtStart().has_value());
        f.scheduler.recordMissedWhileStopped(f.storedTasks(), {});
        QTRY_COMPARE(f.scheduler.operationsInFlight(), 0);
        QVERIFY(f.storedLogs().isEmpty());
        // The unreadable stamp has been replaced by a good one.
        QCOMPARE(LastAliveStamp(stampPath(f)).read(), std::optional<DateTime>(f.now));
    }

    // The stamp is rewritten at most once a minute by the heartbeat, and at once when asked (the
    // program is ending). It holds the instant in UTC, so a change of time zone does not move it.
    void lastAliveIsWrittenAtMostOnceAMinute()
    {
        SchedulerFixture f;
        f.scheduler.setLastAliveStamp(stampPath(f));
        f.now = at(1, 12, 0, 0, 250);
        const DateTime start = f.now;
        const auto stamp = [&f] {
            return LastAliveStamp(stampPath(f)).read();
        };
        f.scheduler.startHeartbeatTimer();
        QCOMPARE(stamp(), std::optional<DateTime>(start));

        f.now = start.addSeconds(10);
        waitForTask(f.scheduler.checkHeartbeat());
        QCOMPARE(stamp(), std::optional<DateTime>(start));
        f.now = start.addSeconds(59);
        waitForTask(f.scheduler.checkHeartbeat());
        QCOMPARE(stamp(), std::optional<DateTime>(start));
        f.now = start.addSeconds(60);
        waitForTask(f.scheduler.checkHeartbeat());
        QCOMPARE(stamp(), std::optional<DateTime>(f.now));

        f.now = f.now.addSeconds(3);
        f.scheduler.writeLastAlive();
        QCOMPARE(stamp(), std::optional<DateTime>(f.now));
        QFile file(stampPath(f));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll().trimmed().endsWith("Z\"}"), "an instant in UTC");
        QVERIFY(!QFile::exists(stampPath(f) + QStringLiteral(".tmp")));
    }

    // A task still running when its next firings come: the first becomes its rerun, the others
    // merge into that rerun and are recorded in one skipped log when the run ends. Nobody hears of
    // the skipped log.
    void firingsDuringALongRunGetOneSkippedLog()
    {
        SchedulerFixture f;
        auto fields = SchedulerFixture::taskFields(QStringLiteral("slow"), QStringLiteral("sleep 2.5"));
        fields.cronExpression = QStringLiteral("* * * * * *");
        const Task slow(fields);
        f.saveTasks({slow});
        f.scheduler.scheduleTask(slow);

        QList<ExecutionLog> skipped;
        QTRY_VERIFY_WITH_TIMEOUT(!(skipped =
                                       [&f] {
                                           QList<ExecutionLog> found;
                                           for (const ExecutionLog& log : f.storedLogs()) {
                                               if (log.status() == ExecutionStatus::skipped)
                                                   found.append(log);
                                           }
                                           return found;
                                       }())
                                      .isEmpty(),
                                 15000);
        f.scheduler.cancelSchedule(slow.id());
        QTRY_VERIFY_WITH_TIMEOUT(f.scheduler.operationsInFlight() == 0 && !f.scheduler.hasRunningTasks(), 15000);

        static const QRegularExpression reason(QStringLiteral(
            "^前回の実行が続いていて再実行も既に待機していたため、その間に来た(\\d+)回の実行をスキップしました。\n"
            "予定時刻: [-0-9: 〜]+$"));
        const QRegularExpressionMatch match = reason.match(skipped[0].stderrText());
        QVERIFY2(match.hasMatch(), qPrintable(skipped[0].stderrText()));
        // A 2.5 s run sees two or three firings: one becomes the rerun, the rest are skipped.
        const int count = match.captured(1).toInt();
        QVERIFY2(count >= 1 && count <= 2, qPrintable(skipped[0].stderrText()));
        for (const ExecutionLog& notified : std::as_const(f.notifier.logs)) {
            QCOMPARE(notified.status(), ExecutionStatus::success);
        }
        QVERIFY(!f.notifier.logs.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMissedRuns)
#include "test_missed_runs.moc"
