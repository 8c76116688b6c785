#pragma once

#include <QAbstractListModel>

class TaskProvider;

// The task filter's choices: "すべてのタスク" (no id), then every task of the state in its order,
// by name, carrying its id (Qt::UserRole). Read from the state as the drop-down asks, so ten
// thousand tasks cost no copies; any change of the list is one reset.
class TaskChoiceModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit TaskChoiceModel(const TaskProvider& tasks, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    static QString allTasksText() { return QStringLiteral("すべてのタスク"); }

    // The row of a task; -1 when the state has none with that id.
    int rowOf(const QString& taskId) const;

signals:
    // After a reset: the choice that was made may be gone.
    void choicesReset();

private:
    const TaskProvider& tasks_;
};
