#include "services/schedule/cron_job.h"

#include "services/schedule/cron_scheduler.h"
#include "utils/async.h"
#include "utils/diagnostics.h"

namespace {

// Start of the slot of `length` microseconds that holds `time`.
qint64 slotStart(const DateTime& time, qint64 length)
{
    const qint64 us = time.microsecondsSinceEpoch();
    const qint64 remainder = us % length;
    return us - (remainder < 0 ? remainder + length : remainder);
}

} // namespace

CronJob::CronJob(CronExpression expression, Action action, CronScheduler* scheduler, const DateTime& registeredAt)
    : expression_(std::move(expression))
    , action_(std::move(action))
    , scheduler_(scheduler)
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
        pendingRerun_ = true;
        return;
    }
    startDetached(runUntilIdle(self), QStringLiteral("Cronジョブの実行エラー"));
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
    } while (job->pendingRerun_ && !job->closed_);
    job->running_ = false;
}
