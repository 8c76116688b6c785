// Peak memory of the logs file as the program meets it after start-up: a fresh process loads a
// logs file of about 1 KB per log and then saves one more log. Reported next to the file's size:
// the process's peak resident memory during those two steps (VmHWM, reset after the sample file
// was written) and the ratio of the two. Run one size per process (the default, 100 000 logs, is
// the size the goal is set for): memory a previous run freed may stay with the process.
//
// Linux only: it reads /proc/self/status and resets the peak through /proc/self/clear_refs.

#include "services/storage/storage_logs_file.h"
#include "services/storage/storage_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <exception>
#include <optional>

#include "bench_cipher.h"
#include "log_samples.h"
#include "support/wait_for_task.h"

namespace {

// A figure of /proc/self/status in bytes ("VmHWM", "VmRSS"), or -1.
double statusBytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            const QByteArray kilobytes = line.mid(prefix.size()).trimmed().split(' ').value(0);
            return kilobytes.toDouble() * 1024;
        }
    }
    return -1;
}

// Makes the current resident size the new peak, so the peak counts only what follows.
bool resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

void LoadLogsThenSaveOne(benchmark::State& state, LogRetention retention)
{
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(StorageService::logsFileName());
    log_samples::writeLogsFile(path, count);
    const double fileBytes = static_cast<double>(QFileInfo(path).size());
    if (!resetPeak()) {
        state.SkipWithError("cannot reset the peak resident size");
        return;
    }
    const double before = statusBytes("VmRSS");
    for (auto _ : state) {
        StorageService storage(dir.path(), benchCipher());
        const QList<ExecutionLog> logs = waitForTask(storage.loadLogs());
        if (logs.size() != count) {
            state.SkipWithError("wrong number of logs");
        }
        // The caller keeps its list while the new log is saved, as the application state does.
        waitForTask(storage.saveLog(log_samples::log(count + 1), retention));
    }
    const double peak = statusBytes("VmHWM");
    state.counters["file_MB"] = fileBytes / 1e6;
    state.counters["rss_before_MB"] = before / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["peak_per_file_size"] = peak / fileBytes;
}

void LoadLogsThenSaveOneRetentionOff(benchmark::State& state)
{
    LoadLogsThenSaveOne(state, LogRetention{});
}

// The same with the retention on and the file at its limit, so the save drops a log.
void LoadLogsThenSaveOneDroppingOne(benchmark::State& state)
{
    LoadLogsThenSaveOne(state, LogRetention{state.range(0) / 50, 0});
}

// What the index of the loaded file's logs holds in memory (the service keeps it beside the text
// it knows), in all and per log.
void LogIndexMemory(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(StorageService::logsFileName());
    log_samples::writeLogsFile(path, count);
    double bytes = 0;
    for (auto _ : state) {
        const storage_logs::Loaded loaded = storage_logs::load(path);
        if (!loaded.known || !loaded.known->index || loaded.known->index->size() != count) {
            state.SkipWithError("the load gave no index of every log");
            return;
        }
        bytes = static_cast<double>(loaded.known->index->memoryBytes());
    }
    state.counters["index_MB"] = bytes / 1e6;
    state.counters["index_bytes_per_log"] = bytes / count;
}

} // namespace

// Each in a process of its own: --benchmark_filter=LoadLogsThenSaveOneRetentionOff and so on.
BENCHMARK(LoadLogsThenSaveOneRetentionOff)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(LoadLogsThenSaveOneDroppingOne)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(LogIndexMemory)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
