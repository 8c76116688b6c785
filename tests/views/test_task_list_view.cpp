// The task page as a user meets it, over the real application state on a temporary data
// directory: which empty state shows when, what a card shows and does on a click, a key or an
// assistive technology's action (switch, run now, delete with its confirmation), what the message
// bar says when something fails or a run ends, when the running bars animate, and PNGs of the
// window in both themes at both sizes for a person to look at.

#include "data/preset_recipes.h"
#include "providers/app_update_provider.h"
#include "providers/task_filter_model.h"
#include "providers/task_list_model.h"
#include "services/update/app_update_service.h"
#include "shell/main_window.h"
#include "shell/window_manager.h"
#include "views/components/clock.h"
#include "views/components/confirm_dialog.h"
#include "views/components/message_bar.h"
#include "views/components/page_host.h"
#include "views/main_layout.h"
#include "views/my_app.h"
#include "views/recipes/recipe_card.h"
#include "views/recipes/recipe_list_screen.h"
#include "views/tasks/recipe_offer.h"
#include "views/tasks/task_card_delegate.h"
#include "views/tasks/task_card_list.h"
#include "views/tasks/task_card_style.h"
#include "views/tasks/task_list_accessible.h"
#include "views/tasks/task_list_view.h"
#include "views/theme/app_theme.h"
#include "views/view_context.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <memory>

#include "support/accessibility_audit.h"
#include "support/app_state_fixture.h"
#include "support/isolated_environment.h"
#include "support/wait_for_task.h"

namespace {

// Every date the fixtures use lies in 2025 and is in local time, so the sort order and the texts
// made from it don't depend on the day the tests run. Without an hour it is 09:00.
DateTime on(int month, int day, int hour = 9)
{
    return DateTime::fromLocal(2025, month, day, hour, 0);
}

// Builds on the fixture's default fields and overrides them step by step. `more` runs last, so it
// wins over whatever was set before it, for example `enabled = false` for a switched-off task. A
// one-shot task gets no run time here; a caller that wants one sets `runAt` in `more`.
Task taskOf(const QString& id,
            const QString& name,
            const QString& command,
            ScheduleType type,
            DateTime created,
            std::function<void(Task::Fields&)> more = {})
{
    auto fields = SchedulerFixture::taskFields(id, command);
    fields.name = name;
    fields.scheduleType = type;
    if (type == ScheduleType::cron) {
        // Daily at 09:00. cardsShowTheirTasks works out the expected next run from this hour, so
        // the two must change together.
        fields.cronExpression = QStringLiteral("0 9 * * *");
    }
    fields.createdAt = created;
    fields.updatedAt = created;
    if (more) {
        more(fields);
    }
    return Task(fields);
}

// The log's id is made from the task's id, so one task can have one such log; a second would carry
// the same id. Any status but success gets exit code 1, a timeout too, and each run lasts three
// seconds.
ExecutionLog logOf(const QString& taskId, ExecutionStatus status, DateTime started)
{
    ExecutionLog::Fields fields;
    fields.id = taskId + QStringLiteral("-log");
    fields.taskId = taskId;
    fields.startedAt = started;
    fields.finishedAt = started.addSeconds(3);
    fields.exitCode = status == ExecutionStatus::success ? 0 : 1;
    fields.status = status;
    return ExecutionLog(fields);
}

// A command that runs until the file exists.
QString waitsFor(const QString& file)
{
    // The quotes keep a path with spaces one word for the shell. The loop looks every 50 ms, so a
    // run ends shortly after the file appears, and a test decides when that is.
    return QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done").arg(file);
}

// Tasks in every state a card shows, newest first by sort time; "running" is started by the page
// fixture with `startRunning`.
QList<Task> everyState(const QString& stopFile)
{
    // The order written here is not the order shown: the dates decide that. The ids are what the
    // tests look cards up by, and the markup in the last task's name and command is there to be
    // shown as typed.
    return {
        taskOf(QStringLiteral("backup"),
               QStringLiteral("夜間バックアップ (ドキュメントとデスクトップ)"),
               QStringLiteral("robocopy \"C:\\Users\\me\\Documents\" \"D:\\Backup\\Documents\" /MIR /R:2 /W:5 "
                              "/LOG+:\"D:\\Backup\\robocopy.log\" && robocopy \"C:\\Users\\me\\Desktop\" "
                              "\"D:\\Backup\\Desktop\" /MIR /R:2 /W:5"),
               ScheduleType::cron,
               on(1, 2),
               [](Task::Fields& f) {
                   f.tags = {QStringLiteral("backup"), QStringLiteral("nightly"), QStringLiteral("重要")};
                   f.notifyMethod = NotifyMethod::bothDiscord;
               }),
        taskOf(QStringLiteral("cleanup"),
               QStringLiteral("一時ファイルの削除"),
               QStringLiteral("del /q /s %TEMP%\\*"),
               ScheduleType::cron,
               on(1, 3),
               [](Task::Fields& f) {
                   f.tags = {QStringLiteral("cleanup")};
                   f.notifyMethod = NotifyMethod::slack;
               }),
        taskOf(QStringLiteral("report"),
               QStringLiteral("週次レポート送信"),
               QStringLiteral("python send_report.py --week"),
               ScheduleType::once,
               on(1, 4),
               [](Task::Fields& f) {
                   // The same moment as the start of this task's timeout log in everyStateLogs, so
                   // the task and its log tell one story.
                   f.runAt = on(2, 1, 8);
                   f.notifyMethod = NotifyMethod::system;
               }),
        taskOf(QStringLiteral("running"),
               QStringLiteral("ビルドとテスト"),
               waitsFor(stopFile),
               ScheduleType::cron,
               on(5, 1),
               [](Task::Fields& f) { f.tags = {QStringLiteral("dev")}; }),
        taskOf(QStringLiteral("fresh"),
               QStringLiteral("まだ実行していないタスク"),
               QStringLiteral("echo hello"),
               ScheduleType::once,
               on(1, 1),
               [](Task::Fields& f) { f.runAt = on(4, 20, 7); }),
        taskOf(QStringLiteral("off"),
               QStringLiteral("無効にしたタスク"),
               QStringLiteral("shutdown /s /t 0"),
               ScheduleType::cron,
               on(1, 5),
               [](Task::Fields& f) {
                   // Switched off, so its card must show no next run although it has a cron
                   // expression. Five tags, one of them long, make this the fullest tag row of the
                   // set.
                   f.enabled = false;
                   f.tags = {QStringLiteral("power"),
                             QStringLiteral("a-very-long-tag-name-for-testing"),
                             QStringLiteral("third"),
                             QStringLiteral("fourth"),
                             QStringLiteral("fifth")};
               }),
        taskOf(QStringLiteral("unset"),
               QStringLiteral("<img src=x> 手で編集したタスク"),
               QStringLiteral("echo \"<b>not bold</b>\""),
               ScheduleType::once,
               on(1, 6)),
    };
}

// Three tasks have a log, each with a different status. "running", "fresh", "off" and "unset" have
// none and so stand for tasks that never ran.
QList<ExecutionLog> everyStateLogs()
{
    // Oldest first: each saved log goes in front.
    return {logOf(QStringLiteral("report"), ExecutionStatus::timeout, on(2, 1, 8)),
            logOf(QStringLiteral("cleanup"), ExecutionStatus::failed, on(3, 2)),
            logOf(QStringLiteral("backup"), ExecutionStatus::success, on(3, 3))};
}

// Texts of the labels the message bar shows.
QStringList messagesShown(const QWidget* bar)
{
    QStringList texts;
    // A hidden bar gives an empty list, so a caller can read `isEmpty()` as "nothing is announced"
    // even if labels inside still hold an old text.
    if (!bar->isVisible()) {
        return texts;
    }
    for (const QLabel* label : bar->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) {
            texts.append(label->text());
        }
    }
    return texts;
}

// A dialog is a window of its own and is looked for among the top-level widgets, not below the
// page. Hidden ones are passed over, since a closed dialog may live on until it is deleted. Null
// means none is open, which the tests wait for as well.
QDialog* openDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Matches the whole text and takes the first visible button. The result is null when there is
// none, so check it before clicking.
QPushButton* buttonLabelled(QWidget* root, const QString& text)
{
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisible()) {
            return button;
        }
    }
    return nullptr;
}

// The folder comes from the environment variable, or else is the system's temporary directory, and
// is created if needed. The pictures stay there after the run; they are not in the fixture's own
// directory.
QString outputFolder()
{
    const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

// The task page alone over the state, as the base of a page host with a message bar.
struct PageFixture
{
    // The order matters: tasks and logs are written before `load()`, so the state starts with
    // them, and the host and the bar exist before the view, which is given both. A test whose
    // command needs `stopFile` has to start with an empty fixture and add its task afterwards.
    explicit PageFixture(const QList<Task>& tasks = {}, const QList<ExecutionLog>& logs = {})
        : state(scheduler)
        , stopFile(scheduler.dir.filePath(QStringLiteral("stop")))
    {
        if (!tasks.isEmpty()) {
            scheduler.saveTasks(tasks);
        }
        // Each save is waited for before the next one starts, which keeps the logs in the order
        // given.
        for (const ExecutionLog& log : logs) {
            waitForTask(scheduler.storage.saveLog(log));
        }
        state.load();
        host = new PageHost;
        bar = new MessageBar(host);
        view = new TaskListView(ViewContext{state.state(), *host, *bar, clock});
        host->setBase(view);
        // A fixed size makes the card positions and the number of cards in sight the same on each
        // run.
        host->resize(970, 728);
        host->show();
        // Clicks and paint checks need a window on screen. QVERIFY would merely return from the
        // constructor and let the test go on with half a fixture, so a failure here ends the
        // program.
        if (!QTest::qWaitForWindowExposed(host)) {
            qFatal("the page did not show");
        }
    }

    // Takes things down in the order they depend on each other: commands end, open questions are
    // dismissed, the page's operations run out, and then the widgets go. The state and the
    // scheduler are members and are destroyed after this body, so they outlive the page that uses
    // them.
    ~PageFixture()
    {
        endRuns();
        // An operation that waits for an answer would never finish by itself, so each open dialog
        // is rejected before the wait below.
        while (QDialog* dialog = openDialog()) {
            dialog->reject();
        }
        if (!QTest::qWaitFor([this] { return view->operationsInFlight() == 0; }, 30000)) {
            qFatal("the page's operations did not end");
        }
        delete host;
    }

    // Creating the file ends each command made by waitsFor on this path. A second call finds the
    // file and does nothing, so a test may call this and the destructor may call it again. A
    // waiting command started afterwards ends at once.
    void endRuns()
    {
        QFile file(stopFile);
        if (!file.exists()) {
            (void)file.open(QIODevice::WriteOnly);
        }
    }

    TaskCardList* list() const { return view->list(); }
    // The index is invalid when the task is not listed, be it deleted or filtered out. A task's
    // row can change as the list does, so the tests look it up again instead of keeping a row
    // number.
    QModelIndex indexOf(const QString& taskId) const { return list()->indexOfTask(taskId); }

    // The centre of a part of a task's card, in the list's viewport.
    QPoint pointOf(const QString& taskId, CardPart part) const
    {
        // Scrolling comes first because `visualRect` is relative to the viewport: a rectangle
        // taken before it would point at where the card used to be. A part the card doesn't show
        // has a null rectangle, whose centre is the viewport's corner, so ask for parts the card
        // has.
        const QModelIndex index = indexOf(taskId);
        list()->scrollTo(index);
        const TaskCardGeometry g = TaskCardGeometry::compute(list()->visualRect(index), TaskCardData::from(index));
        return g.rectOf(part).center().toPoint();
    }

    // Sends a real mouse click through the viewport. What it sets off is carried out later, so the
    // tests wait with QTRY_ for the effect.
    void click(const QString& taskId, CardPart part) const
    {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, pointOf(taskId, part));
    }

    // Takes the status filter off, so that a task keeps its card whatever its runs do to its
    // status.
    void showAll() const { view->statusControl()->setValue(QStringLiteral("all")); }

    // Members are built in this order and destroyed in reverse: `state` is constructed from
    // `scheduler`, and `stopFile` is a path in its directory. Moving `scheduler` down would hand
    // the others an object that doesn't exist yet.
    SchedulerFixture scheduler;
    AppStateFixture state;
    QString stopFile;
    // The time is read once and then stands still, so the page and a test that works out an
    // expected text use the same "now", even if the test runs across 09:00 or midnight.
    FixedClock clock{QDateTime::currentDateTime()};
    PageHost* host = nullptr;
    MessageBar* bar = nullptr;
    TaskListView* view = nullptr;
};

} // namespace

// Qt Test calls each private slot as a test and feeds it the rows of the slot with the same name
// and `_data`. A test that needs a page builds its own fixture, so no tasks carry over. The theme
// is shared by the whole application; a test that changes it puts the dark one back at its end.
class TestTaskListView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to come before anything that reads settings or directories, so that the tests run in
        // their own environment. Qt Test calls this slot once, before the first test.
        useIsolatedTestEnvironment();
        AppTheme::instance().apply(*qApp, true);
    }

    void emptyStates_data()
    {
        // "tasks" is a key that emptyStates turns into real tasks and logs. "text" is compared in
        // the rows that expect the empty text; the others leave it empty.
        QTest::addColumn<QString>("tasks");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("search");
        QTest::addColumn<TaskListView::Shown>("shown");
        QTest::addColumn<QString>("text");
        using S = TaskListView::Shown;
        const QString noMatch = QStringLiteral("該当するタスクが見つかりません。");
        const QString none = QStringLiteral("タスクが登録されていません。");
        QTest::newRow("no tasks") << "none"
                                  << "unexecuted" << QString() << S::recipeOffer << QString();
        QTest::newRow("no tasks, whatever the filter and search")
            << "none"
            << "completed" << QStringLiteral("abc") << S::recipeOffer << QString();
        // The same tasks and filter as in the next row, which differs by the typed search alone: a
        // search turns the recipe offer into the text that nothing matches.
        QTest::newRow("every task ran and none runs again") << "ran"
                                                            << "unexecuted" << QString() << S::recipeOffer << QString();
        QTest::newRow("... but a search is typed") << "ran"
                                                   << "unexecuted" << QStringLiteral("x") << S::emptyText << noMatch;
        // With tasks present and no search, the text says that none are registered under this
        // filter. A typed search that finds nothing gets the other text.
        QTest::newRow("tasks, none completed") << "fresh"
                                               << "completed" << QString() << S::emptyText << none;
        QTest::newRow("tasks, none running") << "fresh"
                                             << "running" << QString() << S::emptyText << none;
        QTest::newRow("a search without a match") << "fresh"
                                                  << "all" << QStringLiteral("zzz") << S::emptyText << noMatch;
        QTest::newRow("tasks to list") << "fresh"
                                       << "unexecuted" << QString() << S::list << QString();
    }

    void emptyStates()
    {
        QFETCH(QString, tasks);
        QFETCH(QString, status);
        QFETCH(QString, search);
        QFETCH(TaskListView::Shown, shown);
        QFETCH(QString, text);
        QList<Task> list;
        QList<ExecutionLog> logs;
        // A one-shot task and a switched-off cron task, each with a log: both have run and neither
        // has a run ahead. The cron task has to be off, because an enabled one would run again.
        if (tasks == u"ran") {
            list = {taskOf(QStringLiteral("once"),
                           QStringLiteral("once"),
                           QStringLiteral("true"),
                           ScheduleType::once,
                           on(1, 1)),
                    taskOf(QStringLiteral("off"),
                           QStringLiteral("off"),
                           QStringLiteral("true"),
                           ScheduleType::cron,
                           on(1, 1),
                           [](Task::Fields& f) { f.enabled = false; })};
            logs = {logOf(QStringLiteral("once"), ExecutionStatus::success, on(2, 1)),
                    logOf(QStringLiteral("off"), ExecutionStatus::failed, on(2, 2))};
        } else if (tasks == u"fresh") {
            // No logs here, so both tasks count as not yet run and are listed under "unexecuted".
            list = {LoadedAppState::cronTask(QStringLiteral("a")), LoadedAppState::cronTask(QStringLiteral("b"))};
        }
        PageFixture f(list, logs);
        // Filter and search are set on a page that is already showing, and the result is compared
        // without waiting, so the page must have changed over by the time these calls return.
        f.view->statusControl()->setValue(status);
        f.view->searchField()->setText(search);
        QCOMPARE(f.view->shown(), shown);
        if (shown == TaskListView::Shown::emptyText) {
            QCOMPARE(f.view->emptyText()->text(), text);
            QVERIFY(f.view->emptyText()->isVisible());
        }
        if (shown == TaskListView::Shown::recipeOffer) {
            QVERIFY(f.view->recipeOffer()->isVisible());
            QCOMPARE(f.view->recipeOffer()->cards().size(), 3);
            // Each offered recipe can become a task at once.
            QVERIFY(buttonLabelled(f.view, QStringLiteral("このレシピを使う")));
        }
    }

    // The offer's way to the whole recipe list pushes the recipe screen over the window; leaving
    // it shows the task list again.
    void allRecipesOpenOverTheWindow()
    {
        PageFixture f;
        QCOMPARE(f.view->shown(), TaskListView::Shown::recipeOffer);
        QTest::mouseClick(f.view->recipeOffer()->allRecipesButton(), Qt::LeftButton);
        // The depth counts the pages above the base: 0 is the task page alone, 1 is the recipe
        // screen over it.
        QTRY_COMPARE(f.host->depth(), 1);
        auto* screen = f.host->findChild<RecipeListScreen*>();
        QVERIFY(screen);
        QTRY_VERIFY(screen->isVisible());
        // Every recipe of the platform the program runs on, in the catalogue's order.
        QStringList shown;
        for (const RecipeCard* card : screen->cards())
            shown.append(card->recipe().title());
        // The expected titles come from the catalogue itself, so a new recipe doesn't break this
        // test. Comparing the lists checks number and order as well as content.
        QStringList catalogue;
        for (const TaskRecipe& recipe : presetRecipes(kHostOsFamily))
            catalogue.append(recipe.title());
        QCOMPARE(shown, catalogue);
        // The offer draws from it too.
        QCOMPARE(f.view->recipeOffer()->cards().size(), 3);
        for (QWidget* offered : f.view->recipeOffer()->cards()) {
            const auto* card = qobject_cast<RecipeCard*>(offered);
            QVERIFY(card);
            QVERIFY(presetRecipes(kHostOsFamily).contains(card->recipe()));
        }
        // The task page is hidden, not merely covered, while the recipe screen is on top. Its
        // being visible again after Escape is what the last check is about.
        QVERIFY(!f.view->isVisible());
        QTest::keyClick(screen, Qt::Key_Escape);
        QTRY_COMPARE(f.host->depth(), 0);
        QVERIFY(f.view->isVisible());
    }

    void cardsShowTheirTasks()
    {
        // No task is started in this test, so the stop file needs no name. The filter is then
        // taken off because the cards looked at include tasks that have run.
        PageFixture f(everyState(QString()), everyStateLogs());
        f.showAll();
        QCOMPARE(f.view->shown(), TaskListView::Shown::list);
        const QModelIndex unset = f.indexOf(QStringLiteral("unset"));
        QCOMPARE(unset.data(TaskListModel::ScheduleTextRole).toString(), QStringLiteral("一度だけ: 未設定"));
        // Only the buttons whose screens exist: run, copy, edit and delete (the history dialog
        // comes later).
        const TaskCardData data = TaskCardData::from(unset);
        // The geometry is worked out from the row and the card's data by the same function that
        // `pointOf` uses, so what is checked here is also where the other tests click.
        const TaskCardGeometry g = TaskCardGeometry::compute(f.list()->visualRect(unset), data);
        QCOMPARE(g.buttons.size(), 4);
        QCOMPARE(g.buttons[0].first, CardPart::run);
        QCOMPARE(g.buttons[1].first, CardPart::copy);
        QCOMPARE(g.buttons[2].first, CardPart::edit);
        QCOMPARE(g.buttons[3].first, CardPart::remove);
        QVERIFY(f.view->newTaskButton()->isVisible());

        // An enabled cron task says when it runs next, after its last result and before its
        // tags; a switched-off one and a one-shot task do not.
        const TaskCardData backupData = TaskCardData::from(f.indexOf(QStringLiteral("backup")));
        const QDateTime now = f.clock.now();
        // The comparison is strict: at 08:59 the next run is today, at 09:00 sharp it is tomorrow.
        // With the clock at 10:00 on 3 May the expected text is "次回: 05/04 09:00".
        const QDate nextDay = now.time() < QTime(9, 0) ? now.date() : now.date().addDays(1);
        QCOMPARE(backupData.nextRun, nextDay.toString(QStringLiteral("次回: MM/dd 09:00")));
        QCOMPARE(TaskCardData::from(f.indexOf(QStringLiteral("off"))).nextRun, QString());
        QCOMPARE(TaskCardData::from(f.indexOf(QStringLiteral("report"))).nextRun, QString());
        const TaskCardGeometry backupGeometry =
            TaskCardGeometry::compute(f.list()->visualRect(f.indexOf(QStringLiteral("backup"))), backupData);
        QVERIFY(backupGeometry.nextRun.width() > 0);
        // Checks the order from left to right without fixed positions: last result, next run,
        // tags, with no overlap between them.
        QVERIFY(backupGeometry.nextRun.left() > backupGeometry.lastResult.right());
        QVERIFY(backupGeometry.tags.left() > backupGeometry.nextRun.right());

        // User text is plain text everywhere it leaves the painter.
        TaskCardData longCommand = data;
        // Markup at the start shows whether the tip escapes it, and the long unbroken tail makes a
        // command with much more text than a usual one. `data` is copied first, so the card's own
        // data stays as it was.
        longCommand.command = QStringLiteral("echo <img src=x> ") + QString(300, QLatin1Char('x'));
        const QString tip = TaskCardDelegate::toolTip(
            CardPart::command, longCommand, TaskCardGeometry::compute(QRect(0, 0, 800, 170), longCommand));
        QVERIFY2(tip.contains(QStringLiteral("&lt;img src=x&gt;")), qPrintable(tip));
        QVERIFY(!tip.contains(QStringLiteral("<img")));

        // A painted card: the success card's border is the green at 40 %.
        f.list()->scrollToTop();
        const QModelIndex backup = f.indexOf(QStringLiteral("backup"));
        // The grab covers this row alone, so in the picture the row starts at (0, 0). That is why
        // the card's rectangle is worked out below from a row moved to the origin and not from
        // `row` itself.
        const QRect row = f.list()->visualRect(backup);
        const QImage image = f.list()->viewport()->grab(row).toImage();
        const QRectF card = TaskCardGeometry::cardRect(QRect(QPoint(0, 0), row.size()));
        // The middle of the top edge, well away from the corners. The point is used directly as a
        // pixel of the picture, which holds at a device pixel ratio of 1.
        const QColor border = image.pixelColor(QPoint(qRound(card.center().x()), qRound(card.top())));
        // The green channel alone is compared. Its 0xE7 is 231, and 40 % of that is 92.4; over a
        // surface with a green of 30, which adds 18, the border should be near 110.4, and values
        // from 99 to 122 pass.
        const QColor expected = QColor(0x6E, 0xE7, 0xB7);
        const QColor surface = AppTheme::instance().colors().surfaceContainer;
        // Over the card's own colour: 40 % green, 60 % surface, give or take rounding.
        QVERIFY2(qAbs(border.green() - (expected.green() * 0.4 + surface.green() * 0.6)) < 12,
                 qPrintable(border.name()));
    }

    // The last result in words and colour: a run that was due and did not happen (a skipped log)
    // is no failure and is not painted red.
    void lastResultLabels_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        // An empty status stands for a task without a log.
        QTest::newRow("none") << QString() << QStringLiteral("未実行") << false;
        QTest::newRow("success") << QStringLiteral("success") << QStringLiteral("成功") << false;
        QTest::newRow("failed") << QStringLiteral("failed") << QStringLiteral("失敗") << true;
        QTest::newRow("timeout") << QStringLiteral("timeout") << QStringLiteral("タイムアウト") << true;
        QTest::newRow("skipped") << QStringLiteral("skipped") << QStringLiteral("スキップ") << false;
        QTest::newRow("running") << QStringLiteral("running") << QStringLiteral("失敗") << false;
    }

    void lastResultLabels()
    {
        QFETCH(QString, status);
        QFETCH(QString, text);
        QFETCH(bool, red);
        QCOMPARE(task_card_style::lastResultText(status), text);
        // Compares with the one red that marks a failure. For the other rows this says that the
        // colour is not that red, but not which colour it is.
        QCOMPARE(task_card_style::statusColor(status) == QColor(0xF8, 0x71, 0x71), red);
    }

    // A click on the switch switches the task through the state; the stored file follows.
    void aClickOnTheSwitchSwitchesTheTask()
    {
        PageFixture f({LoadedAppState::cronTask(QStringLiteral("a"))});
        QVERIFY(f.indexOf(QStringLiteral("a")).data(TaskListModel::EnabledRole).toBool());
        f.click(QStringLiteral("a"), CardPart::toggle);
        QTRY_VERIFY(!f.state.tasks.task(QStringLiteral("a"))->enabled());
        // The state can change before the page's operation is over. Waiting for the count to reach
        // 0 comes before reading the file, which is then expected to hold the new value.
        QTRY_COMPARE(f.view->operationsInFlight(), 0);
        QVERIFY(!f.scheduler.storedTasks().first().enabled());
        QVERIFY(!f.indexOf(QStringLiteral("a")).data(TaskListModel::EnabledRole).toBool());
        // It never ran: still waiting under "未実行".
        QCOMPARE(f.view->shown(), TaskListView::Shown::list);
    }

    // When the save fails the message bar says so and the switch shows the stored value again.
    void aFailedSwitchSaysSoAndShowsTheStoredValue()
    {
        PageFixture f({LoadedAppState::cronTask(QStringLiteral("a"))});
        f.showAll();
        // A directory in the place of the temporary file can't be opened for writing, so the save
        // fails while tasks.json keeps its old content. It has to be made after the fixture, whose
        // constructor saves the task the normal way.
        QVERIFY(QDir().mkpath(f.scheduler.dir.filePath(QStringLiteral("tasks.json.tmp"))));
        f.click(QStringLiteral("a"), CardPart::toggle);
        QTRY_VERIFY(!messagesShown(f.bar).isEmpty());
        const QString message = messagesShown(f.bar).first();
        // The beginning and a part of the message are compared rather than the whole, since the
        // rest depends on the path and the system's own error.
        QVERIFY2(message.startsWith(QStringLiteral("タスクの有効状態の切り替えに失敗しました: ")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("を保存できません")), qPrintable(message));
        QTRY_COMPARE(f.view->operationsInFlight(), 0);
        // Both sides are checked: the model shows the task as enabled again, and the file never
        // lost that value.
        QVERIFY(f.indexOf(QStringLiteral("a")).data(TaskListModel::EnabledRole).toBool());
        QVERIFY(f.scheduler.storedTasks().first().enabled());
    }

    // "今すぐ実行": the card runs at once, its run button is off while it runs, and the result is
    // announced when the run ends.
    void runNowShowsTheRunAndItsResult_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("message");
        // The empty command stands for one that waits on the stop file. Its path is known once the
        // fixture exists, so the test body fills it in.
        QTest::newRow("success") << QString() << QStringLiteral("タスク「task a」の実行が終わりました: 成功");
        QTest::newRow("failure") << QStringLiteral("exit 3")
                                 << QStringLiteral("タスク「task a」の実行が終わりました: 失敗");
    }

    void runNowShowsTheRunAndItsResult()
    {
        QFETCH(QString, command);
        QFETCH(QString, message);
        PageFixture f;
        const QString run = command.isEmpty() ? waitsFor(f.stopFile) : command;
        waitForTask(f.state.tasks.createTask(LoadedAppState::cronTask(QStringLiteral("a"), run)));
        QCOMPARE(f.view->shown(), TaskListView::Shown::list);

        // Press and release are sent apart, so that the pressed look of the button can be checked
        // between them. `click` would send both at once.
        QTest::mousePress(f.list()->viewport(), Qt::LeftButton, {}, f.pointOf(QStringLiteral("a"), CardPart::run));
        QCOMPARE(f.list()->cardDelegate()->pressedPart(f.indexOf(QStringLiteral("a"))), CardPart::run);
        QTest::mouseRelease(f.list()->viewport(), Qt::LeftButton, {}, f.pointOf(QStringLiteral("a"), CardPart::run));
        // Either sign will do: "exit 3" may be over before the running state is seen here, and
        // then its message is what shows that it ran. The waiting command can't end yet, so for it
        // this means running.
        QTRY_VERIFY(f.state.tasks.isTaskRunning(QStringLiteral("a")) || !messagesShown(f.bar).isEmpty());
        // These checks need a run that stays, which the waiting command alone gives. Nothing may
        // be announced before endRuns lets it finish.
        if (command.isEmpty()) {
            const QModelIndex index = f.indexOf(QStringLiteral("a"));
            QVERIFY(index.data(TaskListModel::RunningRole).toBool());
            QVERIFY(!isActionable(CardPart::run, TaskCardData::from(index)));
            QVERIFY(f.list()->isAnimating());
            QVERIFY(messagesShown(f.bar).isEmpty());
            f.endRuns();
        }
        QTRY_COMPARE(messagesShown(f.bar), QStringList{message});
        QVERIFY(!f.list()->isAnimating());
    }

    // A run that cannot start says why: a click on the run button handled after the run began
    // (clicks are carried out once the pointer event is over) ends there.
    void aRunThatCannotStartSaysWhy()
    {
        PageFixture f;
        waitForTask(f.state.tasks.createTask(LoadedAppState::cronTask(QStringLiteral("a"), waitsFor(f.stopFile))));
        // Returns once the run has started, not when it has ended: the command still waits for the
        // stop file.
        waitForTask(f.state.tasks.runTaskNow(QStringLiteral("a")));
        // Goes straight to the list because a running card no longer has a run button to click.
        // This is the late click of the comment above.
        f.list()->activate(QStringLiteral("a"), CardPart::run);
        QTRY_COMPARE(messagesShown(f.bar),
                     QStringList{QStringLiteral("タスク「task a」は実行中のため、今すぐ実行できません。")});
    }

    // While the task runs its run button is a stop button, in the same place, reached the ways
    // every card button is: a click, its key (Ctrl+Enter, the run button's), assistive
    // technology's action and the card's menu. Each asks first; "キャンセル" leaves the run alone,
    // "実行を中止" ends it and the card shows the run button again.
    void stopButtonStopsTheRunAfterAsking_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("click") << QStringLiteral("click");
        QTest::newRow("key") << QStringLiteral("key");
        QTest::newRow("assistive technology") << QStringLiteral("accessibility");
        QTest::newRow("menu") << QStringLiteral("menu");
    }

    void stopButtonStopsTheRunAfterAsking()
    {
        QFETCH(QString, way);
        const QString id = QStringLiteral("a");
        PageFixture f;
        waitForTask(f.state.tasks.createTask(LoadedAppState::cronTask(id, waitsFor(f.stopFile))));
        // A snapshot of the card before the run. It serves below to show where the run button was
        // and that an idle card can't be stopped.
        const TaskCardData idle = f.list()->cardData(id);
        QCOMPARE(cardButtons(idle).first(), CardPart::run);
        f.click(id, CardPart::run);
        QTRY_VERIFY(f.state.tasks.isTaskRunning(id));

        // The stop button where the run button was.
        const QModelIndex index = f.indexOf(id);
        const TaskCardData running = TaskCardData::from(index);
        const QRect row = f.list()->visualRect(index);
        const TaskCardGeometry g = TaskCardGeometry::compute(row, running);
        QCOMPARE(g.buttons.first().first, CardPart::stop);
        // The same row laid out with both sets of data, so a difference could come from the
        // buttons alone.
        QCOMPARE(g.rectOf(CardPart::stop), TaskCardGeometry::compute(row, idle).rectOf(CardPart::run));
        QVERIFY(g.rectOf(CardPart::run).isNull());
        QVERIFY(isActionable(CardPart::stop, running));
        QVERIFY(!isActionable(CardPart::stop, idle));
        QCOMPARE(TaskCardDelegate::toolTip(CardPart::stop, running, g), QStringLiteral("実行を中止"));

        // Called twice, once to cancel and once to confirm, so it looks up the row and the menu
        // anew each time. A QVERIFY in here leaves the lambda and not the test; the test goes on
        // to the next check.
        const auto askToStop = [&] {
            if (way == u"click") {
                f.click(id, CardPart::stop);
            } else if (way == u"key") {
                // The key acts on the current card, so the list gets the focus and this task
                // becomes current first.
                f.list()->setFocus();
                f.list()->setCurrentIndex(f.indexOf(id));
                QTest::keyClick(f.list(), Qt::Key_Return, Qt::ControlModifier);
            } else if (way == u"accessibility") {
                QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.list());
                QAccessibleActionInterface* actions = list->child(f.indexOf(id).row())->actionInterface();
                QVERIFY(actions->actionNames().contains(TaskCardAccessible::stopAction()));
                QVERIFY(!actions->actionNames().contains(TaskCardAccessible::runAction()));
                QCOMPARE(actions->localizedActionName(TaskCardAccessible::stopAction()), QStringLiteral("実行を中止"));
                // The native text differs between platforms, so the expected value is made the
                // same way instead of being written out.
                QCOMPARE(actions->keyBindingsForAction(TaskCardAccessible::stopAction()),
                         QStringList{QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText)});
                actions->doAction(TaskCardAccessible::stopAction());
            } else {
                f.list()->showActionMenu(id, QPoint(24, 24));
                const QList<QMenu*> menus = f.list()->findChildren<QMenu*>();
                QVERIFY(!menus.isEmpty());
                // The menu of the first round may still be a child of the list. Children are
                // listed in the order they were added, so the last one is the menu just opened.
                QMenu* menu = menus.last();
                QAction* stop = nullptr;
                for (QAction* action : menu->actions()) {
                    QVERIFY(action->text() != u"今すぐ実行");
                    if (action->text() == u"実行を中止") {
                        stop = action;
                    }
                }
                QVERIFY(stop && stop->isEnabled());
                stop->trigger();
                menu->close();
            }
        };

        // Asked, and cancelled: the run goes on.
        askToStop();
        QTRY_VERIFY(openDialog());
        auto* dialog = qobject_cast<ConfirmDialog*>(openDialog());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("実行の中止確認"));
        QVERIFY(dialog->isDestructive());
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("実行を中止"));
        QCOMPARE(
            dialog->textLabel()->text(),
            QStringLiteral("タスク「task a」の実行を中止しますか？\n実行中のコマンドは終了され、リトライや後続タスクの"
                           "実行、通知は行われません。"));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!openDialog());
        QTRY_COMPARE(f.view->operationsInFlight(), 0);
        QVERIFY(f.state.tasks.isTaskRunning(id));
        // A run's log is stored when the run ends, so an empty log list confirms that cancelling
        // left it alone.
        QVERIFY(f.scheduler.storedLogs().isEmpty());

        // Asked again, and confirmed: the run ends, says so, and the run button is back.
        askToStop();
        QTRY_VERIFY(openDialog());
        QTest::mouseClick(qobject_cast<ConfirmDialog*>(openDialog())->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.state.tasks.isTaskRunning(id));
        QTRY_COMPARE(messagesShown(f.bar), QStringList{QStringLiteral("タスク「task a」の実行を中止しました。")});
        QTRY_COMPARE(f.view->operationsInFlight(), 0);
        const QList<ExecutionLog> logs = f.scheduler.storedLogs();
        // One run, one log: stopping it is recorded as a failure, and the reason stands at the end
        // of the error output, after anything the command wrote itself.
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs[0].status(), ExecutionStatus::failed);
        QVERIFY(logs[0].stderrText().endsWith(QStringLiteral("ユーザーにより実行が中止されました。")));
        // Read again by id. `running` above is a copy from the time of the run and doesn't change
        // with the card.
        const TaskCardData after = f.list()->cardData(id);
        QVERIFY(!after.running);
        QCOMPARE(cardButtons(after).first(), CardPart::run);
        QVERIFY(isActionable(CardPart::run, after));
        QVERIFY(!f.list()->isAnimating());
    }

    void deleteAsksFirst()
    {
        // The second task shows that the deletion takes the chosen one alone: one task is left in
        // the file at the end.
        PageFixture f({LoadedAppState::cronTask(QStringLiteral("a")), LoadedAppState::cronTask(QStringLiteral("b"))});
        // Dismissed: nothing happens.
        f.click(QStringLiteral("a"), CardPart::remove);
        QTRY_VERIFY(openDialog());
        QDialog* dialog = openDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("タスクの削除確認"));
        QStringList texts;
        for (const QLabel* label : dialog->findChildren<QLabel*>()) {
            texts.append(label->text());
            // The question contains the task's name, which the user typed. As plain text, markup
            // in it is shown and not interpreted.
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QVERIFY(texts.contains(QStringLiteral("タスク「task a」を完全に削除しますか？\nこの操作は取り消せません。")));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!openDialog());
        // Dismissing the dialog must also end the operation that asked; one still in flight would
        // keep the fixture's destructor waiting.
        QTRY_COMPARE(f.view->operationsInFlight(), 0);
        QVERIFY(f.state.tasks.task(QStringLiteral("a")));

        // Confirmed with the red "削除": gone, from the list and the file.
        f.click(QStringLiteral("a"), CardPart::remove);
        QTRY_VERIFY(openDialog());
        QPushButton* confirm = buttonLabelled(openDialog(), QStringLiteral("削除"));
        QVERIFY(confirm);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_VERIFY(!f.state.tasks.task(QStringLiteral("a")));
        QTRY_COMPARE(f.view->operationsInFlight(), 0);
        QCOMPARE(f.scheduler.storedTasks().size(), 1);
        QVERIFY(!f.indexOf(QStringLiteral("a")).isValid());
    }

    // Keyboard only: Tab reaches the list, the arrows move between cards, Space switches, Enter
    // does nothing on a card without a log, Delete asks and Escape dismisses.
    void keyboardWalkThroughTheList()
    {
        PageFixture f({LoadedAppState::cronTask(QStringLiteral("a")), LoadedAppState::cronTask(QStringLiteral("b"))});
        f.view->searchField()->setFocus();
        QTRY_VERIFY(f.view->searchField()->hasFocus());
        // Each Tab goes to whichever widget has the focus at that moment. The limit of 12 presses
        // makes a broken tab order fail in the check below instead of looping forever.
        for (int presses = 0; presses < 12 && QApplication::focusWidget() != f.list(); ++presses) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(QApplication::focusWidget(), f.list());
        QCOMPARE(f.list()->currentIndex().row(), 0);
        QTest::keyClick(f.list(), Qt::Key_Down);
        QCOMPARE(f.list()->currentIndex().row(), 1);
        // The task is remembered by id, so the later check that the focus stayed on its card holds
        // whatever row that card has by then.
        const QString second = f.list()->currentIndex().data(TaskListModel::IdRole).toString();

        QTest::keyClick(f.list(), Qt::Key_Space);
        QTRY_VERIFY(!f.state.tasks.task(second)->enabled());
        QTRY_COMPARE(f.view->operationsInFlight(), 0);

        // It never ran, so it stays under "未実行": the focus stays on its card.
        QCOMPARE(QApplication::focusWidget(), f.list());
        QCOMPARE(f.list()->currentIndex().data(TaskListModel::IdRole).toString(), second);
        QTest::keyClick(f.list(), Qt::Key_Return);
        QVERIFY(!openDialog());

        QTest::keyClick(f.list(), Qt::Key_Delete);
        QTRY_VERIFY(openDialog());
        QTest::keyClick(openDialog(), Qt::Key_Escape);
        QTRY_VERIFY(!openDialog());
        QTRY_COMPARE(f.view->operationsInFlight(), 0);
        QCOMPARE(f.state.tasks.tasks().size(), 2);
    }

    // What assistive technology is told: a list of cards, each with the task's name, its state
    // and its actions, which act through the state like a click.
    void assistiveTechnologySeesEachCard()
    {
        PageFixture f(everyState(QString()), everyStateLogs());
        f.showAll();
        // Waited for until it has started, so the card of "fresh" can be checked as a running one.
        waitForTask(f.state.tasks.runTaskNow(QStringLiteral("fresh")));

        // Every interactive control of the page has a role and a name.
        QCOMPARE(accessibilityProblems(f.view), QStringList());

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.list());
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("タスク一覧"));
        // One item for each task of everyState; the number changes with that list.
        QCOMPARE(list->childCount(), 7);
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* card = list->child(i);
            QCOMPARE(card->role(), QAccessible::ListItem);
            // Parent, child and position have to agree both ways, because assistive technology
            // walks the tree in both directions.
            QCOMPARE(list->indexOfChild(card), i);
            QCOMPARE(card->parent(), list);
            QCOMPARE(card->text(QAccessible::Name), f.list()->model()->index(i, 0).data(Qt::DisplayRole).toString());
        }
        QAccessibleInterface* running = list->child(f.indexOf(QStringLiteral("fresh")).row());
        QVERIFY(running->state().busy);
        QVERIFY(running->text(QAccessible::Description).startsWith(QStringLiteral("実行中")));
        QVERIFY(!running->actionInterface()->actionNames().contains(TaskCardAccessible::runAction()));
        QVERIFY(running->actionInterface()->actionNames().contains(TaskCardAccessible::stopAction()));
        f.endRuns();

        QAccessibleInterface* failed = list->child(f.indexOf(QStringLiteral("cleanup")).row());
        QVERIFY(failed->text(QAccessible::Description).contains(QStringLiteral("最終結果: 失敗")));
        // The task is an enabled cron task, so its description has a next run beside the failed
        // result, and "checked" stands for the switch being on.
        QVERIFY(failed->text(QAccessible::Description).contains(QStringLiteral("次回: ")));
        QVERIFY(failed->state().checked);
        QAccessibleActionInterface* actions = failed->actionInterface();
        QVERIFY(actions);
        // It ran, so its last log can be opened.
        QCOMPARE(actions->actionNames(),
                 (QStringList{QAccessibleActionInterface::toggleAction(),
                              TaskCardAccessible::runAction(),
                              TaskCardAccessible::showLogAction(),
                              TaskCardAccessible::deleteAction(),
                              QAccessibleActionInterface::showMenuAction()}));
        QCOMPARE(actions->localizedActionName(TaskCardAccessible::runAction()), QStringLiteral("今すぐ実行"));
        actions->doAction(QAccessibleActionInterface::toggleAction());
        QTRY_VERIFY(!f.state.tasks.task(QStringLiteral("cleanup"))->enabled());
        // The same `failed` and `actions` are used on after the switch, with no new lookup. They
        // have to keep standing for this task even if its row has changed.
        QTRY_COMPARE(f.view->operationsInFlight(), 0);
        // The item follows its task, wherever it is now.
        QVERIFY(!failed->state().checked);
        QCOMPARE(failed->text(QAccessible::Name), QStringLiteral("一時ファイルの削除"));
        actions->doAction(TaskCardAccessible::deleteAction());
        QTRY_VERIFY(openDialog());
        // The delete action asks like the button does. Rejecting it leaves the task in place.
        openDialog()->reject();
        QTRY_VERIFY(!openDialog());
    }

    // The texts a search looks in are made as the user heads for the field and given back when
    // it is left empty.
    void searchTextsFollowTheSearchField()
    {
        PageFixture f({LoadedAppState::cronTask(QStringLiteral("a"))});
        QLineEdit* search = f.view->searchField();
        QVERIFY(!f.view->filter().holdsSearchTexts());
        // Focus that comes with the window becoming active is not the user heading for the field,
        // so it must not make the texts.
        search->setFocus(Qt::ActiveWindowFocusReason);
        QVERIFY(!f.view->filter().holdsSearchTexts());
        // Setting the focus on a widget that already has it sends no event. It is taken away
        // first, so that the Tab reason below arrives.
        search->clearFocus();
        search->setFocus(Qt::TabFocusReason);
        QVERIFY(f.view->filter().holdsSearchTexts());
        search->clearFocus();
        QVERIFY(!f.view->filter().holdsSearchTexts());

        // The event is sent directly, so the test doesn't depend on where the real pointer is.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(search, &enter);
        QVERIFY(f.view->filter().holdsSearchTexts());
        // A search typed keeps them, whatever the pointer and the focus do.
        search->setText(QStringLiteral("TASK"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(search, &leave);
        QVERIFY(f.view->filter().holdsSearchTexts());
        QCOMPARE(f.view->filter().rowCount(), 1);
        search->clear();
        // By now the field is empty and has no focus, and hiding the page takes away the last
        // reason to hold the texts.
        f.host->hide();
        QVERIFY(!f.view->filter().holdsSearchTexts());
    }

    // A running card with its stop button, the pointer on it, in both themes, for a person to look
    // at; and the same card once the run has ended.
    void grabsOfTheStopButton()
    {
        const QString id = QStringLiteral("running");
        PageFixture f;
        // The command needs the fixture's stop file, so the task is saved after the fixture was
        // built. The state has already loaded by then, hence the reload.
        f.scheduler.saveTasks({taskOf(id,
                                      QStringLiteral("ビルドとテスト"),
                                      waitsFor(f.stopFile),
                                      ScheduleType::cron,
                                      on(5, 1),
                                      [](Task::Fields& fields) { fields.tags = {QStringLiteral("dev")}; })});
        waitForTask(f.state.tasks.reloadTasks());
        waitForTask(f.state.tasks.runTaskNow(id));
        f.showAll();
        const auto grabCard = [&](const QString& name) {
            for (const bool dark : {true, false}) {
                AppTheme::instance().apply(*qApp, dark);
                // The pointer goes to the button the card has at that time: stop while it runs,
                // run once it has ended. The position is worked out again in each round.
                QTest::mouseMove(f.list()->viewport(), f.pointOf(id, name == u"stop" ? CardPart::stop : CardPart::run));
                // Lets the move and the new theme be handled and painted before the grab.
                QTest::qWait(50);
                const QImage image = f.list()->viewport()->grab(f.list()->visualRect(f.indexOf(id))).toImage();
                QVERIFY(!image.isNull());
                // Gives names such as task_card_stop_dark.png and task_card_stopped_light.png,
                // four pictures in all. A later run writes over them.
                const QString file = QStringLiteral("task_card_%1_%2.png")
                                         .arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light"));
                QVERIFY(image.save(QDir(outputFolder()).filePath(file)));
            }
        };
        grabCard(QStringLiteral("stop"));
        QCOMPARE(f.list()->cardDelegate()->hoveredPart(f.indexOf(id)), CardPart::stop);
        // The question a click on it asks, over the page.
        f.click(id, CardPart::stop);
        QTRY_VERIFY(openDialog());
        QTest::qWait(50);
        // The light theme came last in grabCard and is still on, so the question is grabbed in it.
        QVERIFY(openDialog()->grab().toImage().save(
            QDir(outputFolder()).filePath(QStringLiteral("task_stop_question.png"))));
        openDialog()->reject();
        QTRY_VERIFY(!openDialog());
        QTRY_COMPARE(f.view->operationsInFlight(), 0);
        QVERIFY(f.state.tasks.isTaskRunning(id));
        // Stops the run through the state, with no question asked. The command would otherwise go
        // on, since the stop file doesn't exist yet.
        QVERIFY(waitForTask(f.state.tasks.stopTask(id)));
        grabCard(QStringLiteral("stopped"));
        AppTheme::instance().apply(*qApp, true);
    }

    // The running bars animate only while a running card is on screen.
    void runningBarsAnimateOnlyWhenSeen()
    {
        QList<Task> tasks;
        PageFixture f;
        // Twelve more cards, dated 1 to 12 January, make the list longer than the window, so that
        // the running card can be scrolled out of sight.
        for (int i = 0; i < 12; ++i) {
            tasks.append(taskOf(QStringLiteral("t%1").arg(i),
                                QStringLiteral("task %1").arg(i),
                                QStringLiteral("true"),
                                ScheduleType::cron,
                                on(1, 1 + i)));
        }
        // Dated 1 June, later than all the others, which puts it in row 0 of the list.
        tasks.append(
            taskOf(QStringLiteral("long"), QStringLiteral("long"), waitsFor(f.stopFile), ScheduleType::cron, on(6, 1)));
        f.scheduler.saveTasks(tasks);
        waitForTask(f.state.tasks.reloadTasks());
        QVERIFY(!f.list()->isAnimating());
        waitForTask(f.state.tasks.runTaskNow(QStringLiteral("long")));
        // Newest first: the running card is on top.
        QCOMPARE(f.indexOf(QStringLiteral("long")).row(), 0);
        QVERIFY(f.list()->isAnimating());

        f.list()->scrollToBottom();
        // Checked without waiting, like the checks after it: the animation has to stop and start
        // with the scrolling, hiding and showing itself, not some time later.
        QVERIFY(!f.list()->isAnimating());
        f.list()->scrollToTop();
        QVERIFY(f.list()->isAnimating());

        f.host->hide();
        QVERIFY(!f.list()->isAnimating());
        f.host->show();
        QVERIFY(f.list()->isAnimating());

        f.endRuns();
        QTRY_VERIFY(!f.state.tasks.isTaskRunning(QStringLiteral("long")));
        QVERIFY(!f.list()->isAnimating());
    }

    // The window in both themes at its usual and its smallest size: no tasks (the recipe offer),
    // tasks in every state (top and bottom of the list), a search without a match.
    void grabs()
    {
        // Builds the whole program window instead of a PageFixture, because the pictures show the
        // page within the main layout. The clean-up of that fixture therefore has to be done by
        // hand at the end.
        SchedulerFixture scheduler;
        AppStateFixture state(scheduler);
        state.load();
        AppUpdateService::Options options = AppUpdateService::optionsFromEnvironment();
        // Points the update service at this machine, so the test needs no update server, whatever
        // the environment says. Its temporary files go into the fixture's directory for the same
        // reason.
        options.baseUrl = QStringLiteral("http://127.0.0.1:9");
        options.temporaryDir = scheduler.dir.filePath(QStringLiteral("tmp"));
        AppUpdateService updateService(options);
        AppUpdateProvider updates(updateService);
        auto* window = new MainWindow;
        WindowManager::instance().prepare(window, WindowManager::Options{});
        MyApp app(scheduler.storage, state.state(), updates);
        app.mount(*window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* view = qobject_cast<TaskListView*>(app.mainLayout()->page(0));
        QVERIFY(view);
        const QString stopFile = scheduler.dir.filePath(QStringLiteral("stop"));

        // Two themes times two sizes make four pictures for a scene, sixteen for the four scenes.
        // The scene's own step runs after each resize, because a new size changes how far the list
        // scrolls.
        const auto grabAll = [&](const QString& scene, const std::function<void()>& arrange) {
            for (const bool dark : {true, false}) {
                AppTheme::instance().apply(*qApp, dark);
                for (const QSize size : {QSize(1150, 768), QSize(1100, 600)}) {
                    window->resize(size);
                    arrange();
                    QTest::qWait(50);
                    const QImage image = window->grab().toImage();
                    // Holds at a device pixel ratio of 1, and shows that the window really took
                    // the size asked for and wasn't held larger by its minimum.
                    QCOMPARE(image.size(), size);
                    // Gives names such as task_list_empty_dark_1150x768.png.
                    const QString file = QStringLiteral("task_list_%1_%2_%3x%4.png")
                                             .arg(scene, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                             .arg(size.width())
                                             .arg(size.height());
                    QVERIFY(image.save(QDir(outputFolder()).filePath(file)));
                }
            }
        };

        grabAll(QStringLiteral("empty"), [] {});
        QCOMPARE(view->shown(), TaskListView::Shown::recipeOffer);

        scheduler.saveTasks(everyState(stopFile));
        for (const ExecutionLog& log : everyStateLogs()) {
            waitForTask(scheduler.storage.saveLog(log));
        }
        // The state loaded while there was nothing to load, so tasks and logs written to the
        // storage since then have to be read in before the page can show them.
        waitForTask(state.tasks.reloadTasks());
        waitForTask(state.logs.reloadLogs());
        waitForTask(state.tasks.runTaskNow(QStringLiteral("running")));
        view->statusControl()->setValue(QStringLiteral("all"));
        grabAll(QStringLiteral("states_top"), [view] { view->list()->scrollToTop(); });
        grabAll(QStringLiteral("states_bottom"), [view] { view->list()->scrollToBottom(); });

        view->searchField()->setText(QStringLiteral("存在しないタスク"));
        grabAll(QStringLiteral("no_match"), [] {});
        QCOMPARE(view->shown(), TaskListView::Shown::emptyText);

        // Opening the file creates it, which ends the running command. The wait after it lets the
        // run finish while the window and the state still exist.
        QFile(stopFile).open(QIODevice::WriteOnly);
        QTRY_VERIFY(!scheduler.scheduler.hasRunningTasks());
        // The window goes while the state, the update provider and the application object on the
        // stack are still there; those are destroyed when the function returns.
        delete window;
        AppTheme::instance().apply(*qApp, true);
    }
};

// Makes the `main` with a QApplication that widgets need. The include after it brings in the
// meta-object code of the class, which is declared in this source file and not in a header.
QTEST_MAIN(TestTaskListView)
#include "test_task_list_view.moc"
