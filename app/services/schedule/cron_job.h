#pragma once

#include "models/date_time.h"
#include "services/schedule/cron_expression.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class CronScheduler;

// One registered schedule of the cron scheduler and the action it starts.
//
// Runs of one job never overlap: a firing while the action is still running is remembered as one
// pending rerun that starts as soon as the running action ends. Further firings merge into it and
// are told to the job's missed action when the running action ends. Errors raised by the action are
// written as a diagnostic line and otherwise ignored.
class CronJob
{
public:
    // The action's callable is kept alive until its last run has finished, so a coroutine lambda
    // may use its captures across its waits.
    using Action = std::function<QCoro::Task<>()>;

    // Firings of the job's schedule that started no run.
    struct MissedFirings
    {
        enum class Reason
        {
            // Their ticks never came: the machine slept, the wall clock jumped ahead, or the event
            // loop was held up past them.
            notTicked,
            // They came while a run was going on and a rerun was already pending.
            runStillGoing
        };
        Reason reason = Reason::notTicked;
        qint64 count = 0;
        // The count stopped at this many (CronScheduler::kMissedCountLimit); there were more.
        bool countIsLimited = false;
        DateTime first;
        DateTime last;
    };
    // Told on the scheduler's thread; it must not wait.
    using MissedAction = std::function<void(const MissedFirings&)>;

    CronJob(const CronJob&) = delete;
    CronJob& operator=(const CronJob&) = delete;

    const CronExpression& expression() const { return expression_; }

    // The job never fires again and forgets a pending rerun; an action already running goes on to
    // its end. The scheduler hears of it at once, so the tick timer follows the jobs still open.
    void close();

    bool isClosed() const { return closed_; }
    bool isRunning() const { return running_; }
    bool hasPendingRerun() const { return pendingRerun_; }
    // The tick time of the last firing; none before the first.
    std::optional<DateTime> lastFiring() const { return lastFiring_; }
    // When the job was registered: it fires for no tick before that.
    const DateTime& registeredAt() const { return registeredAt_; }

private:
    friend class CronScheduler;

    CronJob(CronExpression expression,
            Action action,
            MissedAction missed,
            CronScheduler* scheduler,
            const DateTime& registeredAt);

    // The length of the job's slot, in microseconds: a minute, or a second for a schedule with
    // seconds. The job fires at most once per slot.
    qint64 slotMicroseconds() const { return expression_.hasSeconds() ? 1000000 : 60000000; }
    // Whether the job may fire for the tick at `time`: not when it already fired during that slot,
    // nor during the slot it was registered part-way through.
    bool mayFireAt(const DateTime& time, const DateTime::LocalParts& parts) const;
    bool firedDuring(const DateTime::LocalParts& time) const;
    void fire(const DateTime& time, const DateTime::LocalParts& parts, const std::shared_ptr<CronJob>& self);
    // Tells the missed action of firings (none without one).
    void tellMissed(const MissedFirings& missed) const;
    static QCoro::Task<> runUntilIdle(std::shared_ptr<CronJob> job);

    const CronExpression expression_;
    Action action_;
    MissedAction missed_;
    QPointer<CronScheduler> scheduler_;
    DateTime registeredAt_;
    // Start of the slot the job was registered in when that was after the slot's start (a job
    // edited at 12:15:20 must not fire again for 12:15); none when registered on a boundary.
    std::optional<qint64> registrationSlot_;
    bool closed_ = false;
    bool running_ = false;
    bool pendingRerun_ = false;
    // Firings merged into the pending rerun since the running action started.
    MissedFirings merged_;
    std::optional<DateTime> lastFiring_;
    DateTime::LocalParts lastFiringParts_;
};
