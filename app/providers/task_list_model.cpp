/*
 * Presents TaskProvider's tasks as a flat list model. The model holds its own row order in ids_
 * with rows_ as the reverse lookup, and reads everything else from the provider when a role is
 * asked for. Provider signals are turned into row insertions, removals, resets or dataChanged with
 * just the roles concerned. Next-run texts are the exception: they are computed on first request,
 * cached by task id, and renewed by a single-shot timer set for the earliest cached run.
 */
#include "providers/task_list_model.h"

#include "models/task.h"
#include "providers/task_provider.h"
#include "services/schedule/cron_expression.h"
#include "utils/app_exception.h"
#include "utils/cron_readable_text.h"

#include <algorithm>

namespace {

// What can change with a task's last log or history flag. The sort time and filter flags belong
// here because both are computed from the last log; the next-run text does not, as it depends only
// on the task and the clock.
const QList<int> kSummaryRoles{TaskListModel::LastStatusRole,
                               TaskListModel::LastRunTimeRole,
                               TaskListModel::EditableRole,
                               TaskListModel::HasHistoryRole,
                               TaskListModel::SortTimeRole,
                               TaskListModel::FilterFlagsRole};

} // namespace

TaskListModel::TaskListModel(const TaskProvider& tasks, ClockFunction clock, QObject* parent)
    : QAbstractListModel(parent)
    , tasks_(tasks)
    , clock_(std::move(clock))
{
    connect(&tasks_, &TaskProvider::taskAdded, this, &TaskListModel::insertTask);
    connect(&tasks_, &TaskProvider::taskRemoved, this, &TaskListModel::removeTask);
    connect(&tasks_, &TaskProvider::taskChanged, this, [this](const QString& taskId) {
        // The schedule may have changed, so the cached text has to go before the views are told to
        // read again. The empty role list means that all roles may have changed.
        nextRuns_.remove(taskId);
        updateRows({taskId}, {});
    });
    connect(&tasks_, &TaskProvider::tasksReplaced, this, &TaskListModel::reset);
    connect(&tasks_, &TaskProvider::taskRunningChanged, this, [this](const QString& taskId, bool) {
        // The filter flags contain the running bit, so a model filtering on them must hear of this
        // change too.
        updateRows({taskId}, {RunningRole, FilterFlagsRole});
    });
    connect(&tasks_, &TaskProvider::summariesChanged, this, [this](const QStringList& taskIds) {
        updateRows(taskIds, kSummaryRoles);
    });
    connect(&tasks_, &TaskProvider::summariesReset, this, [this] { updateAllRows(kSummaryRoles); });
    for (const Task& task : tasks_.tasks()) {
        ids_.append(task.id());
    }
    rebuildRows();

    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] {
        // Cleared first: refreshNextRuns() makes views read new texts, which may arm the timer
        // again, and a time already past would make armRefreshTimerFor() return early. The last
        // call then covers the cached runs that have not passed yet.
        refreshAtMilliseconds_.reset();
        refreshNextRuns();
        armRefreshTimer();
    });
}

int TaskListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

QString TaskListModel::taskIdAt(int row) const
{
    return ids_.value(row);
}

int TaskListModel::rowOf(const QString& taskId) const
{
    return rows_.value(taskId, -1);
}

QString TaskListModel::scheduleText(const Task& task)
{
    if (task.scheduleType() == ScheduleType::cron) {
        return CronReadableText::toReadableCron(task.cronExpression().value_or(QString()));
    }
    if (!task.runAt()) {
        return QStringLiteral("一度だけ: 未設定");
    }
    // "2025-03-01 09:30:00" without its seconds.
    return QStringLiteral("一度だけ: ") + task.runAt()->toDisplayString().left(16);
}

// The separator keeps a match from running over two fields: name "ab" and command "cd" do not
// match "bc". With name "ab", command "ls" and tag "x" the reserved length is 2 + 1 + 2 + 1 + 1 =
// 7, so the text is built without growing.
QString TaskListModel::searchText(const Task& task)
{
    qsizetype length = task.name().size() + 1 + task.command().size();
    for (const QString& tag : task.tags()) {
        length += 1 + tag.size();
    }
    QString text;
    text.reserve(length);
    text += task.name();
    text += QChar(kSearchSeparator);
    text += task.command();
    for (const QString& tag : task.tags()) {
        text += QChar(kSearchSeparator);
        text += tag;
    }
    // In place: the text is new.
    return std::move(text).toLower();
}

QString TaskListModel::searchTextAt(int row) const
{
    const qsizetype at = tasks_.indexOf(ids_.value(row));
    return at < 0 ? QString() : searchText(tasks_.tasks()[at]);
}

// The start of the last run wins, then the planned time of a one-time task, then the creation
// time. A cron task that never ran is therefore sorted by its creation, not by its next run. All
// three are microseconds since the epoch, so they compare directly.
qint64 TaskListModel::sortTime(const Task& task, const ExecutionLog* lastLog)
{
    if (lastLog) {
        return lastLog->startedAt().microsecondsSinceEpoch();
    }
    if (task.scheduleType() == ScheduleType::once && task.runAt()) {
        return task.runAt()->microsecondsSinceEpoch();
    }
    return task.createdAt().microsecondsSinceEpoch();
}

QString TaskListModel::nextRunText(const Task& task, const DateTime& now)
{
    return nextRunOf(task, now).text;
}

// Three outcomes: no text and no time for a task that is not an enabled cron task or whose
// expression is rejected; a "none" text without a time when the expression yields no run;
// otherwise a text with its time. Only the last kind takes part in the refresh timer.
TaskListModel::NextRun TaskListModel::nextRunOf(const Task& task, const DateTime& now)
{
    NextRun next;
    if (task.scheduleType() != ScheduleType::cron || !task.enabled() || !task.cronExpression()) {
        return next;
    }
    QList<DateTime> runs;
    try {
        runs = CronExpression::parse(*task.cronExpression()).nextRuns(now, 1);
    } catch (const AppException&) {
        // An expression that cannot be parsed leaves the card without a next-run text; the
        // exception must not reach the view that is reading data().
        return next;
    }
    if (runs.isEmpty()) {
        next.text = QStringLiteral("次回: なし");
        return next;
    }
    next.at = runs.first();
    const DateTime::LocalParts p = runs.first().localParts();
    // A run a year or more ahead (29 February on a Monday) says its year, or it would read as
    // this year's date.
    const bool farAhead = now.microsecondsTo(runs.first()) >= qint64{365} * 86400 * 1000000;
    next.text = QStringLiteral("次回: ");
    if (farAhead) {
        next.text += QString::number(p.year) + u'/';
    }
    // Two digits each, padded with zeros: 5 March, 7:05 becomes "03/05 07:05".
    next.text += QStringLiteral("%1/%2 %3:%4")
                     .arg(p.month, 2, 10, QLatin1Char('0'))
                     .arg(p.day, 2, 10, QLatin1Char('0'))
                     .arg(p.hour, 2, 10, QLatin1Char('0'))
                     .arg(p.minute, 2, 10, QLatin1Char('0'));
    return next;
}

// Called from data() while views paint, so a result is kept even when its text is empty; otherwise
// a rejected expression would be parsed again on each read. An entry stays until its run passes,
// its task changes or is removed, or the list is reset.
QString TaskListModel::cachedNextRunText(const Task& task) const
{
    if (const auto found = nextRuns_.constFind(task.id()); found != nextRuns_.constEnd()) {
        return found->text;
    }
    const auto inserted = nextRuns_.insert(task.id(), nextRunOf(task, clock_()));
    if (inserted->at) {
        armRefreshTimerFor(*inserted->at);
    }
    return inserted->text;
}

void TaskListModel::refreshNextRuns()
{
    const DateTime now = clock_();
    QStringList passed;
    for (auto it = nextRuns_.begin(); it != nextRuns_.end();) {
        if (it->at && *it->at <= now) {
            passed.append(it.key());
            // erase() returns the next entry, so the iterator moves on only in the other branch.
            it = nextRuns_.erase(it);
        } else {
            ++it;
        }
    }
    // Told after the loop on purpose: a view may answer by calling data(), which inserts into
    // nextRuns_ and would invalidate an iterator still in use.
    if (!passed.isEmpty()) {
        updateRows(passed, {NextRunTextRole});
    }
}

void TaskListModel::armRefreshTimer()
{
    std::optional<DateTime> earliest;
    for (const NextRun& next : std::as_const(nextRuns_)) {
        if (next.at && (!earliest || *next.at < *earliest)) {
            earliest = next.at;
        }
    }
    if (!earliest) {
        refreshTimer_.stop();
        refreshAtMilliseconds_.reset();
        return;
    }
    // Forgetting the armed time forces a fresh start; otherwise an earlier time still recorded
    // would keep the timer as it is.
    refreshAtMilliseconds_.reset();
    armRefreshTimerFor(*earliest);
}

void TaskListModel::armRefreshTimerFor(const DateTime& at) const
{
    // Next runs fall on whole seconds and a card shows minutes: a second after the run its text is
    // due to change.
    const qint64 target = at.millisecondsSinceEpoch() + 1000;
    // A timer that fires no later than this is enough, since each firing arms the next one from
    // the whole cache.
    if (refreshAtMilliseconds_ && *refreshAtMilliseconds_ <= target) {
        return;
    }
    const qint64 now = clock_().millisecondsSinceEpoch();
    // With a run at 10:00:00 and the clock at 09:59:30 the wait is 31000 ms. A target already past
    // waits 0. A far one is cut to the longest wait; the timer then fires with nothing passed and
    // is armed again. The recorded time is the real firing time, so a nearer run can still replace
    // it.
    const qint64 wait = std::clamp<qint64>(target - now, 0, kLongestWaitMilliseconds);
    refreshAtMilliseconds_ = now + wait;
    refreshTimer_.start(static_cast<int>(wait));
}

std::optional<DateTime> TaskListModel::nextRefresh() const
{
    if (!refreshTimer_.isActive() || !refreshAtMilliseconds_) {
        return std::nullopt;
    }
    return DateTime::fromMicrosecondsSinceEpoch(*refreshAtMilliseconds_ * 1000);
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    // Rows are resolved by id and not by position, because the provider's list may already differ
    // from ids_ while a change is being announced.
    const QString& id = ids_[index.row()];
    const qsizetype at = tasks_.indexOf(id);
    // A row whose removal is still on its way.
    if (at < 0) {
        return {};
    }
    const Task& task = tasks_.tasks()[at];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return task.name();
    case IdRole:
        return task.id();
    case CommandRole:
        return task.command();
    case ScheduleTypeRole:
        return enumName(task.scheduleType());
    case CronExpressionRole:
        return task.cronExpression().value_or(QString());
    case ScheduleTextRole:
        return scheduleText(task);
    case NotifyMethodRole:
        return enumName(task.notifyMethod());
    case TagsRole:
        return task.tags();
    case EnabledRole:
        return task.enabled();
    case RunningRole:
        return tasks_.isTaskRunning(id);
    case LastStatusRole:
        if (const ExecutionLog* log = tasks_.lastLog(id)) {
            return enumName(log->status());
        }
        // An invalid value stands for a task without a log.
        return {};
    case LastRunTimeRole:
        if (const ExecutionLog* log = tasks_.lastLog(id)) {
            return log->startedAt().toQDateTime();
        }
        return {};
    case EditableRole:
        return !tasks_.hasSuccessfulExecution(id);
    case HasHistoryRole:
        return tasks_.hasHistory(id);
    case SortTimeRole:
        return sortTime(task, tasks_.lastLog(id));
    case FilterFlagsRole:
        // The bits are independent: an enabled cron task that has run before and is running now
        // carries all three.
        return (tasks_.isTaskRunning(id) ? kRunningFlag : 0) | (tasks_.lastLog(id) ? kHasLogFlag : 0) |
               (task.enabled() && task.scheduleType() == ScheduleType::cron ? kEnabledCronFlag : 0);
    case SearchTextRole:
        return searchText(task);
    case NextRunTextRole:
        return cachedNextRunText(task);
    default:
        return {};
    }
}

QHash<int, QByteArray> TaskListModel::roleNames() const
{
    // Starts from the base names so that the standard roles keep theirs. The strings are what
    // delegates refer to, so renaming one means changing its users as well.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "taskId");
    names.insert(NameRole, "name");
    names.insert(CommandRole, "command");
    names.insert(ScheduleTypeRole, "scheduleType");
    names.insert(CronExpressionRole, "cronExpression");
    names.insert(ScheduleTextRole, "scheduleText");
    names.insert(NotifyMethodRole, "notifyMethod");
    names.insert(TagsRole, "tags");
    names.insert(EnabledRole, "enabled");
    names.insert(RunningRole, "running");
    names.insert(LastStatusRole, "lastStatus");
    names.insert(LastRunTimeRole, "lastRunTime");
    names.insert(EditableRole, "editable");
    names.insert(HasHistoryRole, "hasHistory");
    names.insert(SortTimeRole, "sortTime");
    names.insert(FilterFlagsRole, "filterFlags");
    names.insert(SearchTextRole, "searchText");
    names.insert(NextRunTextRole, "nextRunText");
    return names;
}

void TaskListModel::reset()
{
    beginResetModel();
    // Dropped as well, since a task in the new list may carry a known id with another schedule.
    nextRuns_.clear();
    ids_.clear();
    ids_.reserve(tasks_.tasks().size());
    for (const Task& task : tasks_.tasks()) {
        ids_.append(task.id());
    }
    rebuildRows();
    endResetModel();
}

void TaskListModel::insertTask(const QString& taskId)
{
    // A new task goes last, so no existing row moves and rows_ needs just this one entry.
    const int row = static_cast<int>(ids_.size());
    beginInsertRows(QModelIndex(), row, row);
    ids_.append(taskId);
    rows_.insert(taskId, row);
    endInsertRows();
}

void TaskListModel::removeTask(const QString& taskId)
{
    const int row = rowOf(taskId);
    if (row < 0) {
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    nextRuns_.remove(taskId);
    ids_.removeAt(row);
    // All rows behind the removed one move up by one, so the lookup is rebuilt before
    // endRemoveRows() lets views ask again. With a repeated id, its next row now becomes the one
    // found.
    rebuildRows();
    endRemoveRows();
}

void TaskListModel::updateRows(const QStringList& taskIds, const QList<int>& roles)
{
    // One signal over the rows between the first and the last of them: a whole list's history
    // flags arrive at once.
    int first = -1;
    int last = -1;
    for (const QString& taskId : taskIds) {
        const int row = rowOf(taskId);
        if (row < 0) {
            continue;
        }
        // Rows 7, 2 and 5 give one signal for 2 to 7, which also covers unchanged rows in between.
        // Ids without a row are skipped, and when none has one no signal is sent.
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    if (first >= 0) {
        emit dataChanged(index(first), index(last), roles);
    }
}

void TaskListModel::updateAllRows(const QList<int>& roles)
{
    // An empty list has no index to name as first or last row.
    if (!ids_.isEmpty()) {
        emit dataChanged(index(0), index(static_cast<int>(ids_.size()) - 1), roles);
    }
}

void TaskListModel::rebuildRows()
{
    rows_.clear();
    rows_.reserve(ids_.size());
    // A repeated id (a hand-edited file) is found at its first row, as the task part finds it.
    for (int row = static_cast<int>(ids_.size()) - 1; row >= 0; --row) {
        rows_.insert(ids_[row], row);
    }
}
