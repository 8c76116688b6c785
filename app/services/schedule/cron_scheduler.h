#pragma once

#include "models/date_time.h"
#include "services/schedule/cron_expression.h"
#include "services/schedule/cron_job.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

// Fires cron jobs on the event loop.
//
// The scheduler ticks at the start of every minute of the wall clock (the instants whose
// milliseconds since the epoch are multiples of 60 000), or of every second while an open job has
// a seconds set other than exactly {0}. On each tick every open job whose schedule matches the
// tick's time fires, at most once per matching minute (or second); a job registered part-way
// through a minute (second) waits for the next one. Local time decides: a local time the clocks
// skip (spring forward) fires nothing, and one they go back over fires only when it first comes,
// as CronExpression::nextRuns() tells. Only one tick timer is pending at a time. It
// is armed only while some open job can ever fire: none before the first such job, and none once
// the last one is closed. Closing the last seconds job goes back to minute ticks at once.
//
// The wait for the next boundary is measured on the injected wall clock and handed to a precise
// monotonic timer; on waking the clock is read again, so a timer that comes back early, or a wall
// clock that was set back meanwhile, re-arms instead of ticking. A tick that comes late (the
// loop was busy) is a tick for the minute or second it finds itself in; the boundaries it missed
// are not made up, but each open job is told of the firings it had for them (its missed action).
// The monotonic clock stands still while the machine sleeps, so after a wake-up the owner calls
// rearm() to measure the wait from the wall clock again; the boundaries the sleep passed over are
// told the same way, whichever of the two notices them first.
class CronScheduler : public QObject
{
    Q_OBJECT

public:
    explicit CronScheduler(ClockFunction clock = &DateTime::now, QObject* parent = nullptr);

    // Replaces the wall clock; the next wait is measured on it (call rearm() to measure the pending
    // one again).
    void setClock(ClockFunction clock) { clock_ = std::move(clock); }

    // Registers a job; it fires from the next matching tick on. `missed` hears of the firings that
    // started no run (see CronJob). Close the returned job to stop it.
    std::shared_ptr<CronJob>
    schedule(CronExpression expression, CronJob::Action action, CronJob::MissedAction missed = {});

    // Runs one tick for `time` exactly as the timer does: every open job matching it fires, unless
    // it already fired during that minute (or second). The timer calls this with the start of the
    // minute or second it woke in; tests and benchmarks call it to drive the scheduler without waiting.
    void tick(const DateTime& time);

    // Measures the wait for the pending tick again from the wall clock's time now. The timer's
    // monotonic clock stood still during a sleep: without this the first tick after a wake-up
    // comes as late as the sleep left the timer to run (up to a minute).
    void rearm();

    // Counting the firings of a long stretch of missed ticks stops at this many (a week asleep is
    // 604 800 firings of a schedule that fires every second).
    static constexpr qint64 kMissedCountLimit = 100000;
    // The firings of `expression` at `from` or later and at `until` or earlier: count, first, last.
    static CronJob::MissedFirings firingsBetween(const CronExpression& expression,
                                                 const DateTime& from,
                                                 const DateTime& until);

    // 1 000 while ticking every second, 60 000 while ticking every minute.
    qint64 tickPeriodMilliseconds() const { return everySecond_ ? 1000 : 60000; }
    // The boundary the pending tick timer waits for; none while no timer is pending.
    std::optional<DateTime> nextTick() const;

private:
    friend class CronJob;

    // What a job asks of the tick timer while it is open.
    enum class Demand
    {
        none,    // it can never fire
        minutes, // a tick at the start of every minute
        seconds  // a tick at the start of every second
    };
    static Demand demandOf(const CronExpression& expression);

    void jobClosed(const CronJob& job);
    // Stops, starts or re-arms the timer for what the open jobs ask.
    void followDemand();
    void arm();
    void onTimer();
    // The ticks of the boundaries from `firstMilliseconds` to `lastMilliseconds` (both included)
    // never came: tells every open job of the firings it had for them.
    void tellMissedTicks(qint64 firstMilliseconds, qint64 lastMilliseconds);

    ClockFunction clock_;
    QTimer timer_;
    qint64 targetMilliseconds_ = 0;
    bool everySecond_ = false;
    // Open jobs that can fire, and those of them that need second ticks.
    std::size_t liveJobs_ = 0;
    std::size_t secondJobs_ = 0;
    // Jobs that can fire. A closed one is dropped by the next tick, or at once when it was the
    // last (a run it started keeps it alive by itself), so jobs replaced over a long session do
    // not pile up.
    std::vector<std::shared_ptr<CronJob>> jobs_;
};
