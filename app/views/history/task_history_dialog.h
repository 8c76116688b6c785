#pragma once

#include "models/task.h"
#include "views/view_context.h"

#include <QCoroTask>
#include <QDialog>

class QAbstractButton;
class QLabel;
class TaskHistoryList;

// "変更履歴: {task name}": the commits of one task, newest first, each of which the task can be
// rolled back to (see TaskHistoryList). A rollback that went through closes the dialog with the
// result true; Escape and the × button close it with false.
//
// 640 × 520, or the window's size when that is smaller.
class TaskHistoryDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 520;

    // Opens the dialog window-modal over `parent` and resumes once it is closed (or gone with its
    // parent): true when the task was rolled back.
    static QCoro::Task<bool> show(QWidget* parent, ViewContext context, Task task);

    // Starts reading the history at once.
    TaskHistoryDialog(ViewContext context, const Task& task, QWidget* parent = nullptr);
    using QWidget::show;

    TaskHistoryList* list() const { return list_; }
    QLabel* titleLabel() const { return title_; }
    QAbstractButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTheme();

    TaskHistoryList* list_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QAbstractButton* close_ = nullptr;
};
