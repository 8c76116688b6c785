/*
 * Presents the provider's logs as list rows without copying them, joining each log with the
 * current name and command of its task. rows_ is the row count that views have been told about,
 * and it changes only between the begin and end calls of a model change. shown_ remembers the name
 * and command last seen for each task, so that a task signal causes a repaint only when the
 * visible text differs. Log signals change the rows, task signals only their contents.
 */
#include "providers/log_list_model.h"

#include "models/execution_log.h"
#include "providers/log_provider.h"
#include "providers/task_provider.h"

namespace {

// The roles whose values come from the task rather than the log; a task change announces only
// these.
const QList<int> kTaskRoles{Qt::DisplayRole, LogListModel::TaskNameRole, LogListModel::CommandRole};

} // namespace

QString LogListModel::deletedTaskName()
{
    return QStringLiteral("削除されたタスク");
}

LogListModel::LogListModel(const LogProvider& logs, const TaskProvider& tasks, QObject* parent)
    : QAbstractListModel(parent)
    , logs_(logs)
    , tasks_(tasks)
    , rows_(static_cast<int>(logs.logs().size()))
{
    connect(&logs_, &LogProvider::logAdded, this, &LogListModel::insertFront);
    connect(&logs_, &LogProvider::logsReplaced, this, &LogListModel::reset);
    connect(&tasks_, &TaskProvider::taskAdded, this, &LogListModel::taskShownChanged);
    connect(&tasks_, &TaskProvider::taskChanged, this, &LogListModel::taskShownChanged);
    connect(&tasks_, &TaskProvider::taskRemoved, this, &LogListModel::taskShownChanged);
    // Here every row is announced without comparing old and new texts, since any task may differ.
    connect(&tasks_, &TaskProvider::tasksReplaced, this, [this] {
        rememberTasks();
        if (rows_ > 0) {
            emit dataChanged(index(0), index(rows_ - 1), kTaskRoles);
        }
    });
    rememberTasks();
}

int LogListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

QVariant LogListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const QList<ExecutionLog>& logs = logs_.logs();
    // A log may already be in the provider's list before insertFront() has run. With 6 logs and 5
    // known rows the offset is 1, so row 0 still reads logs[1], the entry the view knows there.
    // Once rows_ has caught up, the offset is 0.
    const qsizetype at = index.row() + (logs.size() - rows_);
    if (at < 0 || at >= logs.size()) {
        return {};
    }
    const ExecutionLog& log = logs[at];
    switch (role) {
    case Qt::DisplayRole:
    case TaskNameRole: {
        // Looked up on each read, so a renamed task shows its new name on old logs too, and a
        // missing task gets the placeholder.
        const qsizetype task = tasks_.indexOf(log.taskId());
        return task < 0 ? deletedTaskName() : tasks_.tasks()[task].name();
    }
    case CommandRole: {
        const qsizetype task = tasks_.indexOf(log.taskId());
        return task < 0 ? QString() : tasks_.tasks()[task].command();
    }
    case LogIdRole:
        return log.id();
    case TaskIdRole:
        return log.taskId();
    case StatusRole:
        return enumName(log.status());
    case StartedAtRole:
        return log.startedAt().toQDateTime();
    case FinishedAtRole:
        // An invalid QVariant means there is no value, which keeps a missing end time, duration or
        // exit code apart from a real one such as exit code 0.
        return log.finishedAt() ? QVariant(log.finishedAt()->toQDateTime()) : QVariant();
    case DurationRole: {
        const std::optional<qint64> duration = log.durationMilliseconds();
        return duration ? QVariant(*duration) : QVariant();
    }
    case ExitCodeRole:
        return log.exitCode() ? QVariant(*log.exitCode()) : QVariant();
    case StdoutRole:
        return log.stdoutText();
    case StderrRole:
        return log.stderrText();
    default:
        return {};
    }
}

QHash<int, QByteArray> LogListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(LogIdRole, "logId");
    names.insert(TaskIdRole, "taskId");
    names.insert(TaskNameRole, "taskName");
    names.insert(CommandRole, "command");
    names.insert(StatusRole, "status");
    names.insert(StartedAtRole, "startedAt");
    names.insert(FinishedAtRole, "finishedAt");
    names.insert(DurationRole, "duration");
    names.insert(ExitCodeRole, "exitCode");
    names.insert(StdoutRole, "stdout");
    names.insert(StderrRole, "stderr");
    return names;
}

// Relies on the provider putting a new log at the front of its list. Each signal must stand for
// exactly one log, because rows_ grows by one without looking at the list size.
void LogListModel::insertFront()
{
    beginInsertRows(QModelIndex(), 0, 0);
    ++rows_;
    endInsertRows();
}

void LogListModel::reset()
{
    beginResetModel();
    rows_ = static_cast<int>(logs_.logs().size());
    endResetModel();
}

void LogListModel::taskShownChanged(const QString& taskId)
{
    const std::optional<Task> task = tasks_.task(taskId);
    // A task that does not exist is treated as showing the placeholder name and no command, both
    // now and before. Removing a task named "Backup" therefore compares "Backup" with the
    // placeholder and repaints, and adding a task whose id already has logs does so in reverse.
    const Shown now = task ? Shown{task->name(), task->command()} : Shown{deletedTaskName(), QString()};
    const auto before = shown_.constFind(taskId);
    const Shown was = before != shown_.constEnd() ? *before : Shown{deletedTaskName(), QString()};
    // Updated even if no signal follows, so that the next comparison starts from the current
    // texts.
    if (task) {
        shown_.insert(taskId, now);
    } else {
        shown_.remove(taskId);
    }
    // Which rows are the task's is not kept: one signal over all rows lets a view repaint the
    // visible ones. Only a change of what the rows show sends it, and only when the task has logs.
    if ((now.name != was.name || now.command != was.command) && tasks_.lastLog(taskId) && rows_ > 0) {
        emit dataChanged(index(0), index(rows_ - 1), kTaskRoles);
    }
}

// Rebuilds the remembered texts from the current task list. If two tasks share an id, the first
// one is kept.
void LogListModel::rememberTasks()
{
    shown_.clear();
    shown_.reserve(tasks_.tasks().size());
    for (const Task& task : tasks_.tasks()) {
        if (!shown_.contains(task.id())) {
            shown_.insert(task.id(), Shown{task.name(), task.command()});
        }
    }
}
