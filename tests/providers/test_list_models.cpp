// The list models over the real application state: each change of the state reaches a view as
// the smallest model signal that says it, checked by Qt's model tester in fatal mode.

#include "providers/log_list_model.h"
#include "providers/task_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "support/app_state_fixture.h"
#include "support/isolated_environment.h"
#include "support/wait_for_task.h"

// Makes DateTime usable inside a QVariant, which QTest::addColumn and QFETCH need for the "now"
// column of nextRunText.
Q_DECLARE_METATYPE(DateTime)

namespace {

// Builds a log with fixed times, starting 2025-03-07 09:05:00 local and ending 1500 ms later, so a
// row's start and duration can be compared with exact values. The exit code is 0 for success and 1
// for each other status, running included, so a test that wants a run still open has to reset the
// end and the exit code itself.
ExecutionLog logOf(const QString& id, const QString& taskId, ExecutionStatus status)
{
    ExecutionLog::Fields fields;
    fields.id = id;
    fields.taskId = taskId;
    fields.startedAt = DateTime::fromLocal(2025, 3, 7, 9, 5, 0);
    fields.finishedAt = fields.startedAt.addMilliseconds(1500);
    fields.exitCode = status == ExecutionStatus::success ? 0 : 1;
    fields.stdoutText = QStringLiteral("out ") + id;
    fields.stderrText = QStringLiteral("err ") + id;
    fields.status = status;
    return ExecutionLog(fields);
}

// The rows a list of dataChanged emissions covered, as "first-last".
QStringList rowsOf(const QSignalSpy& spy)
{
    QStringList rows;
    // Arguments 0 and 1 of dataChanged are its top-left and bottom-right index: a change of row 1
    // alone reads "1-1", one over three rows "0-2". The roles are argument 2 and are compared
    // separately by the tests that care.
    for (const QList<QVariant>& emission : spy) {
        rows.append(QStringLiteral("%1-%2")
                        .arg(emission[0].value<QModelIndex>().row())
                        .arg(emission[1].value<QModelIndex>().row()));
    }
    return rows;
}

// Three cron tasks, a, b and c, stored before the state loads them.
struct ThreeTasks
{
    ThreeTasks()
        : state(scheduler)
    {
        // Task b sleeps for 0.3 seconds so that a test can look at its row while it is still
        // running. The tasks go straight into storage, so the state learns of them only through
        // load().
        scheduler.saveTasks({LoadedAppState::cronTask(QStringLiteral("a")),
                             LoadedAppState::cronTask(QStringLiteral("b"), QStringLiteral("sleep 0.3")),
                             LoadedAppState::cronTask(QStringLiteral("c"))});
        state.load();
    }

    // Must stay declared before state: members are built in declaration order and state takes the
    // scheduler in its constructor. They are destroyed in reverse, so the scheduler also outlives
    // the state that uses it.
    SchedulerFixture scheduler;
    AppStateFixture state;
};

} // namespace

// Qt Test calls each private slot as one test, and a slot named like a test plus _data fills that
// test's table of rows. Each test builds its own fixture and model, so none depends on the order
// or the leftovers of another.
class TestListModels : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the environment is in place before any
    // fixture is built.
    void initTestCase() { useIsolatedTestEnvironment(); }

    void taskRowsShowWhatACardShows()
    {
        ThreeTasks f;
        TaskListModel model(f.state.tasks);
        // The tester listens to the model for as long as it lives, so it also checks the signals
        // caused by the update further down, not just the state at this point. In fatal mode a
        // broken model rule ends the program instead of failing one comparison.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QCOMPARE(model.rowCount(), 3);
        // A plain QModelIndex is only good until the model changes. It serves the checks before
        // the update; the one after it asks the model for a new index.
        const QModelIndex b = model.index(1);
        QCOMPARE(b.data(TaskListModel::IdRole).toString(), QStringLiteral("b"));
        QCOMPARE(b.data(Qt::DisplayRole).toString(), QStringLiteral("task b"));
        QCOMPARE(b.data(TaskListModel::CommandRole).toString(), QStringLiteral("sleep 0.3"));
        QCOMPARE(b.data(TaskListModel::ScheduleTypeRole).toString(), QStringLiteral("cron"));
        QCOMPARE(b.data(TaskListModel::CronExpressionRole).toString(), QStringLiteral("0 9 * * *"));
        QCOMPARE(b.data(TaskListModel::ScheduleTextRole).toString(), QStringLiteral("毎日 09:00"));
        QCOMPARE(b.data(TaskListModel::NotifyMethodRole).toString(), QStringLiteral("none"));
        QCOMPARE(b.data(TaskListModel::EnabledRole).toBool(), true);
        QCOMPARE(b.data(TaskListModel::RunningRole).toBool(), false);
        // A task that has not run gives an invalid QVariant, not an empty string or a zero date,
        // so a view can tell "no run yet" from a value.
        QVERIFY(!b.data(TaskListModel::LastStatusRole).isValid());
        QVERIFY(!b.data(TaskListModel::LastRunTimeRole).isValid());
        QCOMPARE(b.data(TaskListModel::EditableRole).toBool(), true);
        // Stored before the history repository existed: no commit holds them yet.
        QCOMPARE(b.data(TaskListModel::HasHistoryRole).toBool(), false);
        QCOMPARE(model.rowOf(QStringLiteral("c")), 2);
        // What the task page filters and searches by.
        QCOMPARE(b.data(TaskListModel::FilterFlagsRole).toInt(), TaskListModel::kEnabledCronFlag);
        // The sort key is a count of microseconds since 1970, about 1.7e15 for this date, so it
        // has to be read as 64 bits; toInt() could not hold it.
        QCOMPARE(b.data(TaskListModel::SortTimeRole).toLongLong(),
                 DateTime::fromLocal(2025, 1, 1, 9, 0).microsecondsSinceEpoch());
        // Starting from the stored fields keeps the id, which says which task is updated, and
        // everything else not named here, such as the command "true" that the search text below
        // expects.
        auto tagged = f.state.tasks.task(QStringLiteral("c"))->fields();
        tagged.name = QStringLiteral("Backup ホーム");
        tagged.tags = {QStringLiteral("Daily"), QStringLiteral("夜")};
        waitForTask(f.state.tasks.updateTask(Task(tagged)));
        const QChar separator(TaskListModel::kSearchSeparator);
        // The search text is the name, the command and then the tags, lower-cased and joined by
        // the separator: "Backup ホーム" becomes "backup ホーム" and "Daily" becomes "daily", while the
        // Japanese letters, having no case, stay as they are.
        QCOMPARE(model.index(2).data(TaskListModel::SearchTextRole).toString(),
                 QStringLiteral("backup ホーム") + separator + QStringLiteral("true") + separator +
                     QStringLiteral("daily") + separator + QStringLiteral("夜"));
    }

    void scheduleText_data()
    {
        QTest::addColumn<ScheduleType>("type");
        QTest::addColumn<QString>("cron");
        QTest::addColumn<bool>("hasTime");
        QTest::addColumn<QString>("text");
        // Five fields with a fixed minute and hour and stars for the rest are put into words as a
        // daily time, with the hour padded to two digits.
        QTest::newRow("simple cron") << ScheduleType::cron << QStringLiteral("30 9 * * *") << false
                                     << QStringLiteral("毎日 09:30");
        // This also means nine o'clock every day, but the leading seconds field makes it six
        // fields, and such an expression is shown as typed instead of being put into words.
        QTest::newRow("cron as typed") << ScheduleType::cron << QStringLiteral("0 0 9 * * *") << false
                                       << QStringLiteral("0 0 9 * * *");
        // The null string makes the test leave cronExpression as taskFields() set it, and the text
        // is then empty, not a placeholder like the one for a single run without a time.
        QTest::newRow("cron without expression") << ScheduleType::cron << QString() << false << QString();
        // The test sets the time to 07:05:59. The expected 07:05 shows that seconds are cut off,
        // not rounded up to 07:06.
        QTest::newRow("once") << ScheduleType::once << QString() << true
                              << QStringLiteral("一度だけ: 2025-03-01 07:05");
        QTest::newRow("once without a time")
            << ScheduleType::once << QString() << false << QStringLiteral("一度だけ: 未設定");
    }

    void scheduleText()
    {
        QFETCH(ScheduleType, type);
        QFETCH(QString, cron);
        QFETCH(bool, hasTime);
        QFETCH(QString, text);
        auto fields = SchedulerFixture::taskFields(QStringLiteral("t"), QStringLiteral("true"));
        fields.scheduleType = type;
        // isNull() holds for QString() but not for an empty literal, so a row can choose between
        // leaving the field alone and setting it.
        if (!cron.isNull()) {
            fields.cronExpression = cron;
        }
        if (hasTime) {
            fields.runAt = DateTime::fromLocal(2025, 3, 1, 7, 5, 59);
        }
        QCOMPARE(TaskListModel::scheduleText(Task(fields)), text);
    }

    void nextRunText_data()
    {
        QTest::addColumn<ScheduleType>("type");
        QTest::addColumn<QString>("cron");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<DateTime>("now");
        QTest::addColumn<QString>("text");
        // A Friday, which matters to the row below that names a weekday.
        const DateTime morning = DateTime::fromLocal(2025, 3, 7, 8, 0);
        QTest::newRow("later today") << ScheduleType::cron << QStringLiteral("0 9 * * *") << true << morning
                                     << QStringLiteral("次回: 03/07 09:00");
        // A run due exactly now does not count as the next one: at 08:00 the expression for 08:00
        // gives tomorrow, 03/08.
        QTest::newRow("strictly after now") << ScheduleType::cron << QStringLiteral("0 8 * * *") << true << morning
                                            << QStringLiteral("次回: 03/08 08:00");
        // Day of month and weekday must both match. After 7 March 2025 the first day 1 that is a
        // Monday is 1 September; if either were enough, the answer would be Monday 03/10.
        QTest::newRow("both day fields") << ScheduleType::cron << QStringLiteral("30 7 1 * 1") << true << morning
                                         << QStringLiteral("次回: 09/01 07:30");
        // With six fields the first is the second: this run is due at 10:15:30 and is shown
        // without its seconds.
        QTest::newRow("seconds") << ScheduleType::cron << QStringLiteral("30 15 10 * * *") << true << morning
                                 << QStringLiteral("次回: 03/07 10:15");
        // 29 February has to be a Monday. In 2028 it is a Tuesday, in 2032 a Sunday, in 2036 a
        // Friday, in 2040 a Wednesday, and in 2044 at last a Monday, so the search must reach
        // nineteen years ahead.
        QTest::newRow("a year or more ahead says its year")
            << ScheduleType::cron << QStringLiteral("0 0 29 2 1") << true << morning
            << QStringLiteral("次回: 2044/02/29 00:00");
        // There is no 30 February, so the search must end without a match. A readable expression
        // that never comes due says so, unlike the unreadable one below, which gives an empty
        // text.
        QTest::newRow("never") << ScheduleType::cron << QStringLiteral("0 0 30 2 *") << true << morning
                               << QStringLiteral("次回: なし");
        QTest::newRow("switched off") << ScheduleType::cron << QStringLiteral("0 9 * * *") << false << morning
                                      << QString();
        // Four fields are too few for a cron expression; the text stays empty and nothing is
        // thrown.
        QTest::newRow("unreadable") << ScheduleType::cron << QStringLiteral("0 0 * *") << true << morning << QString();
        QTest::newRow("no expression") << ScheduleType::cron << QString() << true << morning << QString();
        QTest::newRow("once") << ScheduleType::once << QString() << true << morning << QString();
    }

    void nextRunText()
    {
        QFETCH(ScheduleType, type);
        QFETCH(QString, cron);
        QFETCH(bool, enabled);
        QFETCH(DateTime, now);
        QFETCH(QString, text);
        auto fields = SchedulerFixture::taskFields(QStringLiteral("t"), QStringLiteral("true"));
        fields.scheduleType = type;
        fields.enabled = enabled;
        if (!cron.isNull()) {
            fields.cronExpression = cron;
        }
        // The single run gets a time an hour after "now", so its empty text comes from the
        // schedule type and not from a missing or past time.
        if (type == ScheduleType::once) {
            fields.runAt = DateTime::fromLocal(2025, 3, 7, 9, 0);
        }
        QCOMPARE(TaskListModel::nextRunText(Task(fields), now), text);
    }

    // The next run is worked out once and told again only when it has passed or the task changed.
    void nextRunsFollowTheClockAndTheTask()
    {
        ThreeTasks f; // each "0 9 * * *"
        DateTime now = DateTime::fromLocal(2025, 3, 7, 8, 0);
        // The clock is a function that reads the local variable by reference, so assigning to now
        // moves the model's time without waiting. now is declared before the model and therefore
        // outlives it.
        TaskListModel model(f.state.tasks, [&now] { return now; });
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Reading the role is what makes the model work out a row's next run; without these reads
        // the refreshes below would have no shown times to compare with the clock.
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(model.index(row).data(TaskListModel::NextRunTextRole).toString(),
                     QStringLiteral("次回: 03/07 09:00"));
        }
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // One second before the runs are due: the clock has moved but no shown text is out of
        // date, so a refresh must stay silent.
        now = DateTime::fromLocal(2025, 3, 7, 8, 59, 59);
        model.refreshNextRuns();
        QCOMPARE(changed.size(), 0);

        now = DateTime::fromLocal(2025, 3, 7, 9, 0, 1);
        model.refreshNextRuns();
        // All three runs passed together, and the neighbouring rows are told in one signal. It
        // names the next-run role alone, so a view need not fetch the rest of the row again.
        QCOMPARE(rowsOf(changed), QStringList{QStringLiteral("0-2")});
        QCOMPARE(changed[0][2].value<QList<int>>(), QList<int>{TaskListModel::NextRunTextRole});
        QCOMPARE(model.index(1).data(TaskListModel::NextRunTextRole).toString(), QStringLiteral("次回: 03/08 09:00"));

        // Switched off: the row is told and shows no next run.
        waitForTask(f.state.tasks.toggleTaskEnabled(QStringLiteral("b"), false));
        // The text for 03/08 was worked out just above, so an empty answer here means that the
        // change of the task threw the kept value away. Row 0 was not changed and keeps its own.
        QCOMPARE(model.index(1).data(TaskListModel::NextRunTextRole).toString(), QString());
        QCOMPARE(model.index(0).data(TaskListModel::NextRunTextRole).toString(), QStringLiteral("次回: 03/08 09:00"));
    }

    // Nothing wakes the program for next runs nobody looks at; once shown, the model looks again a
    // second after the earliest has passed, or after ten minutes at most (its timer stands still
    // while the machine sleeps).
    void refreshWaitsForTheEarliestShownRun()
    {
        ThreeTasks f; // each "0 9 * * *"
        DateTime now = DateTime::fromLocal(2025, 3, 7, 8, 0);
        TaskListModel early(f.state.tasks, [&now] { return now; });
        // Until a view has read a next run there is no refresh planned at all.
        QCOMPARE(early.nextRefresh(), std::nullopt);
        QCOMPARE(early.index(0).data(TaskListModel::NextRunTextRole).toString(), QStringLiteral("次回: 03/07 09:00"));
        // The earliest run is an hour away, so the ten-minute limit decides: 08:00 plus ten
        // minutes is 08:10.
        QCOMPARE(early.nextRefresh(), std::optional<DateTime>(DateTime::fromLocal(2025, 3, 7, 8, 10)));

        // 50 ms before nine. One second after the run, 09:00:01, is now nearer than ten minutes
        // from now, so the real timer has only about 1.05 seconds to wait.
        now = DateTime::fromLocal(2025, 3, 7, 8, 59, 59, 950000);
        // A new model starts with nothing shown, so its plan is made from the new time alone. The
        // first model reads the same clock variable, but the spy does not watch it.
        TaskListModel model(f.state.tasks, [&now] { return now; });
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        for (int row = 0; row < 3; ++row) {
            model.index(row).data(TaskListModel::NextRunTextRole);
        }
        QCOMPARE(model.nextRefresh(), std::optional<DateTime>(DateTime::fromLocal(2025, 3, 7, 9, 0, 1)));

        // The timer comes by itself (in about a second) and tells the rows; with nothing shown
        // afterwards it stops.
        now = DateTime::fromLocal(2025, 3, 7, 9, 0, 1, 100000);
        // The timer runs in real time while the model's clock stands where the line above put it,
        // past nine; left at 08:59:59.95, the refresh would find no run passed. QTRY_COMPARE keeps
        // the event loop turning, without which the timer could not fire.
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(rowsOf(changed), QStringList{QStringLiteral("0-2")});
        QCOMPARE(model.nextRefresh(), std::nullopt);
        QCOMPARE(model.index(2).data(TaskListModel::NextRunTextRole).toString(), QStringLiteral("次回: 03/08 09:00"));
        // Reading one row is enough to plan again. Its run is a day away, so the limit decides:
        // 09:00:01.1 plus ten minutes, with the fraction of the second kept.
        QCOMPARE(model.nextRefresh(), std::optional<DateTime>(DateTime::fromLocal(2025, 3, 7, 9, 10, 1, 100000)));
    }

    void aTaskAddedOrRemovedInsertsOrRemovesItsRowAlone()
    {
        ThreeTasks f;
        TaskListModel model(f.state.tasks);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        waitForTask(f.state.tasks.createTask(LoadedAppState::cronTask(QStringLiteral("d"))));
        QCOMPARE(inserted.size(), 1);
        // Arguments 1 and 2 of rowsInserted and rowsRemoved are the first and last row. The new
        // task goes behind the three existing ones, so both are 3.
        QCOMPARE(inserted[0][1].toInt(), 3);
        QCOMPARE(inserted[0][2].toInt(), 3);
        QCOMPARE(model.index(3).data(TaskListModel::IdRole).toString(), QStringLiteral("d"));

        waitForTask(f.state.tasks.deleteTask(QStringLiteral("b")));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed[0][1].toInt(), 1);
        QCOMPARE(removed[0][2].toInt(), 1);
        QStringList ids;
        for (int row = 0; row < model.rowCount(); ++row) {
            ids.append(model.index(row).data(TaskListModel::IdRole).toString());
        }
        QCOMPARE(ids, (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));
        // d moved from row 3 to row 2 when b left, so the lookup from id to row has to follow a
        // removal further up.
        QCOMPARE(model.rowOf(QStringLiteral("d")), 2);
        QCOMPARE(reset.size(), 0);
    }

    void aTaskChangedUpdatesItsRowOnly()
    {
        ThreeTasks f;
        TaskListModel model(f.state.tasks);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        // waitForTask returns when the whole operation is done, history commit included, so both
        // signals have been counted by the next line.
        waitForTask(f.state.tasks.toggleTaskEnabled(QStringLiteral("b"), false));
        // The task itself, then its history flag (the change was its first commit).
        QCOMPARE(rowsOf(changed), (QStringList{QStringLiteral("1-1"), QStringLiteral("1-1")}));
        QCOMPARE(model.index(1).data(TaskListModel::EnabledRole).toBool(), false);
        QCOMPARE(model.index(1).data(TaskListModel::HasHistoryRole).toBool(), true);
        QCOMPARE(model.index(0).data(TaskListModel::HasHistoryRole).toBool(), false);
        QCOMPARE(reset.size(), 0);
    }

    // A run, manual or not, updates the row of its task alone: running while it runs, then its
    // last result and the lost edit button.
    void aRunUpdatesItsTasksRowOnly()
    {
        ThreeTasks f;
        TaskListModel model(f.state.tasks);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // This returns once the run has started, not when it ends. The checks down to the
        // QTRY_COMPARE rely on b still being in its 0.3 second sleep.
        waitForTask(f.state.tasks.runTaskNow(QStringLiteral("b")));
        QCOMPARE(rowsOf(changed), QStringList{QStringLiteral("1-1")});
        QCOMPARE(changed[0][2].value<QList<int>>(),
                 (QList<int>{TaskListModel::RunningRole, TaskListModel::FilterFlagsRole}));
        // The flags are bits in one number: a running task keeps its enabled-cron bit and gains
        // the running one, so the flags role has to be told along with the running role.
        QCOMPARE(model.index(1).data(TaskListModel::FilterFlagsRole).toInt(),
                 TaskListModel::kRunningFlag | TaskListModel::kEnabledCronFlag);
        QCOMPARE(model.index(1).data(TaskListModel::RunningRole).toBool(), true);
        QCOMPARE(model.index(0).data(TaskListModel::RunningRole).toBool(), false);

        // The model says "not running" after it has taken in the log, so once this holds the last
        // status and run time can be read without more waiting.
        QTRY_COMPARE(model.index(1).data(TaskListModel::RunningRole).toBool(), false);
        // Running, the log, not running.
        QCOMPARE(rowsOf(changed), (QStringList{QStringLiteral("1-1"), QStringLiteral("1-1"), QStringLiteral("1-1")}));
        QCOMPARE(model.index(1).data(TaskListModel::LastStatusRole).toString(), QStringLiteral("success"));
        QVERIFY(model.index(1).data(TaskListModel::LastRunTimeRole).toDateTime().isValid());
        // The successful run is what takes the edit button away; a, which has not run, keeps its
        // own.
        QCOMPARE(model.index(1).data(TaskListModel::EditableRole).toBool(), false);
        QCOMPARE(model.index(0).data(TaskListModel::EditableRole).toBool(), true);

        // Clearing the logs may change what any row shows of them: one signal over every row,
        // for those roles only.
        changed.clear();
        waitForTask(f.state.logs.clearLogs());
        QCOMPARE(rowsOf(changed), QStringList{QStringLiteral("0-2")});
        // QList compares element by element, so the order here must be the order in which the
        // model lists the roles. Roles that come from the task itself, such as its name, or from
        // the running state are not among them.
        const QList<int> summaryRoles{TaskListModel::LastStatusRole,
                                      TaskListModel::LastRunTimeRole,
                                      TaskListModel::EditableRole,
                                      TaskListModel::HasHistoryRole,
                                      TaskListModel::SortTimeRole,
                                      TaskListModel::FilterFlagsRole};
        QCOMPARE(changed[0][2].value<QList<int>>(), summaryRoles);
        QVERIFY(!model.index(1).data(TaskListModel::LastStatusRole).isValid());
        // Editable again, because the answer is derived from the logs in the state and not
        // remembered separately.
        QCOMPARE(model.index(1).data(TaskListModel::EditableRole).toBool(), true);
    }

    void tenThousandTasksAreOneReset()
    {
        SchedulerFixture s;
        QList<Task> tasks;
        for (int i = 0; i < 10000; ++i) {
            tasks.append(LoadedAppState::cronTask(QStringLiteral("t%1").arg(i)));
        }
        s.saveTasks(tasks);
        AppStateFixture state(s);
        // The model is attached before load(), while the list is still empty, so the spies see how
        // the loaded list arrives.
        TaskListModel model(state.tasks);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        state.load();
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 10000);
        QCOMPARE(model.index(9999).data(TaskListModel::IdRole).toString(), QStringLiteral("t9999"));
        // The history flags of the whole list: one signal over the rows, not one per task.
        QCOMPARE(rowsOf(changed).filter(QStringLiteral("0-9999")).size(), changed.size());

        // The list read again after someone rewrote it in another order.
        std::reverse(tasks.begin(), tasks.end());
        s.saveTasks(tasks);
        waitForTask(state.tasks.reloadTasks());
        // The spy was not cleared, so this is the reset from loading plus one for the reordered
        // list. A new order is told as a reset too, not as moved or inserted rows.
        QCOMPARE(reset.size(), 2);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(model.index(0).data(TaskListModel::IdRole).toString(), QStringLiteral("t9999"));
    }

    void logRowsShowWhatALogRowShows()
    {
        LoadedAppState f;
        waitForTask(f.state.tasks.createTask(LoadedAppState::cronTask(QStringLiteral("a"))));
        LogListModel model(f.state.logs, f.state.tasks);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // logOf() gives each log an end and an exit code, so an open run is made by taking a
        // finished log's fields and resetting both.
        ExecutionLog::Fields running =
            logOf(QStringLiteral("2"), QStringLiteral("gone"), ExecutionStatus::running).fields();
        running.finishedAt.reset();
        running.exitCode.reset();
        // Emitting the scheduler's own signal hands a log to the state without running a command
        // or writing the file. The later one goes to the front: "1" ends up in row 1 and "2" in
        // row 0.
        emit f.scheduler.scheduler.logSaved(logOf(QStringLiteral("1"), QStringLiteral("a"), ExecutionStatus::failed));
        emit f.scheduler.scheduler.logSaved(ExecutionLog(running));
        QCOMPARE(model.rowCount(), 2);

        const QModelIndex finished = model.index(1);
        QCOMPARE(finished.data(Qt::DisplayRole).toString(), QStringLiteral("task a"));
        QCOMPARE(finished.data(LogListModel::CommandRole).toString(), QStringLiteral("true"));
        QCOMPARE(finished.data(LogListModel::LogIdRole).toString(), QStringLiteral("1"));
        QCOMPARE(finished.data(LogListModel::TaskIdRole).toString(), QStringLiteral("a"));
        QCOMPARE(finished.data(LogListModel::StatusRole).toString(), QStringLiteral("failed"));
        QCOMPARE(finished.data(LogListModel::StartedAtRole).toDateTime(), QDateTime(QDate(2025, 3, 7), QTime(9, 5)));
        QCOMPARE(finished.data(LogListModel::DurationRole).toLongLong(), 1500);
        QCOMPARE(finished.data(LogListModel::ExitCodeRole).toLongLong(), 1);
        QCOMPARE(finished.data(LogListModel::StdoutRole).toString(), QStringLiteral("out 1"));
        QCOMPARE(finished.data(LogListModel::StderrRole).toString(), QStringLiteral("err 1"));

        // No task has the id "gone", so the row shows a fixed text for a deleted task and an empty
        // command. The values an open run does not have yet are invalid, so a view cannot mistake
        // them for a duration or exit code of 0.
        const QModelIndex open = model.index(0);
        QCOMPARE(open.data(LogListModel::TaskNameRole).toString(), QStringLiteral("削除されたタスク"));
        QCOMPARE(open.data(LogListModel::CommandRole).toString(), QString());
        QCOMPARE(open.data(LogListModel::StatusRole).toString(), QStringLiteral("running"));
        QVERIFY(!open.data(LogListModel::FinishedAtRole).isValid());
        QVERIFY(!open.data(LogListModel::DurationRole).isValid());
        QVERIFY(!open.data(LogListModel::ExitCodeRole).isValid());
    }

    void aLogAddedInsertsOneRowAtTheFront()
    {
        ThreeTasks f;
        // These three share one start time, so their order comes from the order of saving: the
        // last one saved, "3", is listed first. Saving through the storage alone does not tell the
        // state, hence the reload.
        for (const QString& id : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) {
            waitForTask(f.scheduler.storage.saveLog(logOf(id, QStringLiteral("a"), ExecutionStatus::success)));
        }
        waitForTask(f.state.logs.reloadLogs());
        LogListModel model(f.state.logs, f.state.tasks);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(0).data(LogListModel::LogIdRole).toString(), QStringLiteral("3"));

        // A real run of its task.
        waitForTask(f.scheduler.scheduler.executeWithConcurrencyLock(*f.state.tasks.task(QStringLiteral("c"))));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0][1].toInt(), 0);
        QCOMPARE(inserted[0][2].toInt(), 0);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.index(0).data(LogListModel::TaskIdRole).toString(), QStringLiteral("c"));
        QCOMPARE(model.index(1).data(LogListModel::LogIdRole).toString(), QStringLiteral("3"));
        QCOMPARE(reset.size(), 0);

        // Clearing is a new list.
        waitForTask(f.state.logs.clearLogs(QStringLiteral("a")));
        QCOMPARE(reset.size(), 1);
        // The three logs of a go and the one of c stays. The reset stands for all of that; no rows
        // are removed one by one.
        QCOMPARE(model.rowCount(), 1);
    }

    // The rows show their task's name: renaming the task updates them, other changes of the task
    // do not touch the log rows at all.
    void logRowsFollowTheirTasksName()
    {
        ThreeTasks f;
        emit f.scheduler.scheduler.logSaved(logOf(QStringLiteral("1"), QStringLiteral("a"), ExecutionStatus::failed));
        LogListModel model(f.state.logs, f.state.tasks);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // Whether a task is enabled does not show in a log row, so the log model has to tell a
        // changed name from other changes before it signals.
        waitForTask(f.state.tasks.toggleTaskEnabled(QStringLiteral("a"), false));
        QCOMPARE(changed.size(), 0);

        auto fields = f.state.tasks.task(QStringLiteral("a"))->fields();
        fields.name = QStringLiteral("renamed");
        waitForTask(f.state.tasks.updateTask(Task(fields)));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(model.index(0).data(LogListModel::TaskNameRole).toString(), QStringLiteral("renamed"));

        // Deleting a task does not delete its log. The row stays and changes its name to the text
        // for a deleted task, which is the second signal.
        waitForTask(f.state.tasks.deleteTask(QStringLiteral("a")));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(model.index(0).data(LogListModel::TaskNameRole).toString(), QStringLiteral("削除されたタスク"));
    }
};

// The test needs an event loop for timers and coroutines but no window, so it gets a
// QCoreApplication. The moc output is included below because the Q_OBJECT class is defined in this
// .cpp and not in a header.
QTEST_GUILESS_MAIN(TestListModels)
#include "test_list_models.moc"
