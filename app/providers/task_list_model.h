#pragma once

#include "models/date_time.h"

#include <QAbstractListModel>
#include <QHash>
#include <QStringList>
#include <QTimer>

class ExecutionLog;
class Task;
class TaskProvider;

// The task list as rows for a view, one per task in the task part's order. It follows the task
// part's signals: a task added, changed or removed inserts, updates or removes its row alone, a
// run starting or ending and a new log update the row of their task, and a new list is one reset.
class TaskListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        IdRole = Qt::UserRole + 1,
        NameRole, // also Qt::DisplayRole
        CommandRole,
        ScheduleTypeRole,   // "cron" or "once"
        CronExpressionRole, // the expression as stored; empty when none
        ScheduleTextRole,   // what the card's schedule chip says
        NotifyMethodRole,   // the method's name ("bothDiscord")
        TagsRole,           // QStringList
        EnabledRole,
        RunningRole,
        LastStatusRole,  // the newest log's status name ("success"); none when the task never ran
        LastRunTimeRole, // the newest log's start as a local QDateTime; none when the task never ran
        EditableRole,    // false once a run of the task succeeded
        HasHistoryRole,
        // What the list sorts by, in microseconds since the epoch: the newest log's start; without
        // a log a one-shot task's run time (its creation when it has none), a cron task's creation.
        SortTimeRole,
        // What the status filter reads, in one int: kRunningFlag | kHasLogFlag | kEnabledCronFlag.
        FilterFlagsRole,
        // What a search looks in: the name, the command and each tag, lower-cased, joined by
        // kSearchSeparator.
        SearchTextRole,
        // "次回: MM/DD HH:MM", the next local time an enabled cron task fires ("次回: なし" when it
        // never does); empty for a one-shot task, a switched-off task or an unreadable expression.
        NextRunTextRole,
    };

    static constexpr int kRunningFlag = 1;
    static constexpr int kHasLogFlag = 2;
    static constexpr int kEnabledCronFlag = 4;
    static constexpr char16_t kSearchSeparator = u'\x1f';

    // `clock` is the "now" the next runs are counted from.
    explicit TaskListModel(const TaskProvider& tasks, ClockFunction clock = &DateTime::now, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The id of the task shown in `row`; empty when there is no such row.
    QString taskIdAt(int row) const;
    // The row that shows the task; -1 when none does.
    int rowOf(const QString& taskId) const;

    // The schedule chip of a task card: the readable form of a cron task's expression; for a
    // one-shot task "一度だけ: " and its local time as YYYY-MM-DD HH:MM, or "未設定" when a
    // hand-edited file left it without one (the card still says what kind of task it is).
    static QString scheduleText(const Task& task);
    // What SearchTextRole gives for a row, without the round trip through a QVariant (the task
    // page builds it for every row at once when a search starts).
    QString searchTextAt(int row) const;
    static QString searchText(const Task& task);

    // The sort time of a task whose newest log is `lastLog` (null: never ran).
    static qint64 sortTime(const Task& task, const ExecutionLog* lastLog);

    // What NextRunTextRole gives for a task at `now`.
    static QString nextRunText(const Task& task, const DateTime& now);
    // Forgets the next runs that are no longer ahead of the clock and tells their rows. The model
    // does this itself a second after the earliest next run it shows has passed; a test that moves
    // its clock calls it.
    void refreshNextRuns();
    // When the model will next look at the clock for that (none: no next run is shown, so nothing
    // wakes the program for it).
    std::optional<DateTime> nextRefresh() const;

    // The longest the model waits before looking again: its timer stands still while the machine
    // sleeps, and the wall clock may be changed.
    static constexpr qint64 kLongestWaitMilliseconds = 10 * 60 * 1000;

private:
    void reset();
    void insertTask(const QString& taskId);
    void removeTask(const QString& taskId);
    void updateRows(const QStringList& taskIds, const QList<int>& roles);
    void updateAllRows(const QList<int>& roles);
    void rebuildRows();
    struct NextRun
    {
        std::optional<DateTime> at; // none: never, or nothing to show
        QString text;
    };
    static NextRun nextRunOf(const Task& task, const DateTime& now);
    QString cachedNextRunText(const Task& task) const;
    // Arms the timer for the earliest next run kept (stops it when none is).
    void armRefreshTimer();
    // Arms it for `at` when that comes before what it waits for now.
    void armRefreshTimerFor(const DateTime& at) const;

    const TaskProvider& tasks_;
    ClockFunction clock_;
    // The ids of the rows in order: rows follow the signals one by one, while the task part's list
    // is already the final one.
    QStringList ids_;
    QHash<QString, int> rows_;

    // Each row's next run, worked out when the row is first shown after its task changed and kept
    // until that time has passed: painting a card costs no search.
    mutable QHash<QString, NextRun> nextRuns_;
    // Painting finds new next runs, so a const read may bring the timer forward.
    mutable QTimer refreshTimer_;
    mutable std::optional<qint64> refreshAtMilliseconds_;
};
