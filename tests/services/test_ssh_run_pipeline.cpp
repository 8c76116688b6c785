#include <QTest>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/missing_fixture.h"
#include "support/scheduler_fixture.h"
#include "support/sshd_fixture.h"
#include "support/wait_for_task.h"

// Remote tasks end to end: the pipeline finds the task's profile in storage, runs the command on a
// real OpenSSH server and stores one log per attempt like any other run.
class TestSshRunPipeline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        const QString unavailable = SshdFixture::unavailableReason();
        if (!unavailable.isEmpty()) {
            SKIP_OR_FAIL_WITHOUT_FIXTURE(unavailable);
        }
        QVERIFY2(server_.start(), qPrintable(server_.error()));
    }

    void cleanupTestCase() { server_.stop(); }

    void remoteTaskRunsThroughItsProfile()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        saveProfile(f, server_.password());
        auto fields = SchedulerFixture::taskFields(QStringLiteral("remote"), QStringLiteral("echo \"$USER\"; exit 2"));
        fields.runTarget = RunTarget::ssh;
        fields.sshProfileId = QStringLiteral("p1");
        fields.retryCount = 1;
        const Task task(fields);

        waitForTask(f.scheduler.executeWithConcurrencyLock(task));

        const QList<ExecutionLog> logs = f.storedLogs();
        QCOMPARE(logs.size(), 2);
        for (const ExecutionLog& log : logs) {
            QCOMPARE(log.status(), ExecutionStatus::failed);
            QCOMPARE(log.exitCode(), std::optional<int>(2));
            QCOMPARE(log.stdoutText(), server_.user() + QLatin1Char('\n'));
            QVERIFY(!log.id().isEmpty());
        }
        QCOMPARE(f.notifier.logs.size(), 1);
        // The password never shows in any line the run wrote.
        for (const QString& line : capture.out() + capture.err()) {
            QVERIFY(!line.contains(server_.password()));
        }
    }

    void wrongPasswordIsAFailedAttempt()
    {
        SchedulerFixture f;
        saveProfile(f, QStringLiteral("not-the-password"));
        auto fields = SchedulerFixture::taskFields(QStringLiteral("remote"), QStringLiteral("true"));
        fields.runTarget = RunTarget::ssh;
        fields.sshProfileId = QStringLiteral("p1");
        const Task task(fields);

        waitForTask(f.scheduler.executeWithConcurrencyLock(task));

        const QList<ExecutionLog> logs = f.storedLogs();
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs[0].status(), ExecutionStatus::failed);
        QCOMPARE(logs[0].exitCode(), std::nullopt);
        QVERIFY(
            logs[0].stderrText().startsWith(QStringLiteral("SSH実行中に接続エラーまたは内部エラーが発生しました: ")));
        QVERIFY(!logs[0].stderrText().contains(QStringLiteral("not-the-password")));
    }

private:
    void saveProfile(SchedulerFixture& f, const QString& password)
    {
        SshProfile::Fields p;
        p.id = QStringLiteral("p1");
        p.name = QStringLiteral("fixture");
        p.host = QStringLiteral("127.0.0.1");
        p.port = server_.port();
        p.username = server_.user();
        p.authType = AuthType::password;
        p.encryptedPassword = f.cipher.encrypt(password);
        waitForTask(f.storage.saveSshProfiles({SshProfile(p)}));
    }

    SshdFixture server_;
};

QTEST_GUILESS_MAIN(TestSshRunPipeline)
#include "test_ssh_run_pipeline.moc"
