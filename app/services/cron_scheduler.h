#pragma once

#include "models/date_time.h"
#include "services/cron_expression.h"
#include "services/cron_job.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

// Fires cron jobs on the event loop.
//
// The scheduler ticks at the start of every minute of the wall clock (the instants whose
// milliseconds since the epoch are multiples of 60 000), or of every second once any job it was
// given has a seconds set other than exactly {0} (closed jobs count too: the choice never goes
// back). On each tick every open job whose schedule matches the tick's time fires, at most once
// per matching minute (or second). Only one tick timer is pending at a time; none is armed before
// the first job, and a tick that finds no open job arms none until the next job comes.
//
// The wait for the next boundary is measured on the injected wall clock and handed to a precise
// monotonic timer; on waking the clock is read again, so a timer that comes back early, or a wall
// clock that was set back meanwhile, re-arms instead of ticking. A tick that comes late (the
// machine slept, the loop was busy) is a tick for the minute or second it finds itself in; the
// boundaries it slept through are not made up.
class CronScheduler : public QObject
{
    Q_OBJECT

public:
    explicit CronScheduler(Clock clock = &DateTime::now, QObject* parent = nullptr);

    // Registers a job; it fires from the next matching tick on. Close the returned job to stop it.
    std::shared_ptr<CronJob> schedule(CronExpression expression, CronJob::Action action);

    // Runs one tick for `time` exactly as the timer does: every open job matching it fires, unless
    // it already fired during that minute (or second). The timer calls this with the start of the
    // minute or second it woke in; tests and benchmarks call it to drive the scheduler without waiting.
    void tick(const DateTime& time);

    // 1 000 while ticking every second, 60 000 while ticking every minute.
    qint64 tickPeriodMilliseconds() const { return everySecond_ ? 1000 : 60000; }
    // The boundary the pending tick timer waits for; none while no timer is pending.
    std::optional<DateTime> nextTick() const;

private:
    void arm();
    void onTimer();

    Clock clock_;
    QTimer timer_;
    qint64 targetMilliseconds_ = 0;
    bool everySecond_ = false;
    // A closed job is dropped by the next tick (a run it started keeps it alive by itself), so
    // jobs replaced over a long session do not pile up; `everySecond_` remembers what they asked.
    std::vector<std::shared_ptr<CronJob>> jobs_;
};
