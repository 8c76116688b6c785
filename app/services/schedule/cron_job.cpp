#include "services/schedule/cron_job.h"

#include "services/schedule/cron_scheduler.h"
#include "utils/async.h"
#include "utils/diagnostics.h"

#include <utility>

namespace {

// Start of the slot of `length` microseconds that holds `time`.
qint64 slotStart(const DateTime& time, qint64 length)
{
    const qint64 us = time.microsecondsSinceEpoch();
    const qint64 remainder = us % length;
    return us - (remainder < 0 ? remainder + length : remainder);
}

} // namespace

CronJob::CronJob(CronExpression expression,
                 Action action,
                 MissedAction missed,
                 CronScheduler* scheduler,
                 const DateTime& registeredAt)
    : expression_(std::move(expression))
    , action_(std::move(action))
    , missed_(std::move(missed))
    , scheduler_(scheduler)
    , registeredAt_(registeredAt)
{
    const qint64 slot = slotStart(registeredAt, slotMicroseconds());
    if (slot != registeredAt.microsecondsSinceEpoch()) {
        registrationSlot_ = slot;
    }
}

void CronJob::close()
{
    pendingRerun_ = false;
    if (closed_) {
        return;
    }
    closed_ = true;
    if (scheduler_) {
        scheduler_->jobClosed(*this);
    }
}

bool CronJob::mayFireAt(const DateTime& time, const DateTime::LocalParts& parts) const
{
    // Ticks are for whole slots, so a tick in the slot of the registration has its start.
    if (registrationSlot_ && *registrationSlot_ == slotStart(time, slotMicroseconds())) {
        return false;
    }
    return !firedDuring(parts);
}

bool CronJob::firedDuring(const DateTime::LocalParts& time) const
{
    if (!lastFiring_) {
        return false;
    }
    const DateTime::LocalParts& last = lastFiringParts_;
    // Local wall-clock parts, not instants: when the clocks go back an hour, a minute that comes
    // round a second time does not fire the job again. The year takes part as well, so a schedule
    // that matches one date every few years (29 February on a Thursday) is not taken for having
    // fired already.
    return (!expression_.hasSeconds() || last.second == time.second) && last.minute == time.minute &&
           last.hour == time.hour && last.day == time.day && last.month == time.month &&
           last.dayOfWeek == time.dayOfWeek && last.year == time.year;
}

void CronJob::fire(const DateTime& time, const DateTime::LocalParts& parts, const std::shared_ptr<CronJob>& self)
{
    lastFiring_ = time;
    lastFiringParts_ = parts;
    registrationSlot_.reset(); // the last firing is what counts from now on
    if (running_) {
        if (pendingRerun_) {
            if (merged_.count == 0) {
                merged_.first = time;
            }
            merged_.last = time;
            ++merged_.count;
        }
        pendingRerun_ = true;
        return;
    }
    startDetached(runUntilIdle(self), QStringLiteral("Cronジョブの実行エラー"));
}

void CronJob::tellMissed(const MissedFirings& missed) const
{
    if (!missed_) {
        return;
    }
    try {
        missed_(missed);
    } catch (const std::exception& e) {
        diagnostics::error(QStringLiteral("Cronジョブの実行エラー"), e);
    }
}

QCoro::Task<> CronJob::runUntilIdle(std::shared_ptr<CronJob> job)
{
    // `job` keeps the job, and with it the action's callable, alive until the last run is over,
    // even when the scheduler and the job's owner have both let go of it meanwhile.
    job->running_ = true;
    do {
        job->pendingRerun_ = false;
        try {
            co_await job->action_();
        } catch (const std::exception& e) {
            diagnostics::error(QStringLiteral("Cronジョブの実行エラー"), e);
        } catch (...) {
            diagnostics::error(QStringLiteral("Cronジョブの実行エラー: 不明なエラー"));
        }
        // The run has ended: the firings that could only merge into its rerun are told now, once.
        if (job->merged_.count > 0) {
            MissedFirings merged = std::exchange(job->merged_, MissedFirings());
            merged.reason = MissedFirings::Reason::runStillGoing;
            job->tellMissed(merged);
        }
    } while (job->pendingRerun_ && !job->closed_);
    job->running_ = false;
}
