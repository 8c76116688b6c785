// The task page's filter, search and order over the real application state: which tasks each
// status filter keeps, what a search finds, the order in both directions (equal times in the task
// list's order), and how each follows a change of the state (a switch, a run starting, a run
// ending) without starting over. Every model is watched by Qt's model tester in fatal mode, and
// the model that followed the changes must agree with one built afresh afterwards.

#include "providers/task_filter_model.h"
#include "providers/task_list_model.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "support/app_state_fixture.h"
#include "support/isolated_environment.h"
#include "support/wait_for_task.h"

namespace {

DateTime on(int month, int day, int hour = 9)
{
    return DateTime::fromLocal(2025, month, day, hour, 0);
}

Task::Fields
fieldsOf(const QString& id, const QString& name, const QString& command, ScheduleType type, DateTime created)
{
    auto fields = SchedulerFixture::taskFields(id, command);
    fields.name = name;
    fields.scheduleType = type;
    fields.cronExpression =
        type == ScheduleType::cron ? std::optional<QString>(QStringLiteral("0 9 * * *")) : std::nullopt;
    fields.createdAt = created;
    fields.updatedAt = created;
    return fields;
}

ExecutionLog logOf(const QString& taskId, ExecutionStatus status, DateTime started)
{
    ExecutionLog::Fields fields;
    fields.id = taskId + QStringLiteral("-log");
    fields.taskId = taskId;
    fields.startedAt = started;
    fields.finishedAt = started.addSeconds(2);
    fields.exitCode = status == ExecutionStatus::success ? 0 : 1;
    fields.status = status;
    return ExecutionLog(fields);
}

// Every kind of task the page tells apart, with its sort time in brackets:
//   cron-new      enabled cron, never ran            [Jan 5, created]   tags Daily, バックアップ
//   cron-ran      enabled cron, succeeded            [Mar 5, its log]
//   cron-off-ran  switched-off cron, failed          [Mar 4, its log]
//   cron-off-new  switched-off cron, never ran       [Jan 4, created]
//   once-ran      one-shot, timed out                [Feb 1 10:00, its log]
//   once-new      one-shot, never ran                [Apr 1, its run time]
//   once-unset    one-shot without a run time        [Jan 6, created]
//   tie-1, tie-2  enabled cron, never ran, same time [Jan 7, created], in this order in the list
//   running       enabled cron, running, never ran   [Jan 8, created]
//   running-once  one-shot, running, succeeded once  [Feb 10, its log]
// The two running tasks really run: a process that waits for a file the fixture writes last.
struct TaskSet
{
    TaskSet()
        : state(scheduler)
        , stopFile(scheduler.dir.filePath(QStringLiteral("stop")))
    {
        const QString waits = QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done").arg(stopFile);
        auto cronNew = fieldsOf(QStringLiteral("cron-new"),
                                QStringLiteral("Backup ホーム"),
                                QStringLiteral("true # tar czf home.tgz"),
                                ScheduleType::cron,
                                on(1, 5));
        cronNew.tags = {QStringLiteral("Daily"), QStringLiteral("バックアップ")};
        auto cronRan = fieldsOf(QStringLiteral("cron-ran"),
                                QStringLiteral("ログ掃除"),
                                QStringLiteral("find /var/log -name '*.old'"),
                                ScheduleType::cron,
                                on(1, 2));
        auto cronOffRan = fieldsOf(QStringLiteral("cron-off-ran"),
                                   QStringLiteral("Disk Report"),
                                   QStringLiteral("df -h"),
                                   ScheduleType::cron,
                                   on(1, 3));
        cronOffRan.enabled = false;
        auto cronOffNew = fieldsOf(QStringLiteral("cron-off-new"),
                                   QStringLiteral("メモ"),
                                   QStringLiteral("echo memo"),
                                   ScheduleType::cron,
                                   on(1, 4));
        cronOffNew.enabled = false;
        auto onceRan = fieldsOf(QStringLiteral("once-ran"),
                                QStringLiteral("Upgrade"),
                                QStringLiteral("apt-get UPGRADE"),
                                ScheduleType::once,
                                on(1, 1));
        onceRan.runAt = on(2, 1);
        auto onceNew = fieldsOf(QStringLiteral("once-new"),
                                QStringLiteral("Reminder"),
                                QStringLiteral("true # notify-send hi"),
                                ScheduleType::once,
                                on(1, 1));
        onceNew.runAt = on(4, 1);
        auto onceUnset = fieldsOf(QStringLiteral("once-unset"),
                                  QStringLiteral("Hand edited"),
                                  QStringLiteral("echo hand"),
                                  ScheduleType::once,
                                  on(1, 6));
        auto tie1 = fieldsOf(
            QStringLiteral("tie-1"), QStringLiteral("Tie one"), QStringLiteral("echo 1"), ScheduleType::cron, on(1, 7));
        auto tie2 = fieldsOf(
            QStringLiteral("tie-2"), QStringLiteral("Tie two"), QStringLiteral("echo 2"), ScheduleType::cron, on(1, 7));
        auto running =
            fieldsOf(QStringLiteral("running"), QStringLiteral("Long job"), waits, ScheduleType::cron, on(1, 8));
        auto runningOnce =
            fieldsOf(QStringLiteral("running-once"), QStringLiteral("Long once"), waits, ScheduleType::once, on(1, 1));
        runningOnce.runAt = on(2, 10);
        scheduler.saveTasks({Task(cronNew),
                             Task(cronRan),
                             Task(cronOffRan),
                             Task(cronOffNew),
                             Task(onceRan),
                             Task(onceNew),
                             Task(onceUnset),
                             Task(tie1),
                             Task(tie2),
                             Task(running),
                             Task(runningOnce)});
        // Oldest first: each saved log goes in front.
        for (const ExecutionLog& log : {logOf(QStringLiteral("once-ran"), ExecutionStatus::timeout, on(2, 1, 10)),
                                        logOf(QStringLiteral("running-once"), ExecutionStatus::success, on(2, 10)),
                                        logOf(QStringLiteral("cron-off-ran"), ExecutionStatus::failed, on(3, 4)),
                                        logOf(QStringLiteral("cron-ran"), ExecutionStatus::success, on(3, 5))}) {
            waitForTask(scheduler.storage.saveLog(log));
        }
        state.load();
        waitForTask(state.tasks.runTaskNow(QStringLiteral("running")));
        waitForTask(state.tasks.runTaskNow(QStringLiteral("running-once")));
    }

    ~TaskSet() { endRuns(); }

    // Lets the waiting runs finish.
    void endRuns()
    {
        QFile file(stopFile);
        if (!file.exists()) {
            (void)file.open(QIODevice::WriteOnly);
        }
    }

    SchedulerFixture scheduler;
    AppStateFixture state;
    QString stopFile;
};

// The ids of the rows, top to bottom.
QStringList idsOf(const QAbstractItemModel& model)
{
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row) {
        ids.append(model.index(row, 0).data(TaskListModel::IdRole).toString());
    }
    return ids;
}

// A filter with these settings, the search typed one character at a time as a user types it.
void applySettings(TaskFilterModel& filter, const QString& status, const QString& search, bool oldestFirst)
{
    filter.setStatusName(status);
    filter.setOldestFirst(oldestFirst);
    for (qsizetype length = 1; length <= search.size(); ++length) {
        filter.setSearchText(search.left(length));
    }
}

} // namespace

class TestTaskFilterModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { useIsolatedTestEnvironment(); }

    void filterSearchAndOrder_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("oldestFirst");
        QTest::addColumn<QStringList>("expected");

        const auto ids = [](const char* text) {
            return QString::fromLatin1(text).split(QLatin1Char(' '));
        };

        // As loaded.
        QTest::newRow("unexecuted, newest first")
            << QString() << QStringLiteral("unexecuted") << QString() << false
            << ids("once-new cron-ran running tie-1 tie-2 once-unset cron-new cron-off-new");
        QTest::newRow("unexecuted, oldest first: equal times keep the list's order")
            << QString() << QStringLiteral("unexecuted") << QString() << true
            << ids("cron-off-new cron-new once-unset tie-1 tie-2 running cron-ran once-new");
        QTest::newRow("running") << QString() << QStringLiteral("running") << QString() << false
                                 << ids("running-once running");
        QTest::newRow("completed: ran, not running, not an enabled cron task")
            << QString() << QStringLiteral("completed") << QString() << false << ids("cron-off-ran once-ran");
        QTest::newRow("all, newest first")
            << QString() << QStringLiteral("all") << QString() << false
            << ids("once-new cron-ran cron-off-ran running-once once-ran running tie-1 tie-2 once-unset cron-new "
                   "cron-off-new");
        QTest::newRow("all, oldest first")
            << QString() << QStringLiteral("all") << QString() << true
            << ids("cron-off-new cron-new once-unset tie-1 tie-2 running once-ran running-once cron-off-ran cron-ran "
                   "once-new");

        // Search: lower-cased name, command or any tag.
        QTest::newRow("capitals find a name in small letters")
            << QString() << QStringLiteral("all") << QStringLiteral("BACKUP") << false << ids("cron-new");
        QTest::newRow("a tag, whatever its case")
            << QString() << QStringLiteral("all") << QStringLiteral("daily") << false << ids("cron-new");
        QTest::newRow("a Japanese tag") << QString() << QStringLiteral("unexecuted") << QStringLiteral("バックアップ")
                                        << false << ids("cron-new");
        QTest::newRow("the command") << QString() << QStringLiteral("all") << QStringLiteral("/var/log") << false
                                     << ids("cron-ran");
        QTest::newRow("small letters find a command in capitals")
            << QString() << QStringLiteral("all") << QStringLiteral("upgrade") << false << ids("once-ran");
        QTest::newRow("search and filter together")
            << QString() << QStringLiteral("unexecuted") << QStringLiteral("upgrade") << false << QStringList();
        QTest::newRow("a search matching several, oldest first")
            << QString() << QStringLiteral("all") << QStringLiteral("tie") << true << ids("tie-1 tie-2");
        QTest::newRow("no match") << QString() << QStringLiteral("all") << QStringLiteral("zzz") << false
                                  << QStringList();

        // After a change of the state.
        QTest::newRow("an enabled cron task switched off moves to completed")
            << QStringLiteral("switch cron-ran off") << QStringLiteral("completed") << QString() << false
            << ids("cron-ran cron-off-ran once-ran");
        QTest::newRow("... and leaves unexecuted")
            << QStringLiteral("switch cron-ran off") << QStringLiteral("unexecuted") << QString() << false
            << ids("once-new running tie-1 tie-2 once-unset cron-new cron-off-new");
        QTest::newRow("a switched-off cron task that never ran stays unexecuted")
            << QStringLiteral("switch cron-off-new on") << QStringLiteral("unexecuted") << QString() << true
            << ids("cron-off-new cron-new once-unset tie-1 tie-2 running cron-ran once-new");
        QTest::newRow("a tied task that changed keeps its place")
            << QStringLiteral("switch tie-1 off") << QStringLiteral("unexecuted") << QString() << false
            << ids("once-new cron-ran running tie-1 tie-2 once-unset cron-new cron-off-new");
        QTest::newRow("a run's log makes its task the newest")
            << QStringLiteral("run cron-new") << QStringLiteral("unexecuted") << QString() << false
            << ids("cron-new once-new cron-ran running tie-1 tie-2 once-unset cron-off-new");
        QTest::newRow("... and the oldest last")
            << QStringLiteral("run cron-new") << QStringLiteral("all") << QString() << true
            << ids("cron-off-new once-unset tie-1 tie-2 running once-ran running-once cron-off-ran cron-ran once-new "
                   "cron-new");
        QTest::newRow("a one-shot task that ran is completed, not unexecuted")
            << QStringLiteral("run once-new") << QStringLiteral("completed") << QString() << false
            << ids("once-new cron-off-ran once-ran");
        QTest::newRow("runs that ended leave running")
            << QStringLiteral("end runs") << QStringLiteral("running") << QString() << false << QStringList();
        QTest::newRow("... an ended one-shot run is completed")
            << QStringLiteral("end runs") << QStringLiteral("completed") << QString() << false
            << ids("running-once cron-off-ran once-ran");
        QTest::newRow("... an ended cron run stays unexecuted, now the newest")
            << QStringLiteral("end runs") << QStringLiteral("unexecuted") << QStringLiteral("long") << false
            << ids("running");
        QTest::newRow("a deleted task goes") << QStringLiteral("delete tie-1") << QStringLiteral("unexecuted")
                                             << QStringLiteral("tie") << false << ids("tie-2");
        QTest::newRow("a renamed task is found by its new name")
            << QStringLiteral("rename once-unset") << QStringLiteral("all") << QStringLiteral("renamed") << false
            << ids("once-unset");
    }

    void filterSearchAndOrder()
    {
        QFETCH(QString, change);
        QFETCH(QString, status);
        QFETCH(QString, search);
        QFETCH(bool, oldestFirst);
        QFETCH(QStringList, expected);

        TaskSet f;
        TaskListModel tasks(f.state.tasks);
        // Follows the change as it happens.
        TaskFilterModel following;
        following.setSourceModel(&tasks);
        QAbstractItemModelTester tester(&following, QAbstractItemModelTester::FailureReportingMode::Fatal);
        applySettings(following, status, search, oldestFirst);
        QSignalSpy resets(&following, &QAbstractItemModel::modelReset);

        const QStringList words = change.split(QLatin1Char(' '));
        const QString id = words.value(1);
        if (words[0] == u"switch") {
            waitForTask(f.state.tasks.toggleTaskEnabled(id, words[2] == u"on"));
        } else if (words[0] == u"run") {
            waitForTask(f.state.tasks.runTaskNow(id));
            QTRY_VERIFY(!f.state.tasks.isTaskRunning(id));
        } else if (words[0] == u"end") {
            f.endRuns();
            QTRY_VERIFY(!f.scheduler.scheduler.hasRunningTasks());
        } else if (words[0] == u"delete") {
            waitForTask(f.state.tasks.deleteTask(id));
        } else if (words[0] == u"rename") {
            auto fields = f.state.tasks.task(id)->fields();
            fields.name = QStringLiteral("Renamed");
            waitForTask(f.state.tasks.updateTask(Task(fields)));
        }
        QCOMPARE(idsOf(following), expected);
        // One task at a time: never the whole list again.
        QCOMPARE(resets.size(), 0);

        TaskFilterModel fresh;
        fresh.setSourceModel(&tasks);
        QAbstractItemModelTester freshTester(&fresh, QAbstractItemModelTester::FailureReportingMode::Fatal);
        applySettings(fresh, status, search, oldestFirst);
        QCOMPARE(idsOf(fresh), expected);
    }

    // A change of one task moves, inserts or removes its row alone; changes that touch neither the
    // filter nor the order only repaint.
    void aChangeOfOneTaskTouchesItsRowAlone()
    {
        TaskSet f;
        TaskListModel tasks(f.state.tasks);
        TaskFilterModel filter;
        filter.setSourceModel(&tasks);
        QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::Fatal);
        filter.setStatusName(QStringLiteral("all"));
        QSignalSpy layouts(&filter, &QAbstractItemModel::layoutChanged);
        QSignalSpy moved(&filter, &QAbstractItemModel::rowsMoved);
        QSignalSpy removed(&filter, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&filter, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&filter, &QAbstractItemModel::dataChanged);
        QSignalSpy counts(&filter, &TaskFilterModel::countsChanged);

        // Its log moves the task from row 9 to the top; the switch and the history flag repaint.
        QCOMPARE(idsOf(filter).indexOf(QStringLiteral("cron-new")), 9);
        waitForTask(f.state.tasks.runTaskNow(QStringLiteral("cron-new")));
        QTRY_VERIFY(!f.state.tasks.isTaskRunning(QStringLiteral("cron-new")));
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved[0][1].toInt(), 9);
        QCOMPARE(moved[0][4].toInt(), 0);
        QCOMPARE(idsOf(filter).first(), QStringLiteral("cron-new"));
        for (const QList<QVariant>& emission : changed) {
            QCOMPARE(emission[0].value<QModelIndex>().row(), emission[1].value<QModelIndex>().row());
        }

        // Leaving the shown rows under another filter: one removal.
        filter.setStatusName(QStringLiteral("unexecuted"));
        layouts.clear();
        counts.clear();
        changed.clear();
        const int before = filter.rowCount();
        waitForTask(f.state.tasks.toggleTaskEnabled(QStringLiteral("cron-ran"), false));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(filter.rowCount(), before - 1);
        QVERIFY(!counts.isEmpty());
        // The history flag of the switched task changed after its first commit: nothing shown.
        QCOMPARE(changed.size(), 0);

        // And coming back: one insertion at its place.
        waitForTask(f.state.tasks.toggleTaskEnabled(QStringLiteral("cron-ran"), true));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0][1].toInt(), 2);
        QCOMPARE(idsOf(filter).value(2), QStringLiteral("cron-ran"));
        QCOMPARE(layouts.size(), 0);
    }

    // The focused card stays on its task through a new filter, search or order, and ends when its
    // task is filtered out.
    void persistentIndexesFollowTheirTasks()
    {
        TaskSet f;
        TaskListModel tasks(f.state.tasks);
        TaskFilterModel filter;
        filter.setSourceModel(&tasks);
        QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::Fatal);
        filter.setStatusName(QStringLiteral("all"));
        const QPersistentModelIndex tie2 = filter.index(idsOf(filter).indexOf(QStringLiteral("tie-2")), 0);
        const QPersistentModelIndex onceRan = filter.index(idsOf(filter).indexOf(QStringLiteral("once-ran")), 0);

        filter.setOldestFirst(true);
        QCOMPARE(tie2.data(TaskListModel::IdRole).toString(), QStringLiteral("tie-2"));
        QCOMPARE(tie2.row(), 4);
        filter.setStatusName(QStringLiteral("unexecuted"));
        QCOMPARE(tie2.data(TaskListModel::IdRole).toString(), QStringLiteral("tie-2"));
        QVERIFY(!onceRan.isValid());
        filter.setSearchText(QStringLiteral("TIE"));
        QCOMPARE(tie2.row(), 1);
        QCOMPARE(filter.sourceRowCount(), 11);
    }

    // The lower-cased texts are held only from the search field's focus or a search text on,
    // and follow the tasks meanwhile.
    void searchTextsAreHeldOnlyWhileNeeded()
    {
        TaskSet f;
        TaskListModel tasks(f.state.tasks);
        TaskFilterModel filter;
        filter.setSourceModel(&tasks);
        QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::Fatal);
        filter.setStatusName(QStringLiteral("all"));
        QVERIFY(!filter.holdsSearchTexts());

        filter.prepareSearch();
        QVERIFY(filter.holdsSearchTexts());
        // Changed while held: the search finds the new name, not the old one.
        auto fields = f.state.tasks.task(QStringLiteral("once-unset"))->fields();
        fields.name = QStringLiteral("Nightly Cleanup");
        waitForTask(f.state.tasks.updateTask(Task(fields)));
        waitForTask(f.state.tasks.createTask(LoadedAppState::cronTask(QStringLiteral("added"))));
        filter.setSearchText(QStringLiteral("nightly c"));
        QCOMPARE(idsOf(filter), QStringList{QStringLiteral("once-unset")});
        filter.setSearchText(QStringLiteral("hand edited"));
        QCOMPARE(idsOf(filter), QStringList());
        filter.setSearchText(QStringLiteral("TASK ADDED"));
        QCOMPARE(idsOf(filter), QStringList{QStringLiteral("added")});

        // Let go while a search is set: still held; dropped with the search.
        filter.releaseSearch();
        QVERIFY(filter.holdsSearchTexts());
        filter.setSearchText(QString());
        QVERIFY(!filter.holdsSearchTexts());
        QCOMPARE(filter.rowCount(), 12);
    }

    void statusNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("result");
        QTest::newRow("starts unexecuted") << QString() << QStringLiteral("unexecuted");
        QTest::newRow("running") << QStringLiteral("running") << QStringLiteral("running");
        QTest::newRow("completed") << QStringLiteral("completed") << QStringLiteral("completed");
        QTest::newRow("all") << QStringLiteral("all") << QStringLiteral("all");
        QTest::newRow("unknown is ignored") << QStringLiteral("done") << QStringLiteral("unexecuted");
    }

    void statusNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, result);
        TaskFilterModel filter;
        filter.setStatusName(name);
        QCOMPARE(filter.statusName(), result);
    }
};

QTEST_GUILESS_MAIN(TestTaskFilterModel)
#include "test_task_filter_model.moc"
