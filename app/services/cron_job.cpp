#include "services/cron_job.h"

#include "utils/async.h"
#include "utils/diagnostics.h"

CronJob::CronJob(CronExpression expression, Action action)
    : expression_(std::move(expression))
    , action_(std::move(action))
{
}

void CronJob::close()
{
    closed_ = true;
    pendingRerun_ = false;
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
