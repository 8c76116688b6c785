/*
 * Covers the starting of dependent tasks once a predecessor has ended, and the detection of
 * dependency loops. The scheduler tests store tasks through a SchedulerFixture, fire the trigger
 * directly or by running a predecessor, and then read the captured diagnostics lines together with
 * what the notifier and the log store received. The loop tests pass plain task lists to the static
 * SchedulerService::hasCircularDependency and need no fixture. Awaiting a trigger does not await
 * the runs it started, so their results are polled with the QTRY macros.
 */
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <optional>

#include "support/diagnostics_capture.h"
#include "support/isolated_environment.h"
#include "support/scheduler_fixture.h"
#include "support/wait_for_task.h"

namespace {

// The command is `true`, so a started dependant ends quickly and successfully. The dependencies
// name predecessors by id, and nothing here requires such an id to exist.
Task dependent(const QString& id, const QList<TaskDependency>& dependencies, bool enabled = true)
{
    auto fields = SchedulerFixture::taskFields(id, QStringLiteral("true"));
    fields.dependencies = dependencies;
    fields.enabled = enabled;
    return Task(fields);
}

// Expected announcement of one start. `%2` stands twice in the pattern and a single arg() call
// fills both places: status "failed" and id "child" give `(ExecutionStatus.failed)` and `"task
// child" (child)`. The predecessor is fixed as `parent`, so the helper fits only tests that use
// that id.
QString startLine(const QString& status, const QString& id)
{
    return QStringLiteral("チェーン実行条件充足: 先行タスク parent (ExecutionStatus.%1) -> 後続タスク \"task %2\" (%2) "
                          "を起動します。")
        .arg(status, id);
}

} // namespace

class TestTaskDependencies : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test function, so the isolated environment is in
    // place before a fixture is built.
    void initTestCase() { useIsolatedTestEnvironment(); }

    void rulesSelectByFinalStatus_data()
    {
        QTest::addColumn<ExecutionStatus>("status");
        QTest::addColumn<QStringList>("started");
        // Timeout and skipped satisfy neither the success nor the failed rule, so only the
        // completed rule selects a task for them. The ids in `started` must follow the order in
        // which the tasks are saved below, because the announcements are compared in that order.
        QTest::newRow("success") << ExecutionStatus::success
                                 << QStringList{QStringLiteral("onSuccess"), QStringLiteral("always")};
        QTest::newRow("failed") << ExecutionStatus::failed
                                << QStringList{QStringLiteral("onFailure"), QStringLiteral("always")};
        QTest::newRow("timeout") << ExecutionStatus::timeout << QStringList{QStringLiteral("always")};
        QTest::newRow("skipped") << ExecutionStatus::skipped << QStringList{QStringLiteral("always")};
    }

    void rulesSelectByFinalStatus()
    {
        QFETCH(ExecutionStatus, status);
        QFETCH(QStringList, started);
        SchedulerFixture f;
        DiagnosticsCapture capture;
        const QString parent = QStringLiteral("parent");
        // The last two tasks are controls. `disabled` would match each status but for its flag,
        // and `unrelated` waits for `x` instead of `parent`; neither may show up in the lines or
        // the runs.
        f.saveTasks({
            dependent(QStringLiteral("onSuccess"), {TaskDependency(parent, DependencyRule::success)}),
            dependent(QStringLiteral("onFailure"), {TaskDependency(parent, DependencyRule::failed)}),
            dependent(QStringLiteral("always"), {TaskDependency(parent, DependencyRule::completed)}),
            dependent(QStringLiteral("disabled"), {TaskDependency(parent, DependencyRule::completed)}, false),
            dependent(QStringLiteral("unrelated"), {TaskDependency(QStringLiteral("x"), DependencyRule::completed)}),
        });

        waitForTask(f.scheduler.triggerDependentTasks(parent, status));

        QStringList expectedLines;
        for (const QString& id : started) {
            expectedLines.append(startLine(enumName(status), id));
        }
        // All selected dependants start at once, announced in stored order.
        QCOMPARE(capture.out(), expectedLines);
        // This has to stay ahead of the polling below, which spins the event loop and lets the
        // started runs come to their end.
        for (const QString& id : started) {
            QVERIFY(f.scheduler.isTaskRunning(id));
        }
        QTRY_COMPARE(f.notifier.logs.size(), started.size());
        QStringList ran;
        for (const Task& task : f.notifier.tasks) {
            ran.append(task.id());
        }
        // The runs proceed side by side and may finish in any order, so both lists are sorted.
        // `started` is sorted only now because the announcement check above needed its original
        // order.
        ran.sort();
        started.sort();
        QCOMPARE(ran, started);
    }

    // A failed parent satisfies both the failed and the completed rule of the same child. One
    // start line, one run and no message about a multiple start show that the child is picked
    // once, not picked twice and then refused by the lock.
    void twoMatchingDependenciesOnOneParentStartOnce()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        const QString parent = QStringLiteral("parent");
        f.saveTasks({dependent(
            QStringLiteral("child"),
            {TaskDependency(parent, DependencyRule::failed), TaskDependency(parent, DependencyRule::completed)})});

        waitForTask(f.scheduler.triggerDependentTasks(parent, ExecutionStatus::failed));

        QCOMPARE(capture.out(), QStringList{startLine(QStringLiteral("failed"), QStringLiteral("child"))});
        QTRY_COMPARE(f.notifier.logs.size(), 1);
        QCOMPARE(capture.matching(QStringLiteral("多重起動")).size(), 0);
    }

    // Only the parent is started by hand. Its `exit 4` counts as failed and starts the child; the
    // child's success then starts the grandchild.
    void chainFollowsThePredecessorsRun()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        auto parentFields = SchedulerFixture::taskFields(QStringLiteral("parent"), QStringLiteral("exit 4"));
        const Task parent(parentFields);
        auto childFields = SchedulerFixture::taskFields(QStringLiteral("child"), QStringLiteral("echo chained"));
        childFields.dependencies = {TaskDependency(parent.id(), DependencyRule::failed)};
        auto grandchildFields = SchedulerFixture::taskFields(QStringLiteral("grandchild"), QStringLiteral("true"));
        grandchildFields.dependencies = {TaskDependency(QStringLiteral("child"), DependencyRule::success)};
        f.saveTasks({parent, Task(childFields), Task(grandchildFields)});

        // Goes through the ordinary run path instead of calling triggerDependentTasks, which shows
        // that a finished run fires the trigger by itself.
        waitForTask(f.scheduler.executeWithConcurrencyLock(parent));

        QTRY_COMPARE(f.notifier.logs.size(), 3);
        // Index 0 is the parent. The indexes are dependable because each link starts only after
        // its predecessor has ended, so the notifications arrive in chain order.
        QCOMPARE(f.notifier.tasks[1].id(), QStringLiteral("child"));
        QCOMPARE(f.notifier.logs[1].stdoutText(), QStringLiteral("chained\n"));
        QCOMPARE(f.notifier.tasks[2].id(), QStringLiteral("grandchild"));
    }

    void runningDependantIsRefused()
    {
        SchedulerFixture f;
        DiagnosticsCapture capture;
        auto childFields = SchedulerFixture::taskFields(QStringLiteral("child"), QStringLiteral("sleep 0.3"));
        childFields.dependencies = {TaskDependency(QStringLiteral("parent"), DependencyRule::completed)};
        const Task child(childFields);
        f.saveTasks({child});

        // Left unawaited on purpose: the child must still be in its 0.3 second sleep when the
        // trigger fires. Awaiting it here would free the child, and the trigger would start a
        // second run.
        auto running = f.scheduler.executeWithConcurrencyLock(child);
        waitForTask(f.scheduler.triggerDependentTasks(QStringLiteral("parent"), ExecutionStatus::success));
        waitForTask(std::move(running));

        QCOMPARE(capture.matching(QStringLiteral("多重起動をスキップしました")).size(), 1);
        // The one entry belongs to the run started by hand; the refused start stores none.
        QCOMPARE(f.storedLogs().size(), 1);
    }

    void cycles_data()
    {
        QTest::addColumn<QList<Task>>("tasks");
        QTest::addColumn<bool>("cycle");
        // All edges use the success rule. The arrows in the row names lead from predecessor to
        // dependant: in "a->b->c->a", b depends on a, c on b, and a on c.
        const auto on = [](const QString& id) {
            return TaskDependency(id, DependencyRule::success);
        };
        const QString a = QStringLiteral("a");
        const QString b = QStringLiteral("b");
        const QString c = QStringLiteral("c");
        QTest::newRow("none") << QList<Task>{dependent(a, {}), dependent(b, {on(a)})} << false;
        QTest::newRow("a<->b") << QList<Task>{dependent(a, {on(b)}), dependent(b, {on(a)})} << true;
        QTest::newRow("self") << QList<Task>{dependent(a, {on(a)})} << true;
        // An edge to an id that is not in the list leads nowhere, so it cannot close a loop.
        QTest::newRow("deleted parent") << QList<Task>{dependent(a, {on(QStringLiteral("gone"))})} << false;
        QTest::newRow("a->b->c->a") << QList<Task>{dependent(a, {on(c)}), dependent(b, {on(a)}), dependent(c, {on(b)})}
                                    << true;
        // c reaches a twice, directly and through b. Meeting a task again is a loop only while the
        // search is still below that task, not once it has been completed.
        QTest::newRow("diamond") << QList<Task>{dependent(a, {}), dependent(b, {on(a)}), dependent(c, {on(a), on(b)})}
                                 << false;
        // A later task with the same id replaces the earlier one in the graph.
        QTest::newRow("replaced edge") << QList<Task>{dependent(a, {on(b)}), dependent(b, {on(a)}), dependent(a, {})}
                                       << false;
    }

    void cycles()
    {
        QFETCH(QList<Task>, tasks);
        QFETCH(bool, cycle);
        QCOMPARE(SchedulerService::hasCircularDependency(tasks), cycle);
    }

    void longChain_data()
    {
        QTest::addColumn<bool>("deepFirst");
        QTest::addColumn<bool>("closed");
        QTest::newRow("listed first to last") << false << false;
        QTest::newRow("listed last to first") << true << false;
        QTest::newRow("listed last to first, closed into a loop") << true << true;
    }

    // A chain of 10 000 tasks. Listed from the last to the first, each depends on the next one in
    // the list, so the search from the first goes 10 000 tasks deep before it comes back; listed
    // the other way round, every search ends at a task already visited. The check runs on
    // a thread with the stack Windows gives a program's main thread (1 MiB), where the edit screen
    // runs it; Linux gives 8 MiB, which would hide a search that nests a call per task.
    void longChain()
    {
        QFETCH(bool, deepFirst);
        QFETCH(bool, closed);
        // Task i depends on task i + 1; the last one on the first when the chain is closed.
        constexpr int count = 10000;
        QList<Task> tasks;
        for (int i = 0; i < count; ++i) {
            QList<TaskDependency> dependencies;
            if (i + 1 < count) {
                dependencies.append(TaskDependency(QString::number(i + 1), DependencyRule::success));
            } else if (closed) {
                dependencies.append(TaskDependency(QStringLiteral("0"), DependencyRule::success));
            }
            tasks.append(dependent(QString::number(i), dependencies));
        }
        // The list is built in the deep order: task 0 needs 1, which needs 2, up to 9999.
        // Reversed, 9999 comes first and has no dependency, and 9998 then finds it already
        // visited.
        if (!deepFirst) {
            std::reverse(tasks.begin(), tasks.end());
        }
        // Starts empty, so a result that was never written differs from false. The thread writes
        // it through a reference, and it is read only after wait() has returned, which makes a
        // lock unnecessary.
        std::optional<bool> cycle;
        std::unique_ptr<QThread> thread(
            QThread::create([&] { cycle = SchedulerService::hasCircularDependency(tasks); }));
        // The stack size takes effect only if it is set before start().
        thread->setStackSize(1024 * 1024);
        thread->start();
        QVERIFY(thread->wait(QDeadlineTimer(60000)));
        QCOMPARE(cycle, std::optional<bool>(closed));
    }
};

QTEST_GUILESS_MAIN(TestTaskDependencies)
#include "test_task_dependencies.moc"
