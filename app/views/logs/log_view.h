#pragma once

#include "models/execution_log.h"
#include "models/task.h"
#include "utils/async.h"
#include "views/view_context.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class LogRowList;
class LogRowModel;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class TaskChoiceModel;

// The second page of the window: the execution logs of every task, newest first, with the tasks
// running now on top, filtered by task and by status; a click on a row opens the log detail
// dialog, "クリア" deletes logs after a confirmation.
//
// It follows the state: a new log is one new row (the view stays where the user scrolled to), a
// run that starts or ends adds or removes its row, a renamed task repaints its rows. A task filter
// whose task is deleted falls back to "すべてのタスク".
class LogView : public QWidget
{
    Q_OBJECT

public:
    explicit LogView(ViewContext context, QWidget* parent = nullptr);
    ~LogView() override;

    // The task a log row shows: the state's, or the placeholder of a deleted task.
    static Task taskForDisplay(const TaskProvider& tasks, const QString& taskId, const QDateTime& now);

    LogRowModel& rows() const { return *rows_; }
    LogRowList* list() const { return list_; }
    QComboBox* taskFilterBox() const { return taskFilter_; }
    QComboBox* statusFilterBox() const { return statusFilter_; }
    QPushButton* clearButton() const { return clear_; }
    QLabel* emptyText() const { return emptyText_; }
    bool showsEmptyText() const;
    int operationsInFlight() const { return operations_.inFlight(); }

    // The filters as the drop-downs set them.
    void setTaskFilter(const std::optional<QString>& taskId);
    void setStatusFilter(const QString& status);

    // --- what the page does, as a click on it would ---
    QCoro::Task<> openRow(int row);
    // Asks first ("ログのクリア確認").
    QCoro::Task<> clearLogs();
    // The confirmation's text for the current task filter.
    QString clearQuestion() const;

private:
    void launch(QCoro::Task<> operation, const QString& description);
    void updateEmptyState();
    void followTaskChoices();
    void applyTheme();

    ViewContext context_;
    LogRowModel* rows_ = nullptr;
    TaskChoiceModel* choices_ = nullptr;
    QComboBox* taskFilter_ = nullptr;
    QComboBox* statusFilter_ = nullptr;
    QPushButton* clear_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    LogRowList* list_ = nullptr;
    QLabel* emptyText_ = nullptr;
    DetachedOperations operations_;
};
