// The log page over the real application state on a temporary data directory: which rows the
// task and status filters let through, what a row shows, running tasks while they run, a task
// filter whose task is deleted, clearing with its confirmation (the logs file checked), a new log
// arriving while the user reads further down, opening the detail dialog from a row and from the
// task card, and PNGs of the window in both themes for a person to look at.

#include "providers/app_update_provider.h"
#include "services/update/app_update_service.h"
#include "shell/main_window.h"
#include "shell/window_manager.h"
#include "views/components/clock.h"
#include "views/components/confirm_dialog.h"
#include "views/components/message_bar.h"
#include "views/components/page_host.h"
#include "views/logs/log_detail_dialog.h"
#include "views/logs/log_row_list.h"
#include "views/logs/log_row_model.h"
#include "views/logs/log_view.h"
#include "views/main_layout.h"
#include "views/my_app.h"
#include "views/tasks/task_card_geometry.h"
#include "views/tasks/task_card_list.h"
#include "views/tasks/task_list_view.h"
#include "views/theme/app_theme.h"
#include "views/view_context.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "support/accessibility_audit.h"
#include "support/app_state_fixture.h"
#include "support/isolated_environment.h"
#include "support/wait_for_task.h"

namespace {

// A local time in March 2025. The rows show local time, so expected texts such as 03-07 09:05:00
// hold in whatever time zone the test runs.
DateTime on(int day, int hour = 9, int minute = 0)
{
    return DateTime::fromLocal(2025, 3, day, hour, minute);
}

// The default command ends at once with exit code 0. Tests that need a run to last pass the
// command from waitsFor instead.
Task taskOf(const QString& id, const QString& name, const QString& command = QStringLiteral("true"))
{
    auto fields = SchedulerFixture::taskFields(id, command);
    fields.name = name;
    fields.cronExpression = QStringLiteral("0 9 * * *");
    fields.createdAt = on(1);
    fields.updatedAt = on(1);
    return Task(fields);
}

// The exit code defaults to 0, so a log without one, such as a timeout, must be given std::nullopt
// explicitly.
ExecutionLog logOf(const QString& id,
                   const QString& taskId,
                   ExecutionStatus status,
                   DateTime started,
                   const QString& out = QStringLiteral("ok"),
                   std::optional<qint64> exitCode = 0)
{
    ExecutionLog::Fields f;
    f.id = id;
    f.taskId = taskId;
    f.startedAt = started;
    // A running log has no finish time; the others end 1.5 seconds after their start.
    if (status != ExecutionStatus::running) {
        f.finishedAt = started.addMilliseconds(1500);
    }
    f.exitCode = exitCode;
    f.stdoutText = out;
    f.status = status;
    return ExecutionLog(f);
}

// A command that runs until the file exists.
QString waitsFor(const QString& file)
{
    // Looks for the file every 0.05 seconds, so a run ends soon after endRuns creates it. The path
    // stands in single quotes, which keeps one with spaces whole, but it must not contain a single
    // quote itself.
    return QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done").arg(file);
}

// The folder for the PNGs: the one named by the environment variable, or the system's temporary
// folder when it is not set. mkpath creates missing parents and accepts a folder that already
// exists.
QString outputFolder()
{
    const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

// Turns "b-ok a-ok" into a list of two ids, so the expected rows read as one line. An id written
// this way cannot contain a space.
QStringList ids(const char* spaced)
{
    return QString::fromLatin1(spaced).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Keeps the event loop turning until a visible top-level window of this type exists, as a dialog
// may appear only after events are handled. On a timeout it returns null, so callers check the
// result. It takes the first match, so an earlier dialog of the same type must be gone before the
// next is looked for.
template <typename T> T* openWindowOf()
{
    T* found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* w = qobject_cast<T*>(widget); w && w->isVisible()) {
                found = w;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Answers at once, without waiting, so that QTRY_VERIFY can ask again until a dialog has closed.
// It compares class names through the meta object, base classes included.
bool anyVisible(const char* className)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits(className) && widget->isVisible()) {
            return true;
        }
    }
    return false;
}

// Tasks "a" and "b" and a log of every status; "gone" is a task that no longer exists. Saved
// oldest first, so the list reads newest first: the ids in list order are
// b-ok, gone-fail, a-run, a-skip, a-time, a-fail, b-fail, a-ok.
QList<ExecutionLog> sampleLogs()
{
    // The starts lie a day apart, so the order of saving and the order of start times agree. a-run
    // is a stored log whose status is running; a task that really runs has a row without a log
    // instead.
    return {
        logOf(QStringLiteral("a-ok"), QStringLiteral("a"), ExecutionStatus::success, on(1)),
        logOf(QStringLiteral("b-fail"), QStringLiteral("b"), ExecutionStatus::failed, on(2), QString(), 1),
        logOf(QStringLiteral("a-fail"), QStringLiteral("a"), ExecutionStatus::failed, on(3), QStringLiteral("x"), 2),
        logOf(QStringLiteral("a-time"), QStringLiteral("a"), ExecutionStatus::timeout, on(4), {}, std::nullopt),
        logOf(QStringLiteral("a-skip"), QStringLiteral("a"), ExecutionStatus::skipped, on(5), {}, std::nullopt),
        logOf(QStringLiteral("a-run"), QStringLiteral("a"), ExecutionStatus::running, on(6), {}, std::nullopt),
        logOf(QStringLiteral("gone-fail"), QStringLiteral("gone"), ExecutionStatus::failed, on(7), {}, 3),
        logOf(QStringLiteral("b-ok"), QStringLiteral("b"), ExecutionStatus::success, on(8))};
}

// The log page on a host widget, over a scheduler and state that keep their files in a temporary
// folder. The constructor stores the data, loads it and shows the page; the destructor ends what
// still runs before it deletes the widgets. Each test makes its own, so no log or filter carries
// over.
struct PageFixture
{
    explicit PageFixture(const QList<Task>& tasks = {taskOf(QStringLiteral("a"), QStringLiteral("バックアップ")),
                                                     taskOf(QStringLiteral("b"), QStringLiteral("レポート"))},
                         const QList<ExecutionLog>& logs = sampleLogs())
        : state(scheduler)
        , stopFile(scheduler.dir.filePath(QStringLiteral("stop")))
    {
        // Tasks and logs go to storage before the state loads, so the page finds them all at its
        // start. Each save is awaited before the next begins, which keeps the stored order that of
        // the list.
        scheduler.saveTasks(tasks);
        for (const ExecutionLog& log : logs) {
            waitForTask(scheduler.storage.saveLog(log));
        }
        state.load();
        host = new PageHost;
        bar = new MessageBar(host);
        view = new LogView(ViewContext{state.state(), *host, *bar, clock});
        host->setBase(view);
        host->resize(970, 728);
        host->show();
        // qFatal rather than QVERIFY: a failed QVERIFY would only return from this constructor,
        // and the test would go on with a page that is not on screen.
        if (!QTest::qWaitForWindowExposed(host)) {
            qFatal("the page did not show");
        }
    }

    // The order matters: let waiting commands end, close open dialogs, wait for the page's
    // operations, then for the runs, and only then delete the host. Deleting it earlier could
    // leave an operation working on a page that is gone.
    ~PageFixture()
    {
        endRuns();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Dialogs are rejected before the wait below, because an operation that waits for a
            // dialog's answer could not end while it stays open.
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
                dialog->reject();
            }
        }
        if (!QTest::qWaitFor([this] { return view->operationsInFlight() == 0; }, 30000)) {
            qFatal("the page's operations did not end");
        }
        if (!QTest::qWaitFor([this] { return !scheduler.scheduler.hasRunningTasks(); }, 30000)) {
            qFatal("the runs did not end");
        }
        delete host;
    }

    // Only the file's existence counts, so it stays empty. A second call does nothing, which lets
    // a test end its runs early although the destructor calls this again.
    void endRuns()
    {
        QFile file(stopFile);
        if (!file.exists()) {
            (void)file.open(QIODevice::WriteOnly);
        }
    }

    // What the rows show: the log id, or "run:{task}" for a running task's row.
    QStringList shownRows() const
    {
        // Read from the model the page shows, so the result follows the filters and the order on
        // screen. logAt gives null for the row of a running task, which has no log yet.
        QStringList rows;
        const LogRowModel& model = view->rows();
        for (int row = 0; row < model.rowCount(); ++row) {
            const ExecutionLog* log = model.logAt(row);
            rows.append(log ? log->id() : QStringLiteral("run:") + model.taskIdAt(row));
        }
        return rows;
    }

    QString text(int row, int role) const { return view->rows().index(row).data(role).toString(); }

    // Picks an entry by its visible name as a user would. A name that is not in the box fails the
    // test, but QVERIFY2 returns only from this helper, so the caller's next lines still run.
    void chooseTask(const QString& name) const
    {
        QComboBox* box = view->taskFilterBox();
        const int row = box->findText(name);
        QVERIFY2(row >= 0, qPrintable(name));
        box->setCurrentIndex(row);
        // QComboBox sends activated only for a choice made by the user, not for setCurrentIndex,
        // so the signal is sent by hand.
        emit box->activated(row);
    }

    // Takes the label on screen, such as 失敗, not the key that setStatusFilter takes, such as
    // "failed".
    void chooseStatus(const QString& label) const
    {
        QComboBox* box = view->statusFilterBox();
        const int row = box->findText(label);
        QVERIFY2(row >= 0, qPrintable(label));
        box->setCurrentIndex(row);
        emit box->activated(row);
    }

    // Members are built in the order declared here: the state is constructed from the scheduler
    // and the stop file's path from its folder, so the scheduler has to stay first.
    SchedulerFixture scheduler;
    AppStateFixture state;
    QString stopFile;
    // The time the page is given as now. It lies 25 hours after the newest sample log, b-ok.
    FixedClock clock{QDateTime(QDate(2025, 3, 9), QTime(10, 0))};
    PageHost* host = nullptr;
    MessageBar* bar = nullptr;
    LogView* view = nullptr;
};

} // namespace

// Most tests here drive one PageFixture through its widgets and compare the rows of the model;
// inTheWindow builds the program's own window instead. Expected texts are the Japanese ones on
// screen. Saves, runs and clears finish later, so a test waits for them before it compares.
class TestLogView : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. The isolated environment is set up before any test builds its
    // state, and the dark theme is the one they start from.
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        AppTheme::instance().apply(*qApp, true);
    }

    // Filters × statuses × task filter, through the drop-downs as a user picks them.
    void filters_data()
    {
        // Three task choices times four status choices give the twelve rows. The ids stand in list
        // order, newest first, so a wrong order fails as well as a wrong filter.
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("rows");
        const QString all = QStringLiteral("すべてのタスク");
        const QString a = QStringLiteral("バックアップ");
        const QString b = QStringLiteral("レポート");
        const QString every = QStringLiteral("すべてのステータス");
        const QString ok = QStringLiteral("成功");
        const QString failed = QStringLiteral("失敗");
        const QString running = QStringLiteral("実行中");
        QTest::newRow("all, every status")
            << all << every << ids("b-ok gone-fail a-run a-skip a-time a-fail b-fail a-ok");
        QTest::newRow("all, success") << all << ok << ids("b-ok a-ok");
        // Timeout and skipped logs show only under every status.
        QTest::newRow("all, failed") << all << failed << ids("gone-fail a-fail b-fail");
        QTest::newRow("all, running") << all << running << ids("a-run");
        QTest::newRow("a, every status") << a << every << ids("a-run a-skip a-time a-fail a-ok");
        QTest::newRow("a, success") << a << ok << ids("a-ok");
        QTest::newRow("a, failed") << a << failed << ids("a-fail");
        QTest::newRow("a, running") << a << running << ids("a-run");
        QTest::newRow("b, every status") << b << every << ids("b-ok b-fail");
        QTest::newRow("b, success") << b << ok << ids("b-ok");
        QTest::newRow("b, failed") << b << failed << ids("b-fail");
        // The one combination without rows; it brings up the empty text.
        QTest::newRow("b, running") << b << running << QStringList{};
    }

    void filters()
    {
        QFETCH(QString, task);
        QFETCH(QString, status);
        QFETCH(QStringList, rows);
        PageFixture f;
        // Every task, a and b. The deleted task "gone" has logs but no entry of its own.
        QCOMPARE(f.view->taskFilterBox()->count(), 3);
        QCOMPARE(f.view->taskFilterBox()->currentText(), QStringLiteral("すべてのタスク"));
        QCOMPARE(f.view->statusFilterBox()->currentText(), QStringLiteral("すべてのステータス"));
        f.chooseTask(task);
        f.chooseStatus(status);
        QCOMPARE(f.shownRows(), rows);
        // The list and the empty text take turns: exactly one of them is visible, depending on
        // whether rows are left.
        QCOMPARE(f.view->showsEmptyText(), rows.isEmpty());
        QCOMPARE(f.view->emptyText()->isVisible(), rows.isEmpty());
        QCOMPARE(f.view->list()->isVisible(), !rows.isEmpty());
        if (rows.isEmpty()) {
            QCOMPARE(f.view->emptyText()->text(), QStringLiteral("該当する実行履歴ログがありません。"));
        }
        // Back to everything: the filters are undone, not stacked.
        f.chooseTask(QStringLiteral("すべてのタスク"));
        // With both filters back at their first entries, all eight sample logs must return.
        f.chooseStatus(QStringLiteral("すべてのステータス"));
        QCOMPARE(f.shownRows().size(), 8);
    }

    // What each row shows: the task's name (or the placeholder's), the start as MM-DD HH:MM:SS,
    // the status and the subtitle.
    void rowsShowTheirLogs()
    {
        // Three logs for the edge cases: output with leading spaces and a long first line, output
        // ending in CR LF, and a log with neither output nor exit code whose task does not exist.
        // The task's name contains markup, which must come back unchanged as the title.
        PageFixture f({taskOf(QStringLiteral("a"), QStringLiteral("<b>バックアップ</b>"))},
                      {logOf(QStringLiteral("long"),
                             QStringLiteral("a"),
                             ExecutionStatus::success,
                             DateTime::fromLocal(2025, 3, 7, 9, 5, 0),
                             QStringLiteral("  ") + QString(120, QLatin1Char('y')) + QStringLiteral("\r\nsecond")),
                       logOf(QStringLiteral("crlf"),
                             QStringLiteral("a"),
                             ExecutionStatus::failed,
                             on(8),
                             QStringLiteral("Access is denied.\r\n"),
                             5),
                       logOf(QStringLiteral("nocode"),
                             QStringLiteral("gone"),
                             ExecutionStatus::timeout,
                             on(9, 23, 59),
                             QString(),
                             std::nullopt)});
        QCOMPARE(f.shownRows(), ids("nocode crlf long"));
        QCOMPARE(f.text(0, LogRowModel::TitleRole), QStringLiteral("削除されたタスク"));
        QCOMPARE(f.text(0, LogRowModel::TimeRole), QStringLiteral("03-09 23:59:00"));
        QCOMPARE(f.text(0, LogRowModel::SubtitleRole), QStringLiteral("終了コード: N/A | 出力: ..."));
        // Four dots: the full stop of the output itself, then the three that follow each preview.
        QCOMPARE(f.text(1, LogRowModel::SubtitleRole), QStringLiteral("終了コード: 5 | 出力: Access is denied...."));
        QCOMPARE(f.text(2, LogRowModel::TitleRole), QStringLiteral("<b>バックアップ</b>"));
        QCOMPARE(f.text(2, LogRowModel::TimeRole), QStringLiteral("03-07 09:05:00"));
        // The two leading spaces are trimmed before the cut, so the preview is 50 of the 120
        // letters, and the second line does not show.
        QCOMPARE(f.text(2, LogRowModel::SubtitleRole),
                 QStringLiteral("終了コード: 0 | 出力: ") + QString(50, QLatin1Char('y')) + QStringLiteral("..."));
        QCOMPARE(f.view->rows().index(0).data(LogRowModel::StatusRole).toInt(), int(ExecutionStatus::timeout));

        // The timeout's red error mark, painted: the icon's centre column holds the red.
        f.view->list()->scrollToTop();
        // The row must be in view before this, since its rectangle is given in viewport
        // coordinates and the grab covers just that rectangle.
        const QRect row = f.view->list()->visualRect(f.view->rows().index(0));
        const QImage image = f.view->list()->viewport()->grab(row).toImage();
        bool red = false;
        for (int x = 16; x < 40 && !red; ++x) {
            for (int y = 0; y < row.height() && !red; ++y) {
                const QColor c = image.pixelColor(x, y);
                // The limits are wide, so the check does not hang on one exact shade or on the
                // softened edges of the icon. One pixel that passes ends both loops.
                red = c.red() > 200 && c.green() < 140 && c.blue() < 140;
            }
        }
        QVERIFY(red);

        // A task renamed in its file renames its rows (a task that once succeeded cannot be
        // edited in the program).
        f.scheduler.saveTasks({taskOf(QStringLiteral("a"), QStringLiteral("夜間バックアップ"))});
        // The new name is written to storage without the state knowing, so the rows change only
        // through this reload. No log is saved again: the title comes from the task, not from the
        // log.
        waitForTask(f.state.tasks.reloadTasks());
        QCOMPARE(f.text(2, LogRowModel::TitleRole), QStringLiteral("夜間バックアップ"));
        QCOMPARE(f.view->taskFilterBox()->itemText(1), QStringLiteral("夜間バックアップ"));
    }

    // A task that runs has a row from its start (its log is written only when it ends) under
    // every status and "実行中", never under another status or another task's filter; its end
    // takes the row away and brings its log.
    void runningTasksShowWhileTheyRun()
    {
        // Only b has a stored log, so any row of a must come from its run.
        PageFixture f({taskOf(QStringLiteral("a"), QStringLiteral("バックアップ")),
                       taskOf(QStringLiteral("b"), QStringLiteral("レポート"))},
                      {logOf(QStringLiteral("b-ok"), QStringLiteral("b"), ExecutionStatus::success, on(1))});
        // The task gets its waiting command only now, because the stop file's path is known once
        // the fixture exists.
        Task slow = taskOf(QStringLiteral("a"), QStringLiteral("バックアップ"), waitsFor(f.stopFile));
        waitForTask(f.state.tasks.updateTask(slow));
        // This wait covers the start of the run, not its end; the command goes on until the stop
        // file appears.
        waitForTask(f.state.tasks.runTaskNow(QStringLiteral("a")));
        QCOMPARE(f.shownRows(), ids("run:a b-ok"));
        QCOMPARE(f.text(0, LogRowModel::SubtitleRole), QStringLiteral("コマンド実行中: ") + waitsFor(f.stopFile));
        QCOMPARE(f.text(0, LogRowModel::TitleRole), QStringLiteral("バックアップ"));
        QCOMPARE(f.text(0, LogRowModel::TimeRole), QStringLiteral("03-09 10:00:00"));
        QVERIFY(f.view->rows().index(0).data(LogRowModel::RunningTaskRole).toBool());

        f.chooseStatus(QStringLiteral("実行中"));
        QCOMPARE(f.shownRows(), ids("run:a"));
        // The status still fits but the task does not: both filters apply to a running task's row.
        f.chooseTask(QStringLiteral("レポート"));
        QCOMPARE(f.shownRows(), QStringList());
        QVERIFY(f.view->showsEmptyText());
        f.chooseTask(QStringLiteral("バックアップ"));
        QCOMPARE(f.shownRows(), ids("run:a"));
        f.chooseStatus(QStringLiteral("失敗"));
        QCOMPARE(f.shownRows(), QStringList());
        // The filters are undone before the run ends, so the list below holds the new log next to
        // b-ok.
        f.chooseStatus(QStringLiteral("すべてのステータス"));
        f.chooseTask(QStringLiteral("すべてのタスク"));

        f.endRuns();
        QTRY_VERIFY(!f.state.tasks.isTaskRunning(QStringLiteral("a")));
        // The list had two rows during the run as well, so the count alone proves little; the next
        // line checks that the run's own row is gone.
        QTRY_COMPARE(f.shownRows().size(), 2);
        QVERIFY(!f.shownRows().contains(QStringLiteral("run:a")));
        QCOMPARE(f.view->rows().logAt(0)->taskId(), QStringLiteral("a"));
        QCOMPARE(f.view->rows().logAt(0)->status(), ExecutionStatus::success);
    }

    // A task filter naming a task that is deleted falls back to every task.
    void aDeletedTasksFilterFallsBackToAllTasks()
    {
        // Starts with both filters set, to show that deleting the task resets only one of them.
        PageFixture f;
        f.chooseTask(QStringLiteral("レポート"));
        f.chooseStatus(QStringLiteral("成功"));
        QCOMPARE(f.shownRows(), ids("b-ok"));
        waitForTask(f.state.tasks.deleteTask(QStringLiteral("b")));
        QCOMPARE(f.view->taskFilterBox()->currentText(), QStringLiteral("すべてのタスク"));
        // No value means every task, so the filter itself is cleared and not just the text in the
        // box.
        QCOMPARE(f.view->rows().taskFilter(), std::nullopt);
        // The status filter stays; b's logs now read as a deleted task's.
        QCOMPARE(f.shownRows(), ids("b-ok a-ok"));
        // b-ok stays in storage after its task is gone, and its title changes to the placeholder.
        QCOMPARE(f.text(0, LogRowModel::TitleRole), QStringLiteral("削除されたタスク"));
        QCOMPARE(f.view->taskFilterBox()->count(), 2);

        // Another task's deletion leaves a chosen filter where it is, on its task.
        waitForTask(f.state.tasks.createTask(taskOf(QStringLiteral("c"), QStringLiteral("集計"))));
        // Removing an entry can shift the positions of those behind it, so the choice has to
        // follow the task's id, not its place in the box.
        f.chooseTask(QStringLiteral("集計"));
        waitForTask(f.state.tasks.deleteTask(QStringLiteral("a")));
        QCOMPARE(f.view->taskFilterBox()->currentText(), QStringLiteral("集計"));
        QCOMPARE(f.view->rows().taskFilter(), std::optional<QString>(QStringLiteral("c")));
    }

    // "クリア" asks first; the question says what goes, and the status filter never narrows it.
    void clearing_data()
    {
        // The last column holds the ids that must remain, both in storage and on the page.
        QTest::addColumn<QString>("task");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("left");
        const QString note =
            QStringLiteral("\nステータスの絞り込みにかかわらず、すべてのステータスのログが削除されます。");
        const QStringList every = ids("b-ok gone-fail a-run a-skip a-time a-fail b-fail a-ok");
        QTest::newRow("every log") << QStringLiteral("すべてのタスク") << true
                                   << QStringLiteral("すべての実行履歴ログを削除しますか？") + note << QStringList{};
        // All five logs of a go, the stored running one included. Those of b and of the deleted
        // task stay.
        QTest::newRow("one task's logs, every status")
            << QStringLiteral("バックアップ") << true
            << QStringLiteral("選択中のタスクの実行履歴ログのみを削除しますか？") + note
            << ids("b-ok gone-fail b-fail");
        QTest::newRow("cancelled") << QStringLiteral("バックアップ") << false
                                   << QStringLiteral("選択中のタスクの実行履歴ログのみを削除しますか？") + note
                                   << every;
    }

    // Sets both filters, answers the question by button, then checks storage first and the page
    // after it.
    void clearing()
    {
        QFETCH(QString, task);
        QFETCH(bool, confirm);
        QFETCH(QString, question);
        QFETCH(QStringList, left);
        PageFixture f;
        f.chooseTask(task);
        // Only the successful ones are shown; the clear takes every status all the same.
        f.chooseStatus(QStringLiteral("成功"));
        // The click returns while the question is still open, so the dialog can be looked up and
        // answered from here.
        QTest::mouseClick(f.view->clearButton(), Qt::LeftButton);
        ConfirmDialog* dialog = openWindowOf<ConfirmDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("ログのクリア確認"));
        QCOMPARE(dialog->textLabel()->text(), question);
        QCOMPARE(dialog->textLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("クリア"));
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("キャンセル"));
        QTest::mouseClick(confirm ? dialog->confirmButton() : dialog->cancelButton(), Qt::LeftButton);
        // Clearing goes on after the button is pressed. Reading storage before the count is back
        // at 0 could still find the old logs.
        QTRY_COMPARE(f.view->operationsInFlight(), 0);
        // Read from storage and not from the page, so a clear that only emptied the list would be
        // noticed.
        QStringList stored;
        for (const ExecutionLog& log : f.scheduler.storedLogs()) {
            stored.append(log.id());
        }
        QCOMPARE(stored, left);
        // Both filters are undone, otherwise the page would hide logs that are still there and the
        // comparison would fail.
        f.chooseStatus(QStringLiteral("すべてのステータス"));
        f.chooseTask(QStringLiteral("すべてのタスク"));
        QCOMPARE(f.shownRows(), left);
        QCOMPARE(f.view->showsEmptyText(), left.isEmpty());
    }

    // A new log while the user reads further down leaves the rows in view where they are; at the
    // top the new log shows up first.
    void aNewLogKeepsTheViewWhereItIs()
    {
        // The logs start one second apart, so log-299 is the newest and stands in row 0, while row
        // n shows log-(299 - n).
        QList<ExecutionLog> many;
        for (int i = 0; i < 300; ++i) {
            many.append(logOf(
                QStringLiteral("log-%1").arg(i), QStringLiteral("a"), ExecutionStatus::success, on(1).addSeconds(i)));
        }
        PageFixture f({taskOf(QStringLiteral("a"), QStringLiteral("バックアップ"), QStringLiteral("echo new"))}, many);
        LogRowList* list = f.view->list();
        // Forty whole rows and 17 pixels: the view starts in the middle of a row, so a view that
        // snaps to row edges is noticed too. The row probed is row 40, which is log-259.
        list->verticalScrollBar()->setValue(LogRowDelegate::kRowHeight * 40 + 17);
        // Looks the index up anew each time, because a row added above changes the row numbers. It
        // compares ids for the same reason.
        const auto topRowId = [&] {
            const QModelIndex top = list->indexAt(QPoint(10, 30));
            return f.view->rows().logAt(top.row())->id();
        };
        const QString before = topRowId();
        QCOMPARE(before, QStringLiteral("log-259"));
        // The pixel position is kept as well: the same log at a slightly different height would
        // still be a jump.
        const int offset = list->visualRect(list->indexAt(QPoint(10, 30))).top();

        // The run's row comes above the view and goes when the run ends; its log takes its place.
        waitForTask(f.state.tasks.runTaskNow(QStringLiteral("a")));
        QCOMPARE(f.view->rows().runningRowCount(), 1);
        // Lets layout and scrolling that were put off to the event loop happen before the position
        // is read.
        QCoreApplication::processEvents();
        QCOMPARE(topRowId(), before);
        QTRY_VERIFY(!f.state.tasks.isTaskRunning(QStringLiteral("a")));
        // 300 logs and the one the run left. The running row is not part of this count, as the
        // next line confirms.
        QTRY_COMPARE(f.view->rows().rowCount(), 301);
        QCOMPARE(f.view->rows().runningRowCount(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(topRowId(), before);
        QCOMPARE(list->visualRect(list->indexAt(QPoint(10, 30))).top(), offset);

        // At the top: the new log is the first row in view.
        list->verticalScrollBar()->setValue(0);
        // The scroll bar stands at 0 here, and now the opposite is wanted: the view stays at the
        // top and the older rows move down.
        waitForTask(f.state.tasks.runTaskNow(QStringLiteral("a")));
        QTRY_VERIFY(!f.state.tasks.isTaskRunning(QStringLiteral("a")));
        QTRY_COMPARE(f.view->rows().rowCount(), 302);
        QCoreApplication::processEvents();
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        QCOMPARE(list->indexAt(QPoint(10, 30)).row(), 0);
        // echo ends its output with a line feed, hence the trim. The text also proves that the top
        // row is the run's log and not one of the 300, whose output is "ok".
        QCOMPARE(f.view->rows().logAt(0)->stdoutText().trimmed(), QStringLiteral("new"));

        // Filtered, the same.
        f.chooseStatus(QStringLiteral("成功"));
        // All 300 logs and those of the runs are successful, so the filter hides none of them:
        // after this third run the count is 303.
        list->verticalScrollBar()->setValue(LogRowDelegate::kRowHeight * 10);
        const QString filteredTop = topRowId();
        waitForTask(f.state.tasks.runTaskNow(QStringLiteral("a")));
        QTRY_VERIFY(!f.state.tasks.isTaskRunning(QStringLiteral("a")));
        QTRY_COMPARE(f.view->rows().rowCount(), 303);
        QCoreApplication::processEvents();
        QCOMPARE(topRowId(), filteredTop);
    }

    // A click on a row opens the detail dialog on that log; a deleted task's row opens it for the
    // placeholder task, with every log of that task id.
    void aRowOpensTheDetailDialog_data()
    {
        // The count is the dialog's whole history for the task id: five sample logs belong to a,
        // one to the deleted task.
        QTest::addColumn<QString>("logId");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("count");
        QTest::newRow("a task's log") << QStringLiteral("a-fail") << QStringLiteral("バックアップ の実行履歴ログ") << 5;
        QTest::newRow("a deleted task's log")
            << QStringLiteral("gone-fail") << QStringLiteral("削除されたタスク の実行履歴ログ") << 1;
    }

    // Opens the dialog twice, by mouse and by keyboard, and checks both times that it starts on
    // the chosen log and not simply on the newest.
    void aRowOpensTheDetailDialog()
    {
        QFETCH(QString, logId);
        QFETCH(QString, title);
        QFETCH(int, count);
        PageFixture f;
        // indexOf gives -1 for an id that is not shown, which the next line catches before the row
        // is used.
        const int row = static_cast<int>(f.shownRows().indexOf(logId));
        QVERIFY(row >= 0);
        LogRowList* list = f.view->list();
        list->scrollTo(f.view->rows().index(row));
        // The rectangle is in the viewport's coordinates, so the click goes to the viewport and
        // not to the list. It is asked for after scrolling, which moves it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(f.view->rows().index(row)).center());
        LogDetailDialog* dialog = openWindowOf<LogDetailDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), title);
        QCOMPARE(dialog->history().size(), count);
        QCOMPARE(dialog->history()[dialog->selectedRow()].id(), logId);
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Waits until the first dialog is hidden; otherwise the search below could return it
        // instead of the new one.
        QTRY_VERIFY(!anyVisible("LogDetailDialog"));

        // Enter on the focused row does the same.
        list->setFocus();
        // Return acts on the current row, so the list needs the focus and this row has to be made
        // current first.
        list->setCurrentIndex(f.view->rows().index(row));
        QTest::keyClick(list, Qt::Key_Return);
        dialog = openWindowOf<LogDetailDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->history()[dialog->selectedRow()].id(), logId);
        dialog->reject();
        QTRY_COMPARE(f.view->operationsInFlight(), 0);
    }

    // Audited twice, since the page shows different widgets with rows and without. Comparing with
    // an empty list makes a failure print what was found.
    void everyControlIsNamed()
    {
        PageFixture f;
        QCOMPARE(accessibilityProblems(f.view), QStringList());
        f.chooseTask(QStringLiteral("レポート"));
        f.chooseStatus(QStringLiteral("実行中"));
        QVERIFY(f.view->showsEmptyText());
        QCOMPARE(accessibilityProblems(f.view), QStringList());
    }

    // The window as the program builds it: the log page is the second page, and a task card's
    // last-result link opens the detail dialog on the task's newest log. Grabs of the log page in
    // both themes at both sizes: every status, filtered, empty.
    void inTheWindow()
    {
        // The pages are built by MyApp here, so this test makes its own state instead of using
        // PageFixture.
        SchedulerFixture scheduler;
        AppStateFixture state(scheduler);
        QList<Task> tasks{taskOf(QStringLiteral("a"), QStringLiteral("夜間バックアップ (ドキュメントとデスクトップ)")),
                          taskOf(QStringLiteral("b"), QStringLiteral("週次レポート送信"))};
        // The path comes before the task, because the slow task's command contains it.
        const QString stopFile = scheduler.dir.filePath(QStringLiteral("stop"));
        tasks.append(taskOf(QStringLiteral("slow"), QStringLiteral("ビルドとテスト"), waitsFor(stopFile)));
        scheduler.saveTasks(tasks);
        QList<ExecutionLog> logs = sampleLogs();
        // The newest log of b, a day after b-ok, and long enough for its preview to be cut in the
        // pictures.
        logs.append(logOf(QStringLiteral("long"),
                          QStringLiteral("b"),
                          ExecutionStatus::success,
                          on(9, 7, 30),
                          QStringLiteral("レポートを送信しました: ") + QString(200, QChar(0x3042))));
        for (const ExecutionLog& log : logs) {
            waitForTask(scheduler.storage.saveLog(log));
        }
        state.load();
        AppUpdateService::Options options = AppUpdateService::optionsFromEnvironment();
        // The update service gets a local address and a folder inside the test's own, so the test
        // needs no outside server.
        options.baseUrl = QStringLiteral("http://127.0.0.1:9");
        options.temporaryDir = scheduler.dir.filePath(QStringLiteral("tmp"));
        AppUpdateService updateService(options);
        AppUpdateProvider updates(updateService);
        auto* window = new MainWindow;
        WindowManager::instance().prepare(window, WindowManager::Options{});
        MyApp app(scheduler.storage, state.state(), updates);
        // The pages are mounted before the window is shown, so the window first appears with its
        // content.
        app.mount(*window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // The task card's link.
        auto* tasksPage = qobject_cast<TaskListView*>(app.mainLayout()->page(0));
        // The cast gives null if the first page is another one, so a changed page order fails here
        // and not at a later call.
        QVERIFY(tasksPage);
        // The card of b has to be among those shown before it can be looked up and scrolled to.
        tasksPage->statusControl()->setValue(QStringLiteral("all"));
        TaskCardList* cards = tasksPage->list();
        const QModelIndex card = cards->indexOfTask(QStringLiteral("b"));
        cards->scrollTo(card);
        // The link is part of a card and has no widget to click, so its place is worked out from
        // the card's rectangle and data. This comes after scrolling, which changes the rectangle.
        const TaskCardGeometry g = TaskCardGeometry::compute(cards->visualRect(card), TaskCardData::from(card));
        QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, g.rectOf(CardPart::lastResult).center().toPoint());
        LogDetailDialog* dialog = openWindowOf<LogDetailDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->task().id(), QStringLiteral("b"));
        // b has three logs here, and the link must open on the newest of them.
        QCOMPARE(dialog->history()[dialog->selectedRow()].id(), QStringLiteral("long"));
        dialog->reject();
        QTRY_VERIFY(!anyVisible("LogDetailDialog"));

        app.mainLayout()->setSelectedIndex(1);
        auto* view = qobject_cast<LogView*>(app.mainLayout()->currentPage());
        QVERIFY(view);
        waitForTask(state.tasks.runTaskNow(QStringLiteral("slow")));
        // Eight sample logs, the long one and the row of the running task.
        QCOMPARE(view->rows().rowCount(), 10);

        // Four pictures for each scene, two themes at two sizes. A failed check inside returns
        // only from this lambda, but the test is still marked as failed.
        const auto grabAll = [&](const QString& scene) {
            for (const bool dark : {true, false}) {
                AppTheme::instance().apply(*qApp, dark);
                for (const QSize size : {QSize(1150, 768), QSize(1100, 600)}) {
                    window->resize(size);
                    // Gives the resize and the theme change time to be laid out and painted before
                    // the grab.
                    QTest::qWait(50);
                    const QImage image = window->grab().toImage();
                    // The image is measured in device pixels and the window in logical ones, so
                    // this holds only at a scale of 1.
                    QCOMPARE(image.size(), size);
                    // The first picture of the filtered scene, for example, is
                    // log_view_filtered_dark_1150x768.png.
                    const QString file = QStringLiteral("log_view_%1_%2_%3x%4.png")
                                             .arg(scene, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                             .arg(size.width())
                                             .arg(size.height());
                    QVERIFY(image.save(QDir(outputFolder()).filePath(file)));
                }
            }
        };
        grabAll(QStringLiteral("every_status"));
        // Filters are set on the page itself here, by task id and status key, without going
        // through the drop-downs. Only a-fail matches both.
        view->setTaskFilter(QStringLiteral("a"));
        view->setStatusFilter(QStringLiteral("failed"));
        QCOMPARE(view->rows().rowCount(), 1);
        grabAll(QStringLiteral("filtered"));
        view->setTaskFilter(std::nullopt);
        view->setStatusFilter(QStringLiteral("all"));
        // Creating the file ends the slow task's command. The temporary QFile closes again at
        // once, but the file stays.
        QFile(stopFile).open(QIODevice::WriteOnly);
        // The clear has to wait for the run to end, or the log written at its end could arrive
        // afterwards and the empty scene would have a row.
        QTRY_VERIFY(!scheduler.scheduler.hasRunningTasks());
        waitForTask(state.logs.clearLogs());
        QVERIFY(view->showsEmptyText());
        grabAll(QStringLiteral("empty"));
        // The window was made with new, so it is deleted here, while the state and services its
        // pages use still exist.
        delete window;
        // Back to the dark theme that initTestCase set, because grabAll ends with the light one.
        AppTheme::instance().apply(*qApp, true);
    }
};

// Widgets need a full QApplication, which this macro creates before it runs the slots.
QTEST_MAIN(TestLogView)
#include "test_log_view.moc"
