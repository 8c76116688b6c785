// Figures for the scheduler: what parsing a cron expression costs, what one tick costs with many
// jobs, how late real ticks fire after the wall-clock boundary they wait for, what checking a
// long dependency chain for loops costs, and how long stopping a run takes.
//
// Each figure is one section below with its own benchmark function; figures that need the event
// loop use runLoop(). Add new figures as further sections.
#include "services/notify/notification_sender.h"
#include "services/run/process_executor.h"
#include "services/run/ssh_executor.h"
#include "services/schedule/cron_expression.h"
#include "services/schedule/cron_scheduler.h"
#include "services/schedule/scheduler_service.h"
#include "services/schedule/sleep_preventer.h"
#include "services/storage/storage_service.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

#include "bench_cipher.h"
#include "support/wait_for_task.h"

namespace {

// Runs `loop` until something quits it, or for at most `limitMs`.
void runLoop(QEventLoop& loop, int limitMs)
{
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

QCoro::Task<> nothing()
{
    co_return;
}

// ---------------------------------------------------------------------------------------------
// Parsing: time per expression.

const char* const parsedExpressions[] = {
    "*/15 * * * *",
    "0 9 * * 1-5",
    "0 */2 * * * *",
    "1-10/3,20,30-40 9-17 1,15 */3 *",
    "0 0 9 * * 1 extra",
};

void BM_ParseExpression(benchmark::State& state)
{
    const QString text = QString::fromLatin1(parsedExpressions[state.range(0)]);
    state.SetLabel(parsedExpressions[state.range(0)]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CronExpression::parse(text));
    }
}
BENCHMARK(BM_ParseExpression)->DenseRange(0, std::size(parsedExpressions) - 1);

// ---------------------------------------------------------------------------------------------
// Tick matching: time per tick with many registered jobs (goal: well under 1 ms for 10 000).
// Mode 0: a spread of daily, hourly and weekday schedules ticked minute after minute, so a few
// jobs fire per tick. Mode 1: every job matches and has already fired in that minute, the most
// work a tick does without starting actions.

QString spreadExpression(int i)
{
    switch (i % 4) {
    case 0:
        return QStringLiteral("%1 %2 * * *").arg(i % 60).arg((i / 60) % 24);
    case 1:
        return QStringLiteral("*/%1 * * * *").arg(5 + i % 25);
    case 2:
        return QStringLiteral("%1 9-17 * * 1-5").arg(i % 60);
    default:
        return QStringLiteral("0 %1 */2 * * *").arg(i % 60);
    }
}

void BM_TickMatching(benchmark::State& state)
{
    const auto jobCount = static_cast<int>(state.range(0));
    const bool allMatch = state.range(1) == 1;
    CronScheduler scheduler;
    std::uint64_t fired = 0;
    for (int i = 0; i < jobCount; ++i) {
        scheduler.schedule(CronExpression::parse(allMatch ? QStringLiteral("* * * * *") : spreadExpression(i)),
                           [&fired] {
                               ++fired;
                               return nothing();
                           });
    }
    DateTime time = DateTime::fromLocal(2025, 3, 3, 0, 0); // a Monday
    if (allMatch) {
        scheduler.tick(time); // every job fires once here; the measured ticks find them done
        fired = 0;
    }
    std::uint64_t ticks = 0;
    for (auto _ : state) {
        scheduler.tick(time);
        ++ticks;
        if (!allMatch) {
            time = time.addSeconds(60);
        }
    }
    state.counters["jobs"] = jobCount;
    state.counters["fired_per_tick"] = static_cast<double>(fired) / static_cast<double>(ticks);
    state.SetLabel(allMatch ? "all match, already fired" : "spread, minute after minute");
}
BENCHMARK(BM_TickMatching)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// Missed ticks after a sleep: what telling 10 000 jobs (the spread above) of the firings an
// eight-hour sleep took from them costs on the event loop (the skipped logs are saved afterwards,
// off the loop).

void BM_TellMissedTicks(benchmark::State& state)
{
    const auto jobCount = static_cast<int>(state.range(0));
    DateTime now = DateTime::fromLocal(2025, 3, 3, 8, 59, 59, 500000); // a Monday
    CronScheduler scheduler([&now] { return now; });
    std::uint64_t told = 0;
    std::uint64_t firings = 0;
    std::vector<std::shared_ptr<CronJob>> jobs;
    for (int i = 0; i < jobCount; ++i) {
        jobs.push_back(scheduler.schedule(
            CronExpression::parse(spreadExpression(i)),
            [] { return nothing(); },
            [&](const CronJob::MissedFirings& missed) {
                ++told;
                firings += static_cast<std::uint64_t>(missed.count);
            }));
    }
    std::uint64_t sleeps = 0;
    for (auto _ : state) {
        now = now.addSeconds(8 * 3600);
        scheduler.rearm();
        ++sleeps;
    }
    state.counters["jobs"] = jobCount;
    state.counters["jobs_told_per_sleep"] = static_cast<double>(told) / static_cast<double>(sleeps);
    state.counters["firings_per_sleep"] = static_cast<double>(firings) / static_cast<double>(sleeps);
}
BENCHMARK(BM_TellMissedTicks)->Arg(10000)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Tick lateness: a real every-second job on the real clock; for each firing, the clock read in
// the action minus the second boundary the tick was for.

void BM_TickLateness(benchmark::State& state)
{
    const auto wanted = static_cast<std::size_t>(state.range(0));
    std::vector<double> latenessMs;
    for (auto _ : state) {
        latenessMs.clear();
        CronScheduler scheduler;
        QEventLoop loop;
        std::shared_ptr<CronJob> job;
        job = scheduler.schedule(CronExpression::parse(u"* * * * * *"), [&] {
            const DateTime now = DateTime::now();
            latenessMs.push_back(static_cast<double>(job->lastFiring()->microsecondsTo(now)) / 1000.0);
            if (latenessMs.size() >= wanted) {
                loop.quit();
            }
            return nothing();
        });
        runLoop(loop, static_cast<int>(wanted + 5) * 1000);
        job->close();
    }
    state.counters["ticks"] = static_cast<double>(latenessMs.size());
    state.counters["lateness_p50_ms"] = percentile(latenessMs, 0.50);
    state.counters["lateness_p99_ms"] = percentile(latenessMs, 0.99);
    state.counters["lateness_max_ms"] = percentile(latenessMs, 1.0);
}
BENCHMARK(BM_TickLateness)->Arg(40)->Iterations(1)->Unit(benchmark::kSecond);

// ---------------------------------------------------------------------------------------------
// Dependency loops: time to check a chain of 10 000 tasks, task i depending on task i + 1. Mode 0
// lists the chain so that the search from the first task goes 10 000 tasks deep; mode 1 lists it
// the other way round, so every search ends at the first task it meets.

void BM_CircularDependencyCheck(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    const bool deepFirst = state.range(1) == 0;
    QList<Task> tasks;
    for (int i = 0; i < count; ++i) {
        Task::Fields f;
        f.id = QString::number(i);
        f.name = f.id;
        f.command = QStringLiteral("true");
        f.notifyMethod = NotifyMethod::none;
        if (i + 1 < count) {
            f.dependencies = {TaskDependency(QString::number(i + 1), DependencyRule::success)};
        }
        tasks.append(Task(f));
    }
    if (!deepFirst) {
        std::reverse(tasks.begin(), tasks.end());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(SchedulerService::hasCircularDependency(tasks));
    }
    state.SetLabel(deepFirst ? "10 000 deep" : "shallow");
}
BENCHMARK(BM_CircularDependencyCheck)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// One run: the whole pipeline for a task whose command is `true` (settings read, interpreter
// started, log stored, notification handed over), next to its two big parts measured alone:
// starting `/bin/sh -c true` and storing one log. What the run costs beyond those two is the
// pipeline's own overhead.

class NoNotifications final : public NotificationSender
{
public:
    QCoro::Task<> sendNotification(const ExecutionLog&, const Task&, const GlobalTargets&) override { co_return; }
};

// What the scheduler runs with in the program: the real executors and the platform's sleep
// preventer, built once like the program does.
struct RunServices
{
    ProcessExecutor localExecutor{benchCipher()};
    SshExecutor sshExecutor{benchCipher()};
    SleepPreventer sleepPreventer{&SleepBackend::createForPlatform};
};

Task trueTask()
{
    Task::Fields f;
    f.id = QStringLiteral("bench");
    f.name = QStringLiteral("bench");
    f.command = QStringLiteral("true");
    f.notifyMethod = NotifyMethod::none;
    f.createdAt = DateTime::now();
    f.updatedAt = f.createdAt;
    return Task(f);
}

QCoro::Task<> spawnTrue()
{
    QProcess process;
    const QStringList arguments{QStringLiteral("-c"), QStringLiteral("true")};
    co_await qCoro(process).start(QStringLiteral("/bin/sh"), arguments);
    co_await qCoro(process).waitForFinished();
}

void BM_SpawnTrue(benchmark::State& state)
{
    for (auto _ : state) {
        waitForTask(spawnTrue());
    }
}
BENCHMARK(BM_SpawnTrue)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SaveOneLog(benchmark::State& state)
{
    QTemporaryDir dir;
    StorageService storage(dir.path(), benchCipher());
    ExecutionLog::Fields f;
    f.id = QStringLiteral("id");
    f.taskId = QStringLiteral("bench");
    f.startedAt = DateTime::now();
    f.finishedAt = f.startedAt;
    f.exitCode = 0;
    f.status = ExecutionStatus::success;
    const ExecutionLog log(f);
    for (auto _ : state) {
        waitForTask(storage.saveLog(log));
        state.PauseTiming();
        waitForTask(storage.clearLogs());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveOneLog)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WholeRun(benchmark::State& state)
{
    QTemporaryDir dir;
    StorageService storage(dir.path(), benchCipher());
    NoNotifications notifications;
    RunServices run;
    SchedulerService scheduler(storage, notifications, run.localExecutor, run.sshExecutor, run.sleepPreventer);
    const Task task = trueTask();
    waitForTask(storage.loadSettings()); // the first run would create the settings file
    for (auto _ : state) {
        waitForTask(scheduler.executeWithConcurrencyLock(task));
        state.PauseTiming();
        waitForTask(storage.clearLogs());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---------------------------------------------------------------------------------------------
// Start-up scheduling: initScheduler over a stored list of N cron tasks (loading the file on a
// worker, arming every job, one sleep-prevention pass), and the longest time the event loop was
// kept from running anything else meanwhile, seen by a 1 ms precise timer ("loop_max_gap_ms";
// about 1 ms when it never is). The window paints while this runs, so the gap is what a user
// would feel.

QCoro::Task<> initAndQuit(SchedulerService& scheduler, QEventLoop& loop)
{
    co_await scheduler.initScheduler();
    loop.quit();
}

void BM_InitScheduler(benchmark::State& state)
{
    QTemporaryDir dir;
    StorageService storage(dir.path(), benchCipher());
    QList<Task> tasks;
    for (int i = 0; i < state.range(0); ++i) {
        Task::Fields f = trueTask().fields();
        f.id = QStringLiteral("task-%1").arg(i);
        f.scheduleType = ScheduleType::cron;
        f.cronExpression = spreadExpression(i);
        tasks.append(Task(f));
    }
    waitForTask(storage.saveTasks(tasks));
    waitForTask(storage.loadSettings());
    NoNotifications notifications;
    RunServices run;
    double maxGap = 0;
    for (auto _ : state) {
        SchedulerService scheduler(storage, notifications, run.localExecutor, run.sshExecutor, run.sleepPreventer);
        QEventLoop loop;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QElapsedTimer sinceTick;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            maxGap = std::max(maxGap, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        ticker.start();
        sinceTick.start();
        auto running = initAndQuit(scheduler, loop);
        runLoop(loop, 60000);
        ticker.stop();
        state.PauseTiming();
        scheduler.cancelAllSchedules();
        QEventLoop settle;
        runLoop(settle, 200); // sleep-prevention passes started by the cancellations
        state.ResumeTiming();
    }
    state.counters["loop_max_gap_ms"] = maxGap;
}
BENCHMARK(BM_InitScheduler)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---------------------------------------------------------------------------------------------
// Stopping a run: from stopTask to the run's end (the tree ended, the log stored, the task out of
// the running set), for a command that ends on SIGTERM (0) and one that ignores it (1), which the
// kill after RunCancellation::kGrace ends. The goal is well under a second for both.

void BM_StopRun(benchmark::State& state)
{
    QTemporaryDir dir;
    StorageService storage(dir.path(), benchCipher());
    waitForTask(storage.loadSettings());
    NoNotifications notifications;
    RunServices run;
    SchedulerService scheduler(storage, notifications, run.localExecutor, run.sshExecutor, run.sleepPreventer);
    const QString started = dir.filePath(QStringLiteral("started"));
    Task::Fields f = trueTask().fields();
    f.command = (state.range(0) == 1 ? QStringLiteral("trap '' TERM; ") : QString()) +
                QStringLiteral("touch '%1'; sleep 30").arg(started);
    const Task task(f);
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(started);
        waitForTask(scheduler.runNow(task));
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(started) && waited.elapsed() < 10000) {
            QEventLoop loop;
            runLoop(loop, 2);
        }
        state.ResumeTiming();
        waitForTask(scheduler.stopTask(task.id()));
        state.PauseTiming();
        waitForTask(storage.clearLogs());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StopRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
