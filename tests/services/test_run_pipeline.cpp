/*
 * Sends tasks through the scheduler of a SchedulerFixture and checks what a whole run leaves
 * behind: stored logs, notifications, diagnostic lines, signals and the state of a one-shot task.
 * executeWithConcurrencyLock takes the path of a scheduled run and finishes with it, while runNow
 * starts a manual run and returns while that is still going. The fixture supplies the stored
 * files, the clock in f.now and a recording notifier, which some tests replace with a failing one.
 * DiagnosticsCapture and QSignalSpy see what happens after they are created, so they are set up
 * before the run they observe.
 */
#include "services/notify/notification_service.h"
#include "utils/app_exception.h"

#include <QSignalSpy>
#include <QTest>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/recording_http_server.h"
#include "support/scheduler_fixture.h"
#include "support/wait_for_task.h"

namespace {

// The desktop before its notification service and tray exist (a start at login): every toast fails.
class DesktopNotReady final : public DesktopNotifier
{
public:
    void setUp(const QString&, bool) override {}
    QCoro::Task<> show(const QString&, const QString&, const QString&, std::function<void()>) override
    {
        // Counted before the throw, so a test can tell a toast that failed from one that was never
        // tried.
        ++attempts;
        throw AppException(QStringLiteral("通知領域がまだありません"));
        // Never reached, but its presence makes the function a coroutine. The exception is
        // therefore kept in the returned task and surfaces where that is awaited, not at the call.
        co_return;
    }

    int attempts = 0;
};

// A notification step that fails as a whole.
class FailingNotifier final : public NotificationSender
{
public:
    // Stands in for the whole sender, so its exception goes straight to the scheduler. With
    // DesktopNotReady, NotificationService sits in between and handles the failure.
    QCoro::Task<> sendNotification(const ExecutionLog&, const Task&, const GlobalTargets&) override
    {
        throw AppException(QStringLiteral("送信できません"));
        // Makes this a coroutine too, so that the failure appears on awaiting.
        co_return;
    }
};

// A one-shot task, due in an hour and scheduled, announced through `method`.
Task scheduledOneShot(SchedulerFixture& f, NotifyMethod method, const QString& webhookUrl = {})
{
    auto fields = SchedulerFixture::taskFields(QStringLiteral("once"), QStringLiteral("echo done"));
    fields.scheduleType = ScheduleType::once;
    // Counted from the fixture's clock, so the task is still ahead of its time when it is
    // scheduled.
    fields.runAt = f.now.addSeconds(3600);
    fields.notifyMethod = method;
    if (!webhookUrl.isEmpty()) {
        fields.customWebhookUrl = webhookUrl;
    }
    const Task task(fields);
    // Stored as well as scheduled, because the run later switches off the stored copy and the
    // tests read that copy back.
    f.saveTasks({task});
    f.scheduler.scheduleTask(task);
    return task;
}

} // namespace

class TestRunPipeline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void retriesUntilAttemptsRunOut()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        auto fields =
            SchedulerFixture::taskFields(QStringLiteral("t1"), QStringLiteral("echo out; echo err >&2; exit 1"));
        // Retries come on top of the first attempt: 1 + 2 gives the three logs expected below. The
        // last failure has no retry to announce, so there are two diagnostic lines.
        fields.retryCount = 2;
        const Task task(fields);
        f.saveTasks({task});

        waitForTask(f.scheduler.executeWithConcurrencyLock(task));

        const QList<ExecutionLog> logs = f.storedLogs();
        QCOMPARE(logs.size(), 3);
        for (const ExecutionLog& log : logs) {
            QCOMPARE(log.status(), ExecutionStatus::failed);
            QCOMPARE(log.exitCode(), std::optional<int>(1));
            QCOMPARE(log.stdoutText(), QStringLiteral("out\n"));
            QCOMPARE(log.stderrText(), QStringLiteral("err\n"));
        }
        QCOMPARE(
            capture.err(),
            (QStringList{
                QStringLiteral("タスク \"task t1\" (ID: t1) の実行が失敗しました。0秒後にリトライします (試行 1/2)"),
                QStringLiteral("タスク \"task t1\" (ID: t1) の実行が失敗しました。0秒後にリトライします (試行 2/2)"),
            }));
        // One notification, for the last attempt (logs are newest first).
        QCOMPARE(f.notifier.logs.size(), 1);
        QCOMPARE(f.notifier.logs.first().id(), logs.first().id());
        QVERIFY(!f.scheduler.isTaskRunning(task.id()));
    }

    void succeedsOnSecondAttempt()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        const QString marker = f.dir.filePath(QStringLiteral("tried"));
        // The first attempt finds no marker, creates it and exits with 7. The second finds it and
        // exits with 0. Both places of %1 receive the same path.
        auto fields = SchedulerFixture::taskFields(
            QStringLiteral("t1"), QStringLiteral("if [ -e '%1' ]; then exit 0; fi; touch '%1'; exit 7").arg(marker));
        // Three retries are allowed and one is needed, so two logs prove that a success ends the
        // loop early.
        fields.retryCount = 3;
        fields.retryInterval = 1;
        const Task task(fields);

        waitForTask(f.scheduler.executeWithConcurrencyLock(task));

        const QList<ExecutionLog> logs = f.storedLogs();
        QCOMPARE(logs.size(), 2);
        QCOMPARE(logs[0].status(), ExecutionStatus::success);
        QCOMPARE(logs[1].status(), ExecutionStatus::failed);
        QCOMPARE(logs[1].exitCode(), std::optional<int>(7));
        // The retry waited its interval.
        QVERIFY(logs[1].finishedAt()->microsecondsTo(logs[0].startedAt()) >= 1000000);
        QCOMPARE(capture.err().size(), 1);
        QCOMPARE(f.notifier.logs.size(), 1);
        QCOMPARE(f.notifier.logs.first().status(), ExecutionStatus::success);
    }

    void timedOutAttemptIsRetried()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        auto settings = Settings::defaultSettings().fields();
        // The time limit comes from the saved settings, not from the task. Each attempt gets its
        // own second, so the two together take about two.
        settings.defaultTimeout = 1;
        f.saveSettings(Settings(settings));
        auto fields = SchedulerFixture::taskFields(QStringLiteral("t1"), QStringLiteral("sleep 30"));
        fields.retryCount = 1;
        const Task task(fields);

        waitForTask(f.scheduler.executeWithConcurrencyLock(task));

        const QList<ExecutionLog> logs = f.storedLogs();
        QCOMPARE(logs.size(), 2);
        QCOMPARE(logs[0].status(), ExecutionStatus::timeout);
        QCOMPARE(logs[1].status(), ExecutionStatus::timeout);
        // The timeout that is retried sends no notification of its own.
        QCOMPARE(f.notifier.logs.size(), 1);
    }

    void secondRequestWhileRunningLeavesOnlyTheWarning()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        const Task task(SchedulerFixture::taskFields(QStringLiteral("t1"), QStringLiteral("sleep 0.3")));

        // Not awaited yet. The coroutine runs up to its first suspension within this call, which
        // is why the task already counts as running on the next line.
        auto first = f.scheduler.executeWithConcurrencyLock(task);
        QVERIFY(f.scheduler.isTaskRunning(task.id()));
        waitForTask(f.scheduler.executeWithConcurrencyLock(task));
        waitForTask(f.scheduler.runNow(task));
        // The first run has to finish before the logs are counted, or its own log might not be
        // stored yet. A QCoro task cannot be copied, hence the move.
        waitForTask(std::move(first));

        const QString warning =
            QStringLiteral("警告: タスク \"task t1\" (ID: t1) は現在実行中であるため、多重起動をスキップしました。");
        QCOMPARE(capture.err(), (QStringList{warning, warning}));
        QCOMPARE(f.storedLogs().size(), 1);
        QCOMPARE(f.notifier.logs.size(), 1);
    }

    // The run event channel carries scheduled runs only; the running state is announced for
    // every run, manual ones included.
    void everyRunAnnouncesItsRunningStateOnlyScheduledOnesARunEvent()
    {
        SchedulerFixture f;
        QSignalSpy events(&f.scheduler, &SchedulerService::runEvent);
        QSignalSpy running(&f.scheduler, &SchedulerService::runningChanged);
        const Task task(SchedulerFixture::taskFields(QStringLiteral("t1"), QStringLiteral("true")));
        const QList<QVariant> started{task.id(), true};
        const QList<QVariant> ended{task.id(), false};

        waitForTask(f.scheduler.runNow(task));
        // runNow has returned, yet the run is still going, so the end of a manual run has to be
        // polled for.
        QVERIFY(f.scheduler.isTaskRunning(task.id()));
        QCOMPARE(running.size(), 1);
        QCOMPARE(running[0], started);
        QTRY_VERIFY(!f.scheduler.isTaskRunning(task.id()));
        // Checked after the manual run has ended, so an event sent late by that run would be
        // counted as well.
        QCOMPARE(events.size(), 0);
        QCOMPARE(running.size(), 2);
        QCOMPARE(running[1], ended);
        QCOMPARE(f.storedLogs().size(), 1);

        waitForTask(f.scheduler.executeWithConcurrencyLock(task));
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0][0].toString(), task.id());
        QCOMPARE(events[1][0].toString(), task.id());
        // The totals build up over the test: two announcements from the manual run and two from
        // the scheduled one make 4. The next manual start makes 5, the refused request adds none,
        // and the end of that run makes 6.
        QCOMPARE(running.size(), 4);
        QCOMPARE(running[2], started);
        QCOMPARE(running[3], ended);

        // A run refused because the task is running already announces nothing.
        waitForTask(f.scheduler.runNow(task));
        DiagnosticsCapture capture;
        waitForTask(f.scheduler.executeWithConcurrencyLock(task));
        QCOMPARE(running.size(), 5);
        QTRY_COMPARE(running.size(), 6);
    }

    void scheduledOneShotRunDisablesTheTaskManualRunDoesNot()
    {
        SchedulerFixture f;
        auto fields = SchedulerFixture::taskFields(QStringLiteral("once"), QStringLiteral("true"));
        fields.scheduleType = ScheduleType::once;
        fields.runAt = f.now.addSeconds(3600);
        const Task task(fields);
        const Task other(SchedulerFixture::taskFields(QStringLiteral("other"), QStringLiteral("true")));
        // The unrelated task is stored first, so the one-shot task sits at index 1. Switching off
        // the wrong entry, or both, would show at index 0.
        f.saveTasks({other, task});
        f.scheduler.scheduleTask(task);
        QVERIFY(f.scheduler.hasOneShotTimer(task.id()));

        waitForTask(f.scheduler.runNow(task));
        QTRY_VERIFY(!f.scheduler.isTaskRunning(task.id()));
        // A manual run does not use up the planned one: the task stays enabled and its timer stays
        // set.
        QVERIFY(f.storedTasks()[1].enabled());
        QVERIFY(f.scheduler.hasOneShotTimer(task.id()));

        // Moves the clock on, so the later check of updatedAt can match just a save made during
        // this second run.
        f.now = f.now.addSeconds(5);
        waitForTask(f.scheduler.executeWithConcurrencyLock(task));
        const QList<Task> stored = f.storedTasks();
        QCOMPARE(stored.size(), 2);
        QVERIFY(stored[0].enabled());
        QVERIFY(!stored[1].enabled());
        QCOMPARE(stored[1].updatedAt(), f.now);
        QVERIFY(!f.scheduler.hasOneShotTimer(task.id()));
        // One notification each for the manual and the scheduled run.
        QCOMPARE(f.notifier.logs.size(), 2);
    }

    // A start at login can run a one-shot task before the desktop can show anything. The failed
    // toast must not cost the HTTP channel, nor keep the task enabled, which with sleep
    // prevention on would keep the machine awake for good.
    void failingToastStillSendsAndSwitchesTheOneShotOff()
    {
        RecordingHttpServer server;
        QVERIFY(server.start());
        // Shared with the service, so the test can still read the attempt count after the run.
        const auto desktop = std::make_shared<DesktopNotReady>();
        NotificationService::Options options = NotificationService::optionsFromEnvironment();
        // Set explicitly so that the result does not depend on the environment the options were
        // read from.
        options.testMode = false;
        NotificationService notifications(desktop, options);
        // The fixture receives a pointer to the service. Locals are destroyed in reverse order, so
        // declaring the service first keeps it alive as long as the scheduler.
        SchedulerFixture f(&notifications);
        const Task task = scheduledOneShot(f, NotifyMethod::bothWebhook, server.url(QStringLiteral("/hook")));
        // Establishes that the pending one-shot task holds sleep prevention on. Without this, the
        // check at the end could pass without anything having been switched off.
        QTRY_VERIFY(f.sleepPreventer.isEnabled());
        DiagnosticsCapture capture;

        waitForTask(f.scheduler.executeWithConcurrencyLock(task));

        // The toast is tried once and not repeated, and its failure costs one diagnostic line
        // while the webhook still gets its request.
        QCOMPARE(desktop->attempts, 1);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].path, QStringLiteral("/hook"));
        QCOMPARE(
            capture.err(),
            QStringList{QStringLiteral("デスクトップ通知の表示に失敗しました: Exception: 通知領域がまだありません")});
        QVERIFY(!f.storedTasks()[0].enabled());
        QVERIFY(!f.scheduler.hasOneShotTimer(task.id()));
        QTRY_VERIFY(!f.sleepPreventer.isEnabled());
    }

    void failedNotificationStepStillSwitchesTheOneShotOff()
    {
        FailingNotifier notifications;
        SchedulerFixture f(&notifications);
        // The method does not matter here, since the notifier throws without looking at the task.
        const Task task = scheduledOneShot(f, NotifyMethod::system);
        QSignalSpy events(&f.scheduler, &SchedulerService::runEvent);
        DiagnosticsCapture capture;

        waitForTask(f.scheduler.executeWithConcurrencyLock(task));

        QCOMPARE(capture.err(),
                 QStringList{QStringLiteral("タスク \"task once\" の実行制御エラー: Exception: 送信できません")});
        // The log is stored although the notification step failed. Switching the task off,
        // releasing it and sending the second run event must not depend on that step either.
        QCOMPARE(f.storedLogs().size(), 1);
        QVERIFY(!f.storedTasks()[0].enabled());
        QVERIFY(!f.scheduler.hasOneShotTimer(task.id()));
        QVERIFY(!f.scheduler.isTaskRunning(task.id()));
        QCOMPARE(events.size(), 2);
    }

    void missingSshProfileFailsEveryAttempt()
    {
        SchedulerFixture f;
        auto fields = SchedulerFixture::taskFields(QStringLiteral("remote"), QStringLiteral("uptime"));
        fields.runTarget = RunTarget::ssh;
        // No profile with this id is saved, so looking it up fails before any connection could be
        // made.
        fields.sshProfileId = QStringLiteral("gone");
        fields.retryCount = 1;
        const Task task(fields);
        DiagnosticsCapture capture;

        waitForTask(f.scheduler.executeWithConcurrencyLock(task));

        const QList<ExecutionLog> logs = f.storedLogs();
        // A missing profile counts as an ordinary failed attempt, so the one retry still takes
        // place: 1 + 1 logs.
        QCOMPARE(logs.size(), 2);
        for (const ExecutionLog& log : logs) {
            // These logs do not come from an executor. They have an empty id, -1 instead of a real
            // exit code, and the same moment as start and end.
            QCOMPARE(log.id(), QString());
            QCOMPARE(log.exitCode(), std::optional<int>(-1));
            QCOMPARE(log.status(), ExecutionStatus::failed);
            QCOMPARE(log.stdoutText(), QString());
            QCOMPARE(log.stderrText(),
                     QStringLiteral("SSHリモート実行エラー: Exception: 指定されたSSH接続プロファイル (ID: gone) "
                                    "が見つかりません。"));
            QCOMPARE(log.startedAt(), *log.finishedAt());
        }
    }

    void notificationCarriesTheGlobalTargets()
    {
        SchedulerFixture f;
        auto settings = Settings::defaultSettings().fields();
        // The address is just passed through: the fixture's notifier records the targets it is
        // given.
        settings.globalSlackWebhookUrl = QStringLiteral("http://127.0.0.1:1/slack");
        settings.globalLineNotifyToken = QStringLiteral("line-token");
        f.saveSettings(Settings(settings));
        const Task task(SchedulerFixture::taskFields(QStringLiteral("t1"), QStringLiteral("true")));

        waitForTask(f.scheduler.executeWithConcurrencyLock(task));

        QCOMPARE(f.notifier.globals.size(), 1);
        QCOMPARE(f.notifier.globals[0].slackWebhookUrl, settings.globalSlackWebhookUrl);
        QCOMPARE(f.notifier.globals[0].lineNotifyToken, settings.globalLineNotifyToken);
        // A target that was never set must arrive as absent, not as an empty address.
        QCOMPARE(f.notifier.globals[0].discordWebhookUrl, std::nullopt);
    }

    void unreadableSettingsEndTheRunWithTheControlErrorLine()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        // Overwrites the settings after the fixture has been built, so the first to stumble over
        // the broken text is the run itself.
        QFile file(f.dir.filePath(QStringLiteral("settings.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{not json");
        file.close();
        QSignalSpy events(&f.scheduler, &SchedulerService::runEvent);
        const Task task(SchedulerFixture::taskFields(QStringLiteral("t1"), QStringLiteral("true")));

        waitForTask(f.scheduler.executeWithConcurrencyLock(task));

        QCOMPARE(capture.err().size(), 1);
        // Just the beginning is compared, because the rest comes from the error that reading the
        // file raised.
        QVERIFY(capture.err()[0].startsWith(QStringLiteral("タスク \"task t1\" の実行制御エラー: Exception: ")));
        // The run ends before an attempt is made, so there is neither a log nor a notification.
        // The task must still be released, and the event pair completed, or later runs would be
        // refused as already running.
        QCOMPARE(f.storedLogs().size(), 0);
        QCOMPARE(f.notifier.logs.size(), 0);
        QVERIFY(!f.scheduler.isTaskRunning(task.id()));
        QCOMPARE(events.size(), 2);
    }
};

// The scheduler's timers and coroutines need an event loop but no display, so a QCoreApplication
// is enough.
QTEST_GUILESS_MAIN(TestRunPipeline)
#include "test_run_pipeline.moc"
