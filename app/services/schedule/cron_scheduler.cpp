#include "services/schedule/cron_scheduler.h"

#include <algorithm>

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

std::shared_ptr<CronJob>
CronScheduler::schedule(CronExpression expression, CronJob::Action action, CronJob::MissedAction missed)
{
    const Demand demand = demandOf(expression);
    std::shared_ptr<CronJob> job(
        new CronJob(std::move(expression), std::move(action), std::move(missed), this, clock_()));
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
    if (!timer_.isActive()) {
        return;
    }
    const qint64 period = tickPeriodMilliseconds();
    const qint64 now = clock_().millisecondsSinceEpoch();
    // The boundary of the minute (second) we are in has passed too: the timer now waits for the
    // next one.
    if (now >= targetMilliseconds_) {
        tellMissedTicks(targetMilliseconds_, floorDiv(now, period) * period);
    }
    arm();
}

CronJob::MissedFirings
CronScheduler::firingsBetween(const CronExpression& expression, const DateTime& from, const DateTime& until)
{
    CronJob::MissedFirings found;
    if (until < from) {
        return found;
    }
    // Most jobs have no firing in a stretch of a few minutes or hours: one step answers them, and
    // looks no further than the stretch's own years.
    const int years = until.localParts().year - from.localParts().year + 1;
    DateTime after = from.addMicroseconds(-1);
    int batch = 1;
    while (found.count < kMissedCountLimit) {
        const QList<DateTime> runs = expression.nextRuns(after, batch, years);
        for (const DateTime& run : runs) {
            if (run > until) {
                return found;
            }
            if (found.count == 0) {
                found.first = run;
            }
            found.last = run;
            if (++found.count == kMissedCountLimit) {
                break;
            }
        }
        if (runs.size() < batch) {
            return found;
        }
        after = runs.back();
        batch = static_cast<int>(std::min<qint64>(qint64(batch) * 4, 4096));
    }
    found.countIsLimited = true;
    return found;
}

void CronScheduler::tellMissedTicks(qint64 firstMilliseconds, qint64 lastMilliseconds)
{
    const DateTime first = DateTime::fromMicrosecondsSinceEpoch(firstMilliseconds * 1000);
    const DateTime last = DateTime::fromMicrosecondsSinceEpoch(lastMilliseconds * 1000);
    // A missed action may close or register jobs: it works on a copy of the list.
    const std::vector<std::shared_ptr<CronJob>> jobs = jobs_;
    for (const auto& job : jobs) {
        if (job->isClosed()) {
            continue;
        }
        // Not before the job existed, nor again for a slot it already fired in.
        DateTime from = std::max(first, job->registeredAt());
        if (job->lastFiring() && *job->lastFiring() >= from) {
            from = job->lastFiring()->addMicroseconds(job->slotMicroseconds());
        }
        CronJob::MissedFirings missed = firingsBetween(job->expression(), from, last);
        if (missed.count > 0) {
            missed.reason = CronJob::MissedFirings::Reason::notTicked;
            job->tellMissed(missed);
        }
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
    const qint64 current = floorDiv(now, period) * period;
    // Late by more than a period (the machine slept, the clock was set ahead, the loop was held up):
    // the boundaries in between are not made up, but they are told.
    if (current > targetMilliseconds_) {
        tellMissedTicks(targetMilliseconds_, current - period);
    }
    tick(DateTime::fromMicrosecondsSinceEpoch(current * 1000));
    if (liveJobs_ > 0) {
        arm();
    }
}
