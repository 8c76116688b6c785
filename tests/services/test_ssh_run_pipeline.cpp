#include <QFile>
#include <QTest>
#include <QUuid>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/missing_fixture.h"
#include "support/process_probe.h"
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

    // A stop, and the time limit, end the remote command with everything it started (the server
    // and this test share the machine, so the remote shell's process can be looked at). Leaving
    // the connection alone would not do: without a terminal the server lets the command run to
    // its end, and the file would appear.
    void stopAndTimeLimitEndTheRemoteCommand_data()
    {
        QTest::addColumn<bool>("byTimeLimit");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<ExecutionStatus>("status");
        QTest::addColumn<QString>("stderrText");
        const QString stopped = QStringLiteral("ユーザーにより実行が中止されました。");
        QTest::newRow("stop") << false << QString() << ExecutionStatus::failed << stopped;
        // The remote shell and its sleep ignore TERM: the KILL after the grace ends them.
        QTest::newRow("stop, TERM ignored")
            << false << QStringLiteral("trap '' TERM; ") << ExecutionStatus::failed << stopped;
        QTest::newRow("time limit") << true << QString() << ExecutionStatus::timeout << QString();
    }

    void stopAndTimeLimitEndTheRemoteCommand()
    {
        QFETCH(bool, byTimeLimit);
        QFETCH(QString, prefix);
        QFETCH(ExecutionStatus, status);
        QFETCH(QString, stderrText);
        SchedulerFixture f;
        saveProfile(f, server_.password());
        if (byTimeLimit) {
            auto settings = Settings::defaultSettings().fields();
            settings.defaultTimeout = 1;
            f.saveSettings(Settings(settings));
        }
        // In the remote user's home, where its shell may write.
        const QString stem =
            server_.homeDirectory() + QStringLiteral("/stop-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString pidFile = stem + QStringLiteral(".pid");
        const QString done = stem + QStringLiteral(".done");
        auto fields = SchedulerFixture::taskFields(
            QStringLiteral("remote"),
            prefix + QStringLiteral("echo $$ > '%1'; sleep 30; touch '%2'").arg(pidFile, done));
        fields.runTarget = RunTarget::ssh;
        fields.sshProfileId = QStringLiteral("p1");
        // Tried again after its time limit, never after a stop.
        fields.retryCount = byTimeLimit ? 0 : 1;
        const Task task(fields);

        if (byTimeLimit) {
            waitForTask(f.scheduler.executeWithConcurrencyLock(task));
        } else {
            waitForTask(f.scheduler.runNow(task));
            QTRY_VERIFY(QFile::exists(pidFile) && QFile(pidFile).size() > 0);
            QVERIFY(waitForTask(f.scheduler.stopTask(task.id())));
            QVERIFY(!f.scheduler.isTaskRunning(task.id()));
        }

        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        bool isPid = false;
        const qint64 remoteShell = file.readAll().trimmed().toLongLong(&isPid);
        QVERIFY(isPid);
        QTRY_VERIFY(process_probe::hasEnded(remoteShell));
        // The shell that would touch the file is gone, so it never will.
        QVERIFY(!QFile::exists(done));
        QFile::remove(pidFile);

        const QList<ExecutionLog> logs = f.storedLogs();
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs[0].status(), status);
        QCOMPARE(logs[0].exitCode(), std::nullopt);
        QCOMPARE(logs[0].stdoutText(), QString());
        QCOMPARE(logs[0].stderrText(), stderrText);
        QCOMPARE(f.notifier.logs.size(), byTimeLimit ? 1 : 0);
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
