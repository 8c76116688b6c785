// The task edit screen as a user meets it, over the real application state on a temporary data
// directory: the texts of each mode, fields that appear and disappear and keep what was typed, the
// layout that turns at its width without losing input, the save button's stops (field messages,
// the past run time, the dependency loop), a save that fails and leaves the page open as typed,
// and the whole way from the task page through the screen into the tasks file, the task's own file
// and the history repository, for a recipe, an edit and a copy. PNGs of every mode at both widths
// in both themes are written for a person to look at.

#include "models/ssh_profile.h"
#include "providers/settings_provider.h"
#include "providers/ssh_profile_provider.h"
#include "providers/task_provider.h"
#include "utils/app_exception.h"
#include "views/components/clock.h"
#include "views/components/confirm_dialog.h"
#include "views/components/form_field.h"
#include "views/components/icon_button.h"
#include "views/components/message_bar.h"
#include "views/components/page_header.h"
#include "views/components/page_host.h"
#include "views/components/password_field.h"
#include "views/components/segmented_control.h"
#include "views/edit/cron_input_field.h"
#include "views/edit/date_time_picker_dialog.h"
#include "views/edit/predecessor_dialog.h"
#include "views/edit/predecessors_section.h"
#include "views/edit/task_edit_screen.h"
#include "views/history/task_history_list.h"
#include "views/recipes/recipe_card.h"
#include "views/tasks/recipe_offer.h"
#include "views/tasks/task_list_view.h"
#include "views/theme/app_theme.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>

#include "support/accessibility_audit.h"
#include "support/app_state_fixture.h"
#include "support/isolated_environment.h"
#include "support/wait_for_task.h"

namespace {

const QDateTime kNow(QDate(2026, 12, 15), QTime(10, 30, 15));

QString outputFolder()
{
    const QString folder = qEnvironmentVariable("TIKKARO_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(folder);
    return folder;
}

Task cronTask(const QString& id, const QString& name, std::function<void(Task::Fields&)> more = {})
{
    Task::Fields f = SchedulerFixture::taskFields(id, QStringLiteral("echo ") + id);
    f.name = name;
    f.scheduleType = ScheduleType::cron;
    f.cronExpression = QStringLiteral("0 9 * * 1-5");
    if (more) {
        more(f);
    }
    return Task(f);
}

// The state over a temporary data directory and a page host with the window's message bar.
struct ScreenFixture
{
    explicit ScreenFixture(const QList<Task>& tasks = {})
        : state(scheduler)
        , clock(kNow)
    {
        if (!tasks.isEmpty()) {
            scheduler.saveTasks(tasks);
        }
        state.load();
        host = std::make_unique<PageHost>();
        bar = new MessageBar(host.get());
        context = std::make_unique<ViewContext>(ViewContext{state.state(), *host, *bar, clock});
        host->setBase(new QWidget);
        host->resize(1150, 728);
        host->show();
        if (!QTest::qWaitForWindowExposed(host.get())) {
            qFatal("the host did not show");
        }
    }

    ~ScreenFixture()
    {
        while (auto* dialog = QApplication::activeModalWidget()) {
            dialog->close();
            QCoreApplication::processEvents();
        }
        if (!QTest::qWaitFor([this] { return state.operationsInFlight() == 0; }, 30000)) {
            qFatal("the state's operations did not end");
        }
    }

    // Opens the screen; `save` records what it was handed and fails while `failures` is not empty.
    TaskEditScreen* open(TaskEditMode mode, std::optional<Task> task)
    {
        result = TaskEditScreen::open(*context, mode, std::move(task), [this](Task t) -> QCoro::Task<> {
            saved.append(t);
            auto* screen = qobject_cast<TaskEditScreen*>(host->topPage());
            lockedWhileSaving.append(screen && screen->isSaving() && !screen->saveButton()->isEnabled() &&
                                     !screen->cancelButton()->isEnabled() &&
                                     screen->saveButton()->text() == QStringLiteral("保存中…"));
            if (!failures.isEmpty()) {
                throw AppException(failures.takeFirst());
            }
            co_return;
        });
        return qobject_cast<TaskEditScreen*>(host->topPage());
    }

    SchedulerFixture scheduler;
    AppStateFixture state;
    FixedClock clock;
    std::unique_ptr<PageHost> host;
    MessageBar* bar = nullptr;
    std::unique_ptr<ViewContext> context;
    std::optional<QCoro::Task<std::optional<Task>>> result;
    QList<Task> saved;
    // Per save: whether the page was locked while the save ran.
    QList<bool> lockedWhileSaving;
    QStringList failures;
};

void typeInto(QWidget* widget, const QString& text)
{
    widget->setFocus();
    QTest::keyClicks(widget, text);
}

} // namespace

Q_DECLARE_METATYPE(TaskEditMode)

class TestTaskEditScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useIsolatedTestEnvironment();
        AppTheme::instance().apply(*qApp, true);
    }

    void textsOfEachMode_data()
    {
        QTest::addColumn<TaskEditMode>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");
        QTest::newRow("create") << TaskEditMode::create << QStringLiteral("タスク設定の作成")
                                << QStringLiteral("作成する") << QString();
        QTest::newRow("copy") << TaskEditMode::copy << QStringLiteral("タスク設定の作成") << QStringLiteral("作成する")
                              << QStringLiteral("Backup_copy");
        QTest::newRow("recipe") << TaskEditMode::recipe << QStringLiteral("タスク設定の作成")
                                << QStringLiteral("作成する") << QStringLiteral("Backup");
        QTest::newRow("edit") << TaskEditMode::edit << QStringLiteral("タスク設定の編集") << QStringLiteral("更新する")
                              << QStringLiteral("Backup");
    }

    void textsOfEachMode()
    {
        QFETCH(TaskEditMode, mode);
        QFETCH(QString, title);
        QFETCH(QString, button);
        QFETCH(QString, name);
        const Task source = cronTask(QStringLiteral("b"), QStringLiteral("Backup"));
        ScreenFixture f({source});
        TaskEditScreen* screen = f.open(mode, mode == TaskEditMode::create ? std::nullopt : std::optional(source));
        QVERIFY(screen);
        QCOMPARE(screen->header()->title(), title);
        QCOMPARE(screen->saveButton()->text(), button);
        QCOMPARE(screen->nameEdit()->text(), name);
        QCOMPARE(screen->nameEdit()->placeholderText(), QStringLiteral("例: Daily DB Backup"));
        QCOMPARE(screen->nameField()->label()->text(), QStringLiteral("タスク名 (必須)"));
        QCOMPARE(QApplication::focusWidget(), screen->nameEdit());
        // A new task starts as a one-shot task ten minutes from now; the others as they were.
        if (mode == TaskEditMode::create) {
            QVERIFY(screen->onceRadio()->isChecked());
            QCOMPARE(screen->runAtLabel()->text(), QStringLiteral("実行日時: 2026-12-15 10:40"));
            QVERIFY(screen->runAtField()->isVisible());
            QVERIFY(!screen->cronField()->isVisible());
        } else {
            QVERIFY(screen->cronRadio()->isChecked());
            QCOMPARE(screen->cronField()->expression(), QStringLiteral("0 9 * * 1-5"));
        }
        QCOMPARE(screen->notifyBox()->count(), 10);
        QCOMPARE(screen->notifyBox()->itemText(0), QStringLiteral("システム通知のみ"));
        QCOMPARE(screen->notifyBox()->itemText(9), QStringLiteral("通知なし"));
        QCOMPARE(accessibilityProblems(screen), QStringList());
        // The task the page was opened with (here also the recipe row's, which has the stored id)
        // is no candidate for its own predecessors; a new task may depend on the stored one.
        QTest::mouseClick(screen->predecessorsSection()->addButton(), Qt::LeftButton);
        PredecessorDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = screen->findChild<PredecessorDialog*>()) && dialog->isVisible());
        const bool excluded = mode != TaskEditMode::create;
        if (excluded) {
            QCOMPARE(dialog->messageLabel()->text(),
                     QStringLiteral("依存関係として追加できる他のタスクが存在しません。"));
        } else {
            QCOMPARE(dialog->taskList()->model()->rowCount(), 1);
        }
        dialog->reject();
        QTRY_VERIFY(!screen->findChild<PredecessorDialog*>());
        // Escape leaves without a result and stores nothing.
        QTest::keyClick(screen->nameEdit(), Qt::Key_Escape);
        QCOMPARE(waitForTask(std::move(*f.result)), std::nullopt);
        QVERIFY(f.saved.isEmpty());
    }

    // Fields come and go with the choices; a hidden field keeps its value and the record has it.
    void hiddenFieldsKeepTheirValues()
    {
        const Task source = cronTask(QStringLiteral("b"), QStringLiteral("Backup"), [](Task::Fields& t) {
            t.notifyMethod = NotifyMethod::slack;
            t.slackWebhookUrl = QStringLiteral("https://hooks.example/s");
            t.workingDir = QStringLiteral("/srv/app");
        });
        ScreenFixture f({source});
        TaskEditScreen* screen = f.open(TaskEditMode::edit, source);
        QVERIFY(screen->slackField()->isVisible());
        // Per-task secrets are masked until the eye is pressed.
        QCOMPARE(screen->slackEdit()->lineEdit()->echoMode(), QLineEdit::Password);
        QVERIFY(!screen->discordField()->isVisible());
        QVERIFY(screen->workingDirField()->isVisible());
        QVERIFY(!screen->profileField()->isVisible());

        screen->notifyBox()->setCurrentIndex(2); // Discord only
        QVERIFY(!screen->slackField()->isVisible());
        QVERIFY(screen->discordField()->isVisible());
        screen->notifyBox()->setCurrentIndex(9); // none
        QVERIFY(!screen->customTitleField()->isVisible());
        QVERIFY(!screen->customBodyField()->isVisible());

        screen->targetControl()->setValue(QStringLiteral("ssh"));
        QVERIFY(screen->profileField()->isVisible());
        QVERIFY(!screen->workingDirField()->isVisible());
        QCOMPARE(screen->profileBox()->placeholderText(), QStringLiteral("接続先ホストを選択"));

        // No profile chosen: the message shows under the profile row and nothing is saved.
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QCOMPARE(screen->profileField()->error(), QStringLiteral("SSHプロファイルを選択してください。"));
        QVERIFY(f.saved.isEmpty());

        screen->targetControl()->setValue(QStringLiteral("local"));
        screen->onceRadio()->setChecked(true);
        QVERIFY(!screen->cronField()->isVisible());
        // An edited cron task has no time yet: it is asked for.
        QCOMPARE(screen->runAtLabel()->text(), QStringLiteral("実行日時: 未設定"));
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QCOMPARE(screen->runAtField()->error(), QStringLiteral("実行日時を設定してください。"));
        screen->cronRadio()->setChecked(true);

        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        const std::optional<Task> saved = waitForTask(std::move(*f.result));
        QVERIFY(saved);
        QCOMPARE(saved->notifyMethod(), NotifyMethod::none);
        QCOMPARE(saved->slackWebhookUrl(), QStringLiteral("https://hooks.example/s"));
        QCOMPARE(saved->workingDir(), QStringLiteral("/srv/app"));
        QCOMPARE(saved->sshProfileId(), std::nullopt);
        QCOMPARE(saved->cronExpression(), QStringLiteral("0 9 * * 1-5"));
    }

    // The sections turn from two columns into one below the breakpoint and back, with the same
    // widgets and everything typed still in them.
    void layoutTurnsWithoutLosingInput()
    {
        ScreenFixture f;
        TaskEditScreen* screen = f.open(TaskEditMode::create, std::nullopt);
        QTRY_VERIFY(screen->isTwoColumns());
        QLineEdit* name = screen->nameEdit();
        typeInto(name, QStringLiteral("nightly"));
        typeInto(screen->commandEdit(), QStringLiteral("echo a"));
        const int rightOfName = name->mapTo(screen, QPoint(name->width(), 0)).x();
        QVERIFY(rightOfName < screen->width() / 2 + 40);

        f.host->resize(640, 700);
        QTRY_VERIFY(!screen->isTwoColumns());
        QCOMPARE(screen->nameEdit(), name);
        QCOMPARE(name->text(), QStringLiteral("nightly"));
        QCOMPARE(screen->commandEdit()->toPlainText(), QStringLiteral("echo a"));
        QVERIFY(screen->commandEdit()->hasFocus());
        // One column: the schedule section stands below the basic one.
        QVERIFY(screen->cronRadio()->mapTo(screen, QPoint()).y() > screen->tagsEdit()->mapTo(screen, QPoint()).y());

        f.host->resize(1150, 728);
        QTRY_VERIFY(screen->isTwoColumns());
        QCOMPARE(name->text(), QStringLiteral("nightly"));
    }

    // A save that fails leaves the page open with everything as typed and says why; the next try
    // saves the same task (same id) and ends the page with it.
    void failedSaveKeepsThePageOpen()
    {
        ScreenFixture f;
        f.failures = {QStringLiteral("ディスクがいっぱいです")};
        TaskEditScreen* screen = f.open(TaskEditMode::create, std::nullopt);
        typeInto(screen->nameEdit(), QStringLiteral("job"));
        typeInto(screen->commandEdit(), QStringLiteral("echo hi"));
        typeInto(screen->tagsEdit(), QStringLiteral("a, b"));
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(f.saved.size(), 1);
        QTRY_COMPARE(f.bar->currentText(),
                     QStringLiteral("タスクの作成に失敗しました: ") +
                         AppException(QStringLiteral("ディスクがいっぱいです")).toString());
        QCOMPARE(f.host->topPage(), screen);
        QVERIFY(!screen->isSaving());
        QVERIFY(screen->saveButton()->isEnabled());
        QCOMPARE(screen->nameEdit()->text(), QStringLiteral("job"));
        QCOMPARE(screen->tagsEdit()->text(), QStringLiteral("a, b"));

        // Ctrl+Enter from the field being typed in saves as the button does.
        QTest::keyClick(screen->tagsEdit(), Qt::Key_Return, Qt::ControlModifier);
        const std::optional<Task> saved = waitForTask(std::move(*f.result));
        QVERIFY(saved);
        QCOMPARE(f.saved.size(), 2);
        QCOMPARE(f.saved[0].id(), f.saved[1].id());
        QCOMPARE(f.lockedWhileSaving, (QList<bool>{true, true}));
        QCOMPARE(saved->tags(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(saved->runAt(), DateTime::fromQDateTime(kNow.addSecs(600)));
    }

    // The stops that are not field messages: a run time already passed (a red message, four
    // seconds) and a dependency loop (the "保存エラー" dialog), both with the page left open.
    void pastTimeAndLoopStopSaving()
    {
        const Task parent = cronTask(QStringLiteral("p"), QStringLiteral("parent"));
        const Task child = cronTask(QStringLiteral("c"), QStringLiteral("child"), [](Task::Fields& t) {
            t.dependencies = {TaskDependency(QStringLiteral("p"), DependencyRule::success)};
        });
        ScreenFixture f({parent, child});
        // The parent is edited to wait for its own child.
        Task::Fields looped = parent.fields();
        looped.dependencies = {TaskDependency(QStringLiteral("c"), DependencyRule::failed)};
        TaskEditScreen* screen = f.open(TaskEditMode::edit, Task(looped));
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = screen->findChild<ConfirmDialog*>()));
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("保存エラー"));
        QCOMPARE(
            dialog->textLabel()->text(),
            QStringLiteral(
                "タスク間に循環依存関係（実行ループ）が発生しています。依存関係を確認し、閉路を解消してください。"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!screen->findChild<ConfirmDialog*>());
        QVERIFY(f.saved.isEmpty());
        QCOMPARE(f.host->topPage(), screen);

        screen->finish();
        QVERIFY(!waitForTask(std::move(*f.result)));

        // A copy of a one-shot task whose time has passed cannot be saved until a later time is set.
        Task::Fields once = SchedulerFixture::taskFields(QStringLiteral("o"), QStringLiteral("true"));
        once.name = QStringLiteral("once");
        once.scheduleType = ScheduleType::once;
        once.runAt = DateTime::fromQDateTime(kNow.addDays(1));
        f.clock.setNow(kNow.addDays(2));
        screen = f.open(TaskEditMode::copy, Task(once));
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(f.bar->currentText(), QStringLiteral("実行日時は現在より未来の時間を指定してください。"));
        QCOMPARE(f.bar->currentBackground(), QColor::fromRgba(0xFFF87171));
        QVERIFY(f.saved.isEmpty());
        QCOMPARE(f.host->topPage(), screen);
    }

    // From the task page through the screen into the files and the history: a task from a
    // recipe, then an edit of it, then a copy.
    void recipeEditAndCopyReachTheFilesAndTheHistory()
    {
        ScreenFixture f;
        auto* view = new TaskListView(*f.context);
        TaskFlowScreens screens;
        screens.editTask = [&f](QWidget*, TaskEditMode mode, std::optional<Task> task, TaskFlowScreens::SaveTask save) {
            return TaskEditScreen::open(*f.context, mode, std::move(task), std::move(save));
        };
        view->setFlowScreens(screens);
        f.host->setBase(view);

        // "このレシピを使う" on the first offered recipe.
        QVERIFY(!view->recipeOffer()->cards().isEmpty());
        auto* card = qobject_cast<RecipeCard*>(view->recipeOffer()->cards().first());
        QVERIFY(card);
        QTest::mouseClick(card->useButton(), Qt::LeftButton);
        TaskEditScreen* screen = nullptr;
        QTRY_VERIFY((screen = qobject_cast<TaskEditScreen*>(f.host->topPage())));
        QCOMPARE(screen->mode(), TaskEditMode::recipe);
        const QString recipeTitle = screen->nameEdit()->text();
        QVERIFY(!recipeTitle.isEmpty());
        QVERIFY(!screen->commandEdit()->toPlainText().isEmpty());
        // A one-shot recipe opens with its time unset and says so; set one through the form.
        if (screen->onceRadio()->isChecked()) {
            QCOMPARE(screen->runAtLabel()->text(), QStringLiteral("実行日時: 未設定"));
            screen->cronRadio()->setChecked(true);
        }
        screen->nameEdit()->setText(QStringLiteral("レシピのタスク"));
        screen->commandEdit()->selectAll();
        typeInto(screen->commandEdit(), QStringLiteral("echo from-recipe"));
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(f.state.tasks.tasks().size(), 1);
        QTRY_VERIFY(f.host->topPage() == nullptr);
        const Task created = f.state.tasks.tasks().first();
        QCOMPARE(created.name(), QStringLiteral("レシピのタスク"));
        QCOMPARE(f.scheduler.storedTasks(), QList<Task>{created});
        QVERIFY(QFile::exists(f.scheduler.dir.filePath(QStringLiteral("tasks/%1.json").arg(created.id()))));
        QTRY_VERIFY(f.state.commitSubjects().value(0).endsWith(QStringLiteral("タスク \"レシピのタスク\" の新規追加")));

        // Edit: change the command and the retries.
        startDetached(view->editTask(created.id()), QStringLiteral("edit"));
        QTRY_VERIFY((screen = qobject_cast<TaskEditScreen*>(f.host->topPage())));
        QCOMPARE(screen->mode(), TaskEditMode::edit);
        screen->commandEdit()->selectAll();
        typeInto(screen->commandEdit(), QStringLiteral("echo edited"));
        screen->retryCountEdit()->selectAll();
        typeInto(screen->retryCountEdit(), QStringLiteral("2"));
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(f.host->topPage() == nullptr);
        QTRY_COMPARE(f.scheduler.storedTasks().value(0).command(), QStringLiteral("echo edited"));
        QCOMPARE(f.scheduler.storedTasks().value(0).retryCount(), 2);
        QCOMPARE(f.scheduler.storedTasks().value(0).id(), created.id());
        QFile own(f.scheduler.dir.filePath(QStringLiteral("tasks/%1.json").arg(created.id())));
        QVERIFY(own.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(own.readAll()).object().value(QStringLiteral("command")).toString(),
                 QStringLiteral("echo edited"));
        QTRY_VERIFY(f.state.commitSubjects().value(0).contains(QStringLiteral("タスク \"レシピのタスク\" の設定更新")));

        // Copy: a new task beside it.
        startDetached(view->copyTask(created.id()), QStringLiteral("copy"));
        QTRY_VERIFY((screen = qobject_cast<TaskEditScreen*>(f.host->topPage())));
        QCOMPARE(screen->nameEdit()->text(), QStringLiteral("レシピのタスク_copy"));
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(f.scheduler.storedTasks().size(), 2);
        const Task copy = f.scheduler.storedTasks().value(1);
        QVERIFY(copy.id() != created.id());
        QCOMPARE(copy.command(), QStringLiteral("echo edited"));
        QVERIFY(copy.enabled());
        QVERIFY(QFile::exists(f.scheduler.dir.filePath(QStringLiteral("tasks/%1.json").arg(copy.id()))));
        QTRY_VERIFY(
            f.state.commitSubjects().value(0).endsWith(QStringLiteral("タスク \"レシピのタスク_copy\" の新規追加")));
        // The page closes once the whole save is done (file, schedule, commit, history flag).
        QTRY_VERIFY(f.host->topPage() == nullptr);
        QTRY_COMPARE(view->operationsInFlight(), 0);
        f.host.reset();
    }

    // The state refuses an edit that was fine when the page opened: the task was deleted
    // meanwhile, or it has run successfully meanwhile and a locked field was changed. The page says
    // why and stays open with the input.
    void refusalsOfTheStateAreToldOnThePage_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("reason");
        QTest::newRow("deleted meanwhile") << true << TaskProvider::kDeletedWhileEditing;
        QTest::newRow("ran successfully meanwhile")
            << false << QStringLiteral("実行が成功した実績があるタスクは編集できません。");
    }

    void refusalsOfTheStateAreToldOnThePage()
    {
        QFETCH(bool, deleted);
        QFETCH(QString, reason);
        const Task source = cronTask(QStringLiteral("t"), QStringLiteral("job"));
        ScreenFixture f({source});
        TaskProvider& tasks = f.state.tasks;
        f.result = TaskEditScreen::open(*f.context, TaskEditMode::edit, source, [&tasks](Task t) -> QCoro::Task<> {
            co_await tasks.updateTask(std::move(t));
        });
        auto* screen = qobject_cast<TaskEditScreen*>(f.host->topPage());
        screen->commandEdit()->moveCursor(QTextCursor::End);
        typeInto(screen->commandEdit(), QStringLiteral(" --verbose"));
        if (deleted) {
            waitForTask(tasks.deleteTask(source.id()));
        } else {
            waitForTask(f.scheduler.scheduler.executeWithConcurrencyLock(source));
            waitForTask(f.state.logs.reloadLogs());
            QVERIFY(tasks.hasSuccessfulExecution(source.id()));
        }
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(f.bar->currentText(),
                     QStringLiteral("タスクの更新に失敗しました: ") + AppException(reason).toString());
        QCOMPARE(f.host->topPage(), screen);
        QCOMPARE(screen->commandEdit()->toPlainText(), QStringLiteral("echo t --verbose"));
        const QList<Task> stored = f.scheduler.storedTasks();
        QCOMPARE(stored.size(), deleted ? 0 : 1);
        if (!deleted) {
            QCOMPARE(stored[0].command(), QStringLiteral("echo t"));
        }
    }

    // The SSH profile row lists the state's profiles as "{name} ({host}:{port})"; a chosen profile
    // that is deleted meanwhile is no longer chosen, and saving asks for one again.
    void profileRowFollowsTheProfiles()
    {
        ScreenFixture f;
        SshProfileProvider& profiles = f.state.profiles;
        const auto add = [&profiles](const QString& id, const QString& name, int port) {
            SshProfile::Fields p;
            p.id = id;
            p.name = name;
            p.host = QStringLiteral("10.0.0.5");
            p.port = port;
            p.username = QStringLiteral("deploy");
            waitForTask(profiles.saveSshProfile(SshProfile(p)));
        };
        add(QStringLiteral("p1"), QStringLiteral("本番"), 22);
        TaskEditScreen* screen = f.open(TaskEditMode::create, std::nullopt);
        typeInto(screen->nameEdit(), QStringLiteral("remote"));
        typeInto(screen->commandEdit(), QStringLiteral("uptime"));
        screen->targetControl()->setValue(QStringLiteral("ssh"));
        QCOMPARE(screen->profileBox()->count(), 1);
        QCOMPARE(screen->profileBox()->currentIndex(), -1);
        add(QStringLiteral("p2"), QStringLiteral("検証"), 2222);
        QCOMPARE(screen->profileBox()->count(), 2);
        QCOMPARE(screen->profileBox()->itemText(1), QStringLiteral("検証 (10.0.0.5:2222)"));
        screen->profileBox()->setCurrentIndex(1);
        emit screen->profileBox()->activated(1);
        QCOMPARE(screen->form().sshProfileId, QStringLiteral("p2"));

        QCOMPARE(waitForTask(profiles.deleteSshProfile(QStringLiteral("p2"))), 0);
        QCOMPARE(screen->profileBox()->count(), 1);
        QCOMPARE(screen->profileBox()->currentIndex(), -1);
        QCOMPARE(screen->form().sshProfileId, std::nullopt);
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QCOMPARE(screen->profileField()->error(), QStringLiteral("SSHプロファイルを選択してください。"));

        emit screen->profileBox()->activated(0);
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        const std::optional<Task> saved = waitForTask(std::move(*f.result));
        QVERIFY(saved);
        QCOMPARE(saved->runTarget(), RunTarget::ssh);
        QCOMPARE(saved->sshProfileId(), QStringLiteral("p1"));
    }

    // "設定する" opens the picker on the form's time; its answer replaces the time, a cancel
    // changes nothing.
    void runTimeComesFromThePicker()
    {
        ScreenFixture f;
        TaskEditScreen* screen = f.open(TaskEditMode::create, std::nullopt);
        const auto openPicker = [&]() -> DateTimePickerDialog* {
            QTest::mouseClick(screen->runAtButton(), Qt::LeftButton);
            DateTimePickerDialog* picker = nullptr;
            if (!QTest::qWaitFor([&] { return (picker = screen->findChild<DateTimePickerDialog*>()) != nullptr; })) {
                return nullptr;
            }
            return picker;
        };
        DateTimePickerDialog* picker = openPicker();
        QVERIFY(picker);
        QCOMPARE(picker->selectedDate(), QDate(2026, 12, 15));
        QCOMPARE(picker->selectedTime(), QTime(10, 40));
        picker->reject();
        QTRY_VERIFY(!screen->findChild<DateTimePickerDialog*>());
        QCOMPARE(screen->runAtLabel()->text(), QStringLiteral("実行日時: 2026-12-15 10:40"));

        picker = openPicker();
        QVERIFY(picker);
        picker->calendar()->setSelectedDate(QDate(2026, 12, 24));
        picker->hourBox()->setCurrentIndex(picker->hourBox()->findData(21));
        picker->minuteBox()->setCurrentIndex(picker->minuteBox()->findData(5));
        picker->confirm();
        QTRY_COMPARE(screen->runAtLabel()->text(), QStringLiteral("実行日時: 2026-12-24 21:05"));
        QCOMPARE(screen->form().runAt, DateTime::fromLocal(2026, 12, 24, 21, 5));
    }

    // Edit mode only: the header's history button shows the revision history beside the form on
    // a wide page and below it on a narrow one; it is read once when the page is first shown, and
    // a rollback from it restores the stored task and closes the page without saving the form.
    void revisionHistoryColumn()
    {
        ScreenFixture f;
        TaskProvider& tasks = f.state.tasks;
        const Task first = cronTask(QStringLiteral("h"), QStringLiteral("history"));
        waitForTask(tasks.createTask(first));
        Task::Fields changed = first.fields();
        changed.command = QStringLiteral("echo changed");
        waitForTask(tasks.updateTask(Task(changed)));

        TaskEditScreen* created = f.open(TaskEditMode::create, std::nullopt);
        QCOMPARE(created->historyButton(), nullptr);
        created->finish();
        QVERIFY(!waitForTask(std::move(*f.result)));

        TaskEditScreen* screen = f.open(TaskEditMode::edit, tasks.task(first.id()));
        QVERIFY(screen->historyButton());
        QCOMPARE(screen->historyButton()->toolTip(), QStringLiteral("履歴を表示"));
        QVERIFY(!screen->historyColumn()->isVisible());
        // Read once, right after the page was shown, even while the column is hidden.
        QTRY_COMPARE(screen->historyList()->shown(), TaskHistoryList::Shown::list);
        QCOMPARE(screen->historyList()->items().size(), 2);

        QTest::mouseClick(screen->historyButton(), Qt::LeftButton);
        QVERIFY(screen->isHistoryShown());
        QCOMPARE(screen->historyButton()->toolTip(), QStringLiteral("履歴を非表示"));
        QTRY_VERIFY(screen->historyColumn()->isVisible());
        QVERIFY(screen->isHistoryBesideForm());
        QTRY_VERIFY(screen->historyColumn()->mapTo(screen, QPoint()).x() >
                    screen->nameEdit()->mapTo(screen, QPoint()).x());
        f.host->resize(700, 728);
        QTRY_VERIFY(!screen->isHistoryBesideForm());
        QVERIFY(!screen->isTwoColumns());
        QTRY_VERIFY(screen->historyColumn()->mapTo(screen, QPoint()).y() >
                    screen->nameEdit()->mapTo(screen, QPoint()).y());
        QCOMPARE(accessibilityProblems(screen), QStringList());

        // Typed but never saved: the rollback wins.
        screen->nameEdit()->setText(QStringLiteral("typed"));
        QTest::mouseClick(screen->historyList()->rollbackButton(1), Qt::LeftButton);
        ConfirmDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = screen->findChild<ConfirmDialog*>()));
        QCOMPARE(confirm->titleLabel()->text(), QStringLiteral("バージョンのロールバック確認"));
        QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
        QCOMPARE(waitForTask(std::move(*f.result)), std::nullopt);
        QVERIFY(f.saved.isEmpty());
        QTRY_COMPARE(f.scheduler.storedTasks().value(0).command(), first.command());
        QCOMPARE(f.scheduler.storedTasks().value(0).name(), QStringLiteral("history"));
        QTRY_COMPARE(f.bar->currentText(), QStringLiteral("ロールバックが成功しました。"));
        QTRY_COMPARE(f.state.operationsInFlight(), 0);
    }

    void grabs()
    {
        const Task source = cronTask(QStringLiteral("b"), QStringLiteral("夜間バックアップ"), [](Task::Fields& t) {
            t.command =
                QStringLiteral("tar czf ~/backup/docs-$(date +%F).tgz ~/Documents\nfind ~/backup -mtime +30 -delete");
            t.tags = {QStringLiteral("backup"), QStringLiteral("nightly")};
            t.notifyMethod = NotifyMethod::both;
            t.retryCount = 3;
            t.retryInterval = 60;
            // Sealed texts never opened on the page: any text stands for one here.
            t.encryptedEnv = EnvMap{{QStringLiteral("BACKUP_TARGET"), QStringLiteral("sealed")},
                                    {QStringLiteral("AWS_SECRET_ACCESS_KEY"), QStringLiteral("sealed")}};
            t.dependencies = {TaskDependency(QStringLiteral("p"), DependencyRule::success),
                              TaskDependency(QStringLiteral("gone"), DependencyRule::failed)};
        });
        ScreenFixture f({source, cronTask(QStringLiteral("p"), QStringLiteral("DB同期"))});
        Task::Fields recipe = source.fields();
        recipe.id.clear();
        recipe.name = QStringLiteral("会議のリマインダー");
        recipe.command = QStringLiteral("notify-send \"会議\" \"10分後に定例会議が始まります\"");
        recipe.scheduleType = ScheduleType::once;
        recipe.cronExpression = QString();
        const Task onceRecipe(recipe);
        const struct
        {
            QString scene;
            TaskEditMode mode;
            std::optional<Task> task;
        } scenes[] = {
            {QStringLiteral("create"), TaskEditMode::create, std::nullopt},
            {QStringLiteral("edit"), TaskEditMode::edit, source},
            {QStringLiteral("edit_bottom"), TaskEditMode::edit, source},
            {QStringLiteral("edit_history"), TaskEditMode::edit, source},
            {QStringLiteral("copy"), TaskEditMode::copy, source},
            {QStringLiteral("recipe_once"), TaskEditMode::recipe, onceRecipe},
            {QStringLiteral("errors"), TaskEditMode::create, std::nullopt},
        };
        // One theme change per theme: restyling every widget is what costs here.
        for (const bool dark : {true, false}) {
            AppTheme::instance().apply(*qApp, dark);
            for (const auto& scene : scenes) {
                TaskEditScreen* screen = f.open(scene.mode, scene.task);
                if (scene.scene == u"edit_history") {
                    screen->setHistoryShown(true);
                    QTRY_VERIFY(screen->historyList()->shown() != TaskHistoryList::Shown::loading);
                }
                if (scene.scene == u"errors") {
                    // Every field message at once: an SSH task without a profile, nothing typed,
                    // letters in the retry count.
                    screen->targetControl()->setValue(QStringLiteral("ssh"));
                    screen->retryCountEdit()->setText(QStringLiteral("abc"));
                    screen->saveButton()->click();
                    QVERIFY(screen->nameField()->hasError());
                }
                for (const QSize size : {QSize(1150, 768), QSize(640, 720)}) {
                    f.host->resize(size);
                    QTest::qWait(30);
                    screen->findChild<QScrollArea*>()->verticalScrollBar()->setValue(
                        scene.scene == u"edit_bottom" ? 100000 : 0);
                    QTest::qWait(10);
                    const QImage image = f.host->grab().toImage();
                    QCOMPARE(image.size(), size);
                    const QString file = QStringLiteral("task_edit_%1_%2_%3x%4.png")
                                             .arg(scene.scene, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                             .arg(size.width())
                                             .arg(size.height());
                    QVERIFY(image.save(QDir(outputFolder()).filePath(file)));
                }
                screen->finish();
                QVERIFY(!waitForTask(std::move(*f.result)));
            }
        }
        AppTheme::instance().apply(*qApp, true);
    }
};

QTEST_MAIN(TestTaskEditScreen)
#include "test_task_edit_screen.moc"
