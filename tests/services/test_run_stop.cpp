// Stopping a run through the scheduler, on real processes over a real data directory: what is
// left of the command afterwards (nothing, whatever it started or trapped), the attempt's log, and
// what a stopped run leaves out (retries, dependent tasks, notifications).

#include "services/notify/notification_service.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <signal.h>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/process_probe.h"
#include "support/recording_http_server.h"
#include "support/scheduler_fixture.h"
#include "support/wait_for_task.h"

namespace {

// A desktop that shows every toast it is asked for, and counts them.
class CountingDesktop final : public DesktopNotifier
{
public:
    void setUp(const QString&, bool) override {}
    QCoro::Task<> show(const QString&, const QString&, const QString&, std::function<void()>) override
    {
        ++shown;
        co_return;
    }

    int shown = 0;
};

} // namespace

class TestRunStop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    // Each command says "started" on both streams, then writes the ids of the processes that must
    // end with the stop, and waits for far longer than the test runs.
    void stopEndsTheWholeTree_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("pidCount");
        QTest::addColumn<int>("exitCode");
        // The interpreter ends on SIGTERM; so does the sleep it started in the background.
        QTest::newRow("grandchild") << QStringLiteral("echo started; echo 'to stderr' >&2; echo $$ > '%1'; "
                                                      "sleep 30 & echo $! >> '%1'; wait")
                                    << 2 << 128 + SIGTERM;
        // Everything ignores SIGTERM (the sleep inherits the ignored signal): only the kill after
        // the grace ends it.
        QTest::newRow("traps SIGTERM") << QStringLiteral("trap '' TERM; echo started; echo 'to stderr' >&2; "
                                                         "echo $$ > '%1'; sleep 30 & echo $! >> '%1'; wait")
                                       << 2 << 128 + SIGKILL;
        // The interpreter ends at once; a child that ignores SIGTERM outlives it and still holds
        // the output pipes: the kill after the grace reaches it in the group all the same.
        QTest::newRow("child outlives the interpreter")
            << QStringLiteral("echo started; echo 'to stderr' >&2; "
                              "sh -c \"trap '' TERM; echo \\$\\$ > '%1'; sleep 30\" & wait")
            << 1 << 128 + SIGTERM;
    }

    void stopEndsTheWholeTree()
    {
        QFETCH(QString, command);
        QFETCH(int, pidCount);
        QFETCH(int, exitCode);
        SchedulerFixture f;
        DiagnosticsCapture capture;
        const QString pidFile = f.dir.filePath(QStringLiteral("pids"));
        auto fields = SchedulerFixture::taskFields(QStringLiteral("t1"), command.arg(pidFile));
        // A stopped run is not tried again.
        fields.retryCount = 2;
        const Task task(fields);
        f.saveTasks({task});

        waitForTask(f.scheduler.runNow(task));
        QTRY_COMPARE(process_probe::idsIn(pidFile).size(), pidCount);
        const QList<qint64> pids = process_probe::idsIn(pidFile);
        for (const qint64 pid : pids) {
            QVERIFY(!process_probe::hasEnded(pid));
        }

        const bool stopped = waitForTask(f.scheduler.stopTask(task.id()));

        QVERIFY(stopped);
        QVERIFY(!f.scheduler.isTaskRunning(task.id()));
        for (const qint64 pid : pids) {
            // Signalled, with nothing left to wait for: ended at once or a moment later.
            QTRY_VERIFY2(process_probe::hasEnded(pid), qPrintable(QString::number(pid)));
        }
        process_probe::kill(pids);
        const QList<ExecutionLog> logs = f.storedLogs();
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs[0].status(), ExecutionStatus::failed);
        QCOMPARE(logs[0].exitCode(), std::optional<int>(exitCode));
        QCOMPARE(logs[0].stdoutText(), QStringLiteral("started\n"));
        // What the command wrote, then why it ended.
        QCOMPARE(logs[0].stderrText(), QStringLiteral("to stderr\nユーザーにより実行が中止されました。"));
        QCOMPARE(f.notifier.logs.size(), 0);
        // No retry was announced either.
        QCOMPARE(capture.err(), QStringList());
        QCOMPARE(capture.out(),
                 QStringList{QStringLiteral("タスク \"task t1\" (ID: t1) の実行はユーザーにより中止されました。")});
    }

    // A stop asks before it ends: a command that tidies up on SIGTERM gets to, also a child that
    // outlives the interpreter (the stop waits for it, up to the grace, before the kill).
    void stopLetsTheCommandTidyUp_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("interpreter") << QStringLiteral("trap \"echo tidied > '%2'; exit 3\" TERM; echo $$ > '%1'; "
                                                       "sleep 30 & wait")
                                     << 3;
        QTest::newRow("child that outlives the interpreter")
            << QStringLiteral("sh -c \"trap 'echo tidied > %2; exit 0' TERM; echo \\$\\$ > '%1'; sleep 30 & wait\" & "
                              "wait")
            << 128 + SIGTERM;
    }

    void stopLetsTheCommandTidyUp()
    {
        QFETCH(QString, command);
        QFETCH(int, exitCode);
        SchedulerFixture f;
        const QString pidFile = f.dir.filePath(QStringLiteral("pids"));
        const QString tidied = f.dir.filePath(QStringLiteral("tidied"));
        const Task task(SchedulerFixture::taskFields(QStringLiteral("t1"), command.arg(pidFile, tidied)));

        waitForTask(f.scheduler.runNow(task));
        QTRY_COMPARE(process_probe::idsIn(pidFile).size(), 1);
        const qint64 pid = process_probe::idsIn(pidFile).first();
        QVERIFY(waitForTask(f.scheduler.stopTask(task.id())));

        // Done by the time the stop is over.
        QFile file(tidied);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("tidied\n"));
        QTRY_VERIFY(process_probe::hasEnded(pid));
        const QList<ExecutionLog> logs = f.storedLogs();
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs[0].status(), ExecutionStatus::failed);
        QCOMPARE(logs[0].exitCode(), std::optional<int>(exitCode));
        QCOMPARE(logs[0].stderrText(), QStringLiteral("ユーザーにより実行が中止されました。"));
    }

    // The stop message starts a line of its own, also after output without a final line break.
    void stopMessageStartsItsOwnLine()
    {
        SchedulerFixture f;
        const QString pidFile = f.dir.filePath(QStringLiteral("pids"));
        const Task task(SchedulerFixture::taskFields(
            QStringLiteral("t1"), QStringLiteral("printf 'half a line' >&2; echo $$ > '%1'; sleep 30").arg(pidFile)));

        waitForTask(f.scheduler.runNow(task));
        QTRY_COMPARE(process_probe::idsIn(pidFile).size(), 1);
        QVERIFY(waitForTask(f.scheduler.stopTask(task.id())));

        const QList<ExecutionLog> logs = f.storedLogs();
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs[0].stderrText(), QStringLiteral("half a line\nユーザーにより実行が中止されました。"));
    }

    // A stopped run tells nobody and starts nothing, while the same task run to its end does both:
    // the HTTP channel and the desktop are real, the dependent task would leave a file. A stopped
    // scheduled one-shot task is still switched off, as after any run of it.
    void stoppedRunNotifiesNobodyAndStartsNoDependent()
    {
        RecordingHttpServer server;
        QVERIFY(server.start());
        const auto desktop = std::make_shared<CountingDesktop>();
        NotificationService::Options options = NotificationService::optionsFromEnvironment();
        options.testMode = false;
        NotificationService notifications(desktop, options);
        SchedulerFixture f(&notifications);
        const QString go = f.dir.filePath(QStringLiteral("go"));
        const QString pidFile = f.dir.filePath(QStringLiteral("pids"));
        const QString dependentRan = f.dir.filePath(QStringLiteral("dependent ran"));

        // Runs until `go` exists.
        auto fields = SchedulerFixture::taskFields(
            QStringLiteral("parent"),
            QStringLiteral("echo $$ > '%1'; while [ ! -e '%2' ]; do sleep 0.05; done").arg(pidFile, go));
        fields.scheduleType = ScheduleType::once;
        fields.runAt = f.now.addSeconds(3600);
        fields.notifyMethod = NotifyMethod::bothWebhook;
        fields.customWebhookUrl = server.url(QStringLiteral("/hook"));
        const Task parent(fields);
        auto dependentFields =
            SchedulerFixture::taskFields(QStringLiteral("dependent"), QStringLiteral("touch '%1'").arg(dependentRan));
        dependentFields.dependencies = {TaskDependency(parent.id(), DependencyRule::completed)};
        const Task dependent(dependentFields);
        f.saveTasks({parent, dependent});
        f.scheduler.scheduleTask(parent);

        // Stopped: no request, no toast, no dependent; the one-shot task is off.
        auto run = f.scheduler.executeWithConcurrencyLock(parent);
        QTRY_COMPARE(process_probe::idsIn(pidFile).size(), 1);
        QVERIFY(waitForTask(f.scheduler.stopTask(parent.id())));
        waitForTask(std::move(run));
        QTRY_COMPARE(f.scheduler.operationsInFlight(), 0);
        QCOMPARE(server.requests().size(), 0);
        QCOMPARE(desktop->shown, 0);
        QVERIFY(!QFile::exists(dependentRan));
        QCOMPARE(f.storedLogs().size(), 1);
        QVERIFY(!f.storedTasks()[0].enabled());
        QVERIFY(!f.scheduler.hasOneShotTimer(parent.id()));

        // The same task run to its end: one request, one toast, the dependent task ran.
        QVERIFY(QFile(go).open(QIODevice::WriteOnly));
        waitForTask(f.scheduler.executeWithConcurrencyLock(parent));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].path, QStringLiteral("/hook"));
        QCOMPARE(desktop->shown, 1);
        QTRY_VERIFY(QFile::exists(dependentRan));
    }

    // A stop while the run waits to try again ends it there: no further attempt, no notification.
    void stopDuringTheRetryWaitEndsTheRun()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        auto fields = SchedulerFixture::taskFields(QStringLiteral("t1"), QStringLiteral("exit 1"));
        fields.retryCount = 3;
        fields.retryInterval = 3600;
        const Task task(fields);
        QSignalSpy saved(&f.scheduler, &SchedulerService::logSaved);

        waitForTask(f.scheduler.runNow(task));
        QTRY_COMPARE(saved.size(), 1);
        QVERIFY(f.scheduler.isTaskRunning(task.id()));
        QVERIFY(waitForTask(f.scheduler.stopTask(task.id())));

        QVERIFY(!f.scheduler.isTaskRunning(task.id()));
        const QList<ExecutionLog> logs = f.storedLogs();
        QCOMPARE(logs.size(), 1);
        // The attempt had ended by itself: its log is what it was.
        QCOMPARE(logs[0].status(), ExecutionStatus::failed);
        QCOMPARE(logs[0].exitCode(), std::optional<int>(1));
        QCOMPARE(logs[0].stderrText(), QString());
        QCOMPARE(f.notifier.logs.size(), 0);
        QCOMPARE(capture.err().size(), 1);
    }

    // Nothing to stop: a task never run, and one whose run has ended. Nothing changes.
    void stoppingATaskThatIsNotRunningDoesNothing()
    {
        SchedulerFixture f;
        const Task task(SchedulerFixture::taskFields(QStringLiteral("t1"), QStringLiteral("echo done")));
        QSignalSpy running(&f.scheduler, &SchedulerService::runningChanged);

        QVERIFY(!waitForTask(f.scheduler.stopTask(task.id())));
        QCOMPARE(running.size(), 0);

        waitForTask(f.scheduler.executeWithConcurrencyLock(task));
        QVERIFY(!waitForTask(f.scheduler.stopTask(task.id())));
        QCOMPARE(running.size(), 2);
        const QList<ExecutionLog> logs = f.storedLogs();
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs[0].status(), ExecutionStatus::success);
        QCOMPARE(logs[0].stderrText(), QString());
        QCOMPARE(f.notifier.logs.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRunStop)
#include "test_run_stop.moc"
