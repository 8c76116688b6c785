#include "services/schedule/scheduler_service.h"

#include "services/notify/notification_sender.h"
#include "services/run/process_executor.h"
#include "services/run/remote_executor.h"
#include "services/run/run_cancellation.h"
#include "services/schedule/cron_expression.h"
#include "services/schedule/last_alive_stamp.h"
#include "services/schedule/sleep_preventer.h"
#include "services/storage/storage_service.h"
#include "utils/app_exception.h"
#include "utils/async.h"
#include "utils/diagnostics.h"
#include "utils/one_shot_timer.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <utility>

namespace {

QString nameAndId(const Task& task)
{
    return QStringLiteral("タスク \"%1\" (ID: %2)").arg(task.name(), task.id());
}

bool satisfies(DependencyRule rule, ExecutionStatus status)
{
    switch (rule) {
    case DependencyRule::success:
        return status == ExecutionStatus::success;
    case DependencyRule::failed:
        return status == ExecutionStatus::failed;
    case DependencyRule::completed:
        return true;
    }
    return false;
}

ExecutionLog sshFailureLog(const Task& task, const std::exception& error)
{
    const DateTime now = DateTime::now();
    ExecutionLog::Fields f;
    f.taskId = task.id();
    f.startedAt = now;
    f.finishedAt = now;
    f.exitCode = -1;
    f.stderrText = QStringLiteral("SSHリモート実行エラー: ") + errorText(error);
    f.status = ExecutionStatus::failed;
    return ExecutionLog(std::move(f));
}

// A run that was due and did not happen, told as a log of its own.
ExecutionLog skippedLog(const QString& taskId, const QString& reason, const DateTime& now)
{
    ExecutionLog::Fields f;
    f.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    f.taskId = taskId;
    f.startedAt = now;
    f.finishedAt = now;
    f.stderrText = reason;
    f.status = ExecutionStatus::skipped;
    return ExecutionLog(std::move(f));
}

// "3回", or "100000回以上" when counting stopped.
QString countText(const CronJob::MissedFirings& missed)
{
    return (missed.countIsLimited ? QStringLiteral("%1回以上") : QStringLiteral("%1回")).arg(missed.count);
}

// "2025-03-01 13:00:00 〜 2025-03-01 15:00:00", one time for one firing.
QString timesText(const CronJob::MissedFirings& missed)
{
    if (missed.first == missed.last) {
        return missed.first.toDisplayString();
    }
    return QStringLiteral("%1 〜 %2").arg(missed.first.toDisplayString(), missed.last.toDisplayString());
}

QString missedFiringsReason(const CronJob::MissedFirings& missed)
{
    switch (missed.reason) {
    case CronJob::MissedFirings::Reason::notTicked:
        return QStringLiteral(
                   "スリープ中などで予定時刻に実行できなかったため、%1の実行をスキップしました。\n予定時刻: %2")
            .arg(countText(missed), timesText(missed));
    case CronJob::MissedFirings::Reason::runStillGoing:
        return QStringLiteral(
                   "前回の実行が続いていて再実行も既に待機していたため、その間に来た%1の実行をスキップしました。"
                   "\n予定時刻: %2")
            .arg(countText(missed), timesText(missed));
    }
    return {};
}

const QString kCatchUpIsOff =
    QStringLiteral("「スリープ復帰時に期限切れタスクを救済実行する」がオフのため、タスクを無効にしました。");

// The wait before a retry, cut short by a stop: a run stopped between its attempts ends at once.
// On a precise timer, in steps for waits beyond a QTimer's range (like sleepPrecisely).
QCoro::Task<> waitUnlessStopped(std::chrono::milliseconds duration, const RunCancellation& stop)
{
    constexpr qint64 kLongestStep = qint64(7) * 24 * 60 * 60 * 1000;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&stop, &RunCancellation::cancelled, &timer, [&timer] { timer.start(0); });
    do {
        if (stop.isCancelled()) {
            co_return;
        }
        const qint64 remaining = std::max<qint64>(duration.count() - elapsed.elapsed(), 0);
        timer.start(static_cast<int>(std::min(remaining, kLongestStep)));
        co_await timer;
    } while (elapsed.elapsed() < duration.count());
}

} // namespace

SchedulerService::SchedulerService(StorageService& storage,
                                   NotificationSender& notifications,
                                   const ProcessExecutor& localExecutor,
                                   RemoteExecutor& sshExecutor,
                                   SleepPreventer& sleepPreventer,
                                   QObject* parent)
    : QObject(parent)
    , storage_(storage)
    , notifications_(notifications)
    , localExecutor_(localExecutor)
    , sshExecutor_(sshExecutor)
    , sleepPreventer_(sleepPreventer)
    , clock_(&DateTime::now)
{
}

SchedulerService::~SchedulerService() = default;

void SchedulerService::launch(QCoro::Task<> operation, const QString& description)
{
    operations_.launch(std::move(operation), description);
}

void SchedulerService::setClock(ClockFunction clock)
{
    clock_ = std::move(clock);
}

void SchedulerService::setLastAliveStamp(const QString& filePath)
{
    lastAlive_ = std::make_unique<LastAliveStamp>(filePath);
    lastAliveWritten_.reset();
}

void SchedulerService::writeLastAlive()
{
    if (lastAlive_ && lastAlive_->write(clock_())) {
        lastAliveWritten_ = clock_();
    }
}

void SchedulerService::writeLastAliveIfDue(const DateTime& now)
{
    // The clock set back counts as due as well.
    if (!lastAlive_ || (lastAliveWritten_ && *lastAliveWritten_ <= now &&
                        lastAliveWritten_->microsecondsTo(now) < qint64(kLastAliveIntervalSeconds) * 1000000)) {
        return;
    }
    if (lastAlive_->write(now)) {
        lastAliveWritten_ = now;
    }
}

// ---------------------------------------------------------------------------------------------
// Run pipeline

QCoro::Task<> SchedulerService::executeWithConcurrencyLock(Task task, bool isManual)
{
    // The check and the insertion happen with no wait in between: on one event loop, two
    // requests for the same task can never both pass.
    if (running_.contains(task.id())) {
        diagnostics::error(QStringLiteral("警告: ") + nameAndId(task) +
                           QStringLiteral(" は現在実行中であるため、多重起動をスキップしました。"));
        co_return;
    }
    running_.insert(task.id());
    // The run's own copy: the entry in stops_ goes when the run ends, the run still reads it after.
    const std::shared_ptr<RunCancellation> stop = std::make_shared<RunCancellation>();
    stops_.insert(task.id(), stop);
    emit runningChanged(task.id(), true);
    if (!isManual) {
        emit runEvent(task.id());
    }

    std::optional<ExecutionLog> lastLog;
    try {
        const Settings settings = co_await storage_.loadSettings();
        qint64 attempt = 0;
        while (true) {
            ExecutionLog log = co_await runAttempt(task, settings, *stop);
            lastLog = log;
            const QList<PrunedLog> pruned = co_await storage_.saveLog(log, settings.logRetention());
            emit logSaved(log);
            if (!pruned.isEmpty()) {
                emit logsPruned(pruned);
            }
            if (stop->isCancelled() || (log.exitCode() == 0 && log.status() == ExecutionStatus::success) ||
                attempt >= task.retryCount()) {
                break;
            }
            ++attempt;
            diagnostics::error(nameAndId(task) +
                               QStringLiteral(" の実行が失敗しました。%1秒後にリトライします (試行 %2/%3)")
                                   .arg(task.retryInterval())
                                   .arg(attempt)
                                   .arg(task.retryCount()));
            co_await waitUnlessStopped(task.retryDelay(), *stop);
            if (stop->isCancelled()) {
                break;
            }
        }

        // A stopped run is the user's own doing: nobody needs telling.
        if (stop->isCancelled()) {
            diagnostics::info(nameAndId(task) + QStringLiteral(" の実行はユーザーにより中止されました。"));
        } else {
            NotificationSender::GlobalTargets globals;
            globals.slackWebhookUrl = settings.globalSlackWebhookUrl();
            globals.discordWebhookUrl = settings.globalDiscordWebhookUrl();
            globals.lineNotifyToken = settings.globalLineNotifyToken();
            globals.customWebhookUrl = settings.globalCustomWebhookUrl();
            // A failed notification must not keep a one-shot task enabled (with sleep prevention on
            // it would keep the machine awake for good): it is reported and the run goes on.
            try {
                co_await notifications_.sendNotification(*lastLog, task, globals);
            } catch (const std::exception& e) {
                diagnostics::error(QStringLiteral("タスク \"%1\" の実行制御エラー").arg(task.name()), e);
            }
        }

        // A manual run of a one-shot task leaves it enabled and scheduled.
        if (!isManual && task.scheduleType() == ScheduleType::once) {
            co_await disableOnceTask(task.id());
        }
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("タスク \"%1\" の実行制御エラー").arg(task.name()), e);
    }

    running_.remove(task.id());
    stops_.remove(task.id());
    emit runningChanged(task.id(), false);
    if (!isManual) {
        emit runEvent(task.id());
    }
    // A stopped run leads nowhere: what depends on it did not ask for half a run.
    if (lastLog && !stop->isCancelled()) {
        launch(triggerDependentTasks(task.id(), lastLog->status()),
               QStringLiteral("チェーン実行処理中にエラーが発生しました"));
    }
}

QCoro::Task<bool> SchedulerService::stopTask(QString taskId)
{
    const auto found = stops_.constFind(taskId);
    if (found == stops_.constEnd()) {
        co_return false;
    }
    (*found)->cancel(RunCancellation::Reason::stoppedByUser);
    while (running_.contains(taskId)) {
        co_await qCoro(this, &SchedulerService::runningChanged);
    }
    co_return true;
}

QCoro::Task<ExecutionLog>
SchedulerService::runAttempt(const Task& task, const Settings& settings, const RunCancellation& stop)
{
    // The executors' timers stop at about 24 days; a longer limit is capped there, never truncated.
    const int timeout =
        static_cast<int>(std::clamp<qint64>(settings.defaultTimeout(), 0, std::numeric_limits<int>::max()));
    // The pipeline keeps no live output; the log carries it. (Callables are named before any
    // co_await: g++ 12 mishandles temporaries with captures inside a co_await expression.)
    const ProcessExecutor::OutputCallback ignoreOutput = [](const QString&, bool) {
    };
    if (task.runTarget() != RunTarget::ssh) {
        // The local executor turns every failure into a log itself.
        co_return co_await localExecutor_.execute(
            task, settings.customExecutionPaths(), settings.encryptedEnv(), ignoreOutput, timeout, &stop);
    }

    std::optional<ExecutionLog> log;
    try {
        const QList<SshProfile> profiles = co_await storage_.loadSshProfiles();
        const SshProfile* profile = nullptr;
        for (const SshProfile& candidate : profiles) {
            if (task.sshProfileId() && candidate.id() == *task.sshProfileId()) {
                profile = &candidate;
                break;
            }
        }
        if (!profile) {
            throw AppException(QStringLiteral("指定されたSSH接続プロファイル (ID: %1) が見つかりません。")
                                   .arg(task.sshProfileId().value_or(QStringLiteral("null"))));
        }
        log = co_await sshExecutor_.execute(task, *profile, ignoreOutput, timeout, &stop);
    } catch (const std::exception& e) {
        log = sshFailureLog(task, e);
    }
    co_return *log;
}

QCoro::Task<> SchedulerService::runNow(Task task)
{
    // Registers itself in the running set before its first wait, so the caller sees it running.
    launch(executeWithConcurrencyLock(std::move(task), true), QStringLiteral("タスクの実行に失敗しました"));
    co_return;
}

QCoro::Task<> SchedulerService::disableOnceTask(QString taskId)
{
    try {
        // One step for every other writer of the tasks file: an edit saved meanwhile is kept.
        const DateTime now = clock_();
        const StorageService::TaskListChange disable = [taskId, now](QList<Task>& tasks) {
            for (Task& task : tasks) {
                if (task.id() == taskId) {
                    task = task.withEnabled(false).withUpdatedAt(now);
                    return true;
                }
            }
            return false;
        };
        const std::optional<QList<Task>> saved = co_await storage_.updateTasks(disable);
        if (saved) {
            cancelSchedule(taskId);
            // Also when it had no timer (its time passed unseen): one enabled task less may let
            // the machine sleep again.
            requestSleepUpdate();
            emit tasksChanged();
        }
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("Onceタスクの自動無効化処理に失敗しました"), e);
    }
}

QCoro::Task<> SchedulerService::recordSkipped(QString taskId, QString reason)
{
    // The record matters more than the pruning: with the settings unreadable every log is kept.
    LogRetention retention;
    try {
        retention = (co_await storage_.loadSettings()).logRetention();
    } catch (const std::exception&) {
        // the settings' own load reports it
    }
    try {
        const ExecutionLog log = skippedLog(taskId, reason, clock_());
        const QList<PrunedLog> pruned = co_await storage_.saveLog(log, retention);
        emit logSaved(log);
        if (!pruned.isEmpty()) {
            emit logsPruned(pruned);
        }
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("スキップした実行の記録に失敗しました (タスクID: %1)").arg(taskId), e);
    }
}

QCoro::Task<> SchedulerService::skipOnceTask(QString taskId, QString reason)
{
    co_await recordSkipped(taskId, std::move(reason));
    co_await disableOnceTask(std::move(taskId));
}

void SchedulerService::recordMissedWhileStopped(const QList<Task>& tasks, const QHash<QString, DateTime>& lastRunStarts)
{
    if (!lastAliveAtStart_ || !startedAt_) {
        return;
    }
    const DateTime lastAlive = *std::exchange(lastAliveAtStart_, std::nullopt);
    const DateTime start = *startedAt_;
    if (start <= lastAlive) {
        return;
    }
    for (const Task& task : tasks) {
        if (!task.enabled() || task.scheduleType() != ScheduleType::cron || !task.cronExpression() ||
            task.cronExpression()->isEmpty()) {
            continue;
        }
        std::optional<CronExpression> expression;
        try {
            expression = CronExpression::parse(*task.cronExpression());
        } catch (const std::exception&) {
            continue; // scheduling has reported it
        }
        DateTime after = std::max(lastAlive, task.createdAt());
        if (const auto run = lastRunStarts.constFind(task.id()); run != lastRunStarts.constEnd()) {
            after = std::max(after, *run);
        }
        const CronJob::MissedFirings missed =
            CronScheduler::firingsBetween(*expression, after.addMicroseconds(1), start);
        if (missed.count == 0) {
            continue;
        }
        launch(
            recordSkipped(
                task.id(),
                QStringLiteral("Tikkaroが起動していなかったため、%1の実行をスキップしました。\n"
                               "予定時刻: %2\n停止していた期間: %3 〜 %4")
                    .arg(countText(missed), timesText(missed), lastAlive.toDisplayString(), start.toDisplayString())),
            QStringLiteral("スキップした実行の記録に失敗しました"));
    }
}

void SchedulerService::handleOnceTasksPassedAtStart(const QList<Task>& tasks, const Settings& settings)
{
    const DateTime now = clock_();
    for (const Task& task : tasks) {
        if (!task.enabled() || task.scheduleType() != ScheduleType::once || !task.runAt() || *task.runAt() >= now) {
            continue;
        }
        const QString runAt = task.runAt()->toDisplayString();
        const qint64 late = task.runAt()->microsecondsTo(now);
        if (settings.executeMissedTasksOnWake() && late <= qint64(kStartCatchUpLimitSeconds) * 1000000) {
            diagnostics::info(QStringLiteral("起動前に期限超過したOnceタスクを救済起動します: \"%1\" (予定日時: %2)")
                                  .arg(task.name(), task.runAt()->toDisplayStringWithMilliseconds()));
            launch(executeWithConcurrencyLock(task), QStringLiteral("タスクの実行に失敗しました"));
            continue;
        }
        const QString because =
            settings.executeMissedTasksOnWake()
                ? QStringLiteral("予定日時から24時間以上が過ぎていたため救済実行せず、タスクを無効にしました。")
                : kCatchUpIsOff;
        launch(
            skipOnceTask(
                task.id(),
                QStringLiteral("予定日時 (%1) にTikkaroが起動していなかったため実行されませんでした。\n").arg(runAt) +
                    because),
            QStringLiteral("スキップした実行の記録に失敗しました"));
    }
}

// ---------------------------------------------------------------------------------------------
// Schedules

void SchedulerService::scheduleTask(const Task& task)
{
    cancelSchedule(task.id());
    if (!task.enabled()) {
        return;
    }
    if (task.scheduleType() == ScheduleType::cron) {
        if (!task.cronExpression() || task.cronExpression()->isEmpty()) {
            return;
        }
        std::optional<CronExpression> expression;
        try {
            expression = CronExpression::parse(*task.cronExpression());
        } catch (const std::exception& e) {
            diagnostics::error(
                QStringLiteral("タスク \"%1\" のCron式 (%2) パースエラー").arg(task.name(), *task.cronExpression()), e);
            return;
        }
        // The job keeps the record as it was scheduled; every change schedules the task again.
        const CronJob::MissedAction missed = [this, id = task.id()](const CronJob::MissedFirings& firings) {
            launch(recordSkipped(id, missedFiringsReason(firings)),
                   QStringLiteral("スキップした実行の記録に失敗しました"));
        };
        cronJobs_.insert(task.id(),
                         cron_.schedule(
                             std::move(*expression),
                             [this, task]() -> QCoro::Task<> { return executeWithConcurrencyLock(task); },
                             missed));
    } else {
        if (!task.runAt()) {
            return;
        }
        const qint64 delayMicroseconds = clock_().microsecondsTo(*task.runAt());
        if (delayMicroseconds < 0) {
            return;
        }
        // Rounded up: the timer never fires before the task's time.
        const qint64 delayMilliseconds = (delayMicroseconds + 999) / 1000;
        oneShotTimers_.insert(task.id(),
                              new OneShotTimer(
                                  delayMilliseconds,
                                  [this, task] {
                                      launch(executeWithConcurrencyLock(task),
                                             QStringLiteral("タスクの実行に失敗しました"));
                                  },
                                  this));
    }
    requestSleepUpdate();
}

void SchedulerService::requestSleepUpdate()
{
    // While a whole task list is being scheduled one pass at its end does for every task.
    if (schedulingBatch_) {
        sleepUpdateDeferred_ = true;
        return;
    }
    launch(updateSleepPrevention(), QStringLiteral("スリープ防止状態の更新中にエラーが発生しました"));
}

void SchedulerService::endSchedulingBatch()
{
    schedulingBatch_ = false;
    if (std::exchange(sleepUpdateDeferred_, false)) {
        requestSleepUpdate();
    }
}

void SchedulerService::cancelSchedule(const QString& taskId)
{
    bool existed = false;
    if (const std::shared_ptr<CronJob> job = cronJobs_.take(taskId)) {
        job->close();
        existed = true;
    }
    if (OneShotTimer* timer = oneShotTimers_.take(taskId)) {
        timer->cancel();
        // The timer may be the one whose action is running right now.
        timer->deleteLater();
        existed = true;
    }
    if (existed) {
        requestSleepUpdate();
    }
}

void SchedulerService::cancelAllSchedules()
{
    for (const QString& id : cronJobs_.keys()) {
        cancelSchedule(id);
    }
    for (const QString& id : oneShotTimers_.keys()) {
        cancelSchedule(id);
    }
}

QCoro::Task<> SchedulerService::initScheduler()
{
    try {
        if (lastAlive_) {
            lastAliveAtStart_ = lastAlive_->read();
        }
        startedAt_ = clock_();
        // Only the one-shot tasks whose time has passed need the settings: unreadable settings must
        // not keep every other task from being scheduled.
        std::optional<Settings> settings;
        try {
            settings = co_await storage_.loadSettings();
        } catch (const std::exception& e) {
            diagnostics::error(QStringLiteral("期限を過ぎたOnceタスクの確認を見送りました"), e);
        }
        const QList<Task> tasks = co_await storage_.loadTasks();
        // Thousands of tasks are scheduled in slices, with the event loop running between them, so
        // the window stays responsive while they are armed.
        constexpr qsizetype kSlice = 1000;
        schedulingBatch_ = true;
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            if (i > 0 && i % kSlice == 0) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            }
            if (tasks[i].enabled()) {
                scheduleTask(tasks[i]);
            }
        }
        schedulingBatch_ = false;
        sleepUpdateDeferred_ = false;
        if (settings) {
            handleOnceTasksPassedAtStart(tasks, *settings);
        }
        co_await updateSleepPrevention();
        co_await updateHeartbeatTimer();
    } catch (const std::exception& e) {
        schedulingBatch_ = false;
        diagnostics::error(QStringLiteral("スケジューラの初期化中にエラーが発生しました"), e);
    }
}

QCoro::Task<> SchedulerService::onSettingsChanged()
{
    co_await updateSleepPrevention();
    co_await updateHeartbeatTimer();
}

// ---------------------------------------------------------------------------------------------
// Dependencies

QCoro::Task<> SchedulerService::triggerDependentTasks(QString predecessorId, ExecutionStatus status)
{
    try {
        const QList<Task> tasks = co_await storage_.loadTasks();
        QList<Task> selected;
        for (const Task& task : tasks) {
            if (!task.enabled()) {
                continue;
            }
            for (const TaskDependency& dependency : task.dependencies()) {
                if (dependency.parentTaskId() == predecessorId && satisfies(dependency.rule(), status)) {
                    selected.append(task);
                    break;
                }
            }
        }
        for (const Task& task : selected) {
            diagnostics::info(
                QStringLiteral("チェーン実行条件充足: 先行タスク %1 (%2) -> 後続タスク \"%3\" (%4) を起動します。")
                    .arg(predecessorId, enumQualifiedName(status), task.name(), task.id()));
            launch(executeWithConcurrencyLock(task), QStringLiteral("タスクの実行に失敗しました"));
        }
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("チェーン実行処理中にエラーが発生しました"), e);
    }
}

bool SchedulerService::hasCircularDependency(const QList<Task>& tasks)
{
    QHash<QString, QStringList> graph;
    for (const Task& task : tasks) {
        QStringList parents;
        for (const TaskDependency& dependency : task.dependencies()) {
            parents.append(dependency.parentTaskId());
        }
        graph.insert(task.id(), parents);
    }

    // Depth-first, with the path on a stack of our own: a chain of thousands of tasks would
    // otherwise nest as many calls (Windows gives the main thread 1 MiB of stack). Each frame is
    // an id on the current path and the index of the next predecessor to search; ids are visited
    // in the same order as by the plain recursive search.
    struct Frame
    {
        QString id;
        const QStringList* parents;
        qsizetype next;
    };
    static const QStringList none;
    QSet<QString> visited;
    QSet<QString> onPath;
    QList<Frame> path;
    const auto enter = [&](const QString& id) {
        visited.insert(id);
        onPath.insert(id);
        const auto found = graph.constFind(id);
        path.append(Frame{id, found == graph.constEnd() ? &none : &found.value(), 0});
    };

    for (const Task& task : tasks) {
        if (visited.contains(task.id())) {
            continue;
        }
        enter(task.id());
        while (!path.isEmpty()) {
            Frame& top = path.back();
            if (top.next == top.parents->size()) {
                onPath.remove(top.id);
                path.removeLast();
                continue;
            }
            const QString& parent = top.parents->at(top.next++);
            if (onPath.contains(parent)) {
                return true;
            }
            if (!visited.contains(parent)) {
                enter(parent); // `top` is not used after this: the push may move it
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Sleep prevention and wake-up catch-up

QCoro::Task<> SchedulerService::updateSleepPrevention()
{
    // Every schedule change asks for an update; requests that arrive while one is in progress are
    // merged into one more pass after it, so start-up with many tasks reads the files a few times,
    // not once per task. Whoever waits sees a pass that began after the request.
    if (sleepUpdateRunning_) {
        sleepUpdateAgain_ = true;
        co_await qCoro(this, &SchedulerService::sleepPreventionUpdated);
        co_return;
    }
    sleepUpdateRunning_ = true;
    do {
        sleepUpdateAgain_ = false;
        ++sleepPreventionPasses_;
        co_await applySleepPrevention();
    } while (sleepUpdateAgain_);
    sleepUpdateRunning_ = false;
    emit sleepPreventionUpdated();
}

QCoro::Task<> SchedulerService::applySleepPrevention()
{
    try {
        const Settings settings = co_await storage_.loadSettings();
        const QList<Task> tasks = co_await storage_.loadTasks();
        const bool anyEnabled = std::any_of(tasks.cbegin(), tasks.cend(), [](const Task& t) { return t.enabled(); });
        if (settings.preventSleep() && anyEnabled) {
            co_await sleepPreventer_.enable();
        } else {
            sleepPreventer_.disable();
        }
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("スリープ防止状態の更新中にエラーが発生しました"), e);
    }
}

QCoro::Task<> SchedulerService::updateHeartbeatTimer()
{
    // The heartbeat runs whatever the catch-up setting says: a sleep is noticed either way, and what
    // it made miss is caught up or recorded as skipped. It also keeps the last-alive stamp.
    startHeartbeatTimer();
    co_return;
}

void SchedulerService::startHeartbeatTimer()
{
    if (heartbeat_) {
        return;
    }
    lastHeartbeat_ = clock_();
    writeLastAliveIfDue(*lastHeartbeat_);
    heartbeat_ = std::make_unique<QTimer>();
    heartbeat_->setInterval(std::chrono::seconds(kHeartbeatIntervalSeconds));
    connect(heartbeat_.get(), &QTimer::timeout, this, [this] {
        launch(checkHeartbeat(), QStringLiteral("スリープ復帰処理中にエラーが発生しました"));
    });
    heartbeat_->start();
    diagnostics::info(QStringLiteral("スリープ復帰監視用ハートビートタイマーを開始しました。"));
}

void SchedulerService::stopHeartbeatTimer()
{
    if (!heartbeat_) {
        return;
    }
    heartbeat_.reset();
    lastHeartbeat_.reset();
    diagnostics::info(QStringLiteral("スリープ復帰監視用ハートビートタイマーを停止しました。"));
}

QCoro::Task<> SchedulerService::checkHeartbeat()
{
    // A beat that arrives while a wake-up is still being handled would see the same old
    // heartbeat and catch the same tasks up twice.
    if (checkingHeartbeat_) {
        co_return;
    }
    checkingHeartbeat_ = true;
    const DateTime now = clock_();
    if (lastHeartbeat_) {
        const qint64 gapSeconds = lastHeartbeat_->microsecondsTo(now) / 1000000;
        if (gapSeconds >= kWakeupGapSeconds) {
            diagnostics::info(
                QStringLiteral("スリープからの復帰を検知しました (経過時間: %1秒)。再スケジュールを開始します。")
                    .arg(gapSeconds));
            co_await handleWakeup();
        }
    }
    if (heartbeat_) {
        lastHeartbeat_ = now;
    }
    writeLastAliveIfDue(now);
    checkingHeartbeat_ = false;
}

QCoro::Task<> SchedulerService::handleWakeup()
{
    // First of all, before anything waits: the cron tick still waits for a boundary the sleep
    // passed over. Measured again from the wall clock, the cron jobs (as they were before the
    // sleep) are told which of their firings the sleep took.
    cron_.rearm();
    try {
        const Settings settings = co_await storage_.loadSettings();
        const QList<Task> tasks = co_await storage_.loadTasks();
        const DateTime now = clock_();
        const std::optional<DateTime> beforeSleep = lastHeartbeat_;

        QSet<QString> missedIds;
        for (const Task& task : tasks) {
            const bool missed = beforeSleep && task.enabled() && task.scheduleType() == ScheduleType::once &&
                                task.runAt() && *task.runAt() > *beforeSleep && *task.runAt() < now;
            if (!missed) {
                continue;
            }
            missedIds.insert(task.id());
            if (!settings.executeMissedTasksOnWake()) {
                launch(skipOnceTask(task.id(),
                                    QStringLiteral("予定日時 (%1) はスリープ中だったため実行されませんでした。\n")
                                            .arg(task.runAt()->toDisplayString()) +
                                        kCatchUpIsOff),
                       QStringLiteral("スキップした実行の記録に失敗しました"));
                continue;
            }
            diagnostics::info(
                QStringLiteral("スリープ中に期限超過したOnceタスクを救済起動します: \"%1\" (予定日時: %2)")
                    .arg(task.name(), task.runAt()->toDisplayStringWithMilliseconds()));
            launch(executeWithConcurrencyLock(task), QStringLiteral("タスクの実行に失敗しました"));
        }

        // Timers stretched by the sleep start over from the real time.
        schedulingBatch_ = true;
        cancelAllSchedules();
        for (const Task& task : tasks) {
            if (task.enabled() && !missedIds.contains(task.id())) {
                scheduleTask(task);
            }
        }
        endSchedulingBatch();
        // The awaits above may have taken a while: measure the tick's wait once more.
        cron_.rearm();
        diagnostics::info(QStringLiteral("スリープ復帰に伴う再スケジュールが完了しました。"));
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("スリープ復帰処理中にエラーが発生しました"), e);
    }
}
