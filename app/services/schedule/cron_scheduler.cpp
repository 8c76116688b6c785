#include "services/schedule/cron_scheduler.h"

namespace {

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

} // namespace

CronScheduler::CronScheduler(ClockFunction clock, QObject* parent)
    : QObject(parent)
    , clock_(std::move(clock))
{
    timer_.setSingleShot(true);
    // The default coarse timer may come back up to 5 % early or late: a minute tick could land a
    // few seconds off.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &CronScheduler::onTimer);
}

std::shared_ptr<CronJob> CronScheduler::schedule(CronExpression expression, CronJob::Action action)
{
    const Demand demand = demandOf(expression);
    std::shared_ptr<CronJob> job(new CronJob(std::move(expression), std::move(action), this, clock_()));
    if (demand == Demand::none) {
        // Nothing to tick for; the job only waits to be closed.
        return job;
    }
    jobs_.push_back(job);
    ++liveJobs_;
    if (demand == Demand::seconds) {
        ++secondJobs_;
    }
    followDemand();
    return job;
}

void CronScheduler::tick(const DateTime& time)
{
    // One conversion to local parts per tick; per job only bit tests remain.
    const DateTime::LocalParts parts = time.localParts();
    // When the clocks go back, the repeated hour's local times already had their firings on the
    // first pass; a job whose last firing was earlier in that hour must not fire its minutes again.
    const bool repeated = time.isRepeatedLocalTime();
    std::vector<std::shared_ptr<CronJob>> due;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        CronJob& job = *jobs_[i];
        if (job.isClosed()) {
            continue;
        }
        if (!repeated && job.expression().matches(parts) && job.mayFireAt(time, parts)) {
            due.push_back(jobs_[i]);
        }
        if (kept != i) {
            jobs_[kept] = std::move(jobs_[i]);
        }
        ++kept;
    }
    jobs_.resize(kept);

    // Fired only after the pass: an action may register or close jobs before its first wait.
    for (const auto& job : due) {
        if (!job->isClosed()) {
            job->fire(time, parts, job);
        }
    }
}

void CronScheduler::rearm()
{
    if (timer_.isActive()) {
        arm();
    }
}

CronScheduler::Demand CronScheduler::demandOf(const CronExpression& expression)
{
    if (!expression.canEverMatch()) {
        return Demand::none;
    }
    return expression.hasSecondsOtherThanZero() ? Demand::seconds : Demand::minutes;
}

void CronScheduler::jobClosed(const CronJob& job)
{
    const Demand demand = demandOf(job.expression());
    if (demand == Demand::none) {
        return;
    }
    --liveJobs_;
    if (demand == Demand::seconds) {
        --secondJobs_;
    }
    if (liveJobs_ == 0) {
        // Every job left is closed. A job closed by an action during a tick is still in the
        // tick's own list of due jobs, which holds it.
        jobs_.clear();
    }
    followDemand();
}

void CronScheduler::followDemand()
{
    if (liveJobs_ == 0) {
        timer_.stop();
        everySecond_ = false;
        return;
    }
    const bool seconds = secondJobs_ > 0;
    if (!timer_.isActive() || seconds != everySecond_) {
        // A pending minute tick would come too late for a new seconds job; a pending second tick
        // is one wake-up too many once the last seconds job has gone.
        everySecond_ = seconds;
        arm();
    }
}

std::optional<DateTime> CronScheduler::nextTick() const
{
    if (!timer_.isActive()) {
        return std::nullopt;
    }
    return DateTime::fromMicrosecondsSinceEpoch(targetMilliseconds_ * 1000);
}

void CronScheduler::arm()
{
    const qint64 period = tickPeriodMilliseconds();
    const qint64 now = clock_().millisecondsSinceEpoch();
    targetMilliseconds_ = (floorDiv(now, period) + 1) * period;
    timer_.start(static_cast<int>(targetMilliseconds_ - now));
}

void CronScheduler::onTimer()
{
    const qint64 now = clock_().millisecondsSinceEpoch();
    if (now < targetMilliseconds_) {
        // Early, or the wall clock was set back while we waited: wait for the next boundary as
        // seen from the clock's time now.
        arm();
        return;
    }
    const qint64 period = tickPeriodMilliseconds();
    tick(DateTime::fromMicrosecondsSinceEpoch(floorDiv(now, period) * period * 1000));
    if (liveJobs_ > 0) {
        arm();
    }
}
