/*
 * Offers the task list as drop-down choices, with an entry for all tasks in front at row 0. It
 * keeps no copy: rows are read from the provider when asked, so each change there has to be passed
 * on as a signal. A changed task repaints one row, while added, removed or replaced tasks reset
 * the model.
 */
#include "views/logs/task_choice_model.h"

#include "providers/task_provider.h"

TaskChoiceModel::TaskChoiceModel(const TaskProvider& tasks, QObject* parent)
    : QAbstractListModel(parent)
    , tasks_(tasks)
{
    const auto reset = [this] {
        beginResetModel();
        endResetModel();
        // Comes after endResetModel(), so a listener already finds the new rows and can look up
        // its task again.
        emit choicesReset();
    };
    connect(&tasks_, &TaskProvider::taskAdded, this, reset);
    connect(&tasks_, &TaskProvider::taskRemoved, this, reset);
    connect(&tasks_, &TaskProvider::tasksReplaced, this, reset);
    connect(&tasks_, &TaskProvider::taskChanged, this, [this](const QString& taskId) {
        const int row = rowOf(taskId);
        if (row >= 0) {
            emit dataChanged(index(row), index(row), {Qt::DisplayRole});
        }
    });
}

int TaskChoiceModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(tasks_.tasks().size()) + 1;
}

QVariant TaskChoiceModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    if (index.row() == 0) {
        return role == Qt::DisplayRole ? QVariant(allTasksText()) : QVariant();
    }
    // Row 0 has returned above, so row 1 is the task at position 0.
    const Task& task = tasks_.tasks()[index.row() - 1];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return task.name();
    case Qt::UserRole:
        return task.id();
    default:
        return {};
    }
}

int TaskChoiceModel::rowOf(const QString& taskId) const
{
    const qsizetype at = tasks_.indexOf(taskId);
    // A missing task gives -1 and not 0, which would be the entry for all tasks; position 0 gives
    // row 1.
    return at < 0 ? -1 : static_cast<int>(at) + 1;
}
