/*
 * Checks how execution logs get into the application's log list and leave it again, and that what
 * each task shows, its last log and whether it ever succeeded, follows that list. Logs arrive in
 * two ways: one at a time through the scheduler's logSaved signal, or all together when the stored
 * file is read. Some tests run real commands, others emit the scheduler's signals by hand to
 * choose the exact moment, above all while a read is under way. The list is then compared with the
 * signals sent and, where it matters, with the file itself.
 */
#include "providers/log_provider.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "support/app_state_fixture.h"
#include "support/isolated_environment.h"
#include "support/wait_for_task.h"

namespace {

// Uses the real clock, so logs made one after another do not start earlier than those before them,
// and leaves the exit code unset. Tests that depend on exact times or ages use logAt() instead.
ExecutionLog logOf(const QString& id, const QString& taskId, ExecutionStatus status)
{
    ExecutionLog::Fields fields;
    fields.id = id;
    fields.taskId = taskId;
    fields.startedAt = DateTime::now();
    fields.finishedAt = fields.startedAt;
    fields.status = status;
    return ExecutionLog(fields);
}

ExecutionLog logAt(const QString& id, const QString& taskId, const DateTime& startedAt)
{
    ExecutionLog::Fields fields;
    fields.id = id;
    fields.taskId = taskId;
    fields.startedAt = startedAt;
    fields.finishedAt = startedAt;
    fields.status = ExecutionStatus::success;
    return ExecutionLog(fields);
}

// Keeps the list's order, so one comparison checks both which logs are there and how they are
// sorted.
QStringList idsOf(const QList<ExecutionLog>& logs)
{
    QStringList ids;
    for (const ExecutionLog& log : logs) {
        ids.append(log.id());
    }
    return ids;
}

// Replaces the two limits and keeps the other settings. Zero switches a limit off: {2, 0} keeps
// two logs per task whatever their age, {0, 30} keeps any number up to thirty days old.
Settings withRetention(const Settings& settings, LogRetention retention)
{
    Settings::Fields fields = settings.fields();
    fields.logRetentionMaxPerTask = retention.maxPerTask;
    fields.logRetentionMaxAgeDays = retention.maxAgeDays;
    return Settings(fields);
}

} // namespace

class TestLogProvider : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void clearAndExportLogs()
    {
        LoadedAppState f;
        QTemporaryDir exportDir;
        // Exports go into a temporary folder that is removed when the test ends.
        f.state.logs.setLogExporter(LogExporter(exportDir.path()));
        const Task a = LoadedAppState::cronTask(QStringLiteral("a"), QStringLiteral("printf a"));
        const Task b = LoadedAppState::cronTask(QStringLiteral("b"), QStringLiteral("printf b"));
        waitForTask(f.state.tasks.createTask(a));
        waitForTask(f.state.tasks.createTask(b));
        for (const Task& task : {a, b, a}) {
            waitForTask(f.scheduler.scheduler.executeWithConcurrencyLock(task));
        }
        waitForTask(f.state.logs.reloadLogs());
        QCOMPARE(f.state.logs.logs().size(), 3);

        const QString path = waitForTask(f.state.logs.exportLogs(f.state.tasks.task(a.id()), ExportFormat::csv));
        QFile exported(path);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        // Only a's two logs are exported, not b's. Counting line breaks works because the commands
        // use printf without one, so no output adds a line of its own.
        QCOMPARE(exported.readAll().count('\n'), 3); // header and two logs

        QSignalSpy replaced(&f.state.logs, &LogProvider::logsReplaced);
        QSignalSpy summariesReset(&f.state.tasks, &TaskProvider::summariesReset);
        waitForTask(f.state.logs.clearLogs(a.id()));
        QCOMPARE(f.state.logs.logs().size(), 1);
        QCOMPARE(f.state.logs.logs()[0].taskId(), b.id());
        QCOMPARE(replaced.size(), 1);
        // However many logs a clearing removes, it counts as one new list and one reset of the
        // summaries.
        QCOMPARE(summariesReset.size(), 1);
        // What each task shows follows the cleared list.
        QCOMPARE(f.state.tasks.lastLog(a.id()), nullptr);
        QVERIFY(!f.state.tasks.hasSuccessfulExecution(a.id()));
        QVERIFY(f.state.tasks.hasSuccessfulExecution(b.id()));
        waitForTask(f.state.logs.clearLogs());
        QVERIFY(f.state.logs.logs().isEmpty());
        QCOMPARE(replaced.size(), 2);

        // If nothing were thrown, error would stay empty and the comparison after the catch would
        // fail, so the test needs no separate check for a missing exception.
        QString error;
        try {
            waitForTask(f.state.logs.exportLogs(f.state.tasks.task(QStringLiteral("nobody")), ExportFormat::json));
        } catch (const AppException& e) {
            error = e.message();
        }
        QCOMPARE(error, QStringLiteral("対象のタスクが見つかりません。"));
    }

    // A run's log reaches the state as it is saved, manual runs included; the logs file is not
    // read again (a log written there by someone else stays unseen until the next read).
    void runsHandTheirLogsToTheState()
    {
        LoadedAppState f;
        const Task task = LoadedAppState::cronTask(QStringLiteral("t1"));
        waitForTask(f.state.tasks.createTask(task));
        // A second storage on the same folder writes to the same file, but the state is not told,
        // as if another program had written there.
        StorageService elsewhere(f.scheduler.dir.path(), f.scheduler.cipher);
        waitForTask(elsewhere.saveLog(logOf(QStringLiteral("outside"), QStringLiteral("t1"), ExecutionStatus::failed)));
        QSignalSpy added(&f.state.logs, &LogProvider::logAdded);
        QSignalSpy replaced(&f.state.logs, &LogProvider::logsReplaced);

        waitForTask(f.scheduler.scheduler.executeWithConcurrencyLock(task));
        QTRY_COMPARE(f.state.logs.logs().size(), 1);
        QCOMPARE(f.state.logs.logs()[0].status(), ExecutionStatus::success);
        QVERIFY(f.state.tasks.hasSuccessfulExecution(task.id()));

        waitForTask(f.state.tasks.runTaskNow(task.id()));
        QTRY_COMPARE(f.state.logs.logs().size(), 2);
        QVERIFY(f.state.logs.logs()[0].startedAt() > f.state.logs.logs()[1].startedAt());
        // The run's remaining work must be finished before the file is read and the signals are
        // counted.
        QTRY_COMPARE(f.state.operationsInFlight(), 0);
        // The file holds three logs, the outside one and two runs, while the state lists two. The
        // difference shows that the runs did not cause a new read.
        QCOMPARE(f.scheduler.storedLogs().size(), 3);
        // One signal per log, each carrying it; the list was never read again.
        QCOMPARE(added.size(), 2);
        // The list has the newest log first, so the first signal belongs to entry 1 and the second
        // to entry 0.
        QCOMPARE(added[0][0].value<ExecutionLog>().id(), f.state.logs.logs()[1].id());
        QCOMPARE(added[1][0].value<ExecutionLog>().id(), f.state.logs.logs()[0].id());
        QCOMPARE(replaced.size(), 0);
    }

    void logSavedWhileTheFileIsReadIsKeptOnce_data()
    {
        QTest::addColumn<bool>("inFile");
        QTest::newRow("saved before the read") << true;
        QTest::newRow("saved after the read") << false;
    }

    void logSavedWhileTheFileIsReadIsKeptOnce()
    {
        QFETCH(bool, inFile);
        LoadedAppState f;
        const ExecutionLog log = logOf(QStringLiteral("l1"), QStringLiteral("t1"), ExecutionStatus::success);
        if (inFile) {
            waitForTask(f.scheduler.storage.saveLog(log));
        }
        QSignalSpy added(&f.state.logs, &LogProvider::logAdded);
        // The read is under way when the run reports its log.
        QCoro::Task<> reload = f.state.logs.reloadLogs();
        // The read has been started but not waited for. With inFile the log comes both from the
        // file and from this signal and must be listed once; without it the file is empty and the
        // signal is the only source, so the finished read must not drop it.
        emit f.scheduler.scheduler.logSaved(log);
        // A QCoro task cannot be copied, only moved.
        waitForTask(std::move(reload));
        QCOMPARE(f.state.logs.logs().size(), 1);
        QCOMPARE(f.state.logs.logs()[0].id(), QStringLiteral("l1"));
        // It came with the new list, not on its own.
        QCOMPARE(added.size(), 0);
        QVERIFY(f.state.tasks.hasSuccessfulExecution(QStringLiteral("t1")));
    }

    // Runs under a limit: the logs their saves removed leave the list too, which then matches the
    // file, and what the task's card shows follows.
    void logsTheRetentionRemovesLeaveTheList()
    {
        LoadedAppState f;
        waitForTask(f.state.settings.updateSettings(withRetention(f.state.settings.settings(), LogRetention{2, 0})));
        const Task a = LoadedAppState::cronTask(QStringLiteral("a"), QStringLiteral("printf a"));
        // Fails on purpose, so b has a log but no successful run at the end.
        const Task b = LoadedAppState::cronTask(QStringLiteral("b"), QStringLiteral("exit 3"));
        waitForTask(f.state.tasks.createTask(a));
        waitForTask(f.state.tasks.createTask(b));
        QSignalSpy replaced(&f.state.logs, &LogProvider::logsReplaced);
        QSignalSpy pruned(&f.scheduler.scheduler, &SchedulerService::logsPruned);
        // b runs first and so has the oldest log. It survives because the limit counts per task:
        // a's third and fourth run each push out one of a's own, which leaves 2 + 1 = 3.
        for (const Task& task : {b, a, a, a, a}) {
            // The fixture's clock moves only when told to; a minute between runs gives each log
            // its own start time.
            f.scheduler.now = f.scheduler.now.addSeconds(60);
            waitForTask(f.scheduler.scheduler.executeWithConcurrencyLock(task));
        }
        QTRY_COMPARE(f.state.operationsInFlight(), 0);
        const QList<ExecutionLog> stored = f.scheduler.storedLogs();
        QCOMPARE(stored.size(), 3);
        QCOMPARE(idsOf(f.state.logs.logs()), idsOf(stored));
        QCOMPARE(f.state.logs.logs()[2].taskId(), b.id()); // b's one log is untouched
        // The third and fourth runs of a each removed one log, said once per save.
        QCOMPARE(pruned.size(), 2);
        QCOMPARE(replaced.size(), 2);
        QCOMPARE(f.state.tasks.lastLog(a.id())->id(), stored[0].id());
        QVERIFY(f.state.tasks.hasSuccessfulExecution(a.id()));
        QVERIFY(!f.state.tasks.hasSuccessfulExecution(b.id()));
    }

    // At start the settings' limits apply to the stored logs before anything shows them.
    void retentionAppliesAtStart()
    {
        SchedulerFixture scheduler;
        const DateTime now = scheduler.now;
        // Listed in the order expected from the file, which is the order of saving and not of
        // time: b1 is forty days old but stands before a2, two days old. Saving backwards puts a3,
        // saved last, at the front.
        const QList<ExecutionLog> stored{logAt(QStringLiteral("a3"), QStringLiteral("a"), now.addSeconds(-3600)),
                                         logAt(QStringLiteral("b1"), QStringLiteral("b"), now.addSeconds(-40 * 86400)),
                                         logAt(QStringLiteral("a2"), QStringLiteral("a"), now.addSeconds(-2 * 86400)),
                                         logAt(QStringLiteral("a1"), QStringLiteral("a"), now.addSeconds(-31 * 86400))};
        for (auto it = stored.crbegin(); it != stored.crend(); ++it) {
            waitForTask(scheduler.storage.saveLog(*it));
        }
        scheduler.saveSettings(withRetention(Settings::defaultSettings(), LogRetention{0, 30}));

        AppStateFixture state(scheduler);
        state.load();
        // a1 is older than thirty days; b1 is older still but b's newest.
        const QStringList kept{QStringLiteral("a3"), QStringLiteral("b1"), QStringLiteral("a2")};
        QCOMPARE(idsOf(state.logs.logs()), kept);
        // The old log is removed from the file as well, not just hidden from the list.
        QCOMPARE(idsOf(scheduler.storedLogs()), kept);
    }

    void logsRemovedWhileTheFileIsReadStayRemoved_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::newRow("one the read finds") << QStringLiteral("old");
        QTest::newRow("one saved during the read") << QStringLiteral("during");
    }

    // A save removes a log while the file is being read: the new list has the saved log and not
    // the removed one, whether or not the read saw either.
    void logsRemovedWhileTheFileIsReadStayRemoved()
    {
        QFETCH(QString, removed);
        LoadedAppState f;
        const DateTime now = f.scheduler.now;
        // The start times all differ, because a removed log is named below by its task and start
        // time and not by its id.
        const ExecutionLog old = logAt(QStringLiteral("old"), QStringLiteral("t"), now.addSeconds(-120));
        const ExecutionLog kept = logAt(QStringLiteral("kept"), QStringLiteral("u"), now.addSeconds(-60));
        const ExecutionLog during = logAt(QStringLiteral("during"), QStringLiteral("t"), now);
        const ExecutionLog latest = logAt(QStringLiteral("latest"), QStringLiteral("t"), now.addSeconds(1));
        waitForTask(f.scheduler.storage.saveLog(old));
        waitForTask(f.scheduler.storage.saveLog(kept));

        QCoro::Task<> reload = f.state.logs.reloadLogs();
        emit f.scheduler.scheduler.logSaved(during);
        const ExecutionLog& gone = removed == u"old" ? old : during;
        // Saves a newer log of the same task first, so that the log to be removed is no longer its
        // task's newest; the newest one is kept, as b1 is in retentionAppliesAtStart.
        if (removed == u"during") {
            emit f.scheduler.scheduler.logSaved(latest);
        }
        // Sent while the read is still open. "old" is in the file and must be taken out of what
        // the read brings; "during" came by signal alone and must not be added when the read ends.
        emit f.scheduler.scheduler.logsPruned({PrunedLog{gone.taskId(), gone.startedAt()}});
        waitForTask(std::move(reload));

        const QStringList expected =
            removed == u"old" ? QStringList{QStringLiteral("during"), QStringLiteral("kept")}
                              : QStringList{QStringLiteral("latest"), QStringLiteral("kept"), QStringLiteral("old")};
        QCOMPARE(idsOf(f.state.logs.logs()), expected);
    }

    // What a task's card shows from the logs follows each new log at once: the newest log, and
    // whether any run succeeded (a later failure does not take that back).
    void eachLogUpdatesItsTasksSummary()
    {
        LoadedAppState f;
        QSignalSpy summaries(&f.state.tasks, &TaskProvider::summariesChanged);
        const QList<ExecutionLog> logs{logOf(QStringLiteral("1"), QStringLiteral("a"), ExecutionStatus::failed),
                                       logOf(QStringLiteral("2"), QStringLiteral("a"), ExecutionStatus::success),
                                       logOf(QStringLiteral("3"), QStringLiteral("b"), ExecutionStatus::timeout),
                                       logOf(QStringLiteral("4"), QStringLiteral("a"), ExecutionStatus::failed)};
        // Whether a has succeeded after each log: not after its failure, then yes from its success
        // on. The timeout of b and a's later failure change nothing.
        const QList<bool> aSucceeded{false, true, true, true};
        for (qsizetype i = 0; i < logs.size(); ++i) {
            emit f.scheduler.scheduler.logSaved(logs[i]);
            QCOMPARE(summaries.size(), i + 1);
            // Each signal names the one task whose log arrived, so the others need not be looked
            // at again.
            QCOMPARE(summaries.last()[0].toStringList(), QStringList{logs[i].taskId()});
            QCOMPARE(f.state.tasks.lastLog(logs[i].taskId())->id(), logs[i].id());
            QCOMPARE(f.state.tasks.hasSuccessfulExecution(QStringLiteral("a")), aSucceeded[i]);
        }
        QCOMPARE(f.state.tasks.lastLog(QStringLiteral("b"))->status(), ExecutionStatus::timeout);
        QVERIFY(!f.state.tasks.hasSuccessfulExecution(QStringLiteral("b")));

        // A new list gives the same answers as the logs one by one.
        waitForTask(f.state.logs.reloadLogs());
        // The logs came by signal before this read began, so the file, which has none of them,
        // replaces the whole list.
        QCOMPARE(f.state.logs.logs().size(), 0); // none of them was in the file
        QCOMPARE(f.state.tasks.lastLog(QStringLiteral("a")), nullptr);
        for (const ExecutionLog& log : logs) {
            // Saved in the same order as they were signalled, so "4" is again a's newest and both
            // ways can be held to the same answers.
            waitForTask(f.scheduler.storage.saveLog(log));
        }
        waitForTask(f.state.logs.reloadLogs());
        QCOMPARE(f.state.tasks.lastLog(QStringLiteral("a"))->id(), QStringLiteral("4"));
        QVERIFY(f.state.tasks.hasSuccessfulExecution(QStringLiteral("a")));
        QCOMPARE(f.state.tasks.lastLog(QStringLiteral("b"))->id(), QStringLiteral("3"));
    }
};

QTEST_GUILESS_MAIN(TestLogProvider)
#include "test_log_provider.moc"
