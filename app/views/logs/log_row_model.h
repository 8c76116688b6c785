#pragma once

#include "models/date_time.h"
#include "models/enums.h"
#include "models/execution_log.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

class Clock;
class LogProvider;
class TaskProvider;

// The log page's rows: the tasks running now (a run's log is written only when it ends, so the
// running ones come from the task state), then the stored logs, newest first, as the two filters
// let them through.
//
// The rows hold no copy of a log: without a filter a row is a position in the state's log list;
// with one, the model keeps one integer per matching log (its age, the number of logs stored
// before it, which a new log in front does not change). A new log is one inserted row; a new log
// list, a filter change or a clear is one reset.
class LogRowModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        TaskIdRole = Qt::UserRole + 1,
        TitleRole,      // the task's name (also Qt::DisplayRole), "削除されたタスク" once it is gone
        TimeRole,       // the start as "MM-DD HH:MM:SS"
        SubtitleRole,   // "終了コード: ... | 出力: ...", "コマンド実行中: ..."
        StatusRole,     // ExecutionStatus as int
        RunningTaskRole // true for a running task's row (no stored log behind it)
    };

    // Status filter values.
    static QString allStatuses() { return QStringLiteral("all"); }

    LogRowModel(const LogProvider& logs, const TaskProvider& tasks, const Clock& clock, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // None: every task.
    void setTaskFilter(std::optional<QString> taskId);
    const std::optional<QString>& taskFilter() const { return taskFilter_; }
    // "all", "success", "failed" or "running".
    void setStatusFilter(const QString& status);
    const QString& statusFilter() const { return statusFilter_; }

    // The stored log of a row; null for a running task's row.
    const ExecutionLog* logAt(int row) const;
    QString taskIdAt(int row) const;
    int runningRowCount() const { return static_cast<int>(shownRunning_.size()); }
    // Integers the filtered rows hold (memory figures).
    qsizetype heldIndexes() const { return static_cast<qsizetype>(ages_.size()); }

    // The placeholder task shown for a log whose task was deleted.
    static QString deletedTaskName();

private:
    struct RunningTask
    {
        QString taskId;
        DateTime since;
    };

    bool filtering() const { return taskFilter_.has_value() || statusFilter_ != allStatuses(); }
    bool matches(const ExecutionLog& log) const;
    bool matchesRunning(const QString& taskId) const;
    int logRowCount() const;
    void rebuild();
    void logsAdded();
    void runningChanged(const QString& taskId, bool running);
    void tasksShownChanged();
    QString nameOf(const QString& taskId) const;
    QString commandOf(const QString& taskId) const;

    const LogProvider& logs_;
    const TaskProvider& tasks_;
    const Clock& clock_;
    std::optional<QString> taskFilter_;
    QString statusFilter_ = allStatuses();
    std::optional<ExecutionStatus> status_;

    // Every running task, the latest start first, and those the filters show.
    QList<RunningTask> running_;
    QList<int> shownRunning_;
    // Logs of the list the rows have been told about (new ones arrive in front).
    qsizetype seen_ = 0;
    // Filtering: ages of the matching logs, oldest first (a new match is appended).
    std::vector<qint32> ages_;
};
