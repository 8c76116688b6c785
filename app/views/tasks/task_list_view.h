#pragma once

#include "models/execution_log.h"
#include "models/task_recipe.h"
#include "utils/async.h"
#include "views/components/segmented_control.h"
#include "views/tasks/task_flows.h"
#include "views/view_context.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class RecipeOffer;
class TaskCardList;
class TaskFilterModel;
class TaskListModel;

// The first page of the window: every task as a card, with a search field, a status filter and a
// sort order, or, with nothing to list, the recommended recipes. Cards switch tasks on and off,
// run them at once and delete them through the application state; what the operations change
// comes back through the state's signals and updates the cards it concerns.
//
// Operations that fail say so in the message bar ("…に失敗しました: {error}") instead of escaping
// the page. A switch whose save failed shows the stored value again. A run started here is
// announced with its result when it ends; a run that cannot start says why; a run stopped here is
// announced as stopped.
class TaskListView : public QWidget
{
    Q_OBJECT

public:
    enum class Shown
    {
        list,
        recipeOffer,
        emptyText,
    };

    explicit TaskListView(ViewContext context, QWidget* parent = nullptr);
    ~TaskListView() override;

    // The screens of other parts of the window (see task_flows.h).
    void setFlowScreens(TaskFlowScreens screens) { screens_ = std::move(screens); }

    Shown shown() const;
    TaskFilterModel& filter() const { return *filter_; }
    TaskCardList* list() const { return list_; }
    QLineEdit* searchField() const { return search_; }
    SegmentedControl* statusControl() const { return status_; }
    SegmentedControl* sortControl() const { return sort_; }
    QPushButton* newTaskButton() const { return newTask_; }
    RecipeOffer* recipeOffer() const { return offer_; }
    QLabel* emptyText() const { return emptyText_; }
    // Operations started here that are still going (tests wait for them).
    int operationsInFlight() const { return operations_.inFlight(); }

    // --- what the page does, as a click on it would ---
    QCoro::Task<> toggleTask(QString taskId, bool enabled);
    QCoro::Task<> runTask(QString taskId);
    // Asks first ("実行の中止確認"), then ends the run and says so once it has ended.
    QCoro::Task<> stopTask(QString taskId);
    // Asks first ("タスクの削除確認").
    QCoro::Task<> deleteTask(QString taskId);
    QCoro::Task<> createTask();
    QCoro::Task<> copyTask(QString taskId);
    QCoro::Task<> editTask(QString taskId);
    QCoro::Task<> createFromRecipe(TaskRecipe recipe);
    QCoro::Task<> showRecipeDetails(TaskRecipe recipe);
    QCoro::Task<> showAllRecipes();
    QCoro::Task<> showLog(QString taskId);
    QCoro::Task<> showHistory(QString taskId);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The edit screen in one of its modes, then the state's createTask or updateTask.
    QCoro::Task<> runEditFlow(TaskEditMode mode, std::optional<Task> task);
    void launch(QCoro::Task<> operation, const QString& description);
    void updateEmptyState();
    void announceRunEnd(const QString& taskId);
    void announceStop(const QString& taskId);
    void applyTheme();
    void arrangeControls();

    ViewContext context_;
    TaskFlowScreens screens_;
    TaskListModel* tasks_ = nullptr;
    TaskFilterModel* filter_ = nullptr;

    QLineEdit* search_ = nullptr;
    QPushButton* newTask_ = nullptr;
    QWidget* controls_ = nullptr;
    QBoxLayout* controlsLayout_ = nullptr;
    SegmentedControl* status_ = nullptr;
    SegmentedControl* sort_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    TaskCardList* list_ = nullptr;
    QScrollArea* offerPage_ = nullptr;
    RecipeOffer* offer_ = nullptr;
    QLabel* emptyText_ = nullptr;

    // Runs started here, with the newest log their task had before: the run is announced when it
    // ends, with the log it left.
    QHash<QString, std::optional<ExecutionLog>> manualRuns_;
    // Runs being stopped from here, announced as stopped when they end.
    QSet<QString> stopping_;
    DetachedOperations operations_;
};
