#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QString>

class LogProvider;
class TaskProvider;

// The execution logs as rows for a view, newest first, each with the name and command of its task
// ("削除されたタスク" and no command once the task is gone). A new log is one row inserted at the
// front; a new log list is one reset. Renaming a task updates the rows' task names.
class LogListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        LogIdRole = Qt::UserRole + 1,
        TaskIdRole,
        TaskNameRole,   // also Qt::DisplayRole
        CommandRole,    // the task's command; empty when the task is gone
        StatusRole,     // the status name ("success")
        StartedAtRole,  // local QDateTime
        FinishedAtRole, // local QDateTime; none while running
        DurationRole,   // whole milliseconds; none while running
        ExitCodeRole,   // qint64; none when the log has no exit code
        StdoutRole,
        StderrRole,
    };

    // The name shown for a log whose task no longer exists.
    static QString deletedTaskName();

    LogListModel(const LogProvider& logs, const TaskProvider& tasks, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Shown
    {
        QString name;
        QString command;
    };

    void insertFront();
    void reset();
    // Updates the task texts of every row when what a task shows changed.
    void taskShownChanged(const QString& taskId);
    void rememberTasks();

    const LogProvider& logs_;
    const TaskProvider& tasks_;
    // Rows announced so far. Logs come in at the front, so the log list may already hold logs the
    // rows have not been told about yet: those are its first entries.
    int rows_ = 0;
    // What the rows show of each task, to tell whether a changed task changes them.
    QHash<QString, Shown> shown_;
};
