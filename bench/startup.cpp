// The whole program as a user starts it: time from process start to the main window's first
// painted frame (warm, and cold after dropping the page cache where that is allowed), and the
// resident memory after a minute idle in the tray with 100 enabled cron tasks.
//
// Run under a real display server for real figures, e.g. `xvfb-run -a bash scripts/bench.sh startup`;
// without one the offscreen platform is used.

#include "models/date_time.h"
#include "models/json.h"
#include "models/task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <fstream>

namespace {

QProcessEnvironment environmentFor(const QString& dataDir, const QString& configDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TIKKARO_DATA_DIR"), dataDir);
    environment.insert(QStringLiteral("TIKKARO_CONFIG_DIR"), configDir);
    environment.insert(QStringLiteral("TIKKARO_SECRET_KEY"), QStringLiteral("0123456789abcdef0123456789ABCDEF"));
    environment.insert(QStringLiteral("TIKKARO_UPDATE_URL"), QStringLiteral("http://127.0.0.1:9"));
    if (!environment.contains(QStringLiteral("DISPLAY")) && !environment.contains(QStringLiteral("WAYLAND_DISPLAY")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

void writeCronTasks(const QString& dataDir, int count)
{
    Json tasks = Json::array();
    const DateTime now = DateTime::now();
    for (int i = 0; i < count; ++i) {
        Task::Fields fields;
        fields.id = QStringLiteral("task-%1").arg(i);
        fields.name = QStringLiteral("タスク %1").arg(i);
        fields.command = QStringLiteral("echo %1").arg(i);
        // Every task on its own minute of the day, none due within the measured minute.
        fields.cronExpression = QStringLiteral("%1 %2 * * *").arg(i % 60).arg((i / 60 + 3) % 24);
        fields.notifyMethod = NotifyMethod::none;
        fields.createdAt = now;
        fields.updatedAt = now;
        tasks.push_back(Task(fields).toJson());
    }
    const Json file = {{"version", 1}, {"tasks", tasks}};
    QFile out(dataDir + QStringLiteral("/tasks.json"));
    (void)out.open(QIODevice::WriteOnly);
    out.write(QByteArray::fromStdString(file.dump()));
}

bool dropPageCache()
{
    std::ofstream control("/proc/sys/vm/drop_caches");
    if (!control)
        return false;
    control << "3\n";
    return static_cast<bool>(control);
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

void firstFrame(benchmark::State& state, bool cold)
{
    QTemporaryDir data, config;
    writeCronTasks(data.path(), 100);
    QProcessEnvironment environment = environmentFor(data.path(), config.path());
    environment.insert(QStringLiteral("TIKKARO_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));

    // One start that creates the repository, so every measured start is an ordinary one.
    QProcess priming;
    priming.setProcessEnvironment(environment);
    priming.start(QStringLiteral(TIKKARO_EXECUTABLE), {});
    priming.waitForFinished(60000);
    for (auto _ : state) {
        if (cold && !dropPageCache()) {
            state.SkipWithError("dropping the page cache needs root");
            return;
        }
        QProcess program;
        program.setProcessEnvironment(environment);
        QElapsedTimer timer;
        timer.start();
        program.start(QStringLiteral(TIKKARO_EXECUTABLE), {});
        program.waitForFinished(60000);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (program.exitCode() != 0) {
            state.SkipWithError("the program did not reach its first frame");
            return;
        }
    }
}

void BM_FirstFrameWarm(benchmark::State& state)
{
    firstFrame(state, false);
}
BENCHMARK(BM_FirstFrameWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FirstFrameCold(benchmark::State& state)
{
    firstFrame(state, true);
}
BENCHMARK(BM_FirstFrameCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Resident memory after a minute idle: 100 enabled cron tasks, the window hidden in the tray
// (state.range(0) == 0) or the engine alone (--headless, 1).
void BM_IdleResidentMemory(benchmark::State& state)
{
    const bool headless = state.range(0) == 1;
    QTemporaryDir data, config;
    writeCronTasks(data.path(), 100);
    for (auto _ : state) {
        QProcess program;
        program.setProcessEnvironment(environmentFor(data.path(), config.path()));
        program.start(QStringLiteral(TIKKARO_EXECUTABLE),
                      {headless ? QStringLiteral("--headless") : QStringLiteral("--hidden")});
        program.waitForStarted();
        QThread::sleep(60);
        state.counters["RSS_MiB"] = static_cast<double>(residentKiB(program.processId())) / 1024.0;
        program.terminate();
        program.waitForFinished(10000);
    }
}
BENCHMARK(BM_IdleResidentMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
