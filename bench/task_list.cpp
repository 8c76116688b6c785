// Figures for the task page with many tasks: 10 000 tasks (mixed states, some running, long names
// and commands, Japanese text, tags) against 100.
//
// In this process, over the real application state on a temporary data directory and the page
// shown on the offscreen platform (or the display of the environment), each measured from the
// action until the page has painted it (the event loop has run once and the list repainted):
//   PageFirstPaint   the page built over the loaded state and painted for the first time
//   SearchKeystroke  one character typed into or deleted from the search field (the user moved to
//                    the field first)
//   FirstKeystrokeUnprepared
//                    the first character typed into the field the window focused on opening
//   FilterChange     another status filter
//   SortChange       the other order
//   RunStarts        a task starts running (the running bar appears, the filter may move it)
//   Switch           a task switched off or on through the state (its card, the filter)
//   ScrollFrame      the list scrolled by one wheel step
// Each reports the mean time per action and `max_ms`, the slowest one; the goal is 16 ms for each.
//
// The whole program, started as a user starts it (TIKKARO_EXECUTABLE) with the same data:
//   WindowFirstFrame time from process start to the window's first painted frame
//   ResidentMemory   resident memory once the program has loaded everything and is idle, with
//                    100 and with 10 000 tasks, and the difference (goal: at most 40 MiB)

#include "models/execution_log.h"
#include "models/json.h"
#include "models/task.h"
#include "providers/log_provider.h"
#include "providers/settings_provider.h"
#include "providers/ssh_profile_provider.h"
#include "providers/task_filter_model.h"
#include "providers/task_history_provider.h"
#include "providers/task_provider.h"
#include "views/components/clock.h"
#include "views/components/message_bar.h"
#include "views/components/page_host.h"
#include "views/tasks/task_card_list.h"
#include "views/tasks/task_list_view.h"
#include "views/theme/app_theme.h"
#include "views/view_context.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>

#include "bench_figures.h"
#include "startup/engine.h"
#include "support/wait_for_task.h"

namespace {

using bench::Figures;
using bench::Stopwatch;
using bench::writeFile;

constexpr double kNsPerMs = 1e6;

// --- sample data -----------------------------------------------------------------------------

const QStringList kTags{QStringLiteral("backup"),
                        QStringLiteral("毎日"),
                        QStringLiteral("cleanup"),
                        QStringLiteral("重要"),
                        QStringLiteral("report"),
                        QStringLiteral("開発"),
                        QStringLiteral("maintenance")};

QString stopFileOf(const QString& dataDir)
{
    return dataDir + QStringLiteral("/stop-running");
}

// Running tasks wait for this file; the benchmark writes it when it ends.
QString runningCommand(const QString& dataDir)
{
    return QStringLiteral("while [ ! -e '%1' ]; do sleep 0.2; done").arg(stopFileOf(dataDir));
}

bool isRunningSample(int i, int count)
{
    // Some running: one in 500 (20 of 10 000, and the first of 100).
    return i % std::max(1, std::min(500, count)) == 0;
}

Task sampleTask(int i, const QString& dataDir, int count)
{
    const DateTime base = DateTime::fromLocal(2025, 1, 1);
    Task::Fields f;
    f.id = QStringLiteral("task-%1").arg(i);
    f.name = QStringLiteral("夜間バックアップと整理 #%1 — ドキュメント、デスクトップ、ピクチャを外付けディスクへ同期")
                 .arg(i);
    f.command = isRunningSample(i, count)
                    ? runningCommand(dataDir)
                    : QStringLiteral("robocopy \"C:\\Users\\user%1\\Documents\" \"E:\\Backup\\%1\\Documents\" /MIR "
                                     "/R:2 /W:5 /LOG+:\"E:\\Backup\\logs\\robocopy-%1.log\" && echo 完了 %1")
                          .arg(i);
    f.scheduleType = i % 5 == 0 ? ScheduleType::once : ScheduleType::cron;
    if (f.scheduleType == ScheduleType::cron) {
        f.cronExpression = QStringLiteral("%1 %2 * * *").arg(i % 60).arg((i / 60 + 3) % 24);
    } else {
        f.runAt = base.addSeconds(86400LL * 30 + i * 60LL);
    }
    f.enabled = i % 7 != 3;
    f.notifyMethod = i % 4 == 0 ? NotifyMethod::bothDiscord : NotifyMethod::none;
    // Every ten tasks share their creation time: equal sort times are common.
    f.createdAt = base.addSeconds((i / 10) * 3600LL);
    f.updatedAt = f.createdAt;
    for (int t = 0; t < i % 5; ++t) {
        f.tags.append(kTags[(i + t) % kTags.size()]);
    }
    return Task(f);
}

// Two tasks in three have run; their last runs spread over two months.
std::optional<ExecutionLog> sampleLog(int i)
{
    if (i % 3 == 0) {
        return std::nullopt;
    }
    ExecutionLog::Fields f;
    f.id = QStringLiteral("log-%1").arg(i);
    f.taskId = QStringLiteral("task-%1").arg(i);
    f.startedAt = DateTime::fromLocal(2025, 2, 1).addSeconds((i * 7919LL) % (86400LL * 60));
    f.finishedAt = f.startedAt.addMilliseconds(850);
    f.status = i % 11 == 0   ? ExecutionStatus::failed
               : i % 13 == 0 ? ExecutionStatus::timeout
                             : ExecutionStatus::success;
    f.exitCode = f.status == ExecutionStatus::success ? 0 : 1;
    f.stdoutText = QStringLiteral("ok");
    return ExecutionLog(f);
}

void writeSampleData(const QString& dataDir, int count)
{
    Json tasks = Json::array();
    for (int i = 0; i < count; ++i) {
        tasks.push_back(sampleTask(i, dataDir, count).toJson());
    }
    const Json file = {{"version", 1}, {"tasks", tasks}};
    writeFile(dataDir + QStringLiteral("/tasks.json"), QByteArray::fromStdString(file.dump()));
    // Newest first, as the file keeps them.
    QList<ExecutionLog> logs;
    for (int i = 0; i < count; ++i) {
        if (const std::optional<ExecutionLog> log = sampleLog(i)) {
            logs.append(*log);
        }
    }
    std::sort(logs.begin(), logs.end(), [](const ExecutionLog& a, const ExecutionLog& b) {
        return a.startedAt() > b.startedAt();
    });
    Json logArray = Json::array();
    for (const ExecutionLog& log : logs) {
        logArray.push_back(log.toJson());
    }
    writeFile(dataDir + QStringLiteral("/logs.json"), QByteArray::fromStdString(logArray.dump()));
}

void useDataDirectory(const QString& dataDir, const QString& configDir)
{
    qputenv("TIKKARO_DATA_DIR", dataDir.toUtf8());
    qputenv("TIKKARO_CONFIG_DIR", configDir.toUtf8());
    qputenv("TIKKARO_SECRET_KEY", "0123456789abcdef0123456789ABCDEF");
    qputenv("TIKKARO_TEST_MODE", "1");
    qputenv("TIKKARO_UPDATE_URL", "http://127.0.0.1:9");
}

// --- the page in this process ----------------------------------------------------------------

// The application state over a data directory of `count` sample tasks, loaded as at start-up,
// with its running tasks started; and the page shown over it.
struct LoadedPage
{
    explicit LoadedPage(int count)
    {
        writeSampleData(data.path(), count);
        useDataDirectory(data.path(), config.path());
        waitForTask(engine.startServices(nullptr));
        waitForTask(engine.createState(nullptr));
        AppState state = engine.state();
        // What start-up loads, without arming the schedules: no cron tick may run into a figure.
        waitForTask(state.tasks.loadInitialData());
        waitForTask(state.logs.loadInitialData());
        waitForTask(state.settings.loadInitialData());
        waitForTask(state.profiles.loadInitialData());
        state.tasks.initializeRecommendedRecipes();
        waitForTask(state.history.loadInitialData(state.settings.settings()));
        state.history.startCheckingTaskHistories(state.tasks.tasks());
        waitUntil([&] { return state.history.operationsInFlight() == 0; });
        for (int i = 0; i < count; ++i) {
            if (isRunningSample(i, count)) {
                waitForTask(state.tasks.runTaskNow(QStringLiteral("task-%1").arg(i)));
            }
        }
        host = std::make_unique<PageHost>();
        messages = new MessageBar(host.get());
        view = new TaskListView(ViewContext{state, *host, *messages, clock});
        host->setBase(view);
        host->resize(970, 728);
        host->show();
        view->statusControl()->setValue(QStringLiteral("all"));
        settle();
    }

    ~LoadedPage()
    {
        host.reset();
        writeFile(stopFileOf(data.path()), {});
        AppState state = engine.state();
        waitUntil([&] { return state.tasks.operationsInFlight() == 0 && state.history.operationsInFlight() == 0; });
        // The waiting runs end within their poll interval.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }

    static void waitUntil(const std::function<bool()>& done)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    // What follows an action until the page shows it: one pass of the event loop (the list's
    // layout, the model's queued work) and the list painted.
    void settle() const
    {
        QCoreApplication::processEvents();
        view->list()->viewport()->repaint();
    }

    QTemporaryDir data;
    QTemporaryDir config;
    Engine engine;
    const Clock clock;
    std::unique_ptr<PageHost> host;
    MessageBar* messages = nullptr;
    TaskListView* view = nullptr;
};

// One page per size, built once and kept for every figure of that size (the figures run size by
// size). Released before the application ends.
std::map<int, std::unique_ptr<LoadedPage>> pages;

LoadedPage& pageFor(int count)
{
    if (!pages.contains(count)) {
        // One page at a time: the other size's runs and files go first.
        pages.clear();
        pages.emplace(count, std::make_unique<LoadedPage>(count));
    }
    return *pages.at(count);
}

// Runs `action` once per iteration, timed with what follows until the page has painted.
void measure(benchmark::State& state, const std::function<void(LoadedPage&, int)>& action)
{
    LoadedPage& page = pageFor(static_cast<int>(state.range(0)));
    Figures figures(state);
    int step = 0;
    for (auto _ : state) {
        const Stopwatch watch;
        action(page, step++);
        page.settle();
        figures.add(watch);
    }
    state.counters["shown"] = page.view->filter().rowCount();
}

void PageFirstPaint(benchmark::State& state)
{
    LoadedPage& page = pageFor(static_cast<int>(state.range(0)));
    AppState app = page.engine.state();
    Figures figures(state);
    for (auto _ : state) {
        const Stopwatch watch;
        PageHost host;
        auto* messages = new MessageBar(&host);
        const Clock clock;
        auto* view = new TaskListView(ViewContext{app, host, *messages, clock});
        host.setBase(view);
        host.resize(970, 728);
        host.show();
        QCoreApplication::processEvents();
        host.repaint();
        figures.add(watch);
        if (view->shown() != TaskListView::Shown::list) {
            state.SkipWithError("the page shows no cards");
            return;
        }
    }
}

void SearchKeystroke(benchmark::State& state)
{
    // Typing a path and deleting it again, one character per action.
    static const QStringList steps{QString(),
                                   QStringLiteral("e"),
                                   QStringLiteral("e:"),
                                   QStringLiteral("e:\\"),
                                   QStringLiteral("e:\\b"),
                                   QStringLiteral("e:\\ba"),
                                   QStringLiteral("e:\\b"),
                                   QStringLiteral("e:\\"),
                                   QStringLiteral("e:"),
                                   QStringLiteral("e")};
    // As when the user moved to the field: the page makes the search texts then.
    pageFor(static_cast<int>(state.range(0))).view->filter().prepareSearch();
    measure(state,
            [](LoadedPage& page, int step) { page.view->searchField()->setText(steps[(step + 1) % steps.size()]); });
    pageFor(static_cast<int>(state.range(0))).view->searchField()->clear();
    pageFor(static_cast<int>(state.range(0))).view->filter().releaseSearch();
}

// The first character typed into a field the user did not move to (the window gave it the focus
// on opening): the search texts are made with it.
void FirstKeystrokeUnprepared(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    LoadedPage& page = pageFor(count);
    {
        Figures figures(state);
        for (auto _ : state) {
            page.view->searchField()->clear();
            page.view->filter().releaseSearch();
            page.settle();
            const Stopwatch watch;
            page.view->searchField()->setText(QStringLiteral("e"));
            page.settle();
            figures.add(watch);
        }
    }
    page.view->searchField()->clear();
    page.view->filter().releaseSearch();
}

void FilterChange(benchmark::State& state)
{
    static const QStringList filters{
        QStringLiteral("unexecuted"), QStringLiteral("running"), QStringLiteral("completed"), QStringLiteral("all")};
    measure(state,
            [](LoadedPage& page, int step) { page.view->statusControl()->setValue(filters[step % filters.size()]); });
    pageFor(static_cast<int>(state.range(0))).view->statusControl()->setValue(QStringLiteral("all"));
}

void SortChange(benchmark::State& state)
{
    measure(state, [](LoadedPage& page, int step) {
        page.view->sortControl()->setValue(step % 2 == 0 ? QStringLiteral("oldest") : QStringLiteral("newest"));
    });
    pageFor(static_cast<int>(state.range(0))).view->sortControl()->setValue(QStringLiteral("newest"));
}

void RunStarts(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    LoadedPage& page = pageFor(count);
    AppState app = page.engine.state();
    Figures figures(state);
    int next = 1;
    for (auto _ : state) {
        // A task that is not running, whose run ends at once.
        while (isRunningSample(next % count, count)) {
            ++next;
        }
        const QString id = QStringLiteral("task-%1").arg(next++ % count);
        const Stopwatch watch;
        waitForTask(app.tasks.runTaskNow(id));
        page.settle();
        figures.add(watch);
        // Not measured: the run ends (its log moves the card) before the next one starts.
        LoadedPage::waitUntil([&] { return !app.tasks.isTaskRunning(id); });
        page.settle();
    }
}

void Switch(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    LoadedPage& page = pageFor(count);
    AppState app = page.engine.state();
    Figures figures(state);
    int next = 2;
    for (auto _ : state) {
        const QString id = QStringLiteral("task-%1").arg(next++ % count);
        const bool enabled = !app.tasks.task(id)->enabled();
        const Stopwatch watch;
        // The switch shows at once; saving and the history commit follow.
        auto operation = std::make_shared<QCoro::Task<>>(app.tasks.toggleTaskEnabled(id, enabled));
        page.settle();
        figures.add(watch);
        waitForTask(std::move(*operation));
        page.settle();
    }
}

void ScrollFrame(benchmark::State& state)
{
    measure(state, [](LoadedPage& page, int) {
        QScrollBar* bar = page.view->list()->verticalScrollBar();
        bar->setValue(bar->value() + bar->singleStep() >= bar->maximum() ? 0 : bar->value() + bar->singleStep());
    });
}

// --- the whole program -----------------------------------------------------------------------

QProcessEnvironment programEnvironment(const QString& dataDir, const QString& configDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TIKKARO_DATA_DIR"), dataDir);
    environment.insert(QStringLiteral("TIKKARO_CONFIG_DIR"), configDir);
    environment.insert(QStringLiteral("TIKKARO_SECRET_KEY"), QStringLiteral("0123456789abcdef0123456789ABCDEF"));
    environment.insert(QStringLiteral("TIKKARO_UPDATE_URL"), QStringLiteral("http://127.0.0.1:9"));
    environment.insert(QStringLiteral("TIKKARO_TEST_MODE"), QStringLiteral("1"));
    if (!environment.contains(QStringLiteral("DISPLAY")) && !environment.contains(QStringLiteral("WAYLAND_DISPLAY"))) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    return environment;
}

// Empty when the program painted its first frame and ended, else what went wrong.
std::string startToFirstFrame(const QProcessEnvironment& environment)
{
    QProcessEnvironment first = environment;
    first.insert(QStringLiteral("TIKKARO_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    QProcess program;
    program.setProcessEnvironment(first);
    program.start(QStringLiteral(TIKKARO_EXECUTABLE), {});
    if (!program.waitForFinished(60000)) {
        return "the program did not end within a minute";
    }
    if (program.exitCode() != 0 || !program.readAllStandardError().contains("first frame painted\n")) {
        return "the program ended without painting its first frame";
    }
    return {};
}

void WindowFirstFrame(benchmark::State& state)
{
    QTemporaryDir data;
    QTemporaryDir config;
    writeSampleData(data.path(), static_cast<int>(state.range(0)));
    const QProcessEnvironment environment = programEnvironment(data.path(), config.path());
    // One start that creates the history repository, so every measured start is an ordinary one.
    if (const std::string failure = startToFirstFrame(environment); !failure.empty()) {
        state.SkipWithError(("priming start: " + failure).c_str());
        return;
    }
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (const std::string failure = startToFirstFrame(environment); !failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// The program's resident memory once it has loaded `count` tasks and come to rest (two readings a
// second apart within 1 %), in MiB; negative when it did not get there.
double restingResidentMiB(int count)
{
    QTemporaryDir data;
    QTemporaryDir config;
    writeSampleData(data.path(), count);
    const QProcessEnvironment environment = programEnvironment(data.path(), config.path());
    if (!startToFirstFrame(environment).empty()) {
        return -1;
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TIKKARO_EXECUTABLE), {});
    if (!program.waitForStarted(10000)) {
        return -1;
    }
    QThread::msleep(3000);
    qint64 previous = -1;
    qint64 current = residentKiB(program.processId());
    for (int i = 0; i < 20 && current > 0 && (previous < 0 || std::abs(current - previous) * 100 > current); ++i) {
        QThread::msleep(1000);
        previous = current;
        current = residentKiB(program.processId());
    }
    const bool running = program.state() == QProcess::Running;
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    return running && current > 0 ? static_cast<double>(current) / 1024 : -1;
}

void ResidentMemory(benchmark::State& state)
{
    double small = -1;
    double large = -1;
    for (auto _ : state) {
        small = restingResidentMiB(100);
        large = restingResidentMiB(10000);
    }
    if (small < 0 || large < 0) {
        state.SkipWithError("the program did not come to rest");
        return;
    }
    state.counters["rss_100_MiB"] = small;
    state.counters["rss_10000_MiB"] = large;
    state.counters["difference_MiB"] = large - small;
}

} // namespace

// Size by size, so each size's state is built once.
#define PAGE_FIGURES(count)                                                                                            \
    BENCHMARK(PageFirstPaint)->Arg(count)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);             \
    BENCHMARK(SearchKeystroke)->Arg(count)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);            \
    BENCHMARK(FirstKeystrokeUnprepared)->Arg(count)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);   \
    BENCHMARK(FilterChange)->Arg(count)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);               \
    BENCHMARK(SortChange)->Arg(count)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);                 \
    BENCHMARK(RunStarts)->Arg(count)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);                  \
    BENCHMARK(Switch)->Arg(count)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);                     \
    BENCHMARK(ScrollFrame)->Arg(count)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200)
PAGE_FIGURES(100);
PAGE_FIGURES(10000);
BENCHMARK(WindowFirstFrame)->Arg(100)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ResidentMemory)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    AppTheme::instance().apply(application, true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    pages.clear();
    benchmark::Shutdown();
    return 0;
}
