#pragma once

#include "models/task_dependency.h"
#include "utils/async.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class ClampedLabel;
class IconButton;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TaskProvider;

// The predecessors of the task on the edit screen: a framed box headed "先行タスク（依存関係）の
// 定義" with one row per dependency ("{name} -> {rule}", a delete button) and the button that adds
// one through PredecessorDialog. Names are looked up in the task list at every redraw (and when
// the list changes), so a predecessor deleted meanwhile reads "不明なタスク" and can be removed.
// Building it costs one lookup per dependency, however many tasks there are.
class PredecessorsSection : public QWidget
{
    Q_OBJECT

public:
    // ownTaskId: the task being edited or copied (left out of the candidates); none when creating.
    PredecessorsSection(QList<TaskDependency> dependencies,
                        const TaskProvider& tasks,
                        std::optional<QString> ownTaskId,
                        QWidget* parent = nullptr);

    const QList<TaskDependency>& dependencies() const { return dependencies_; }
    // "先行タスクを追加": opens the add dialog.
    QPushButton* addButton() const { return add_; }

    // The text of a rule in the rows ("成功時に実行").
    static QString ruleRowText(DependencyRule rule);
    // The name a row shows for a task id: the task's name, or "不明なタスク".
    QString taskName(const QString& taskId) const;

    // The parts, for the tests: one row per dependency, in the list's order.
    struct Row
    {
        QWidget* row = nullptr;
        // The task's name, cut with an ellipsis when too long, so the rule after it stays whole.
        ClampedLabel* name = nullptr;
        // " -> {rule}".
        QLabel* rule = nullptr;
        IconButton* remove = nullptr;

        // What the row reads: "{name} -> {rule}".
        QString text() const;
    };
    const QList<Row>& rows() const { return rows_; }
    QLabel* headingLabel() const { return heading_; }
    // "先行タスクはありません（スケジュール時刻に直接起動します）。", only when there is none.
    QLabel* emptyLabel() const { return empty_; }
    QFrame* box() const { return box_; }
    // Dialogs opened from the add button and not yet closed.
    int operationsInFlight() const { return operations_.inFlight(); }

signals:
    void dependenciesChanged();

private:
    void rebuildRows();
    void removeDependency(int position);
    void applyTheme();
    QCoro::Task<> addDependency();

    QList<TaskDependency> dependencies_;
    const TaskProvider& tasks_;
    std::optional<QString> ownTaskId_;
    DetachedOperations operations_;

    QFrame* box_ = nullptr;
    QLabel* heading_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* add_ = nullptr;
    QList<Row> rows_;
};
