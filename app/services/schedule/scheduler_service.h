#pragma once

#include "models/date_time.h"
#include "models/enums.h"
#include "models/execution_log.h"
#include "models/settings.h"
#include "models/task.h"
#include "services/schedule/cron_scheduler.h"
#include "utils/async.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class NotificationSender;
class OneShotTimer;
class ProcessExecutor;
class RemoteExecutor;
class RunCancellation;
class LastAliveStamp;
class SleepPreventer;
class StorageService;

// Owns every run of a task: schedules (cron jobs and one-shot timers), the run pipeline with its
// per-task lock, retries and logs, dependent tasks, and the wake-up catch-up and sleep prevention.
//
// A run that was due and did not happen is never silent: it gets a log of status skipped with the
// reason in its standard error (cron firings missed while the machine slept, while the program was
// not running, or while a run was still going with its rerun already pending; one-shot tasks whose
// time passed unseen). Such logs notify nobody and start no dependent task.
class SchedulerService : public QObject
{
    Q_OBJECT

public:
    // Every collaborator is built by the caller and outlives the service.
    SchedulerService(StorageService& storage,
                     NotificationSender& notifications,
                     const ProcessExecutor& localExecutor,
                     RemoteExecutor& sshExecutor,
                     SleepPreventer& sleepPreventer,
                     QObject* parent = nullptr);
    ~SchedulerService() override;

    // Operations started without waiting (runs from timers and chains, sleep updates, heartbeat
    // checks) that have not finished yet. Zero means the service is idle; tests wait for that before
    // tearing down what the service uses.
    int operationsInFlight() const { return operations_.inFlight(); }
    bool hasRunningTasks() const { return !running_.isEmpty(); }

    // "now" for one-shot delays, the heartbeat, skipped logs and disabled one-shot tasks (tests
    // move it).
    void setClock(ClockFunction clock);

    // Where the last moment the program was alive is kept. Read by initScheduler(), written by the
    // heartbeat at most once a minute and by writeLastAlive(). Without one, nothing is kept and the
    // time the program was not running is not looked at.
    void setLastAliveStamp(const QString& filePath);
    // Writes "now" into the stamp at once (the program is about to end).
    void writeLastAlive();
    // The stamp as initScheduler() found it; none when there was none.
    const std::optional<DateTime>& lastAliveAtStart() const { return lastAliveAtStart_; }
    // Writes a skipped log for every enabled cron task of `tasks` whose firings fell between the
    // stamp found at start and the start itself: one per task, with their count. A firing is not
    // counted before the task's creation nor before the start of its newest log (`lastRunStarts`,
    // by task id: the stamp may be up to a minute old after a crash, and a run that has a log did
    // happen). Does nothing without a stamp, and only once; the logs are saved without waiting.
    void recordMissedWhileStopped(const QList<Task>& tasks, const QHash<QString, DateTime>& lastRunStarts);

    // --- run pipeline ---
    QCoro::Task<> executeWithConcurrencyLock(Task task, bool isManual = false);
    // Starts a manual run without waiting; the task counts as running when this returns.
    QCoro::Task<> runNow(Task task);
    bool isTaskRunning(const QString& taskId) const { return running_.contains(taskId); }
    // Ends the task's run: the attempt under way ends like at its time limit, only gentler (see
    // RunCancellation), and its log is failed with RunCancellation::stoppedMessage() at the end of
    // its standard error. No retry follows, no dependent task starts and nobody is notified; a
    // scheduled one-shot task is still switched off, as after any run. A stop during the wait
    // before a retry ends the run there. Resumes once the run has left the running set, with
    // true; false at once when the task was not running (nothing happens then).
    QCoro::Task<bool> stopTask(QString taskId);
    QCoro::Task<> disableOnceTask(QString taskId);

    // --- schedules ---
    void scheduleTask(const Task& task);
    void cancelSchedule(const QString& taskId);
    void cancelAllSchedules();
    QCoro::Task<> initScheduler();
    QCoro::Task<> onSettingsChanged();
    bool hasCronJob(const QString& taskId) const { return cronJobs_.contains(taskId); }
    bool hasOneShotTimer(const QString& taskId) const { return oneShotTimers_.contains(taskId); }

    // --- dependencies ---
    QCoro::Task<> triggerDependentTasks(QString predecessorId, ExecutionStatus status);
    static bool hasCircularDependency(const QList<Task>& tasks);

    // --- wake-up catch-up and sleep prevention ---
    QCoro::Task<> updateSleepPrevention();
    QCoro::Task<> updateHeartbeatTimer();
    void startHeartbeatTimer();
    void stopHeartbeatTimer();
    QCoro::Task<> checkHeartbeat();
    QCoro::Task<> handleWakeup();
    // The wall clock of the cron ticks. Apart from setClock(): tests that move "now" by hand still
    // want real cron ticks, while a wake-up test moves this one to stand for the sleep.
    void setCronClock(ClockFunction clock) { cron_.setClock(std::move(clock)); }
    bool isHeartbeatRunning() const { return heartbeat_ != nullptr; }
    // Passes updateSleepPrevention has made, each reading the settings and the tasks: a burst of
    // schedule changes must cost a few, not one each.
    int sleepPreventionPasses() const { return sleepPreventionPasses_; }
    const std::optional<DateTime>& lastHeartbeat() const { return lastHeartbeat_; }

    static constexpr int kHeartbeatIntervalSeconds = 10;
    static constexpr int kWakeupGapSeconds = 30;
    static constexpr int kLastAliveIntervalSeconds = 60;
    // A one-shot task whose time passed while the program was not running is caught up at start
    // only this long after its time.
    static constexpr int kStartCatchUpLimitSeconds = 24 * 60 * 60;

signals:
    // The run event channel: a task id when a scheduled (non-manual) run starts and again when it ends.
    void runEvent(const QString& taskId);
    // Every run, manual ones included: the task entered the running set (true) or left it (false).
    // What shows a task as running follows this; the run event channel leaves manual runs out.
    void runningChanged(const QString& taskId, bool running);
    // A run attempt's log has been saved at the front of the logs file (manual runs too): whoever
    // shows the logs takes it from here instead of reading the whole file again.
    void logSaved(const ExecutionLog& log);
    // That save left out these stored logs, as the log retention of the settings asks (newest
    // first); whoever shows the logs drops them too. Follows the save's logSaved.
    void logsPruned(const QList<PrunedLog>& pruned);
    // A run changed the stored task list (a one-shot task was switched off after its run).
    void tasksChanged();
    void sleepPreventionUpdated();

private:
    // Starts `operation` without waiting, counted in operationsInFlight().
    void launch(QCoro::Task<> operation, const QString& description);
    QCoro::Task<ExecutionLog> runAttempt(const Task& task, const Settings& settings, const RunCancellation& stop);
    // Saves a skipped log of the task with `reason` as its standard error.
    QCoro::Task<> recordSkipped(QString taskId, QString reason);
    // A skipped log, then the one-shot task switched off.
    QCoro::Task<> skipOnceTask(QString taskId, QString reason);
    // The enabled one-shot tasks whose time has passed, at start: caught up or skipped.
    void handleOnceTasksPassedAtStart(const QList<Task>& tasks, const Settings& settings);
    void writeLastAliveIfDue(const DateTime& now);
    QCoro::Task<> applySleepPrevention();
    // Brings sleep prevention up to date after a schedule change, or once at the end of a batch.
    void requestSleepUpdate();
    void endSchedulingBatch();

    StorageService& storage_;
    NotificationSender& notifications_;
    const ProcessExecutor& localExecutor_;
    RemoteExecutor& sshExecutor_;
    CronScheduler cron_;
    SleepPreventer& sleepPreventer_;
    QHash<QString, std::shared_ptr<CronJob>> cronJobs_;
    QHash<QString, OneShotTimer*> oneShotTimers_;
    QSet<QString> running_;
    // The stop of each running task's run, shared with the run's coroutine.
    QHash<QString, std::shared_ptr<RunCancellation>> stops_;
    std::unique_ptr<QTimer> heartbeat_;
    std::optional<DateTime> lastHeartbeat_;
    bool checkingHeartbeat_ = false;
    DetachedOperations operations_;
    bool sleepUpdateRunning_ = false;
    bool sleepUpdateAgain_ = false;
    bool schedulingBatch_ = false;
    bool sleepUpdateDeferred_ = false;
    int sleepPreventionPasses_ = 0;
    ClockFunction clock_;
    std::unique_ptr<LastAliveStamp> lastAlive_;
    std::optional<DateTime> lastAliveWritten_;
    std::optional<DateTime> lastAliveAtStart_;
    std::optional<DateTime> startedAt_;
};
