// Costs of the data directory's files, and how long each operation keeps the event loop from
// running anything else. A 1 ms precise timer ticks on the loop while the operation runs; the
// longest gap between two ticks ("loop_max_gap_ms") is the longest the loop was blocked (about
// 1 ms when it never is: see IdleLoop).

#include "models/execution_log.h"
#include "models/task.h"
#include "services/storage/storage_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>

#include "bench_cipher.h"
#include "log_samples.h"
#include "support/wait_for_task.h"

namespace {

// Records the longest gap between ticks of a 1 ms timer on the event loop, and the processor time
// all threads spent meanwhile: on a machine shared with other work the elapsed time includes waits
// for a processor, which this figure does not.
class LoopWatch
{
public:
    LoopWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            maxGap_ = std::max(maxGap_, now - last_);
            last_ = now;
        });
    }

    void start()
    {
        clock_.start();
        last_ = 0;
        maxGap_ = 0;
        cpuAtStart_ = std::clock();
        timer_.start();
    }

    void stop()
    {
        // The gap up to the end counts as well.
        maxGap_ = std::max(maxGap_, clock_.nsecsElapsed() - last_);
        timer_.stop();
        cpu_ += static_cast<double>(std::clock() - cpuAtStart_) * 1000.0 / CLOCKS_PER_SEC;
        ++runs_;
    }

    double maxGapMilliseconds() const { return static_cast<double>(maxGap_) / 1e6; }
    double cpuMillisecondsPerRun() const { return runs_ > 0 ? cpu_ / runs_ : 0; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 maxGap_ = 0;
    std::clock_t cpuAtStart_ = 0;
    double cpu_ = 0;
    int runs_ = 0;
};

ExecutionLog sampleLog(int n)
{
    return log_samples::log(n);
}

Task sampleTask(int n)
{
    Task::Fields f;
    f.id = QStringLiteral("6b8e1f2a-3c4d-4e5f-8a9b-%1").arg(n, 12, 10, QLatin1Char('0'));
    f.name = QStringLiteral("Nightly job %1").arg(n);
    f.command = QStringLiteral("rsync -a /srv/data/%1 backup:/srv/data/%1").arg(n);
    f.cronExpression = QStringLiteral("0 3 * * *");
    f.createdAt = DateTime::fromLocal(2025, 1, 1);
    f.updatedAt = f.createdAt.addSeconds(n);
    f.tags = QStringList{QStringLiteral("nightly")};
    return Task(std::move(f));
}

// A data directory whose logs.json holds `count` logs, newest first.
std::unique_ptr<QTemporaryDir> directoryWithLogs(int count)
{
    auto dir = std::make_unique<QTemporaryDir>();
    log_samples::writeLogsFile(dir->filePath(StorageService::logsFileName()), count);
    return dir;
}

void reportFile(benchmark::State& state, const QString& path, double maxGap, const LoopWatch& watch)
{
    state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
    state.counters["loop_max_gap_ms"] = maxGap;
    state.counters["cpu_all_threads_ms"] = watch.cpuMillisecondsPerRun();
}

// saveLog as it runs in a long session: the logs file is the one this service wrote last.
void SaveLog(benchmark::State& state)
{
    const auto dir = directoryWithLogs(static_cast<int>(state.range(0)));
    StorageService storage(dir->path(), benchCipher());
    waitForTask(storage.saveLog(sampleLog(0))); // the first save reads the file written outside
    LoopWatch watch;
    double maxGap = 0;
    int n = 0;
    for (auto _ : state) {
        watch.start();
        waitForTask(storage.saveLog(sampleLog(--n)));
        watch.stop();
        maxGap = std::max(maxGap, watch.maxGapMilliseconds());
    }
    reportFile(state, dir->filePath(StorageService::logsFileName()), maxGap, watch);
}

// saveLog with the log retention on, over a file the service loaded (as at start-up: the load
// gives it the index of where each log lies). The samples spread the logs over 50 tasks.
// - WhenNothingGoes: a limit no task reaches: the save is the same copy of the old text as with
//   the retention off (SaveLog above), after a look at the index.
// - DroppingOne: the file is at the limit (logs / 50 per task): each save drops its task's oldest
//   log and copies the rest around it, in the same pass. The file keeps its size.
void SaveLogWithRetention(benchmark::State& state, bool dropping)
{
    const int count = static_cast<int>(state.range(0));
    const auto dir = directoryWithLogs(count);
    StorageService storage(dir->path(), benchCipher());
    if (waitForTask(storage.loadLogs()).size() != count) {
        state.SkipWithError("wrong number of logs");
        return;
    }
    const LogRetention retention{dropping ? count / 50 : 1000000, 0};
    LoopWatch watch;
    double maxGap = 0;
    qint64 dropped = 0;
    int n = count;
    for (auto _ : state) {
        watch.start();
        dropped += waitForTask(storage.saveLog(sampleLog(++n), retention)).size();
        watch.stop();
        maxGap = std::max(maxGap, watch.maxGapMilliseconds());
    }
    reportFile(state, dir->filePath(StorageService::logsFileName()), maxGap, watch);
    state.counters["dropped_per_save"] = static_cast<double>(dropped) / static_cast<double>(state.iterations());
}

void SaveLogWithRetentionWhenNothingGoes(benchmark::State& state)
{
    SaveLogWithRetention(state, false);
}

void SaveLogWithRetentionDroppingOne(benchmark::State& state)
{
    SaveLogWithRetention(state, true);
}

// The start-up pass when a limit was just set far below what the file holds: 10 logs per task
// stay of logs / 50, the kept ones copied by their places in the index.
void PruneLogsAtStart(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    LoopWatch watch;
    double maxGap = 0;
    qint64 dropped = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto dir = directoryWithLogs(count);
        auto storage = std::make_unique<StorageService>(dir->path(), benchCipher());
        QList<ExecutionLog> logs = waitForTask(storage->loadLogs());
        state.ResumeTiming();
        watch.start();
        dropped += waitForTask(storage->pruneLogs(LogRetention{10, 0})).size();
        watch.stop();
        maxGap = std::max(maxGap, watch.maxGapMilliseconds());
        state.PauseTiming();
        logs = QList<ExecutionLog>();
        storage.reset();
        state.ResumeTiming();
    }
    state.counters["loop_max_gap_ms"] = maxGap;
    state.counters["cpu_all_threads_ms"] = watch.cpuMillisecondsPerRun();
    state.counters["dropped"] = static_cast<double>(dropped) / static_cast<double>(state.iterations());
}

// The first saveLog after start-up: the file must be read, checked and rewritten in full.
void SaveLogFirstAfterStart(benchmark::State& state)
{
    const auto dir = directoryWithLogs(static_cast<int>(state.range(0)));
    LoopWatch watch;
    double maxGap = 0;
    int n = 0;
    for (auto _ : state) {
        StorageService storage(dir->path(), benchCipher());
        watch.start();
        waitForTask(storage.saveLog(sampleLog(--n)));
        watch.stop();
        maxGap = std::max(maxGap, watch.maxGapMilliseconds());
    }
    reportFile(state, dir->filePath(StorageService::logsFileName()), maxGap, watch);
}

// The first saveLog after the logs were loaded, as at every start of the program: the service
// knows the text it read and puts the new log in front of it.
void SaveLogFirstAfterLoad(benchmark::State& state)
{
    const auto dir = directoryWithLogs(static_cast<int>(state.range(0)));
    LoopWatch watch;
    double maxGap = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto storage = std::make_unique<StorageService>(dir->path(), benchCipher());
        QList<ExecutionLog> logs = waitForTask(storage->loadLogs());
        state.ResumeTiming();
        watch.start();
        waitForTask(storage->saveLog(sampleLog(--n)));
        watch.stop();
        maxGap = std::max(maxGap, watch.maxGapMilliseconds());
        state.PauseTiming();
        logs = QList<ExecutionLog>();
        storage.reset();
        state.ResumeTiming();
    }
    reportFile(state, dir->filePath(StorageService::logsFileName()), maxGap, watch);
}

void LoadLogs(benchmark::State& state)
{
    const auto dir = directoryWithLogs(static_cast<int>(state.range(0)));
    StorageService storage(dir->path(), benchCipher());
    LoopWatch watch;
    double maxGap = 0;
    double maxDrop = 0;
    for (auto _ : state) {
        watch.start();
        QList<ExecutionLog> logs = waitForTask(storage.loadLogs());
        watch.stop();
        maxGap = std::max(maxGap, watch.maxGapMilliseconds());
        if (logs.size() != state.range(0)) {
            state.SkipWithError("wrong number of logs");
        }
        // Dropping the list is the caller's cost, on the loop: shown apart, outside the timing.
        state.PauseTiming();
        QElapsedTimer drop;
        drop.start();
        logs = QList<ExecutionLog>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        maxDrop = std::max(maxDrop, static_cast<double>(drop.nsecsElapsed()) / 1e6);
        state.ResumeTiming();
    }
    reportFile(state, dir->filePath(StorageService::logsFileName()), maxGap, watch);
    state.counters["drop_list_ms"] = maxDrop;
}

QList<Task> sampleTasks(int count)
{
    QList<Task> tasks;
    tasks.reserve(count);
    for (int i = 0; i < count; ++i) {
        tasks.append(sampleTask(i));
    }
    return tasks;
}

// saveTasks when one task or none changed: tasks.json is rewritten, unchanged per-task files
// are only compared.
void SaveTasks(benchmark::State& state)
{
    QTemporaryDir dir;
    StorageService storage(dir.path(), benchCipher());
    const QList<Task> tasks = sampleTasks(static_cast<int>(state.range(0)));
    waitForTask(storage.saveTasks(tasks));
    LoopWatch watch;
    double maxGap = 0;
    for (auto _ : state) {
        watch.start();
        waitForTask(storage.saveTasks(tasks));
        watch.stop();
        maxGap = std::max(maxGap, watch.maxGapMilliseconds());
    }
    reportFile(state, dir.filePath(StorageService::tasksFileName()), maxGap, watch);
}

// The same, when every task changed since the last save: every per-task file is rewritten.
void SaveTasksAllChanged(benchmark::State& state)
{
    QTemporaryDir dir;
    StorageService storage(dir.path(), benchCipher());
    QList<Task> tasks = sampleTasks(static_cast<int>(state.range(0)));
    waitForTask(storage.saveTasks(tasks));
    LoopWatch watch;
    double maxGap = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (Task& task : tasks) {
            task = task.withUpdatedAt(task.updatedAt().addSeconds(round));
        }
        state.ResumeTiming();
        watch.start();
        waitForTask(storage.saveTasks(tasks));
        watch.stop();
        maxGap = std::max(maxGap, watch.maxGapMilliseconds());
    }
    reportFile(state, dir.filePath(StorageService::tasksFileName()), maxGap, watch);
}

void LoadTasks(benchmark::State& state)
{
    QTemporaryDir dir;
    StorageService storage(dir.path(), benchCipher());
    waitForTask(storage.saveTasks(sampleTasks(static_cast<int>(state.range(0)))));
    LoopWatch watch;
    double maxGap = 0;
    double maxDrop = 0;
    for (auto _ : state) {
        watch.start();
        QList<Task> tasks = waitForTask(storage.loadTasks());
        watch.stop();
        maxGap = std::max(maxGap, watch.maxGapMilliseconds());
        if (tasks.size() != state.range(0)) {
            state.SkipWithError("wrong number of tasks");
        }
        // Dropping the list is the caller's cost, as for the logs: shown apart, outside the timing.
        state.PauseTiming();
        QElapsedTimer drop;
        drop.start();
        tasks = QList<Task>();
        maxDrop = std::max(maxDrop, static_cast<double>(drop.nsecsElapsed()) / 1e6);
        state.ResumeTiming();
    }
    reportFile(state, dir.filePath(StorageService::tasksFileName()), maxGap, watch);
    state.counters["drop_list_ms"] = maxDrop;
}

// The measuring timer's own jitter: the loop is idle for 50 ms.
void IdleLoop(benchmark::State& state)
{
    LoopWatch watch;
    double maxGap = 0;
    for (auto _ : state) {
        watch.start();
        waitForTask(QCoro::sleepFor(std::chrono::milliseconds(50)));
        watch.stop();
        maxGap = std::max(maxGap, watch.maxGapMilliseconds());
    }
    state.counters["loop_max_gap_ms"] = maxGap;
}

} // namespace

BENCHMARK(IdleLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(SaveLog)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(SaveLog)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(SaveLog)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(SaveLogWithRetentionWhenNothingGoes)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(SaveLogWithRetentionDroppingOne)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(PruneLogsAtStart)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(SaveLogFirstAfterStart)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(SaveLogFirstAfterStart)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(SaveLogFirstAfterStart)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(SaveLogFirstAfterLoad)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(SaveLogFirstAfterLoad)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(SaveLogFirstAfterLoad)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(LoadLogs)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(LoadLogs)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(LoadLogs)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(SaveTasks)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(SaveTasks)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(SaveTasksAllChanged)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(SaveTasksAllChanged)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(LoadTasks)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(LoadTasks)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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
