// The task history dialog and its list over the real application state and the real git
// repository in a temporary data directory: every kind of commit with its diff table (the
// highlighting, "（空）", escaped user text), the rollback from the dialog (confirmation, the task
// file, the schedule and the new commit checked), a rollback git refuses, the empty state, the
// lazy loading of a long history, what screen readers are told, and PNGs in both themes.

#include "models/json.h"
#include "models/task.h"
#include "providers/task_history_provider.h"
#include "providers/task_provider.h"
#include "views/components/clock.h"
#include "views/components/confirm_dialog.h"
#include "views/components/message_bar.h"
#include "views/components/page_host.h"
#include "views/history/commit_message_diff_view.h"
#include "views/history/task_history_dialog.h"
#include "views/history/task_history_list.h"
#include "views/theme/app_theme.h"
#include "views/view_context.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include "support/accessibility_audit.h"
#include "support/app_state_fixture.h"
#include "support/git_test_repository.h"
#include "support/isolated_environment.h"
#include "support/wait_for_task.h"

namespace {

QString outputFolder()
{
    const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

ConfirmDialog* visibleConfirmDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<ConfirmDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

ConfirmDialog* waitForConfirmDialog()
{
    ConfirmDialog* found = nullptr;
    (void)QTest::qWaitFor([&] { return (found = visibleConfirmDialog()) != nullptr; });
    return found;
}

Task changed(const Task& task, const std::function<void(Task::Fields&)>& change)
{
    auto fields = task.fields();
    change(fields);
    return Task(fields);
}

// A name with markup and a "(", and a command with quotes: what the subjects could not carry.
const QString kName = QStringLiteral("<b>バックアップ</b> (毎日)");
const QString kRenamed = QStringLiteral("<b>バックアップ</b> (毎週)");

// The application state over a temporary data directory with git, a window with the page host
// and the message bar, and the dialog of task t1 opened over it.
struct HistoryFixture
{
    HistoryFixture()
        : state(scheduler)
    {
        state.load();
        window = new QWidget;
        window->resize(1150, 768);
        host = new PageHost(window);
        host->resize(window->size());
        bar = new MessageBar(window);
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) {
            qFatal("the window did not show");
        }
    }

    ~HistoryFixture()
    {
        while (ConfirmDialog* confirm = visibleConfirmDialog()) {
            confirm->reject();
        }
        if (!QTest::qWaitFor([this] { return !dialog || dialog->list()->operationsInFlight() == 0; }, 30000)) {
            qFatal("the list's operations did not end");
        }
        delete window;
    }

    ViewContext context() { return ViewContext{state.state(), *host, *bar, clock}; }

    // Created, edited (name, command without its last character, a working directory), switched
    // off, and rolled back to the first version: every kind of commit a task has.
    Task makeHistory()
    {
        Task original = changed(LoadedAppState::cronTask(QStringLiteral("t1"), QStringLiteral("echo \"hi\"!")),
                                [](Task::Fields& fields) { fields.name = kName; });
        waitForTask(state.tasks.createTask(original));
        waitForTask(state.tasks.updateTask(changed(original, [](Task::Fields& fields) {
            fields.name = kRenamed;
            fields.command = QStringLiteral("echo \"hi\"");
            fields.workingDir = QStringLiteral("/tmp/作業");
        })));
        waitForTask(state.tasks.toggleTaskEnabled(original.id(), false));
        return original;
    }

    bool openDialog()
    {
        const Task task =
            state.tasks.task(QStringLiteral("t1")).value_or(LoadedAppState::cronTask(QStringLiteral("t1")));
        dialog = new TaskHistoryDialog(context(), task, window);
        dialog->open();
        return QTest::qWaitForWindowExposed(dialog) &&
               QTest::qWaitFor([this] { return dialog->list()->shown() != TaskHistoryList::Shown::loading; }, 30000);
    }

    TaskHistoryList* list() const { return dialog->list(); }

    QStringList subjects() const { return state.commitSubjects(); }

    SchedulerFixture scheduler;
    AppStateFixture state;
    FixedClock clock{QDateTime(QDate(2025, 3, 1), QTime(9, 0))};
    QWidget* window = nullptr;
    PageHost* host = nullptr;
    MessageBar* bar = nullptr;
    QPointer<TaskHistoryDialog> dialog;
};

// Every cell of a view's table as the user reads it.
QString cellText(CommitMessageDiffView* view, int row, int column)
{
    QLabel* cell = view->cell(row, column);
    return cell ? cell->text() : QStringLiteral("<no cell>");
}

} // namespace

class TestTaskHistoryDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        AppTheme::instance().apply(*qApp, true);
    }

    void showsEveryKindOfCommit()
    {
        HistoryFixture f;
        const Task original = f.makeHistory();
        const QList<GitHistoryItem> before = waitForTask(f.state.history.getTaskHistory(original.id()));
        waitForTask(f.state.tasks.rollbackTask(original.id(), before.last().hash()));
        QVERIFY(f.openDialog());

        TaskHistoryList* list = f.list();
        QCOMPARE(f.dialog->titleLabel()->text(), QStringLiteral("変更履歴: ") + kName);
        QCOMPARE(f.dialog->titleLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(f.dialog->size(), QSize(TaskHistoryDialog::kWidth, TaskHistoryDialog::kHeight));
        QCOMPARE(list->shown(), TaskHistoryList::Shown::list);
        QCOMPARE(list->items().size(), 4);
        QVERIFY(!list->hasMore());

        // The rollback: the table of what it changed back.
        CommitMessageDiffView* rollback = list->diffView(0);
        QVERIFY(rollback->headingLabel()->text().startsWith(QStringLiteral("Rollback tasks/t1.json to ")));
        QVERIFY(rollback->table());
        QCOMPARE(cellText(rollback, 0, 0), QStringLiteral("変更項目"));
        QCOMPARE(cellText(rollback, 0, 1), QStringLiteral("変更前 (Before)"));
        QCOMPARE(cellText(rollback, 0, 2), QStringLiteral("変更後 (After)"));
        QCOMPARE(cellText(rollback, 1, 0), QStringLiteral("名前"));

        // The switch: the heading keeps the whole name, the row says what changed.
        CommitMessageDiffView* toggle = list->diffView(1);
        QCOMPARE(toggle->headingLabel()->text(),
                 QStringLiteral("タスク \"") + kRenamed + QStringLiteral("\" の有効状態切り替え"));
        QCOMPARE(toggle->headingLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(cellText(toggle, 1, 0), QStringLiteral("有効状態"));
        QCOMPARE(cellText(toggle, 1, 1), QStringLiteral("true"));
        QCOMPARE(cellText(toggle, 1, 2), QStringLiteral("false"));

        // The edit: the name highlighted character by character with its markup escaped, the
        // command's removed last character struck through in red on the old side and the new
        // side plain, the working directory from empty to green bold.
        CommitMessageDiffView* edit = list->diffView(2);
        QCOMPARE(edit->headingLabel()->text(),
                 QStringLiteral("タスク \"") + kRenamed + QStringLiteral("\" の設定更新"));
        QCOMPARE(cellText(edit, 1, 0), QStringLiteral("名前"));
        QCOMPARE(edit->cell(1, 1)->textFormat(), Qt::RichText);
        QVERIFY(cellText(edit, 1, 1).contains(QStringLiteral("&lt;b&gt;バックアップ&lt;/b&gt; (毎")));
        QVERIFY(!cellText(edit, 1, 1).contains(QStringLiteral("<b>")));
        QVERIFY(cellText(edit, 1, 1).contains(QStringLiteral("line-through;\">日</span>")));
        QVERIFY(cellText(edit, 1, 2).contains(QStringLiteral("font-weight: 700;\">週</span>")));

        QCOMPARE(cellText(edit, 2, 0), QStringLiteral("コマンド"));
        const QString oldCommand = cellText(edit, 2, 1);
        QVERIFY2(
            oldCommand.contains(QStringLiteral(">echo &quot;hi&quot;<span style=\"color: rgba(248, 113, 113, 100%); "
                                               "background-color: rgba(127, 29, 29, 30%); "
                                               "text-decoration: line-through;\">!</span>")),
            qPrintable(oldCommand));
        QCOMPARE(edit->cell(2, 2)->textFormat(), Qt::RichText);
        QVERIFY(!cellText(edit, 2, 2).contains(QStringLiteral("<span")));
        QVERIFY(cellText(edit, 2, 2).contains(QStringLiteral("echo &quot;hi&quot;")));
        QCOMPARE(edit->cell(2, 1)->font().family(), edit->cell(2, 2)->font().family());
        QVERIFY(edit->cell(2, 1)->font().family() != edit->cell(1, 1)->font().family());

        QCOMPARE(cellText(edit, 3, 0), QStringLiteral("作業ディレクトリ"));
        QCOMPARE(cellText(edit, 3, 1), CommitMessageDiffView::emptyValueText());
        QCOMPARE(edit->cell(3, 1)->textFormat(), Qt::PlainText);
        QCOMPARE(edit->cell(3, 1)->property("role").toString(), QStringLiteral("diffEmptyCell"));
        QVERIFY(cellText(edit, 3, 2).contains(QStringLiteral("rgba(74, 222, 128, 100%)")));
        QVERIFY(cellText(edit, 3, 2).contains(QStringLiteral("/tmp/作業")));
        QVERIFY(!edit->cell(4, 0));

        // The first commit of the task: its subject alone, in bold.
        CommitMessageDiffView* created = list->diffView(3);
        QCOMPARE(created->headingLabel()->text(),
                 QStringLiteral("タスク \"") + kName + QStringLiteral("\" の新規追加"));
        QVERIFY(!created->table());
        QVERIFY(created->headingLabel()->font().bold());

        // Details and buttons of every entry, the newest included.
        for (int i = 0; i < 4; ++i) {
            const GitHistoryItem& item = list->items()[i];
            QCOMPARE(list->detailsLabel(i)->text(),
                     item.date() + QStringLiteral(" by ") + item.author() + QStringLiteral("\nCommit: ") +
                         item.hash().left(8));
            QCOMPARE(list->rollbackButton(i)->text(), QStringLiteral("戻す"));
            QVERIFY(list->rollbackButton(i)->isEnabled());
        }
        QCOMPARE(accessibilityProblems(f.dialog), QStringList());

        // The light theme's colours.
        AppTheme::instance().apply(*qApp, false);
        QVERIFY(cellText(edit, 2, 1)
                    .contains(QStringLiteral("color: rgba(220, 38, 38, 100%); "
                                             "background-color: rgba(254, 226, 226, 100%); "
                                             "text-decoration: line-through;\">!</span>")));
        QVERIFY(cellText(edit, 3, 2)
                    .contains(QStringLiteral("color: rgba(22, 163, 74, 100%); "
                                             "background-color: rgba(220, 252, 231, 100%); "
                                             "font-weight: 700;\">/tmp/作業</span>")));
        AppTheme::instance().apply(*qApp, true);
    }

    void rollbackFromTheDialog()
    {
        HistoryFixture f;
        const Task original = f.makeHistory();
        QVERIFY(!f.scheduler.scheduler.hasCronJob(original.id()));
        QVERIFY(f.openDialog());
        TaskHistoryList* list = f.list();
        QCOMPARE(list->items().size(), 3);
        const GitHistoryItem first = list->items().last();
        const int commits = git_test::commitCount(f.scheduler.dir.path());

        // Cancelled: nothing happens.
        QTest::mouseClick(list->rollbackButton(2), Qt::LeftButton);
        ConfirmDialog* confirm = waitForConfirmDialog();
        QVERIFY(confirm);
        confirm->cancelButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return list->operationsInFlight() == 0; }));
        QCOMPARE(git_test::commitCount(f.scheduler.dir.path()), commits);
        QVERIFY(f.dialog->isVisible());

        QSignalSpy finished(f.dialog.data(), &QDialog::finished);
        QTest::mouseClick(list->rollbackButton(2), Qt::LeftButton);
        confirm = waitForConfirmDialog();
        QVERIFY(confirm);
        QCOMPARE(confirm->titleLabel()->text(), QStringLiteral("バージョンのロールバック確認"));
        QCOMPARE(confirm->textLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(confirm->textLabel()->text(),
                 QStringLiteral("このタスクの設定を以下のバージョンにロールバックしますか？\n\nコミット: ") +
                     first.message() + QStringLiteral("\n日時: ") + first.date() +
                     QStringLiteral("\n\n※現在の未保存の変更内容は破棄され、過去の指定コミットの状態が復元された後に新"
                                    "規コミットが作成されます。"));
        QCOMPARE(confirm->confirmButton()->text(), QStringLiteral("ロールバック実行"));
        QVERIFY(!confirm->isDestructive());
        confirm->confirmButton()->click();

        QVERIFY(QTest::qWaitFor([&] { return finished.size() == 1; }, 30000));
        QCOMPARE(finished[0][0].toInt(), int(QDialog::Accepted));
        QCOMPARE(f.bar->currentText(), QStringLiteral("ロールバックが成功しました。"));
        QCOMPARE(f.bar->currentBackground(), QColor::fromRgba(TaskHistoryList::kSuccessColor));

        // The task is the first version again: in the list, the files, the schedule and the history.
        QCOMPARE(f.state.tasks.task(original.id())->name(), kName);
        QCOMPARE(f.state.tasks.task(original.id())->command(), QStringLiteral("echo \"hi\"!"));
        QVERIFY(f.state.tasks.task(original.id())->enabled());
        QCOMPARE(f.scheduler.storedTasks()[0].name(), kName);
        QFile file(f.scheduler.dir.filePath(QStringLiteral("tasks/t1.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(Task::fromJson(json::parse(file.readAll())).command(), QStringLiteral("echo \"hi\"!"));
        QVERIFY(f.scheduler.scheduler.hasCronJob(original.id()));
        QCOMPARE(git_test::commitCount(f.scheduler.dir.path()), commits + 1);
        QCOMPARE(f.subjects()[0], QStringLiteral("Auto-commit: Rollback tasks/t1.json to ") + first.hash());
    }

    // Git cannot take the index (another git holds its lock): the message says so in the error
    // colour, the dialog stays open with the same list, nothing is committed.
    void refusedRollbackKeepsTheDialog()
    {
        HistoryFixture f;
        const Task original = f.makeHistory();
        QVERIFY(f.openDialog());
        TaskHistoryList* list = f.list();
        const QList<GitHistoryItem> items = list->items();
        const int commits = git_test::commitCount(f.scheduler.dir.path());
        QFile lock(f.scheduler.dir.filePath(QStringLiteral(".git/index.lock")));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.close();

        QTest::mouseClick(list->rollbackButton(1), Qt::LeftButton);
        ConfirmDialog* confirm = waitForConfirmDialog();
        QVERIFY(confirm);
        confirm->confirmButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return f.bar->isShowing() && list->operationsInFlight() == 0; }, 30000));
        QVERIFY2(f.bar->currentText().startsWith(QStringLiteral("ロールバックに失敗しました: ")),
                 qPrintable(f.bar->currentText()));
        QCOMPARE(f.bar->currentKind(), MessageBar::Kind::error);
        QCOMPARE(f.bar->currentBackground(), MessageBar::backgroundColor(MessageBar::Kind::error));
        QVERIFY(f.dialog && f.dialog->isVisible());
        QCOMPARE(list->items(), items);
        QVERIFY(list->rollbackButton(1)->isEnabled());
        QVERIFY(QFile::remove(lock.fileName()));
        QCOMPARE(git_test::commitCount(f.scheduler.dir.path()), commits);
        QVERIFY(!f.state.tasks.task(original.id())->enabled());
    }

    void emptyHistory_data()
    {
        QTest::addColumn<bool>("ownTexts");
        QTest::newRow("dialog") << false;
        QTest::newRow("text given by the owner") << true;
    }

    // A task that was never committed (the history part is inert without git in the same way).
    void emptyHistory()
    {
        QFETCH(bool, ownTexts);
        HistoryFixture f;
        TaskHistoryList::Texts texts;
        if (ownTexts) {
            texts.emptyText = QStringLiteral("リビジョンはありません。");
        }
        auto* list = new TaskHistoryList(f.context(), QStringLiteral("never-saved"), texts, f.window);
        QCOMPARE(list->shown(), TaskHistoryList::Shown::nothing);
        list->resize(400, 300);
        list->show();
        list->load();
        QVERIFY(QTest::qWaitFor([&] { return list->shown() == TaskHistoryList::Shown::empty; }, 30000));
        QCOMPARE(list->messageLabel()->text(), texts.emptyText);
        QVERIFY(list->messageLabel()->isVisible());
        QCOMPARE(list->messageLabel()->property("role").toString(), QStringLiteral("muted"));
        QVERIFY(list->items().isEmpty());
    }

    // A task switched on and off every day: the first page shows, the next comes with scrolling,
    // each with its rows from the file versions.
    void longHistoryLoadsAsTheUserScrolls()
    {
        HistoryFixture f;
        Task task = LoadedAppState::cronTask(QStringLiteral("t1"));
        waitForTask(f.state.tasks.createTask(task));
        const QString dir = f.scheduler.dir.path();
        constexpr int kSwitches = 2 * TaskHistoryList::kPageSize + 5;
        for (int i = 0; i < kSwitches; ++i) {
            task = changed(task, [](Task::Fields& fields) { fields.enabled = !fields.enabled; });
            git_test::writeFile(dir + QStringLiteral("/tasks/t1.json"), json::dump(task.toJson()));
            QCOMPARE(git_test::run(
                         dir, {QStringLiteral("commit"), QStringLiteral("-qam"), QStringLiteral("switch %1").arg(i)})
                         .exitCode,
                     0);
        }
        QVERIFY(f.openDialog());
        TaskHistoryList* list = f.list();
        // Laid out and painted, the first page fills the view: nothing more is read unasked.
        QApplication::processEvents();
        f.dialog->repaint();
        QApplication::processEvents();
        QVERIFY(!list->isLoading());
        QCOMPARE(list->items().size(), TaskHistoryList::kPageSize);
        QVERIFY(list->hasMore());
        QCOMPARE(list->items()[0].message(), QStringLiteral("switch %1").arg(kSwitches - 1));
        QCOMPARE(cellText(list->diffView(0), 1, 0), QStringLiteral("有効状態"));
        QVERIFY(!list->diffView(TaskHistoryList::kPageSize));

        QScrollBar* bar = list->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QVERIFY(QTest::qWaitFor([&] { return list->items().size() == 2 * TaskHistoryList::kPageSize; }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return !list->isLoading(); }, 30000));
        QCOMPARE(list->items()[TaskHistoryList::kPageSize].message(),
                 QStringLiteral("switch %1").arg(kSwitches - 1 - TaskHistoryList::kPageSize));
        QCOMPARE(cellText(list->diffView(TaskHistoryList::kPageSize), 1, 0), QStringLiteral("有効状態"));

        QVERIFY(QTest::qWaitFor(
            [&] {
                bar->setValue(bar->maximum());
                return !list->hasMore() && !list->isLoading();
            },
            30000));
        QCOMPARE(list->items().size(), kSwitches + 1);
        QCOMPARE(list->diffView(kSwitches)->headingLabel()->text(), QStringLiteral("タスク \"task t1\" の新規追加"));
        const QList<GitHistoryItem> whole = waitForTask(f.state.history.getTaskHistory(task.id()));
        QCOMPARE(list->items(), whole);
    }

    void grabs()
    {
        HistoryFixture f;
        const Task original = f.makeHistory();
        const QList<GitHistoryItem> before = waitForTask(f.state.history.getTaskHistory(original.id()));
        waitForTask(f.state.tasks.rollbackTask(original.id(), before[1].hash()));
        QVERIFY(f.openDialog());
        // The dialog keeps its 640 × 520 over both window sizes (1150 × 768, 1100 × 600): one
        // picture per theme of the top of the list (rollback, switch) and of its end (the edit's
        // table, the task's first commit).
        QScrollBar* bar = f.list()->scrollArea()->verticalScrollBar();
        for (const bool dark : {false, true}) {
            AppTheme::instance().apply(*qApp, dark);
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            for (const bool end : {false, true}) {
                QApplication::processEvents();
                bar->setValue(end ? bar->maximum() : 0);
                const QString name = QStringLiteral("task_history_dialog_%1_%2.png")
                                         .arg(theme, end ? QStringLiteral("end") : QStringLiteral("top"));
                QVERIFY(f.dialog->grab().save(QDir(outputFolder()).filePath(name)));
            }
        }
        AppTheme::instance().apply(*qApp, true);
    }
};

QTEST_MAIN(TestTaskHistoryDialog)
#include "test_task_history_dialog.moc"
