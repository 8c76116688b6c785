/*
 * Merges the running tasks and the stored logs into one flat list of rows. The running block comes
 * first and goes through shownRunning_ into running_; the log block is worked out from seen_ or,
 * while filtering, from ages_. Provider signals and the filter setters change this state between
 * Qt's begin and end calls, while names, commands and logs are read from the providers whenever a
 * view asks. rebuild() derives shownRunning_, ages_ and seen_ from scratch, and logsAdded() and
 * runningChanged() keep them in step by increments.
 */
#include "views/logs/log_row_model.h"

#include "providers/log_list_model.h"
#include "providers/log_provider.h"
#include "providers/task_provider.h"
#include "views/components/clock.h"
#include "views/logs/log_texts.h"

#include <algorithm>

LogRowModel::LogRowModel(const LogProvider& logs, const TaskProvider& tasks, const Clock& clock, QObject* parent)
    : QAbstractListModel(parent)
    , logs_(logs)
    , tasks_(tasks)
    , clock_(clock)
    , seen_(logs.logs().size())
{
    connect(&logs_, &LogProvider::logAdded, this, &LogRowModel::logsAdded);
    connect(&logs_, &LogProvider::logsReplaced, this, [this] {
        beginResetModel();
        rebuild();
        endResetModel();
    });
    connect(&tasks_, &TaskProvider::taskRunningChanged, this, &LogRowModel::runningChanged);
    connect(&tasks_, &TaskProvider::taskAdded, this, &LogRowModel::tasksShownChanged);
    connect(&tasks_, &TaskProvider::taskChanged, this, &LogRowModel::tasksShownChanged);
    connect(&tasks_, &TaskProvider::taskRemoved, this, &LogRowModel::tasksShownChanged);
    connect(&tasks_, &TaskProvider::tasksReplaced, this, &LogRowModel::tasksShownChanged);

    // Runs already going when the page is made (it is made at start-up, before any schedule is
    // armed, so this is rare): their start is not known here, so they count from now.
    const DateTime now = DateTime::fromQDateTime(clock_.now());
    for (const Task& task : tasks_.tasks()) {
        if (tasks_.isTaskRunning(task.id())) {
            running_.append(RunningTask{task.id(), now});
        }
    }
    // No reset is signalled here, since no view can be attached to a model that is still being
    // constructed.
    rebuild();
}

QString LogRowModel::deletedTaskName()
{
    return LogListModel::deletedTaskName();
}

int LogRowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : runningRowCount() + logRowCount();
}

int LogRowModel::logRowCount() const
{
    // Unfiltered, the count is seen_ and not the current list size: the list may already be
    // longer, and a view must learn of rows only through an insert or a reset.
    return filtering() ? static_cast<int>(ages_.size()) : static_cast<int>(seen_);
}

const ExecutionLog* LogRowModel::logAt(int row) const
{
    // A row of the running block gives a negative number here, and so null.
    const int logRow = row - runningRowCount();
    if (logRow < 0 || logRow >= logRowCount()) {
        return nullptr;
    }
    const QList<ExecutionLog>& logs = logs_.logs();
    // Logs may have come in front that the rows have not been told about yet.
    qsizetype position = 0;
    if (filtering()) {
        // ages_ ascends while rows run newest first, so it is read from the back. With 10 logs and
        // ages_ of 2, 5, 9, log row 0 takes age 9 and position 0, and log row 2 takes age 2 and
        // position 7.
        const qint32 age = ages_[ages_.size() - 1 - static_cast<size_t>(logRow)];
        position = logs.size() - 1 - age;
    } else {
        // Skips the unreported logs in front: with seen_ at 10 and 12 logs in the list, log row 0
        // is position 2.
        position = logRow + (logs.size() - seen_);
    }
    // If the list has shrunk before the rows were reset, the position can be negative, and the row
    // then has no log. The pointer leads into the list itself, so use it before the list changes.
    return position >= 0 && position < logs.size() ? &logs[position] : nullptr;
}

QString LogRowModel::taskIdAt(int row) const
{
    if (row >= 0 && row < runningRowCount()) {
        // Two steps: the row picks an entry of shownRunning_, and that entry is the position in
        // running_.
        return running_[shownRunning_[row]].taskId;
    }
    const ExecutionLog* log = logAt(row);
    return log ? log->taskId() : QString();
}

QVariant LogRowModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes of another model and rows out of range, so the row below can serve as a
    // position in shownRunning_ without another check.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const int row = index.row();
    if (row < runningRowCount()) {
        const RunningTask& run = running_[shownRunning_[row]];
        switch (role) {
        case Qt::DisplayRole:
        case TitleRole:
            return nameOf(run.taskId);
        case TaskIdRole:
            return run.taskId;
        case TimeRole:
            return log_texts::shortStart(run.since);
        case SubtitleRole:
        case Qt::AccessibleDescriptionRole:
            return log_texts::runningSubtitle(commandOf(run.taskId));
        case StatusRole:
            return static_cast<int>(ExecutionStatus::running);
        case RunningTaskRole:
            return true;
        case Qt::AccessibleTextRole:
            return QString(nameOf(run.taskId) + QLatin1Char(' ') + log_texts::shortStart(run.since) + QLatin1Char(' ') +
                           log_texts::statusLabel(ExecutionStatus::running));
        default:
            return {};
        }
    }
    const ExecutionLog* log = logAt(row);
    if (!log) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return nameOf(log->taskId());
    case TaskIdRole:
        return log->taskId();
    case TimeRole:
        return log_texts::shortStart(log->startedAt());
    case SubtitleRole:
    case Qt::AccessibleDescriptionRole:
        return log_texts::subtitle(*log, commandOf(log->taskId()));
    case StatusRole:
        return static_cast<int>(log->status());
    case RunningTaskRole:
        return false;
    case Qt::AccessibleTextRole:
        return QString(nameOf(log->taskId()) + QLatin1Char(' ') + log_texts::shortStart(log->startedAt()) +
                       QLatin1Char(' ') + log_texts::statusLabel(log->status()));
    default:
        return {};
    }
}

void LogRowModel::setTaskFilter(std::optional<QString> taskId)
{
    // Choosing the same filter again must not reset the model, as a reset makes a view drop its
    // selection and current row.
    if (taskId == taskFilter_) {
        return;
    }
    beginResetModel();
    taskFilter_ = std::move(taskId);
    rebuild();
    endResetModel();
}

void LogRowModel::setStatusFilter(const QString& status)
{
    if (status == statusFilter_) {
        return;
    }
    beginResetModel();
    statusFilter_ = status;
    if (status == u"success") {
        status_ = ExecutionStatus::success;
    } else if (status == u"failed") {
        // Only failed: a timeout carries the same red mark but shows only under every status.
        status_ = ExecutionStatus::failed;
    } else if (status == u"running") {
        status_ = ExecutionStatus::running;
    } else {
        // Every other text, "all" included, is stored as allStatuses(). filtering() looks at
        // statusFilter_ and matches() at status_, so the two have to agree.
        statusFilter_ = allStatuses();
        status_.reset();
    }
    rebuild();
    endResetModel();
}

bool LogRowModel::matches(const ExecutionLog& log) const
{
    return (!status_ || log.status() == *status_) && (!taskFilter_ || log.taskId() == *taskFilter_);
}

bool LogRowModel::matchesRunning(const QString& taskId) const
{
    // Running tasks stay visible without a status filter or under "running"; "success" and
    // "failed" hide them all.
    return (!status_ || *status_ == ExecutionStatus::running) && (!taskFilter_ || taskId == *taskFilter_);
}

void LogRowModel::rebuild()
{
    const QList<ExecutionLog>& logs = logs_.logs();
    // Later calls of logsAdded() count from here, so this has to be the size of the same list the
    // ages are taken from.
    seen_ = logs.size();
    shownRunning_.clear();
    for (int i = 0; i < running_.size(); ++i) {
        if (matchesRunning(running_[i].taskId)) {
            shownRunning_.append(i);
        }
    }
    ages_.clear();
    if (!filtering()) {
        // clear() keeps the capacity, so this asks for the memory of a large filtered list to be
        // given back.
        ages_.shrink_to_fit();
        return;
    }
    // Oldest first: the last log of the list has age 0.
    const qint32 last = static_cast<qint32>(logs.size()) - 1;
    // Walking from the back makes the ages ascend, which logsAdded() relies on when it appends. Of
    // 4 logs, position 3 gets age 0 and position 0 gets age 3.
    for (qint32 position = last; position >= 0; --position) {
        if (matches(logs[position])) {
            ages_.push_back(last - position);
        }
    }
}

void LogRowModel::logsAdded()
{
    const QList<ExecutionLog>& logs = logs_.logs();
    const qsizetype total = logs.size();
    // One call takes in all logs that have arrived so far, so a further signal for the same logs
    // finds nothing new and stops here.
    if (total <= seen_) {
        return;
    }
    // The logs new since the last report are the first ones, oldest of them last.
    if (!filtering()) {
        const int first = runningRowCount();
        // With 2 running rows, seen_ at 10 and 12 logs, rows 2 to 3 are inserted. seen_ is the
        // unfiltered row count, so it may rise only between the begin and end calls.
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(total - seen_) - 1);
        seen_ = total;
        endInsertRows();
        return;
    }
    std::vector<qint32> added;
    // The new logs have the ages from seen_ to total - 1: going from 10 to 12 logs tests age 10 at
    // position 1, then age 11 at position 0.
    for (qsizetype age = seen_; age < total; ++age) {
        if (matches(logs[total - 1 - age])) {
            added.push_back(static_cast<qint32>(age));
        }
    }
    // Moves on even when nothing matched, or the next call would test these logs again. While
    // filtering, seen_ is not part of the row count, so no insert has to enclose it.
    seen_ = total;
    if (added.empty()) {
        return;
    }
    const int first = runningRowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(added.size()) - 1);
    // Appending at the back puts the matches at the top of the log block, because logAt() reads
    // ages_ from its end.
    ages_.insert(ages_.end(), added.begin(), added.end());
    endInsertRows();
}

void LogRowModel::runningChanged(const QString& taskId, bool running)
{
    if (running) {
        // A repeated start keeps the first start time and adds no second row; this also covers
        // tasks the constructor picked up.
        if (std::any_of(running_.cbegin(), running_.cend(), [&](const RunningTask& r) { return r.taskId == taskId; })) {
            return;
        }
        running_.prepend(RunningTask{taskId, DateTime::fromQDateTime(clock_.now())});
        // Positions in running_ moved by one.
        for (int& i : shownRunning_) {
            ++i;
        }
        if (matchesRunning(taskId)) {
            beginInsertRows(QModelIndex(), 0, 0);
            shownRunning_.prepend(0);
            endInsertRows();
        }
        return;
    }
    qsizetype at = -1;
    for (qsizetype i = 0; i < running_.size(); ++i) {
        if (running_[i].taskId == taskId) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        return;
    }
    // The row is -1 when the filters hide the task; it then leaves running_ without any signal to
    // the views.
    const qsizetype row = shownRunning_.indexOf(static_cast<int>(at));
    if (row >= 0) {
        beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
        shownRunning_.removeAt(row);
    }
    running_.removeAt(at);
    // Entries behind the removed one close the gap. With three tasks shown as 0, 1, 2 and the
    // middle one ending, 0, 2 is left and becomes 0, 1.
    for (int& i : shownRunning_) {
        if (i > at) {
            --i;
        }
    }
    if (row >= 0) {
        endRemoveRows();
    }
}

void LogRowModel::tasksShownChanged()
{
    // Names and commands are looked up while painting: the rows in view repaint.
    if (rowCount() > 0) {
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::DisplayRole, TitleRole, SubtitleRole});
    }
}

QString LogRowModel::nameOf(const QString& taskId) const
{
    const qsizetype task = tasks_.indexOf(taskId);
    return task < 0 ? deletedTaskName() : tasks_.tasks()[task].name();
}

QString LogRowModel::commandOf(const QString& taskId) const
{
    // A deleted task gives an empty command. The subtitle of an ended run does not use the
    // command, so only a running one shows the gap.
    const qsizetype task = tasks_.indexOf(taskId);
    return task < 0 ? QString() : tasks_.tasks()[task].command();
}
