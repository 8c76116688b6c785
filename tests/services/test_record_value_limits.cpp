#include "services/notify/notification_service.h"
#include "services/run/ssh_executor.h"
#include "utils/log_exporter.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

#include <limits>

#include "support/isolated_environment.h"
#include "support/scheduler_fixture.h"
#include "support/test_cipher.h"
#include "support/wait_for_task.h"

// Record values read from files can be anything a 64-bit integer holds. Where the engine uses
// them they must keep their value or be limited on purpose, never wrap around.
class TestRecordValueLimits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    // A port beyond 16 bits must not be cut down to one that happens to be listening: the
    // attempt fails naming the stored port, and nothing is contacted.
    void sshPortOutsideItsRangeFailsTheAttempt_data()
    {
        QTest::addColumn<qint64>("offset"); // added to the port of a listening server
        QTest::addColumn<qint64>("port");   // used as it is when offset is 0
        QTest::newRow("listening port + 2^32") << (qint64(1) << 32) << qint64(0);
        QTest::newRow("listening port - 2^32") << -(qint64(1) << 32) << qint64(0);
        QTest::newRow("65536") << qint64(0) << qint64(65536);
        QTest::newRow("0") << qint64(0) << qint64(0);
        QTest::newRow("largest") << qint64(0) << std::numeric_limits<qint64>::max();
    }

    void sshPortOutsideItsRangeFailsTheAttempt()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, port);
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        if (offset != 0) {
            port = listener.serverPort() + offset;
        }
        SshProfile::Fields profile;
        profile.id = QStringLiteral("p1");
        profile.name = QStringLiteral("far");
        profile.host = QStringLiteral("127.0.0.1");
        profile.port = port;
        profile.username = QStringLiteral("deploy");
        profile.encryptedPassword = QStringLiteral("");
        Task::Fields task;
        task.id = QStringLiteral("t1");
        task.command = QStringLiteral("true");

        const SecretCipher cipher = testCipher();
        SshExecutor executor(cipher);
        const ExecutionLog log = waitForTask(executor.execute(
            Task(task), SshProfile(profile), [](const QString&, bool) {}, 10));

        QCOMPARE(log.status(), ExecutionStatus::failed);
        QVERIFY2(log.stderrText().contains(QStringLiteral("ポート番号が正しくありません: ") + QString::number(port)),
                 qPrintable(log.stderrText()));
        QVERIFY(!listener.hasPendingConnections());
    }

    // The executors' timers count in int milliseconds. A longer limit is capped; cut down to its
    // low 32 bits it would become no time at all and end every run at once.
    void timeLimitBeyondTheTimerIsCapped_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("2^32") << (qint64(1) << 32);
        QTest::newRow("largest") << std::numeric_limits<qint64>::max();
    }

    void timeLimitBeyondTheTimerIsCapped()
    {
        QFETCH(qint64, seconds);
        SchedulerFixture f;
        auto settings = Settings::defaultSettings().fields();
        settings.defaultTimeout = seconds;
        f.saveSettings(Settings(settings));
        const Task task(SchedulerFixture::taskFields(QStringLiteral("t1"), QStringLiteral("sleep 0.2")));

        waitForTask(f.scheduler.executeWithConcurrencyLock(task));

        const QList<ExecutionLog> logs = f.storedLogs();
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs[0].status(), ExecutionStatus::success);
    }

    // Windows reports crashes as statuses above 2^31; the user sees them as they were stored.
    void exitCodesAreShownWhole_data()
    {
        QTest::addColumn<qint64>("exitCode");
        QTest::newRow("access violation, unsigned") << qint64(3221225477);
        QTest::newRow("access violation, signed") << qint64(-1073741819);
        QTest::newRow("largest") << std::numeric_limits<qint64>::max();
    }

    void exitCodesAreShownWhole()
    {
        QFETCH(qint64, exitCode);
        Task::Fields task;
        task.id = QStringLiteral("t1");
        task.name = QStringLiteral("crash");
        ExecutionLog::Fields log;
        log.taskId = task.id;
        log.startedAt = DateTime::fromLocal(2025, 3, 1, 9, 0);
        log.finishedAt = log.startedAt.addMilliseconds(250);
        log.exitCode = exitCode;
        log.status = ExecutionStatus::failed;
        const QList<ExecutionLog> logs{ExecutionLog(log)};
        const QString number = QString::number(exitCode);

        const QStringList csvLine = LogExporter::toCsv(logs, Task(task)).split(u'\n').value(1).split(u',');
        QCOMPARE(csvLine.value(3), number);
        QVERIFY(LogExporter::toJson(logs).contains(QStringLiteral("\"exitCode\": ") + number));
        QCOMPARE(NotificationService::buildTitleAndBody(Task(task), logs[0], 0.25).body,
                 QStringLiteral("終了コード: ") + number);
    }
};

QTEST_GUILESS_MAIN(TestRecordValueLimits)
#include "test_record_value_limits.moc"
