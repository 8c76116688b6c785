/*
 * Builds the task list page and carries out what the user asks of it. The provider's tasks pass
 * through TaskListModel and TaskFilterModel into the card list, and a stack shows the cards, the
 * recipe offer or a line of text, depending on what the filter leaves. Requests from cards,
 * recipes and the new-task button each start a coroutine through launch(). Such a coroutine may
 * outlast the page, so what it needs after a wait is copied or referenced beforehand and the page
 * itself is reached through a QPointer. Two collections, manualRuns_ and stopping_, link a run
 * started or stopped here to the message shown when it ends.
 */
#include "views/tasks/task_list_view.h"

#include "data/preset_recipes.h"
#include "providers/settings_provider.h"
#include "providers/task_filter_model.h"
#include "providers/task_list_model.h"
#include "providers/task_provider.h"
#include "utils/app_exception.h"
#include "views/components/clock.h"
#include "views/components/confirm_dialog.h"
#include "views/components/message_bar.h"
#include "views/components/page_host.h"
#include "views/recipes/recipe_detail_dialog.h"
#include "views/recipes/recipe_list_screen.h"
#include "views/tasks/recipe_offer.h"
#include "views/tasks/task_card_list.h"
#include "views/tasks/task_card_style.h"
#include "views/theme/app_theme.h"
#include "views/theme/icons.h"

#include <QAction>
#include <QBoxLayout>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>

namespace {

QString quotedName(const QString& name)
{
    return QStringLiteral("「") + name + QStringLiteral("」");
}

} // namespace

// Builds the models first, then the widgets, then the connections. The first applyTheme() and
// updateEmptyState() come last because they touch the search field, the button, the list, the
// offer and the stack, which must all exist by then.
TaskListView::TaskListView(ViewContext context, QWidget* parent)
    : QWidget(parent)
    , context_(context)
{
    setObjectName(QStringLiteral("TaskListView"));
    // The lambda captures a reference to the clock itself and not to the page, so the clock has to
    // live as long as the model.
    tasks_ = new TaskListModel(
        context_.state.tasks, [&clock = context_.clock] { return DateTime::fromQDateTime(clock.now()); }, this);
    filter_ = new TaskFilterModel(this);
    filter_->setSourceModel(tasks_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 0);
    column->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("タスク一覧"), this);
    title->setProperty("role", QStringLiteral("pageTitle"));
    column->addWidget(title);

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(12);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("TaskSearch"));
    search_->setPlaceholderText(QStringLiteral("タスクを検索 (名前、コマンド、タグなど)..."));
    search_->setAccessibleName(QStringLiteral("タスクを検索"));
    // The clear button must exist before applyTheme() runs, which gives the field's buttons their
    // accessible names.
    search_->setClearButtonEnabled(true);
    search_->setMinimumHeight(38);
    // From here on eventFilter() sees the field's events and uses filter_, which is why the models
    // are created above.
    search_->installEventFilter(this);
    searchRow->addWidget(search_, 1);
    newTask_ = new QPushButton(QStringLiteral("新規タスク"), this);
    newTask_->setProperty("variant", QStringLiteral("filled"));
    newTask_->setCursor(Qt::PointingHandCursor);
    newTask_->setVisible(kTaskEditorAvailable);
    searchRow->addWidget(newTask_);
    column->addLayout(searchRow);

    // The filter and the order side by side, one above the other when the page is narrow.
    controls_ = new QWidget(this);
    controlsLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, controls_);
    controlsLayout_->setContentsMargins(0, 0, 0, 0);
    controlsLayout_->setSpacing(16);
    // The first string of each pair is the value passed to setStatusName(), and runEditFlow()
    // selects "unexecuted" by it. Only the second string is shown, so it can be reworded freely.
    status_ = new SegmentedControl({{QStringLiteral("unexecuted"), QStringLiteral("未実行")},
                                    {QStringLiteral("running"), QStringLiteral("実行中")},
                                    {QStringLiteral("completed"), QStringLiteral("実行完了")},
                                    {QStringLiteral("all"), QStringLiteral("すべて")}},
                                   controls_);
    status_->setAccessibleName(QStringLiteral("状態で絞り込み"));
    sort_ = new SegmentedControl(
        {{QStringLiteral("newest"), QStringLiteral("新しい順")}, {QStringLiteral("oldest"), QStringLiteral("古い順")}},
        controls_);
    sort_->setAccessibleName(QStringLiteral("並び順"));
    controlsLayout_->addWidget(status_, 0, Qt::AlignLeft);
    controlsLayout_->addWidget(sort_, 0, Qt::AlignLeft);
    controlsLayout_->addStretch(1);
    column->addWidget(controls_);

    stack_ = new QStackedWidget(this);
    list_ = new TaskCardList(stack_);
    // The list gets the filtered model, so a row number in the list is a row of filter_ and not of
    // tasks_.
    list_->setModel(filter_);
    stack_->addWidget(list_);
    offerPage_ = new QScrollArea(stack_);
    offerPage_->setObjectName(QStringLiteral("RecipeOfferPage"));
    offerPage_->setWidgetResizable(true);
    offerPage_->setFrameShape(QFrame::NoFrame);
    offerPage_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    offer_ = new RecipeOffer(kTaskEditorAvailable, offerPage_);
    offerPage_->setWidget(offer_);
    stack_->addWidget(offerPage_);
    emptyText_ = new QLabel(stack_);
    emptyText_->setTextFormat(Qt::PlainText);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setProperty("role", QStringLiteral("muted"));
    stack_->addWidget(emptyText_);
    column->addWidget(stack_, 1);

    // The page's own controls.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        filter_->setSearchText(text);
        updateEmptyState();
    });
    // The empty state is worked out again after the filter has the new value, since it reads the
    // remaining rows and the status back from filter_.
    connect(status_, &SegmentedControl::valueChanged, this, [this](const QString& value) {
        filter_->setStatusName(value);
        updateEmptyState();
    });
    connect(sort_, &SegmentedControl::valueChanged, this, [this](const QString& value) {
        filter_->setOldestFirst(value == u"oldest");
    });
    // Tasks also come, go and change status without anybody touching the controls, and the visible
    // page has to follow that as well.
    connect(filter_, &TaskFilterModel::countsChanged, this, &TaskListView::updateEmptyState);
    connect(newTask_, &QPushButton::clicked, this, [this] {
        launch(createTask(), QStringLiteral("タスクの作成に失敗しました"));
    });

    // The cards.
    connect(list_, &TaskCardList::toggleRequested, this, [this](const QString& taskId, bool enabled) {
        // The slot's taskId is a reference that ends with the signal. The coroutines take their
        // arguments by value, so the id is copied into the coroutine and survives its waits.
        launch(toggleTask(taskId, enabled), QStringLiteral("タスクの有効状態の切り替えに失敗しました"));
    });
    connect(list_, &TaskCardList::runRequested, this, [this](const QString& taskId) {
        launch(runTask(taskId), QStringLiteral("タスクの実行に失敗しました"));
    });
    connect(list_, &TaskCardList::stopRequested, this, [this](const QString& taskId) {
        launch(stopTask(taskId), QStringLiteral("タスクの実行の中止に失敗しました"));
    });
    connect(list_, &TaskCardList::deleteRequested, this, [this](const QString& taskId) {
        launch(deleteTask(taskId), QStringLiteral("タスクの削除に失敗しました"));
    });
    connect(list_, &TaskCardList::copyRequested, this, [this](const QString& taskId) {
        launch(copyTask(taskId), QStringLiteral("タスクの複製に失敗しました"));
    });
    connect(list_, &TaskCardList::editRequested, this, [this](const QString& taskId) {
        launch(editTask(taskId), QStringLiteral("タスクの更新に失敗しました"));
    });
    connect(list_, &TaskCardList::showLogRequested, this, [this](const QString& taskId) {
        launch(showLog(taskId), QStringLiteral("実行ログの表示に失敗しました"));
    });
    connect(list_, &TaskCardList::showHistoryRequested, this, [this](const QString& taskId) {
        launch(showHistory(taskId), QStringLiteral("履歴の表示に失敗しました"));
    });

    // The recipe offer.
    connect(offer_, &RecipeOffer::useRequested, this, [this](const TaskRecipe& recipe) {
        launch(createFromRecipe(recipe), QStringLiteral("タスクの作成に失敗しました"));
    });
    connect(offer_, &RecipeOffer::detailsRequested, this, [this](const TaskRecipe& recipe) {
        launch(showRecipeDetails(recipe), QStringLiteral("レシピの表示に失敗しました"));
    });
    connect(offer_, &RecipeOffer::allRecipesRequested, this, [this] {
        launch(showAllRecipes(), QStringLiteral("レシピ一覧の表示に失敗しました"));
    });
    TaskProvider& provider = context_.state.tasks;
    connect(&provider, &TaskProvider::recommendedRecipesChanged, this, [this] {
        offer_->setRecipes(context_.state.tasks.recommendedRecipes());
    });
    // The signal reports later changes only, so recipes the provider already holds are fetched
    // once here.
    offer_->setRecipes(provider.recommendedRecipes());

    connect(&provider, &TaskProvider::taskRunningChanged, this, [this](const QString& taskId, bool running) {
        if (running) {
            return;
        }
        // remove() tells whether this page asked for the stop and clears the mark in one step. The
        // stop is tested first, so a run both started and stopped here is not also reported as
        // finished. A run in neither collection, such as one started by its schedule, ends without
        // a message from this page.
        if (stopping_.remove(taskId)) {
            announceStop(taskId);
        } else if (manualRuns_.contains(taskId)) {
            announceRunEnd(taskId);
        }
    });

    connect(&AppTheme::instance(), &AppTheme::changed, this, &TaskListView::applyTheme);
    applyTheme();
    updateEmptyState();
}

TaskListView::~TaskListView() = default;

// Each coroutine started from a signal goes through here and is held by operations_. The flows
// that have no try block of their own leave their exceptions in the task handed over, to which the
// description belongs.
void TaskListView::launch(QCoro::Task<> operation, const QString& description)
{
    operations_.launch(std::move(operation), description);
}

// Derived from the stack on each call, so there is no second record of the visible page to keep in
// step.
TaskListView::Shown TaskListView::shown() const
{
    if (stack_->currentWidget() == list_) {
        return Shown::list;
    }
    return stack_->currentWidget() == offerPage_ ? Shown::recipeOffer : Shown::emptyText;
}

// Chooses the page in order: any remaining row shows the cards, an empty source or an empty
// unsearched "unexecuted" filter shows the offer, and the rest shows text. With five tasks and a
// search that matches none of them, the text appears; with no tasks at all the offer appears even
// during a search.
void TaskListView::updateEmptyState()
{
    if (filter_->rowCount() > 0) {
        stack_->setCurrentWidget(list_);
        return;
    }
    const bool searching = !filter_->searchText().isEmpty();
    // The offer is for a list with nothing to do yet: no tasks at all, or nothing waiting to run.
    if (filter_->sourceRowCount() == 0 || (filter_->status() == TaskFilterModel::Status::unexecuted && !searching)) {
        stack_->setCurrentWidget(offerPage_);
        return;
    }
    emptyText_->setText(searching ? QStringLiteral("該当するタスクが見つかりません。")
                                  : QStringLiteral("タスクが登録されていません。"));
    stack_->setCurrentWidget(emptyText_);
}

// Runs once at construction and again on every theme change, so it must be repeatable: whatever it
// adds to the search field it first takes away.
void TaskListView::applyTheme()
{
    const ColorScheme& c = AppTheme::instance().colors();
    // One magnifier at the front of the field, in the current theme's colour.
    for (QAction* action : search_->actions()) {
        // Found again by the object name given below. actions() returns a copy of the list, so
        // removing an action does not disturb the loop. Without this step each theme change would
        // add one more magnifier.
        if (action->objectName() == u"SearchIcon") {
            search_->removeAction(action);
            delete action;
        }
    }
    QAction* magnifier = search_->addAction(icons::icon(u"search", 18, AppTheme::withOpacity(c.onSurface, 0.6)),
                                            QLineEdit::LeadingPosition);
    magnifier->setObjectName(QStringLiteral("SearchIcon"));
    magnifier->setText(QStringLiteral("検索"));
    // The field's own buttons are named for assistive technology like every other button.
    for (QToolButton* button : search_->findChildren<QToolButton*>()) {
        // The magnifier's button is new after each theme change, so the naming is repeated here
        // and not done once in the constructor. The buttons are told apart by their default
        // action; any button other than the magnifier's is named as the clear button.
        button->setAccessibleName(button->defaultAction() == magnifier ? QStringLiteral("検索")
                                                                       : QStringLiteral("検索をクリア"));
    }
    newTask_->setIcon(icons::icon(u"add", 18, c.onPrimary));
    offerPage_->setStyleSheet(QStringLiteral("#RecipeOfferPage { background: transparent; }"));
    offerPage_->viewport()->setAutoFillBackground(false);
    offer_->setAutoFillBackground(false);
    // The cards are painted and not built from widgets, so the viewport is asked to repaint them
    // in the new colours.
    list_->viewport()->update();
}

void TaskListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrangeControls();
}

bool TaskListView::eventFilter(QObject* watched, QEvent* event)
{
    // The texts a search looks in are made when the user heads for the search field (the pointer
    // over it, or the focus moved there by the user), so the first keystroke finds them ready;
    // and given back when the field is left empty. Focus the window gave the field on opening
    // does not count: most openings never search.
    if (watched == search_) {
        switch (event->type()) {
        case QEvent::Enter:
            filter_->prepareSearch();
            break;
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Tab, a click or a shortcut prepares the texts. A window becoming active, or focus
            // set by code with the default reason, does not.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::OtherFocusReason) {
                filter_->prepareSearch();
            }
            break;
        }
        case QEvent::Leave:
        case QEvent::FocusOut:
            // Hover and focus each keep the texts. When the pointer leaves while the user is
            // typing, hasFocus() is still true and nothing is released; the later FocusOut
            // releases them, provided the pointer is not over the field again.
            if (!search_->hasFocus() && !search_->underMouse()) {
                filter_->releaseSearch();
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TaskListView::hideEvent(QHideEvent* event)
{
    // A hidden page cannot be searched, so the release here does not ask about focus or pointer as
    // eventFilter() does.
    filter_->releaseSearch();
    QWidget::hideEvent(event);
}

// Compares the width both controls want side by side with the width there is. With hints of 380
// and 190 and a spacing of 16 they need 586: at 586 they still share a row, at 585 they are
// stacked.
void TaskListView::arrangeControls()
{
    const int needed = status_->sizeHint().width() + controlsLayout_->spacing() + sort_->sizeHint().width();
    const auto direction = needed > controls_->width() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (controlsLayout_->direction() != direction) {
        controlsLayout_->setDirection(direction);
    }
}

// ---------------------------------------------------------------------------------------------
// Card actions

QCoro::Task<> TaskListView::toggleTask(QString taskId, bool enabled)
{
    // Both references are taken before the first wait, so nothing after it reads a member of the
    // page, which may be gone by then. They point to objects that have to outlive the operation.
    TaskProvider& tasks = context_.state.tasks;
    MessageBar& messages = context_.messages;
    // C++ does not allow co_await inside a catch handler, so the handler only notes the failure
    // and the reload waits until after it.
    bool failed = false;
    try {
        co_await tasks.toggleTaskEnabled(taskId, enabled);
    } catch (const std::exception& e) {
        messages.showError(QStringLiteral("タスクの有効状態の切り替えに失敗しました: ") + errorText(e));
        failed = true;
    }
    if (failed) {
        // The change stays in memory when its save fails: read the file again, so the switch
        // shows what is stored rather than what only looked saved.
        co_await tasks.reloadTasks();
    }
}

// Starts a run and remembers the newest log from before it. The coroutine ends at the start of the
// run; its result is told later by announceRunEnd(), once the provider reports that the task is no
// longer running.
QCoro::Task<> TaskListView::runTask(QString taskId)
{
    TaskProvider& tasks = context_.state.tasks;
    MessageBar& messages = context_.messages;
    const std::optional<Task> task = tasks.task(taskId);
    if (!task) {
        messages.showError(QStringLiteral("タスクが見つかりません。"));
        co_return;
    }
    // Also protects the bookkeeping: a second request during a run would replace the remembered
    // log of the first.
    if (tasks.isTaskRunning(taskId)) {
        messages.show(MessageBar::Message{QStringLiteral("タスク") + quotedName(task->name()) +
                                              QStringLiteral("は実行中のため、今すぐ実行できません。"),
                                          MessageBar::Kind::info,
                                          std::chrono::milliseconds(4000),
                                          {},
                                          {},
                                          {}});
        co_return;
    }
    QPointer<TaskListView> self(this);
    const ExecutionLog* before = tasks.lastLog(taskId);
    // Stored before the start, because the run may already have ended by the time the wait below
    // resumes. The log is copied, so the later comparison does not depend on the provider's
    // pointer staying valid. An empty optional means the task had no log yet.
    manualRuns_.insert(taskId, before ? std::optional<ExecutionLog>(*before) : std::nullopt);
    try {
        // Returns once the run has started: the card shows it running from here on.
        co_await tasks.runTaskNow(taskId);
    } catch (const std::exception& e) {
        if (self) {
            // The run did not start, so its entry must go; otherwise the end of a later scheduled
            // run would be announced as if it had been started here.
            self->manualRuns_.remove(taskId);
        }
        messages.showError(QStringLiteral("タスクの実行に失敗しました: ") + errorText(e));
    }
}

// Tells the result of a run started on this page, using the log remembered by runTask(). take()
// also removes the entry, so one run is announced once.
void TaskListView::announceRunEnd(const QString& taskId)
{
    const std::optional<ExecutionLog> before = manualRuns_.take(taskId);
    TaskProvider& tasks = context_.state.tasks;
    const std::optional<Task> task = tasks.task(taskId);
    // The task may have been deleted while it ran; the message then uses a general name.
    const QString name = quotedName(task ? task->name() : QStringLiteral("不明なタスク"));
    const ExecutionLog* after = tasks.lastLog(taskId);
    // Decides whether this run left a log of its own. With no earlier log any log counts as new.
    // Otherwise the id or the start time must differ: the same id with a start of 10:05 instead of
    // 10:00 is new, while an unchanged pair means nothing was recorded.
    const bool newLog = after && (!before || after->id() != before->id() || after->startedAt() != before->startedAt());
    if (!newLog) {
        context_.messages.showError(QStringLiteral("タスク") + name +
                                    QStringLiteral("の実行結果が記録されませんでした。"));
        return;
    }
    const QString status = enumName(after->status());
    const bool success = after->status() == ExecutionStatus::success;
    context_.messages.show(MessageBar::Message{QStringLiteral("タスク") + name +
                                                   QStringLiteral("の実行が終わりました: ") +
                                                   task_card_style::lastResultText(status),
                                               success ? MessageBar::Kind::success : MessageBar::Kind::error,
                                               std::chrono::milliseconds(4000),
                                               {},
                                               {},
                                               {}});
}

QCoro::Task<> TaskListView::stopTask(QString taskId)
{
    // The question can stay open for long, and the page may be destroyed meanwhile. The QPointer
    // becomes null then, so it is tested before the page is used again.
    QPointer<TaskListView> self(this);
    TaskProvider& tasks = context_.state.tasks;
    MessageBar& messages = context_.messages;
    const std::optional<Task> task = tasks.task(taskId);
    // A run that ended between the click and this point needs no question and no message.
    if (!task || !tasks.isTaskRunning(taskId)) {
        co_return;
    }
    const QString question =
        QStringLiteral("タスク「%1」の実行を中止しますか？\n実行中のコマンドは終了され、リトライや後続タスクの実行、"
                       "通知は行われません。")
            .arg(task->name());
    const bool confirmed = co_await ConfirmDialog::ask(
        this, QStringLiteral("実行の中止確認"), question, QStringLiteral("実行を中止"), true);
    // The run may have ended by itself while the question was open: then there is nothing to stop.
    if (!confirmed || !self || !tasks.isTaskRunning(taskId)) {
        co_return;
    }
    // Marked before the stop is requested, since the provider may report the end of the run during
    // the wait below, and the handler needs the mark to tell a stop from a normal end.
    self->stopping_.insert(taskId);
    try {
        co_await tasks.stopTask(taskId);
    } catch (const std::exception& e) {
        if (self) {
            // The run goes on, so its end must not be told as a stop. If it was started here, its
            // entry in manualRuns_ is still there and its result is announced normally.
            self->stopping_.remove(taskId);
        }
        messages.showError(QStringLiteral("タスクの実行の中止に失敗しました: ") + errorText(e));
    }
}

void TaskListView::announceStop(const QString& taskId)
{
    // A run started here and stopped here is told once, as stopped.
    manualRuns_.remove(taskId);
    const std::optional<Task> task = context_.state.tasks.task(taskId);
    const QString name = quotedName(task ? task->name() : QStringLiteral("不明なタスク"));
    context_.messages.show(
        MessageBar::Message{QStringLiteral("タスク") + name + QStringLiteral("の実行を中止しました。"),
                            MessageBar::Kind::info,
                            std::chrono::milliseconds(4000),
                            {},
                            {},
                            {}});
}

QCoro::Task<> TaskListView::deleteTask(QString taskId)
{
    QPointer<TaskListView> self(this);
    TaskProvider& tasks = context_.state.tasks;
    MessageBar& messages = context_.messages;
    const std::optional<Task> task = tasks.task(taskId);
    if (!task) {
        co_return;
    }
    const QString question =
        QStringLiteral("タスク「%1」を完全に削除しますか？\nこの操作は取り消せません。").arg(task->name());
    const bool confirmed =
        co_await ConfirmDialog::ask(this, QStringLiteral("タスクの削除確認"), question, QStringLiteral("削除"), true);
    // Without a confirmation, or when the page went away during the question, nothing is deleted.
    if (!confirmed || !self) {
        co_return;
    }
    try {
        co_await tasks.deleteTask(taskId);
    } catch (const std::exception& e) {
        messages.showError(QStringLiteral("タスクの削除に失敗しました: ") + errorText(e));
    }
}

// ---------------------------------------------------------------------------------------------
// Flows into other screens

QCoro::Task<> TaskListView::runEditFlow(TaskEditMode mode, std::optional<Task> task)
{
    // The common path of create, copy, edit and recipe. It needs both the compile-time switch and
    // a screen that was handed in; with either missing the request ends quietly.
    if (!kTaskEditorAvailable || !screens_.editTask) {
        co_return;
    }
    QPointer<TaskListView> self(this);
    TaskProvider& tasks = context_.state.tasks;
    // The screen stays open until the task is stored, so a failure is told where the input still is.
    const TaskFlowScreens::SaveTask save = [&tasks, mode](Task record) -> QCoro::Task<> {
        if (mode == TaskEditMode::edit) {
            co_await tasks.updateTask(std::move(record));
        } else {
            co_await tasks.createTask(std::move(record));
        }
    };
    // Copied out of the member, so the function called stays alive through the wait even when the
    // page and its screens_ do not.
    const auto open = screens_.editTask;
    const std::optional<Task> saved = co_await open(this, mode, std::move(task), save);
    // A new task has not run yet: show it where it is.
    if (saved && mode != TaskEditMode::edit && self) {
        self->status_->setValue(QStringLiteral("unexecuted"));
    }
}

QCoro::Task<> TaskListView::createTask()
{
    co_await runEditFlow(TaskEditMode::create, std::nullopt);
}

// Works on the task as it is stored at this moment. A task deleted since the click has no record,
// and nothing opens.
QCoro::Task<> TaskListView::copyTask(QString taskId)
{
    if (const std::optional<Task> task = context_.state.tasks.task(taskId)) {
        co_await runEditFlow(TaskEditMode::copy, task);
    }
}

QCoro::Task<> TaskListView::editTask(QString taskId)
{
    if (const std::optional<Task> task = context_.state.tasks.task(taskId)) {
        co_await runEditFlow(TaskEditMode::edit, task);
    }
}

// Fills in the notification method from the settings and hands the result over as a prepared task.
// Nothing is stored until the user saves it in the edit screen.
QCoro::Task<> TaskListView::createFromRecipe(TaskRecipe recipe)
{
    const NotifyMethod method = context_.state.settings.settings().defaultNotifyMethod();
    co_await runEditFlow(TaskEditMode::recipe, recipe.toNewTask(method, DateTime::now()));
}

QCoro::Task<> TaskListView::showRecipeDetails(TaskRecipe recipe)
{
    QPointer<TaskListView> self(this);
    const bool use = co_await RecipeDetailDialog::show(this, recipe, kTaskEditorAvailable);
    // The dialog's answer counts only while the page exists, because the edit flow is a member
    // function and opens its screen over the page.
    if (use && self) {
        co_await self->createFromRecipe(recipe);
    }
}

// Pushes the full recipe list as a page and waits for its result, a recipe packed in a QVariant.
// An invalid variant means that none was picked.
QCoro::Task<> TaskListView::showAllRecipes()
{
    QPointer<TaskListView> self(this);
    auto* screen = new RecipeListScreen(presetRecipes(), nullptr, kTaskEditorAvailable);
    const QVariant result = co_await context_.pages.push(screen);
    // A recipe becomes a task only while the task list is what the user sees.
    if (!self || !result.isValid() || !self->isVisible()) {
        co_return;
    }
    co_await self->createFromRecipe(result.value<TaskRecipe>());
}

QCoro::Task<> TaskListView::showLog(QString taskId)
{
    const std::optional<Task> task = context_.state.tasks.task(taskId);
    if (!kLogDetailDialogAvailable || !screens_.showLog || !task) {
        co_return;
    }
    // The provider returns a pointer to its own log, or null when the task never ran. It is turned
    // into a value before the wait, so the dialog does not depend on the provider's storage.
    const ExecutionLog* last = context_.state.tasks.lastLog(taskId);
    const auto open = screens_.showLog;
    // Named before the co_await: g++ 12 destroys a temporary of the awaited call twice.
    std::optional<ExecutionLog> lastLog = last ? std::optional<ExecutionLog>(*last) : std::nullopt;
    co_await open(this, *task, std::move(lastLog));
}

QCoro::Task<> TaskListView::showHistory(QString taskId)
{
    const std::optional<Task> task = context_.state.tasks.task(taskId);
    if (!kTaskHistoryDialogAvailable || !screens_.showHistory || !task) {
        co_return;
    }
    // As with the other screens, a local copy of the function is awaited, and the task is passed
    // by value, so the dialog keeps its own record even if the list changes behind it.
    const auto open = screens_.showHistory;
    co_await open(this, *task);
}
